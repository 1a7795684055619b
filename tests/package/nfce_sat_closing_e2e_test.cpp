// The cash-out report of an NFC-e/SAT till end to end through the C ABI: ImpRelFechNFCeSAT on the demo day of
// till 001 (2026-12-08), printed on the MP2032 stand-in whose calls are traced; the port and the trace are
// compared with the files of nfce_sat_closing/<case>/ (on a mismatch the actual files go to
// nfce_sat_closing_actual/<case>/).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ticket_host.h"

namespace imp::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kCases = fs::path(IMP_SOURCE_DIR) / "tests" / "package" / "nfce_sat_closing";

// What left the drawer: cash in an envelope, a card without envelope number, the vouchers and the supply; a
// row of 0, a negative one and one of an unknown kind, which the report ignores.
std::string saidas() {
  const json rows = json::array({
      {{"IDTIPOREG", "1"}, {"VRSAIDA", 90}, {"NRENVELOPE", "000123"}, {"NMTIPORECE", "Dinheiro"}},
      {{"IDTIPOREG", "5"}, {"VRSAIDA", 33}, {"NRENVELOPE", ""}, {"NMTIPORECE", "Crédito"}},
      {{"IDTIPOREG", "2"}, {"VRSAIDA", 5}},
      {{"IDTIPOREG", "3"}, {"VRSAIDA", 150}},
      {{"IDTIPOREG", "4"}, {"VRSAIDA", 7.5}},
      {{"IDTIPOREG", "1"}, {"VRSAIDA", 0}, {"NRENVELOPE", "000999"}, {"NMTIPORECE", "Pix"}},
      {{"IDTIPOREG", "5"}, {"VRSAIDA", -4}, {"NRENVELOPE", "000998"}, {"NMTIPORECE", "Débito"}},
      {{"IDTIPOREG", "9"}, {"VRSAIDA", 1000}, {"NRENVELOPE", "000997"}, {"NMTIPORECE", "Outro"}},
  });
  return json{{"fields",
               {{{"name", "IDTIPOREG"}, {"type", "string"}},
                {{"name", "VRSAIDA"}, {"type", "float"}},
                {{"name", "NRENVELOPE"}, {"type", "string"}},
                {{"name", "NMTIPORECE"}, {"type", "string"}}}},
              {"rows", rows}}
      .dump();
}

std::string sales(const std::vector<double>& totals) {
  json rows = json::array();
  for (double t : totals) rows.push_back({{"VRTOTAL", t}});
  return json{{"fields", {{{"name", "VRTOTAL"}, {"type", "float"}}}}, {"rows", rows}}.dump();
}

// The host's central consumer service: the credit sold in the opening for "VALCREDITO_IMP".
std::vector<std::string> g_central_args;
int32_t central(void*, const imp_variant* args, int32_t count, imp_variant* result) {
  g_central_args.clear();
  for (int32_t i = 0; i < count; ++i)
    g_central_args.push_back(args[i].type == IMP_VT_TEXT ? std::string(args[i].v.text.ptr, args[i].v.text.len)
                                                         : std::string("<value>"));
  if (count < 8 || g_central_args[7] != "VALCREDITO_IMP") return 0;
  result->v.array.items[0].type = IMP_VT_DOUBLE;
  result->v.array.items[0].v.d = 41.5;
  return 1;
}

class NfceSatClosing : public TicketHost {
 protected:
  void SetUp() override {
    TicketHost::SetUp();
    setenv("IMP_DRIVER_PATH", IMP_DRIVERS_DIR, 1);
  }
  void TearDown() override {
    lib.fn<void (*)(const imp_host*)>("imp_set_host")(nullptr);
    lib.fn<void (*)()>("Cli_imp00000_StopMp2032")();
    unsetenv("IMP_DRIVER_TRACE");
    unsetenv("IMP_DRIVER_PATH");
    TicketHost::TearDown();
  }
  void station(const std::string& name, const json& changes = json::object(), const std::string& sql = "") {
    prepare(name, merged(brasil(), merged({{"DSRECARGAESPECIAL", "RECARGA DE CREDITO"}}, changes)), brazilian_format(),
            sql);
    lib.fn<void (*)()>("Cli_imp00000_StopMp2032")();  // the stand-in takes the new folder's trace and ports
    setenv("IMP_DRIVER_TRACE", (folder / "printers" / "trace.txt").c_str(), 1);
    ASSERT_EQ(lib.fn<int32_t (*)()>("StartMp2032")(), 1);
  }
  int32_t report(const char* model = "13", const std::string& sold = sales({100, 22.78})) {
    const imp_variant none = null(), out = packet(saidas()), s = packet(sold);
    using Fn = int32_t (*)(const imp_variant*, const imp_variant*, const imp_variant*, const imp_variant*,
                           const imp_variant*, const imp_variant*, const imp_variant*, const imp_variant*, const char*,
                           const char*, const char*, const char*, double);
    const double opening = 46364 + 8.0 / 24;  // 2026-12-08 08:00
    return lib.fn<Fn>("ImpRelFechNFCeSAT")(&none, &none, &s, &none, &none, &out, &none, &none, model, "LPT1", "0001",
                                           "001", opening);
  }
  // The port and the stand-in's calls (without its set-up line, which names the test's folder).
  void expect_case(const std::string& name) {
    expect_traced_printers(kCases / name, folder / "printers", folder / "got", "nfce_sat_closing_actual", name);
  }
  std::string value(const std::string& label) {
    for (const std::string& l : lines_of(readable(printed())))
      if (l.starts_with(label)) return l.substr(l.find_last_of(' ') + 1);
    return "<none>";
  }
};

// The report of the demo day with envelope numbers and the supply deducted (the outlet's default), byte for
// byte on the port and in the stand-in's calls: reset, open, the text, the cut, the close.
TEST_F(NfceSatClosing, TheDrawerAgainstTheSales) {
  station("deducted", {{"IDSOLNUMDEPFC", "S"}});
  EXPECT_EQ(report(), 0);
  expect_case("deducted");
  EXPECT_EQ(module_log().find("Funcao:"), std::string::npos) << module_log();
  EXPECT_NE(module_log().find("FIM ImpRelFechNFCeSAT"), std::string::npos) << module_log();
}

// The switches and figures that change the report: the supply among the totals, the credit from the host's
// central service, the balance judged in cents.
TEST_F(NfceSatClosing, SwitchesAndFigures) {
  // The supply stands among the totals and neither the withdrawal nor the balance deducts it; no envelope
  // numbers are asked for, so the card's line has none.
  station("supply_kept", {{"IDSOLNUMDEPFC", "N"}}, "UPDATE PARAVEND SET IDCONSUPRELSANG = 'N';");
  report();
  EXPECT_EQ(value("Suprimento"), "150,00");
  EXPECT_EQ(value("SUPRIMENTO(-)"), "<none>");
  EXPECT_EQ(value("SANGRIA"), "125,50");  // 90 + 33 + 7,50 - 5
  EXPECT_EQ(value(" Cr"), "33,00") << readable(printed());
  // 125,50 - 122,78 sold - 60,00 credit (the day's advance was paid by pix: no cash advance to deduct)
  EXPECT_EQ(value("FALTA"), "-57,28") << readable(printed());

  // Envelope numbers asked for: the card without one shows "000000".
  station("envelopes", {{"IDSOLNUMDEPFC", "S"}});
  report();
  EXPECT_NE(printed().find("000000 Cr"), std::string::npos) << readable(printed());
  EXPECT_EQ(printed().find("000999"), std::string::npos) << readable(printed());
  EXPECT_EQ(printed().find("000997"), std::string::npos) << readable(printed());

  // The credit sold comes from the host's central service.
  station("central", {{"IDEXTCONSCENTRAL", "S"}});
  imp_host host{};
  host.size = sizeof host;
  host.extrato_cons_central = central;
  lib.fn<void (*)(const imp_host*)>("imp_set_host")(&host);
  report();
  lib.fn<void (*)(const imp_host*)>("imp_set_host")(nullptr);
  EXPECT_EQ(module_log().find("Funcao:"), std::string::npos) << module_log();
  EXPECT_EQ(value("Compra de Credito"), "31,50");  // 41,50 less the 10,00 cancelled
  ASSERT_EQ(g_central_args.size(), 8u);
  EXPECT_EQ(g_central_args[0], "0001");
  EXPECT_EQ(g_central_args[6], "08/12/2026 08:00:00");

  // Sales of 0,10, 0,20 and 65,20 against the 125,50 withdrawn less the 60,00 of credit: "SOBRA" 0,00, never
  // a shortage from the float noise of their sum.
  station("even", {}, "UPDATE PARAVEND SET IDCONSUPRELSANG = 'N';");
  report("13", sales({0.10, 0.20, 65.20}));
  EXPECT_EQ(value("SOBRA"), "0,00") << readable(printed());
}

// Widths and feeds per model: the line feeds after the report's closing bytes (the MP2032 stand-in adds three
// before its cut), on the MP2032 and the Epson libraries.
TEST_F(NfceSatClosing, WidthsAndFeedsFollowTheModel) {
  struct Case {
    const char* model;
    std::size_t width;
    int feeds;  // -1: not compared
  };
  const std::vector<Case> cases = {{"13", 48, 3}, {"34", 48, 13}, {"19", 42, -1}, {"14", 54, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    station(std::string("model_") + c.model);
    lib.fn<void (*)()>("Cli_imp00000_StopInterfaceEpsonNF")();
    ASSERT_EQ(lib.fn<int32_t (*)(const char*)>("StartInterfaceEpsonNF")("LPT1"), 1);
    report(c.model);
    const std::string got = read_file(folder / "printers" / "LPT1.prn");
    std::size_t widest = 0;
    for (const std::string& l : lines_of(got))
      if (!l.empty() && l.find_first_not_of('-') == std::string::npos) widest = std::max(widest, l.size());
    EXPECT_EQ(widest, c.width) << readable(got);
    if (c.feeds >= 0) {
      const std::size_t last = got.rfind('\r');
      ASSERT_NE(last, std::string::npos) << readable(got);
      const std::size_t end = got.find_first_not_of('\n', last + 1);
      EXPECT_EQ(static_cast<int>((end == std::string::npos ? got.size() : end) - last - 1), c.feeds) << readable(got);
    }
  }
  lib.fn<void (*)()>("Cli_imp00000_StopInterfaceEpsonNF")();
}

// A report without its database is logged, prints nothing and leaves the job lock free.
TEST_F(NfceSatClosing, AMissingDatabaseIsLogged) {
  station("no_database");
  fs::remove(folder / "Dados" / "imp.db");
  report();
  EXPECT_NE(module_log().find(" - Imp00000 - Funcao:ImpRelFechNFCeSAT"), std::string::npos) << module_log();
  EXPECT_NE(module_log().find("FIM ImpRelFechNFCeSAT"), std::string::npos);
  auto other = std::async(std::launch::async, [&] { return report(); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the job lock is still held";
}

}  // namespace
}  // namespace imp::test
