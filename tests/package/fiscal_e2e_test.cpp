// The Brazilian fiscal printouts end to end through the C ABI: print jobs with the sale record in Dados4 and
// direct calls, the demo restaurant's sales in a fresh SQLite database, the fiscal printer's port as a capture
// file, the makers' stand-in libraries tracing their calls. Each document is compared byte for byte (port and
// trace) with the files of fiscal/<case>/ (on a mismatch the actual files go to fiscal_actual/<case>/).
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ticket_host.h"

namespace imp::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kCases = fs::path(IMP_SOURCE_DIR) / "tests" / "package" / "fiscal";

// The sale record of a fiscal print job.
std::string sale_record(const std::string& sale, const std::string& frontEnd = "CMD", const std::string& reprint = "N",
                        const std::string& call = "000042") {
  json fields = json::array();
  for (const char* f : {"NRSEQVENDA", "SENHACUPOM", "STIBPT", "STIBPTES", "IDREIMPRNFCE", "STSISTEMAPRIN"})
    fields.push_back({{"name", f}, {"type", "string"}});
  json row = {{"NRSEQVENDA", sale}, {"SENHACUPOM", call},      {"STIBPT", "31,455"},
              {"STIBPTES", "12,3"}, {"IDREIMPRNFCE", reprint}, {"STSISTEMAPRIN", frontEnd}};
  return json{{"fields", fields}, {"rows", json::array({row})}}.dump();
}

imp_variant amount(double d) {
  imp_variant v{};
  v.type = IMP_VT_DOUBLE;
  v.v.d = d;
  return v;
}

class Fiscal : public TicketHost {
 protected:
  void SetUp() override {
    TicketHost::SetUp();
    setenv("IMP_DRIVER_PATH", IMP_DRIVERS_DIR, 1);
  }
  void TearDown() override {
    lib.fn<void (*)()>("Cli_imp00000_StopMp2032")();
    lib.fn<void (*)()>("Cli_imp00000_StopSI300")();
    unsetenv("IMP_DRIVER_TRACE");
    unsetenv("IMP_DRIVER_PATH");
    TicketHost::TearDown();
  }

  // A host folder with the demo database changed by `sql`; the stand-ins trace into printers/trace.txt.
  void station(const std::string& name, const std::string& sql, json ports = json::object()) {
    prepare(name, brasil(), brazilian_format(), sql, std::move(ports));
    setenv("IMP_DRIVER_TRACE", (folder / "printers" / "trace.txt").c_str(), 1);
    ASSERT_EQ(lib.fn<int32_t (*)()>("StartMp2032")(), 1);  // as the till does at start
  }

  void job(const std::string& kind, const std::string& sale, const std::string& frontEnd = "CMD",
           const std::string& reprint = "N") {
    run_job(kind, null(), null(), packet(sale_record(sale, frontEnd, reprint)));
  }

  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::istringstream in(read_file(folder / "printers" / "trace.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.find("imp_driver_configure") == std::string::npos) out.push_back(line.substr(0, line.find('(')));
    return out;
  }
  // How often the document itself (up to its port's first close) made `call`.
  int count(const std::string& call) {
    int n = 0;
    for (const std::string& c : calls()) {
      n += c.find(call) != std::string::npos;
      if (c.find("FechaPorta") != std::string::npos) break;
    }
    return n;
  }

  // The port files and the calls of the stand-ins (without the set-up line, which names the test's folder).
  void expect_case(const std::string& name) {
    expect_traced_printers(kCases / name, folder / "printers", folder / "got", "fiscal_actual", name);
  }
};

// The authorised NFC-e of sale 1042 on model 13 (64 columns through the MP2032 library): items, service fee, TEF
// payment and its NSU, the approximate tax "31,455" as 31,46, the key in 11 groups, the QR text as stored, the
// call number as a CODE128; the contingency sale 1043 prints its two copies with its discount and change.
TEST_F(Fiscal, NfceDanfeOnTheMp2032) {
  station("nfce",
          "UPDATE ITEMVENDA SET CDPRODPROMOCAO = 'P01', VRDESITVEND = 1.50, VRACRITVEND = 0.40 "
          "WHERE NRSEQVENDA = '0000001042' AND CDPRODUTO = '4001';");
  job("VENDA_NFCe", "0000001042");
  job("VENDA_NFCe", "0000001043");
  expect_case("nfce_13");
  EXPECT_EQ(module_log().find("Imp00000 - Funcao:"), std::string::npos) << module_log();
}

// The side form on the SI300 direct route (marker utilizadireta, COM1): the two copies of a contingency note
// labelled for the consumer and the establishment, ESC M 1, the QR page with the identification beside it.
TEST_F(Fiscal, NfceSideFormOnTheSi300DirectRoute) {
  station("si300",
          "UPDATE IMPRESSORA SET IDMODEIMPRES = '17'; UPDATE IMPRLOJA SET CDPORTAIMPR = 'COM1'; "
          "UPDATE CAIXA SET IDIMPSENHACUP = '1';");
  write_file(folder / "utilizadireta.txt", "");
  job("VENDA_NFCe", "0000001043");
  expect_case("nfce_17_side");
}

// The paper is cut after a kiosk's or an app's DANFE only where the guest takes no card slip with it.
TEST_F(Fiscal, KioskCutDecisions) {
  struct Case {
    const char* frontEnd;
    const char* reprint;
    const char* sql;
    const char* sale;
    int cuts;
  } cases[] = {
      {"TAA", "N", "", "0000001042", 0},                                      // TEF card, first print
      {"TAA", "S", "", "0000001042", 1},                                      // a reprint
      {"APC", "N", "UPDATE PARAVEND SET IDIMPRTEF = 'N';", "0000001042", 1},  // no TEF slip on paper
      {"APC", "N", "UPDATE LOJA SET IDIMPRCUPTEFRED = 'S';", "0000001042", 1},
      {"TAA", "N", "", "0000001043", 1},  // paid in cash
      {"POS", "N", "", "0000001042", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    station("cut" + std::to_string(n++), c.sql);
    job("VENDA_NFCe", c.sale, c.frontEnd, c.reprint);
    EXPECT_EQ(count("AcionaGuilhotina"), c.cuts) << c.frontEnd << " " << c.reprint << " " << c.sql << " " << c.sale;
  }
}

// The CF-e SAT extract of sale 1044 on model 34 (48 columns): two-line item, adjustment line, LC123 line,
// both CODE128 halves of the key and the QR code.
TEST_F(Fiscal, SatExtractOnModel34) {
  station("sat", "UPDATE IMPRESSORA SET IDMODEIMPRES = '34'; UPDATE PARAMEMPRESA SET CDSITUCRT = '1';");
  job("EXTRATO_SAT", "0000001044");
  expect_case("sat_34");
}

// The cancellation extract through its export; a short array is refused and logged.
TEST_F(Fiscal, SatCancellationExtract) {
  station("satcanc", "");
  write_config(merged(brasil(), {{"IDTIPOIMPNF3", "34"}, {"CDPORTIMPNF3", "LPT1"}, {"IDTPVENDIMPNF3", "T"}}),
               brazilian_format(), json::object());
  auto canc = lib.fn<void (*)(const imp_variant*, int32_t, imp_variant*)>("Imp_Extrato_SAT_Canc");
  const std::vector<imp_variant> few = {text("x")};
  canc(few.data(), 1, nullptr);
  EXPECT_NE(module_log().find("Imp_Extrato_SAT_Canc: lista de dados com 1 elemento(s)"), std::string::npos);
  std::vector<imp_variant> a = {text("20261209151030"),
                                text("CFe35261212345678000195599000040190003185772153"),
                                text("kQ3xV8bN2mR7"),
                                text(""),
                                text("000318"),
                                text("900004019"),
                                amount(114.70),
                                text("0000001044"),
                                text("000319"),
                                text("CFe35261212345678000195599000040190003195772160"),
                                text("001")};
  canc(a.data(), static_cast<int32_t>(a.size()), nullptr);
  expect_case("sat_canc");
}

// The simplified NF-e DANFE of sale 1045 on model 13: title in bold, the key's bar code with margin 83, the
// recipient's CNPJ and state registration; in homologation the notice replaces the recipient's name.
TEST_F(Fiscal, NfeDanfe) {
  station("nfe",
          "UPDATE VENDA SET IDTPAMBNFCE = '2' WHERE NRSEQVENDA = '0000001045';"
          "INSERT INTO WEBSERVICE SELECT CDPAIS, '2', IDSERVICO, SGESTADO, WSLINKQRCODENFC, WSSITEUFQRCODENFC "
          "FROM WEBSERVICE WHERE IDAMBIENTE = '1' AND NOT EXISTS (SELECT 1 FROM WEBSERVICE W WHERE "
          "W.IDAMBIENTE = '2' AND W.IDSERVICO = WEBSERVICE.IDSERVICO);");
  job("VENDA_NFE", "0000001045");
  expect_case("nfe_13");
  EXPECT_NE(read_file(folder / "printers" / "trace.txt").find("ConfiguraCodigoBarras(40, 0, 0, 0, 83)"),
            std::string::npos);
}

// A failure in the middle of a document is logged under its routine, the port is closed, and the next job
// prints; a sale already sent by e-mail prints nothing.
TEST_F(Fiscal, FailuresAndSuppression) {
  station("fail", "DROP TABLE ITVENDACAN;");
  job("VENDA_NFCe", "0000001042");
  EXPECT_NE(module_log().find(" - Imp00000 - Funcao:ImpDANFE_NFCe"), std::string::npos) << module_log();
  int opened = 0, closed = 0;
  for (const std::string& c : calls()) {
    opened += c.find("IniciaPorta") != std::string::npos;
    closed += c.find("FechaPorta") != std::string::npos;
  }
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closed, 1) << "the port is closed once";
  job("PEDIDO_PUXA", "0000001042");  // the job thread is free again
  EXPECT_NE(module_log().find("TERMINATE THREAD_PEDIDO_PUXA"), std::string::npos);

  station("email", "UPDATE VENDA SET IDSITENVCUPOM = 'A' WHERE NRSEQVENDA = '0000001042';");
  write_config(merged(brasil(), {{"IDENVCUPOMEMAIL", "S"}}), brazilian_format(), json::object());
  job("VENDA_NFCe", "0000001042");
  EXPECT_FALSE(fs::exists(folder / "printers" / "LPT1.prn")) << printed();
}

// The management copy of a SAT sale: the sale number instead of the extract's, no SAT number, key, bar codes
// or QR code, the call number as bold text, the payments from the host's packet.
TEST_F(Fiscal, SatManagementCopy) {
  station("satger", "");
  const std::string moves =
      R"({"fields": [{"name": "NMTIPORECE", "type": "string"}, {"name": "IDTIPORECE", "type": "string"},
                     {"name": "IDTIPOMOVIVE", "type": "string"}, {"name": "VRMOVIVEND", "type": "float"},
                     {"name": "VRTOTITEM", "type": "float"}, {"name": "VRTOTACRE", "type": "float"},
                     {"name": "VRTOTDESC", "type": "float"}, {"name": "VRTXSEVENDA", "type": "float"}],
          "rows": [{"NMTIPORECE": "Dinheiro", "IDTIPORECE": "4", "IDTIPOMOVIVE": "E", "VRMOVIVEND": 120,
                    "VRTOTITEM": 109.7, "VRTOTACRE": 5, "VRTOTDESC": 0, "VRTXSEVENDA": 0},
                   {"NMTIPORECE": "Dinheiro", "IDTIPORECE": "4", "IDTIPOMOVIVE": "S", "VRMOVIVEND": 5.3,
                    "VRTOTITEM": 109.7, "VRTOTACRE": 5, "VRTOTDESC": 0, "VRTXSEVENDA": 0}]})";
  std::vector<imp_variant> a = {text("0001"), text("001"), text("0000001044"), text("N"),   text("000044"), amount(0),
                                text(""),     text(""),    text(""),           text("001"), text("CMD"),    null(),
                                null(),       null(),      packet(moves)};
  auto ger = lib.fn<void (*)(const imp_variant*, int32_t, imp_variant*)>("Cli_imp00000_Imp_Extrato_SAT_Ger");
  ger(a.data(), 14, nullptr);
  EXPECT_NE(module_log().find("Imp_Extrato_SAT_Ger: lista de dados com 14 elemento(s)"), std::string::npos);
  ger(a.data(), static_cast<int32_t>(a.size()), nullptr);
  const std::string out = read_file(folder / "printers" / "LPT1.prn");
  EXPECT_NE(out.find("VENDA : 0000001044"), std::string::npos) << out;
  EXPECT_NE(out.find("# | COD | DESC | QTD | UN | VL UNIT R$ | ST | ALIQ | VL R$"), std::string::npos);
  EXPECT_NE(out.find("TROCO R$"), std::string::npos);
  EXPECT_NE(out.find("\x1b\x45Senha/Pager: 000044\x1b\x46"), std::string::npos);
  for (const char* absent : {"SAT No.", "CFe3526", "Extrato N"})
    EXPECT_EQ(out.find(absent), std::string::npos) << absent;
  EXPECT_EQ(count("ImprimeCodigoBarrasCODE128"), 0);
  const std::string log = module_log();
  for (const char* l : {"INICIO Imp_Extrato_SAT_Ger", "cdsMovCaixa.Data := arParams[14] - INICIO",
                        "cdsMovCaixa.Data := arParams[14] - FINAL", "TERMINATE Imp_Extrato_SAT_Ger"})
    EXPECT_NE(log.find(l), std::string::npos) << l;
}

// A till that gives a voucher per item prints one ticket per marked item after the first copy, its QR code of
// till, sale and item large, and leaves the large-QR switch as it found it. A Daruma printer whose COM port is
// a capture file has no line to reset: logged, and the document prints.
TEST_F(Fiscal, ItemVouchersAndTheSerialReset) {
  station("vouchers", "UPDATE CAIXA SET IDIMPQRTOPDATA = 'S' WHERE CDCAIXA = '001';");
  job("VENDA_NFCe", "0000001042");
  const std::string out = read_file(folder / "printers" / "LPT1.prn");
  EXPECT_NE(out.find("Valido somente para o dia da compra"), std::string::npos) << out;
  EXPECT_NE(read_file(folder / "printers" / "trace.txt").find("ImprimeCodigoQRCODE(1, 6, 0, 10, 1, \"0010000001042"),
            std::string::npos)
      << "the voucher's QR code prints large";
  imp_variant large{};
  ASSERT_EQ(lib.fn<int32_t (*)(const char*, imp_variant*)>("imp_global_get")("stImpQrCodeG", &large), 1);
  EXPECT_EQ(std::string(large.v.text.ptr, static_cast<std::size_t>(large.v.text.len)), "");
  lib.fn<void (*)(imp_variant*)>("imp_variant_clear")(&large);

  station("daruma", "UPDATE IMPRESSORA SET IDMODEIMPRES = '10'; UPDATE IMPRLOJA SET CDPORTAIMPR = 'COM1';");
  job("VENDA_NFCe", "0000001042");
  EXPECT_NE(module_log().find("COM1: sem linha serial a reiniciar"), std::string::npos) << module_log();
  EXPECT_EQ(module_log().find("Devcon TRUE"), std::string::npos);
}

}  // namespace
}  // namespace imp::test
