// The cash closing end to end through the C ABI: FechaCaixa_Reducaoz on the reference host with the demo
// restaurant's closed day of till 001 (2026-12-08), LPT1 as a capture file; the withdrawal receipt and the
// Brazilian report also through their own exports, which return the text. Printed bytes are compared with the
// files of closing/<case>/ (on a mismatch the actual files go to closing_actual/<case>/).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "closing_host.h"

namespace imp::test {
namespace {

using namespace closing;

// A withdrawal with the receipt switched on and no report: the drawer's copy and the voucher on LPT1, byte for
// byte (the row declared 0 left out, the long name cut, the withdrawal's type and description, the supervisor).
TEST_F(Closing, AWithdrawalPrintsOnlyItsReceipt) {
  setup("sangria");
  close("SANGRIA", parametros({{"stImpRedZLeituX", "N"}}));
  expect_case("sangria");
  const std::string log = module_log();
  EXPECT_NE(log.find("INICIO Relatorio Gerencial"), std::string::npos);
  EXPECT_NE(log.find("FIM FechaCaixa_Padrao"), std::string::npos);
  EXPECT_EQ(log.find("Funcao:"), std::string::npos) << log;
}

// The receipt's width and endings by model, through its export.
TEST_F(Closing, TheReceiptsWidthAndEndingsFollowTheModel) {
  struct Case {
    const char* model;
    const char* country;
    bool dll;
    std::size_t width;
    const char* ending;
  };
  const std::vector<Case> cases = {
      {"13", "", false, 48, "\n"},       {"19", "", false, 42, "\n"}, {"14", "", false, 40, "\n"},
      {"14", "01", false, 40, "\n\n\n"}, {"17", "", true, 54, "\n"},  {"17", "", false, 48, "\n\n\n\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.country);
    setup(std::string("receipt_") + c.model + "_" + c.country, "", merged(station(), {{"IDPAISINTEGRA", c.country}}));
    set_dll(c.dll);
    const std::string t = padrao(parametros({{"stIdTipoImpNF1", c.model}, {"stIdPaisIntegra", c.country}}));
    set_dll(false);
    EXPECT_EQ(widest(t), c.width) << readable(t);
    EXPECT_EQ(after_maker(t), c.ending) << readable(t);
    EXPECT_EQ(t.find("Pix"), std::string::npos);
  }
  EXPECT_TRUE(padrao(parametros({{"stCdPortImpNF1", ""}})).empty());
}

// The closing's dispatch: what prints, in which order, with which separators.
TEST_F(Closing, TheClosingPrintsWhatItsParametersAsk) {
  struct Case {
    const char* name;
    const char* tipo;
    json changes;
    std::vector<std::string> titles;  // in print order; none: nothing prints
  };
  const std::string receipt = "RECIBO SAIDA NUMERARIO", z = "RELATORIO FECHAMENTO DE CAIXA  ",
                    x = "RELATORIO PARCIAL DIA", day = "RELATORIO FECHAMENTO DE CAIXA - TOTAL DIA";
  const std::vector<Case> cases = {
      {"withdrawal_and_z", "SANGRIA", json::object(), {receipt, z}},
      {"withdrawal_receipt_off", "SANGRIA", {{"stImpFechaCaixa", "N"}}, {z}},
      {"intermediate_x", "", {{"stImpRedZLeituX", "X"}}, {x}},
      {"intermediate_no_report", "", {{"stImpRedZLeituX", "N"}}, {}},
      {"final_z", "FINAL", json::object(), {day}},
      {"final_x_builds_but_prints_nothing", "FINAL", {{"stImpRedZLeituX", "X"}}, {}},
      {"empty_port", "SANGRIA", {{"stCdPortImpNF1", ""}}, {}},
      {"peru_prints_its_own_report", "", {{"stIdPaisIntegra", "02"}}, {"TOTAL DE CIERRE DE CAJA (Z)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup(c.name);
    close(c.tipo, parametros(c.changes));
    const std::string got = printed();
    std::size_t from = 0;
    for (const std::string& title : c.titles) {
      const std::size_t at = got.find(title, from);
      EXPECT_NE(at, std::string::npos) << title << "\n" << readable(got);
      from = at == std::string::npos ? from : at;
    }
    if (c.titles.empty()) {
      EXPECT_EQ(got, "") << readable(got);
    }
    if (c.titles.size() == 2) {
      // Three line feeds part the receipt from the report.
      const std::string receipt = got.substr(0, got.find(c.titles[1]));
      EXPECT_EQ(after_maker(receipt).substr(0, 4), "\n\n\n\n") << readable(got);
    }
    EXPECT_EQ(module_log().find("Funcao:"), std::string::npos) << module_log();
  }
  // The last case's closing (Peru) builds no Brazilian report.
  EXPECT_EQ(module_log().find("INICIO ReducaoZ_Brasil"), std::string::npos) << module_log();
}

// The Brazilian report of the closed day, byte for byte: the Z of the opening, the X reading and the whole day's
// report, every figure non-zero; and a register without sales in its opening.
TEST_F(Closing, TheBrazilianReportOfADay) {
  setup("z_intermediate");
  close("", parametros());
  expect_case("z_intermediate");
  setup("x_reading");
  close("", parametros({{"stImpRedZLeituX", "X"}}));
  expect_case("x_reading");
  setup("z_final");
  close("FINAL", parametros());
  expect_case("z_final");
  setup("z_empty_period", "", merged(station(), {{"CDCAIXA", "002"}}));
  close("", parametros({{"CDCAIXA", "002"}, {"DTABERTURACAIXA", "2026-12-09T11:00:00"}}));
  expect_case("z_empty_period");
  EXPECT_EQ(module_log().find("Funcao:"), std::string::npos) << module_log();
}

// The report's width and endings per model, through its export.
TEST_F(Closing, TheReportsWidthAndEndingsFollowTheModel) {
  setup("report_models", "UPDATE CAIXA SET IDTPEMISSAOZEL = 'SAT' WHERE CDFILIAL = '0001' AND CDCAIXA = '002';");
  struct Case {
    const char* model;
    const char* port;
    bool dll;
    std::size_t width;
    const char* start;
    const char* end;
  };
  const std::vector<Case> cases = {
      {"13", "LPT1", false, 46, "", ""},
      {"17", "LPT1", true, 54, "\x1b\x33\n", "\x1b\x32\n\n\n\n\n\n\n"},
      {"17", "LPT1", false, 48, "", "\n\n\n\n\n\n"},
      {"29", "LPT1", false, 48, "", "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    set_dll(c.dll);
    const std::string t = reducao(parametros({{"stIdTipoImpNF1", c.model}, {"stCdPortImpNF1", c.port}}));
    set_dll(false);
    EXPECT_EQ(widest(t), c.width) << readable(t);
    EXPECT_EQ(t.substr(0, std::string(c.start).size()), c.start);
    EXPECT_EQ(after_maker(t), c.end) << readable(t);
  }
  EXPECT_TRUE(reducao(parametros({{"stCdPortImpNF1", ""}})).empty());

  // A SAT till's printer on an LPT port is four columns narrower.
  setup("report_sat_till", "UPDATE CAIXA SET IDTPEMISSAOZEL = 'SAT' WHERE CDFILIAL = '0001' AND CDCAIXA = '001';");
  EXPECT_EQ(widest(reducao(parametros())), 42u);
}

// A query that fails is logged under the report and the closing prints its other texts; the job lock is free
// afterwards; fewer than four elements are refused.
TEST_F(Closing, AFailingReportIsLoggedAndTheClosingGoesOn) {
  setup("failing_report", "DROP TABLE EXTRATOCONS;");
  close("SANGRIA", parametros());
  const std::string got = printed();
  EXPECT_NE(got.find("RECIBO SAIDA NUMERARIO"), std::string::npos) << readable(got);
  EXPECT_EQ(got.find("RELATORIO FECHAMENTO"), std::string::npos) << readable(got);
  EXPECT_NE(module_log().find(" - Imp00000 - Funcao:ReducaoZ_Brasil"), std::string::npos) << module_log();
  auto other = std::async(std::launch::async, [&] { return padrao(parametros()); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the job lock is still held";
  EXPECT_FALSE(other.get().empty());

  close("SANGRIA", parametros(), 3);
  EXPECT_NE(module_log().find("FechaCaixa_Reducaoz: lista de dados com 3"), std::string::npos) << module_log();
}

}  // namespace
}  // namespace imp::test
