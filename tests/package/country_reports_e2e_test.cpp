// The end-of-shift reports of the other countries end to end through the C ABI, on the demo restaurant's closed
// day of till 001 (2026-12-08): the closing of each country layout prints its own reports on LPT1, compared byte
// for byte with the files of country/<case>/ (on a mismatch the actual files go to country_actual/<case>/); the
// figures that matter as tables of small fixtures, through the reports' own exports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "closing_host.h"

namespace imp::test {
namespace {

using namespace closing;

// The station of an outlet abroad: the company, the outlet's town and state and the fiscal printer's series.
json abroad(const char* country) {
  return merged(station(), {{"IDPAISINTEGRA", country},
                            {"NMRAZSOCEMPR", "Sabor Foods Group"},
                            {"NRINSJUREMPR", "900123456-7"},
                            {"NRSERIEECF", "PE-0042"}});
}

// The products of the opening, in the order the till sends them: lower case and accents in the names.
std::string sold_products() {
  const json rows = json::array({{{"CDPRODUTO", "4001"},
                                  {"NMPRODUTO", "suco de laranja"},
                                  {"QTPRODVEND", 2},
                                  {"VRPRODUTO", 27},
                                  {"VRACRE", 2},
                                  {"VRDESC", 0},
                                  {"VRTOTAL", 29}},
                                 {{"CDPRODUTO", "3003"},
                                  {"NMPRODUTO", "Açaí no peso"},
                                  {"QTPRODVEND", 0.347},
                                  {"VRPRODUTO", 20.78},
                                  {"VRACRE", 0},
                                  {"VRDESC", 0},
                                  {"VRTOTAL", 20.78}},
                                 {{"CDPRODUTO", "2003"},
                                  {"NMPRODUTO", "Prato do dia"},
                                  {"QTPRODVEND", 1},
                                  {"VRPRODUTO", 45},
                                  {"VRACRE", 0},
                                  {"VRDESC", 5},
                                  {"VRTOTAL", 40}}});
  json fields = json::array();
  for (const char* f : {"CDPRODUTO", "NMPRODUTO"}) fields.push_back({{"name", f}, {"type", "string"}});
  for (const char* f : {"QTPRODVEND", "VRPRODUTO", "VRACRE", "VRDESC", "VRTOTAL"})
    fields.push_back({{"name", f}, {"type", "float"}});
  return json{{"fields", fields}, {"rows", rows}}.dump();
}

class Countries : public Closing {
 protected:
  Countries() : Closing(fs::path(IMP_SOURCE_DIR) / "tests" / "package" / "country") {}
  std::string chile(const std::string& params, const char* tipo) {
    const imp_variant p = packet(params), v = null();
    return take_text(lib.fn<char* (*)(const imp_variant*, const imp_variant*, const char*)>(
        "Cli_imp00000_TrdmImpressoras_ReducaoZ_Chile")(&p, &v, tipo));
  }
};

// Till 002 opened on 2026-12-10 at 08:00 with one completed sale of `amount` (none when empty).
std::string opening_with_sale(const std::string& amount) {
  std::string sql =
      "INSERT INTO TURCAIXA (CDCAIXA, CDFILIAL, CDOPERADOR, DTABERCAIX) VALUES ('002', '0001', '0008', "
      "'2026-12-10 08:00:00');\n";
  if (!amount.empty())
    sql +=
        "INSERT INTO VENDA (CDCAIXA, CDFILIAL, DTABERTUR, DTENTRVENDA, IDSITUVENDA, NRSEQVENDA) VALUES ('002', "
        "'0001', '2026-12-10 08:00:00', '2026-12-10 00:00:00', 'O', 'P1');\n"
        "INSERT INTO ITEMVENDA (CDCAIXA, CDFILIAL, NRSEQUITVEND, NRSEQVENDA, QTPRODVEND, VRUNITVEND, VRUNITVENDCL) "
        "VALUES ('002', '0001', '1', 'P1', 1, " +
        amount + ", 0);\n";
  return sql;
}

// The last word of the line that starts with `label` ("<none>" when there is none).
std::string value_of(const std::string& t, const std::string& label) {
  for (const std::string& l : lines_of(t))
    if (l.starts_with(label)) return l.substr(l.find_last_of(' ') + 1);
  return "<none>";
}

// The closings of the demo day in each country layout, byte for byte on LPT1: Peru's and Mexico's Z with the
// product report of the opening; the United States Z with it and the X alone; the Colombian Z with the product
// and payments reports, and the Colombian X (its payments report is built but only a Z prints it); the Chilean
// FINAL.
TEST_F(Countries, EachCountryClosesTheDayInItsOwnLayout) {
  struct Case {
    const char* name;
    const char* country;
    const char* zx;
    const char* tipo;
  };
  const std::vector<Case> cases = {
      {"peru_z", "02", "Z", ""},
      {"mexico_z", "03", "Z", ""},
      {"us_z", "04", "Z", ""},
      {"us_x", "04", "X", ""},
      {"colombia_z", "01", "Z", ""},
      {"colombia_x", "01", "X", ""},
      {"chile_final", "05", "Z", "FINAL"},
  };
  products = sold_products();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup(c.name, "", abroad(c.country));
    close(c.tipo, parametros({{"stIdPaisIntegra", c.country},
                              {"stImpRedZLeituX", c.zx},
                              {"stImpFechaCaixa", "N"},
                              {"stNrSerieECF", "PE-0042"}}));
    expect_case(c.name);
    EXPECT_EQ(module_log().find("Funcao:"), std::string::npos) << module_log();
    EXPECT_EQ(module_log().find("INICIO ReducaoZ_Brasil"), std::string::npos) << module_log();
  }
}

// The Peruvian figures: the tax is the 19/119 included in the day's total, truncated; no sale gives zeros and
// the empty ticket numbers; the Mexican report has the same figures.
TEST_F(Countries, PeruSplitsTheTaxOutOfTheDaysTotal) {
  struct Case {
    const char* amount;
    const char* tax;
    const char* net;
    const char* transactions;
  };
  const std::vector<Case> cases = {
      {"3.57", "0,57", "3,00", "1"}, {"119", "19,00", "100,00", "1"}, {"", "0,00", "0,00", "0"}};
  for (const char* routine :
       {"Cli_imp00000_TrdmImpressoras_ReducaoZ_Peru", "Cli_imp00000_TrdmImpressoras_ReducaoZ_Mexico"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(routine) + " " + c.amount);
      setup(std::string("peru_") + c.amount, opening_with_sale(c.amount), merged(abroad("02"), {{"CDCAIXA", "002"}}));
      const std::string t = report(
          routine,
          parametros({{"stIdPaisIntegra", "02"}, {"CDCAIXA", "002"}, {"DTABERTURACAIXA", "2026-12-10T08:00:00"}}));
      auto value = [&](const std::string& label) { return value_of(t, label); };
      EXPECT_EQ(value("VALOR TOTAL DEL IMPUESTO S/."), c.tax) << readable(t);
      EXPECT_EQ(value("VALOR TOTAL SIN IMPUESTO S/."), c.net) << readable(t);
      EXPECT_EQ(value("NR. DE TRANSACCIONES"), c.transactions) << readable(t);
      EXPECT_EQ(value("NR. DEL TICKET INICIAL"), "0000000000") << readable(t);
      EXPECT_EQ(value("NR. DEL TICKET FINAL"), "0000000000") << readable(t);
    }
}

// The United States Z sets what the cashier stated against what the till recorded, per payment type, over the
// whole day of the opening (a withdrawal at 23:59 of the day counts, one of the next day does not).
TEST_F(Countries, TheUsReportsShowTheDifferenceOfStatedAndActual) {
  const std::string sql =
      "DELETE FROM MOVCAIXA WHERE CDCAIXA = '001' AND DTABERCAIX = '2026-12-08 08:00:00' AND IDTIPOMOVIVE = 'G';\n"
      "INSERT INTO MOVCAIXA (CDCAIXA, CDFILIAL, CDTIPORECE, DTABERCAIX, DTMOVIMCAIXA, IDTIPOMOVIVE, VRMOVIVEND) VALUES"
      " ('001', '0001', '001', '2026-12-08 08:00:00', '2026-12-08 23:59:00', 'G', 119.78),"
      " ('001', '0001', '002', '2026-12-08 08:00:00', '2026-12-08 22:00:00', 'G', 33.00),"
      " ('001', '0001', '002', '2026-12-08 08:00:00', '2026-12-09 00:01:00', 'G', 500.00);\n";
  setup("us_difference", sql, abroad("04"));
  const std::string params = parametros({{"stIdPaisIntegra", "04"}});
  for (const char* routine :
       {"Cli_imp00000_TrdmImpressoras_ReducaoZ_Americano", "Cli_imp00000_TrdmImpressoras_LeituraX_Americano"}) {
    SCOPED_TRACE(routine);
    const std::string t = report(routine, params);
    // Stated 152,78 (119,78 + 33,00), actual 142,78 (100,00 + 20,00 cash less 10,22 change, 33,00 card); the X
    // reads the opening, which also holds the withdrawal of the next day.
    const bool z = std::string(routine).find("ReducaoZ") != std::string::npos;
    EXPECT_EQ(value_of(t, " Subtotal"), "142,78") << readable(t);
    EXPECT_EQ(value_of(t, " Difference"), z ? "-10,00" : "-510,00") << readable(t);
    EXPECT_EQ(value_of(t, " Num of Tickets"), "2") << readable(t);
  }
}

// The Colombian Z consumes one Z number per closing; the X none.
TEST_F(Countries, EachColombianZTakesTheNextNumber) {
  setup("colombia_numbers", "", abroad("01"));
  const std::string z = parametros({{"stIdPaisIntegra", "01"}});
  EXPECT_NE(report("Cli_imp00000_TrdmImpressoras_ReducaoZ_Colombia", z).find("INFORME Z No. 1"), std::string::npos);
  EXPECT_NE(report("Cli_imp00000_TrdmImpressoras_ReducaoZ_Colombia",
                   parametros({{"stIdPaisIntegra", "01"}, {"stImpRedZLeituX", "X"}}))
                .find("LECTURA X"),
            std::string::npos);
  close("", z);
  EXPECT_NE(printed().find("INFORME Z No. 2"), std::string::npos) << readable(printed());
  EXPECT_EQ(printed().find("INFORME Z No. 3"), std::string::npos) << readable(printed());
}

// The Chilean texts are Windows-1252: the returned text holds "D\xCDA" with its one byte; the printer of the
// text model receives "DIA".
TEST_F(Countries, TheChileanDayIsOneByte) {
  setup("chile_bytes", "", abroad("05"));
  const std::string t = chile(parametros({{"stIdPaisIntegra", "05"}}), "FINAL");
  EXPECT_NE(t.find("INFORME DE CIERRE DE CAJA - TOTAL DEL D\xCD"
                   "A"),
            std::string::npos)
      << readable(t);
  EXPECT_NE(t.find("RUT: 110.042.490.114"), std::string::npos) << readable(t);
  close("FINAL", parametros({{"stIdPaisIntegra", "05"}, {"stImpFechaCaixa", "N"}}));
  EXPECT_NE(printed().find("TOTAL DEL DIA"), std::string::npos) << readable(printed());
}

}  // namespace
}  // namespace imp::test

namespace imp::test {
namespace {

using namespace closing;

// The product report through its export: the title and date line by `Dia`, the register line of Peru, the
// Chilean layout (no CNPJ, four blanks, fixed totals), an empty packet, the SI300 prefix, the printer choice.
TEST_F(Countries, TheProductReportFollowsItsParameters) {
  struct Case {
    const char* name;
    const char* country;
    const char* dia;
    json changes;        // of the closing parameters
    json station;        // of the host record
    std::string expect;  // a line the report holds
    std::string absent;  // a text it must not hold ("" for none)
  };
  const std::vector<Case> cases = {
      {"day", "", "S", json::object(), json::object(), "DATA      08/12/2026\n", "ABERTURA"},
      {"opening", "", "N", json::object(), json::object(), "ABERTURA  08/12/2026 08:00:00\n", "DIA"},
      {"peru", "02", "S", {{"stNrSerieECF", "PE-0042"}}, json::object(), "NR.SERIE  PE-0042 CAJA 001\n", ""},
      {"chile", "05", "S", json::object(), json::object(), "TOTAL PRODUCTOS                            92,78\n",
       "CNPJ"},
      {"chile_items", "05", "S", json::object(), json::object(),
       "3003         A\xe7"
       "a\xed no peso          0,35    20,78\n",
       "R$"},
      {"names_in_order", "", "S", json::object(), json::object(),
       "2003         Prato do dia       1,00       45,00\n4001         suco de laranja", ""},
      {"si300_prefix", "", "S", {{"stIdTipoImpNF1", "17"}}, json::object(), "\x1bM0\x1b\x33\x10", ""},
      {"third_printer",
       "",
       "S",
       json::object(),
       {{"SISTEMAZELSAT", true}, {"IDTIPOIMPNF3", "19"}, {"CDPORTIMPNF3", "LPT3"}},
       std::string(42, '-') + "\n",
       std::string(43, '-')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup(std::string("products_") + c.name, "", merged(abroad(c.country), c.station));
    json changes = merged({{"stIdPaisIntegra", c.country}}, c.changes);
    const imp_variant p = packet(sold_products()), q = packet(parametros(changes));
    const std::string t = take_text(lib.fn<char* (*)(const imp_variant*, const imp_variant*, const char*)>(
        "Cli_imp00000_TrdmImpressoras_RelProduto_Padrao")(&p, &q, c.dia));
    EXPECT_NE(t.find(c.expect), std::string::npos) << readable(t);
    if (!c.absent.empty()) {
      EXPECT_EQ(t.find(c.absent), std::string::npos) << readable(t);
    }
  }
  // An empty packet (no row, or none at all) and a printer without port give no report.
  setup("products_empty", "", abroad(""));
  const imp_variant none = null(), empty = packet(R"({"fields":[{"name":"CDPRODUTO","type":"string"}],"rows":[]})"),
                    q = packet(parametros()), noPort = packet(parametros({{"stCdPortImpNF1", ""}})),
                    sold = packet(sold_products());
  auto report_of = [&](const imp_variant& products, const imp_variant& params) {
    return take_text(lib.fn<char* (*)(const imp_variant*, const imp_variant*, const char*)>(
        "Cli_imp00000_TrdmImpressoras_RelProduto_Padrao")(&products, &params, "S"));
  };
  EXPECT_EQ(report_of(none, q), "");
  EXPECT_EQ(report_of(empty, q), "");
  EXPECT_EQ(report_of(sold, noPort), "");
  EXPECT_EQ(module_log().find("Funcao:"), std::string::npos) << module_log();
}

}  // namespace
}  // namespace imp::test
