// The other electronic documents and the short fiscal receipts end to end through the C ABI: the Paraguayan
// KuDE and the NFS-e receipt as print jobs, the Chilean boleta, the NFC-e cancellation receipt, the credit-sale
// receipt and the change voucher through their exports. The demo database in a fresh SQLite file, the fiscal
// printer's port as a capture file, the MP2032 stand-in tracing its calls; whole documents are compared with
// fiscal/<case>/ (on a mismatch the actual files go to fiscal_actual/<case>/).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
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

// An array variant over `items` (which outlive it).
imp_variant array(const std::vector<imp_variant>& items) {
  imp_variant v{};
  v.type = IMP_VT_ARRAY;
  v.v.array.items = const_cast<imp_variant*>(items.data());
  v.v.array.count = static_cast<int32_t>(items.size());
  return v;
}

class FiscalReceipts : public TicketHost {
 protected:
  void SetUp() override {
    TicketHost::SetUp();
    setenv("IMP_DRIVER_PATH", IMP_DRIVERS_DIR, 1);
  }
  void TearDown() override {
    lib.fn<void (*)()>("Cli_imp00000_StopMp2032")();
    unsetenv("IMP_DRIVER_TRACE");
    unsetenv("IMP_DRIVER_PATH");
    TicketHost::TearDown();
  }

  // A host folder with the demo database changed by `sql` and the station changed by `params`; the MP2032
  // stand-in started as the till does, tracing into printers/trace.txt.
  void station(const std::string& name, const std::string& sql, const json& params = json::object()) {
    lib.fn<void (*)()>("Cli_imp00000_StopMp2032")();  // the library takes the new folder's ports when started
    prepare(name, merged(brasil(), params), brazilian_format(), sql);
    setenv("IMP_DRIVER_TRACE", (folder / "printers" / "trace.txt").c_str(), 1);
    ASSERT_EQ(lib.fn<int32_t (*)()>("StartMp2032")(), 1);
  }

  // A VENDA_NFCe job whose sale record names `sale`.
  void job(const std::string& sale, const std::string& reprint = "N") {
    json fields = json::array();
    for (const char* f : {"NRSEQVENDA", "SENHACUPOM", "IDREIMPRNFCE", "STSISTEMAPRIN"})
      fields.push_back({{"name", f}, {"type", "string"}});
    const json row = {{"NRSEQVENDA", sale}, {"SENHACUPOM", ""}, {"IDREIMPRNFCE", reprint}, {"STSISTEMAPRIN", "CMD"}};
    run_job("VENDA_NFCe", null(), null(), packet(json{{"fields", fields}, {"rows", json::array({row})}}.dump()));
  }

  std::string port_file() { return read_file(folder / "printers" / "LPT1.prn"); }
  std::string trace() { return read_file(folder / "printers" / "trace.txt"); }
  int calls(const std::string& call) {
    int n = 0;
    std::istringstream in(trace());
    for (std::string line; std::getline(in, line);) n += line.find(call) != std::string::npos;
    return n;
  }

  void expect_case(const std::string& name) {
    expect_traced_printers(kCases / name, folder / "printers", folder / "got", "fiscal_actual", name);
  }

  // True when another thread can take the job lock: a voucher printed from there finishes.
  bool cs_free() {
    auto voucher = lib.fn<void (*)(double, const char*, const char*)>("ImpRepiqueNFCeSat");
    auto done = std::async(std::launch::async, [&] { voucher(1.0, "13", "LPT4"); });
    return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
};

const json kKude = {{"CDFILIAL", "0003"}, {"CDCAIXA", "001"}, {"IDUTLINTFACELE", "S"}, {"IDINTBOLETCHILE", "3"}};

// The KuDE of the Asunción sale on model 13 (64 columns): 10 %, 5 % and exempt items, each on two lines (the
// quantity and description, then the amounts and the rate), no customer, the change as CAMBIO, the CDC in
// groups and the QR text as stored; a sale of exempt items only has zero bases.
TEST_F(FiscalReceipts, KudeOfTheAsuncionSale) {
  station("kude", "", kKude);
  job("0000000512");
  expect_case("kude_13");
  EXPECT_NE(module_log().find("INICIO ImpDANFE_Signature"), std::string::npos);
  EXPECT_EQ(module_log().find("Funcao:"), std::string::npos) << module_log();

  station("exempt", "UPDATE ALIQIMPFIS SET IDTPIMPOSFIS = 'E' WHERE CDFILIAL = '0003';", kKude);
  job("0000000512");
  const std::string out = port_file();
  for (const char* l : {"Total Grav. 10% : 0\n", "Total Grav. 5%  : 0\n", "Total Exenta    : 132.000\n"})
    EXPECT_NE(out.find(l), std::string::npos) << l << out;
}

// The NFS-e receipt: a sale of the service fee alone prints the fee as its value; a two-item sale with a
// discount and a CPF consumer prints the item totals in 38/12/12 columns and the consumer's data.
TEST_F(FiscalReceipts, NfseReceipt) {
  station("nfse", "", {{"CDCAIXA", "003"}, {"IDUTLNFSVENCONS", "S"}});
  job("0000001046");
  expect_case("nfse_fee");

  station("nfsecpf",
          "UPDATE VENDA SET NRINSCRCONS = '52998224725', NMCONSVEND = 'Rafael Monteiro' "
          "WHERE NRSEQVENDA = '0000001045';",
          {{"IDUTLNFSVENCONS", "S"}});
  job("0000001045");
  expect_case("nfse_cpf");
}

// The boleta through its export: ESC @, the lines and four line feeds, the cut, the port closed; an array of
// fewer than three values is refused.
TEST_F(FiscalReceipts, ChileanBoleta) {
  station("boleta", "");
  auto febos = lib.fn<void (*)(const imp_variant*, const char*, const char*)>("Cli_imp00000_ImpDANFE_Febos");
  const std::vector<imp_variant> few = {text("0004"), text("001")};
  const imp_variant shortHeader = array(few);
  febos(&shortHeader, "", "");
  EXPECT_NE(module_log().find("ImpDANFE_Febos: lista de dados com 2 elemento(s)"), std::string::npos);
  const std::vector<imp_variant> values = {text("0004"), text("001"), text("0000000077")};
  const imp_variant header = array(values);
  febos(&header, "", "");
  expect_case("boleta");
  EXPECT_TRUE(cs_free());
}

// The NFC-e cancellation receipt through its export, case by case: what it prints, its result and the job
// lock left free.
TEST_F(FiscalReceipts, NfceCancellationReceipt) {
  const std::string coupon =
      R"({"fields": [{"name": "CDSERIENFCE", "type": "string"}, {"name": "DTHRPROTOCOCANC", "type": "datetime"},
                     {"name": "NRACESSONFCE", "type": "string"}, {"name": "NRPROTOCOLOCANC", "type": "string"},
                     {"name": "NMPRODUTO", "type": "string"}, {"name": "QTPRODCOMVEN", "type": "float"},
                     {"name": "VRPRECCOMVEN", "type": "float"}, {"name": "VRDESITVEND", "type": "float"},
                     {"name": "VRACRITVEND", "type": "float"}],
          "rows": [{"CDSERIENFCE": "1", "DTHRPROTOCOCANC": "2026-12-09T14:20:05",
                    "NRACESSONFCE": "35261212345678000195650010000010439271828180",
                    "NRPROTOCOLOCANC": "135260000777001", "NMPRODUTO": "Caipirinha de limão",
                    "QTPRODCOMVEN": 2, "VRPRECCOMVEN": 22, "VRDESITVEND": 1.5, "VRACRITVEND": 0},
                   {"NMPRODUTO": "Picanha na chapa", "QTPRODCOMVEN": 1, "VRPRECCOMVEN": 1089.9,
                    "VRDESITVEND": 0, "VRACRITVEND": 2.25}]})";
  struct Case {
    const char* name;
    const char* model;
    const char* port;
    bool contingency;
    bool library;  // the MP2032 stand-in loaded
    int result;    // -1: left unwritten
    const char* golden;
  } cases[] = {
      {"protocol", "13", "LPT1", false, true, 1, "nfce_canc"},
      {"contingency", "34", "LPT1", true, true, 1, "nfce_canc_34"},
      {"no port", "13", "", false, true, -1, nullptr},
      {"port that does not open", "13", "COM7", false, true, -1, nullptr},
      {"model 22 is not probed", "22", "COM7", false, true, 0, nullptr},
      {"the device fails", "13", "LPT1", false, false, 0, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station("canc" + std::to_string(n++), "");
    if (!c.library) lib.fn<void (*)()>("Cli_imp00000_StopMp2032")();
    std::vector<imp_variant> a = {text(c.model), text(c.port), text(""),       text("0001"),
                                  text(""),      text(""),     text("1043"),   text(""),
                                  text(""),      text(""),     packet(coupon), boolean(c.contingency)};
    imp_variant result{};
    lib.fn<JobFn>("setNFCeCancelado")(a.data(), static_cast<int32_t>(a.size()), &result);
    if (c.result < 0) {
      EXPECT_EQ(result.type, IMP_VT_EMPTY);
      EXPECT_EQ(files_below(folder / "printers").count("LPT1.prn"), 0u);
    } else {
      ASSERT_EQ(result.type, IMP_VT_BOOL);
      EXPECT_EQ(result.v.b, c.result);
    }
    if (c.golden) expect_case(c.golden);
    EXPECT_TRUE(cs_free());
  }
  std::vector<imp_variant> few = {text("13"), text("LPT1")};
  imp_variant result{};
  lib.fn<JobFn>("Cli_imp00000_setNFCeCancelado")(few.data(), 2, &result);
  EXPECT_EQ(result.type, IMP_VT_EMPTY);
  EXPECT_NE(module_log().find("setNFCeCancelado: lista de dados com 2 elemento(s)"), std::string::npos);
}

// The credit-sale receipt: with a limit the products, totals, balance and limits; the families with flag "0";
// no balance with flag "2"; without a limit only the outlet and the call number; a kiosk's receipt uncut.
TEST_F(FiscalReceipts, CreditSaleReceipt) {
  const std::string products =
      R"({"fields": [{"name": "CDFILIAL", "type": "string"}, {"name": "CDARVPROD", "type": "string"},
                     {"name": "NMPRODUTO", "type": "string"}, {"name": "QTPRODCOMVEN", "type": "float"},
                     {"name": "VRPRECCOMVEN", "type": "float"}, {"name": "VRUNITVENDCL", "type": "float"},
                     {"name": "VRDESCCOMVEN", "type": "float"}, {"name": "VRACRCOMVEN", "type": "float"}],
          "rows": [{"CDFILIAL": "0001", "CDARVPROD": "02.01.004.77", "NMPRODUTO": "Feijoada completa",
                    "QTPRODCOMVEN": 1, "VRPRECCOMVEN": 32.5, "VRUNITVENDCL": 1.5, "VRDESCCOMVEN": 2,
                    "VRACRCOMVEN": 0},
                   {"CDFILIAL": "0001", "CDARVPROD": "04.01.004", "NMPRODUTO": "Suco de laranja",
                    "QTPRODCOMVEN": 0.5, "VRPRECCOMVEN": 12.35, "VRUNITVENDCL": 0, "VRDESCCOMVEN": 0,
                    "VRACRCOMVEN": 0.5}]})";
  const std::string balance = R"({"fields": [{"name": "VRSALDCONFAM", "type": "float"}],
                                  "rows": [{"VRSALDCONFAM": 197.75}]})";
  const std::string families =
      R"({"fields": [{"name": "CDFAMILISALD", "type": "string"}, {"name": "NMFAMILISALD", "type": "string"},
                     {"name": "VRMOVEXTCONS", "type": "float"}, {"name": "IDTPMOVEXT", "type": "string"}],
          "rows": [{"CDFAMILISALD": "02", "NMFAMILISALD": "Lanches", "VRMOVEXTCONS": 35.5, "IDTPMOVEXT": "C"},
                   {"CDFAMILISALD": "01", "NMFAMILISALD": "Refeição", "VRMOVEXTCONS": 150, "IDTPMOVEXT": "C"}]})";
  using Credit = void (*)(const char*, const imp_variant*, const imp_variant*, const imp_variant*, double, const char*,
                          const char*, const char*, const char*, const char*, const char*, double, double, double,
                          const char*, const char*, const char*);
  struct Case {
    const char* name;
    const char* sql;
    const char* flag;
    const char* frontEnd;
    const char* golden;
  } cases[] = {
      {"with limit and families", "UPDATE CONSUMIDOR SET VRMAXCREDCONS = 300 WHERE CDCONSUMIDOR = '00458';", "0", "CMD",
       "credit_sale"},
      {"without balance", "UPDATE CONSUMIDOR SET VRMAXCREDCONS = 300 WHERE CDCONSUMIDOR = '00458';", "2", "TAA",
       nullptr},
      {"without limit", "", "0", "CMD", "credit_sale_no_limit"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station("credit" + std::to_string(n++), c.sql, {{"STSISTEMAPRIN", c.frontEnd}});
    const imp_variant p = packet(products), b = packet(balance), f = packet(families);
    lib.fn<Credit>("ImpCompVenCredNFCeSAT")("13", &p, &b, &f, 43.05, "000042", c.flag, "Metal\xfargica Horizonte",
                                            "0000001", "Mariana Lopes", "M-2231", 12.0, 1.5, 60.0, "00458", "LPT1", "");
    const std::string out = port_file();
    if (c.golden) expect_case(c.golden);
    EXPECT_EQ(out.find("Saldo Final") != std::string::npos, std::string(c.flag) != "2" && std::string(c.sql) != "")
        << module_log();
    EXPECT_EQ(calls("AcionaGuilhotina"), std::string(c.frontEnd) == "TAA" ? 0 : 1);
  }
}

// The change voucher: its three values end in one column. From the DANFE it prints on the first copy of a first
// print whose change went to a voucher tender, never on a reprint nor on the second copy.
TEST_F(FiscalReceipts, ChangeVoucher) {
  station("voucher", "");
  lib.fn<void (*)(double, const char*, const char*)>("Cli_imp00000_ImpRepiqueNFCeSat")(4.47, "13", "LPT1");
  std::vector<std::string> values;
  std::istringstream in(port_file());
  for (std::string line; std::getline(in, line);)
    if (line.find("04,47") != std::string::npos) values.push_back(line);
  ASSERT_EQ(values.size(), 3u) << port_file();
  for (const std::string& v : values) EXPECT_EQ(v.size(), values[0].size()) << v;

  struct Case {
    const char* sql;
    const char* reprint;
    int vouchers;
  } cases[] = {
      {"", "N", 1},  // sale 1043: change 4,47 on the meal voucher (tender 5), two copies
      {"", "S", 0},  // a reprint
      {"UPDATE TIPORECE SET IDTIPORECE = '4' WHERE CDTIPORECE = '005';", "N", 0},  // change in cash
  };
  int n = 0;
  for (const Case& c : cases) {
    station("danfe" + std::to_string(n++), c.sql);
    job("0000001043", c.reprint);
    const std::string out = port_file();
    int found = 0;
    for (std::size_t at = out.find("Contra Vale"); at != std::string::npos; at = out.find("Contra Vale", at + 1))
      ++found;
    EXPECT_EQ(found, c.vouchers) << c.reprint << " " << c.sql << out;
  }
}

// A failing query stops the document: logged under its routine, no port left open, and the next job prints.
TEST_F(FiscalReceipts, FailureLeavesThePrinterFree) {
  station("fail", "DROP TABLE ALIQIMPFIS;", kKude);
  job("0000000512");
  EXPECT_NE(module_log().find(" - Imp00000 - Funcao:ImpDANFE_Signature"), std::string::npos) << module_log();
  EXPECT_EQ(calls("IniciaPorta"), calls("FechaPorta"));
  EXPECT_TRUE(cs_free());
  job("0000000512");  // the next job runs to its end as well
  EXPECT_NE(module_log().rfind("TERMINATE THREAD_VENDA_NFCe"), std::string::npos);
}

}  // namespace
}  // namespace imp::test
