// The queries of the end-of-shift reports on small fixtures in SQLite: amounts truncated per item and then
// summed, null complements, day bounds of the whole-day queries, names in the host's collation, ticket numbers
// as numbers, the special top-up label as a bound value and the module's clock in GETDATE().
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "module/catalogue.h"
#include "platform/cp1252.h"
#include "platform/database.h"
#include "platform/rtl.h"
#include "support/demo_db.h"
#include "support/test_support.h"

namespace imp {
namespace {

Variant at(const char* iso) {
  return Variant::date_time(*ParseIsoDateTime(iso));
}

// Till 009 of branch 0001, opened on 2026-12-10 at 08:00: a fixture of its own beside the demo restaurant.
const char* const kOpening = "2026-12-10T08:00:00";

std::string sale(const char* seq, const char* state, const char* entry, const char* ticket = "1",
                 const char* opening = "2026-12-10 08:00:00") {
  return std::string(
             "INSERT INTO VENDA (CDCAIXA, CDFILIAL, DTABERTUR, DTENTRVENDA, IDSITUVENDA, NRNOTAFISCALCE, "
             "NRSEQVENDA) VALUES ('009', '0001', '") +
         opening + "', '" + entry + "', '" + state + "', '" + ticket + "', '" + seq + "');\n";
}
std::string item(const char* seq, const char* n, const char* qty, const char* price, const char* complement,
                 const char* surcharge = "0", const char* discount = "0") {
  return std::string(
             "INSERT INTO ITEMVENDA (CDCAIXA, CDFILIAL, NRSEQUITVEND, NRSEQVENDA, QTPRODVEND, VRUNITVEND, "
             "VRUNITVENDCL, VRACRITVEND, VRDESITVEND) VALUES ('009', '0001', '") +
         n + "', '" + seq + "', " + qty + ", " + price + ", " + complement + ", " + surcharge + ", " + discount +
         ");\n";
}

class ClosingQueries : public ::testing::Test {
 protected:
  void open(const std::string& sql) {
    test::create_demo_db(file_, sql);
    c_ = db::connect("sqlite:" + file_.string());
  }
  db::ResultSet run(const std::string& query, const Variant& date = at(kOpening), const Variant& label = {}) {
    const catalogue::Query& q = catalogue::get(query);
    db::Params params;
    for (const std::string& p : q.params) {
      if (p == "P_CDFILIAL")
        params.push_back({p, Variant("0001")});
      else if (p == "P_CDCAIXA")
        params.push_back({p, Variant("009")});
      else if (p == "P_DSRECARGAESPECIAL")
        params.push_back({p, label.is_empty() ? Variant::null() : label});
      else if (p == "P_IDTIPORECE")
        params.push_back({p, Variant("T")});
      else
        params.push_back({p, date});
    }
    return catalogue::run(*c_, q, params);
  }
  double number(const std::string& query, const char* field, const Variant& date = at(kOpening)) {
    return run(query, date).first_number(field);
  }

  test::TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "imp.db";
  std::unique_ptr<db::Connection> c_;
};

// Each item's quantity x (price + complement) truncated to cents, then summed: 0,347 x 59,90 is 20,78, twice
// 41,56 (not the 41,57 of the sum truncated); surcharges added, a null complement counted as 0 in the gross of
// sales and of cancelled sales and items alike, so that net sales leave a cancelled sale out.
TEST_F(ClosingQueries, AmountsAreTruncatedPerItemAndNullComplementsCountZero) {
  open(sale("S1", "O", "2026-12-10 00:00:00") + item("S1", "1", "0.347", "59.90", "0") +
       item("S1", "2", "0.347", "59.90", "NULL", "1.25", "0.50") + sale("S2", "C", "2026-12-10 00:00:00") +
       item("S2", "1", "1", "18.50", "NULL", "NULL", "NULL") +
       "INSERT INTO ITVENDACAN (CDCAIXA, CDFILIAL, NRSEQITVENDC, NRSEQVENDA, QTPRODVENDC, VRUNITVENDC, VRUNITVENCLC,"
       " VRACRITVENDC) VALUES ('009', '0001', '1', 'S1', 1, 9.90, NULL, NULL);\n");
  struct Case {
    const char* query;
    const char* field;
    double expected;
  };
  const std::vector<Case> cases = {
      {"adqVendaBruta", "VRVENDBRUT", 20.78 + 20.78 + 1.25 + 18.50},
      {"adqVendaBrutaFIN", "VRVENDBRUT", 20.78 + 20.78 + 1.25 + 18.50},
      {"adqVendaBrutaCan", "VRVENDBRUT", 9.90},
      {"adqTransCanc", "VRCANCEL", 18.50},
      {"adqTransCancFIN", "VRCANCEL", 18.50},
      {"adqTransCanc", "TRANSCANC", 1},
      {"adqItensCanc", "VRCANCEL", 9.90},
      {"adqItensCancFIN", "VRCANCEL", 9.90},
      {"adqAcrescimo", "VRACRITVEND", 1.25},
      {"adqDesconto", "VRDESITVEND", 0.50},
      {"adqTransacoes", "TRANSACOES", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFloat("0.00", number(c.query, c.field)), FormatFloat("0.00", c.expected))
        << c.query << " " << c.field;
}

// The whole-day queries compare days: a sale of the business day at 23:59 counts, one at 00:01 of the next day
// and one at 23:59 of the day before do not, whatever time the opening had.
TEST_F(ClosingQueries, WholeDayQueriesTakeTheDayFromMidnightToMidnight) {
  open(sale("A", "O", "2026-12-10 23:59:00", "7", "2026-12-10 20:00:00") + item("A", "1", "1", "10", "0") +
       sale("B", "O", "2026-12-11 00:01:00", "8", "2026-12-10 20:00:00") + item("B", "1", "1", "20", "0") +
       sale("C", "O", "2026-12-09 23:59:00", "9", "2026-12-09 20:00:00") + item("C", "1", "1", "40", "0") +
       "INSERT INTO MOVCAIXA (CDCAIXA, CDFILIAL, DTABERCAIX, DTMOVIMCAIXA, IDTIPOMOVIVE, VRMOVIVEND) VALUES"
       " ('009', '0001', '2026-12-10 00:01:00', '2026-12-10 00:01:00', 'A', 100),"
       " ('009', '0001', '2026-12-10 23:59:00', '2026-12-10 23:59:00', 'A', 50),"
       " ('009', '0001', '2026-12-11 00:01:00', '2026-12-11 00:01:00', 'A', 7);\n");
  EXPECT_EQ(number("adqTransacoesFIN", "TRANSACOES"), 1);
  EXPECT_EQ(number("adqVendaBrutaFIN", "VRVENDBRUT"), 10);
  EXPECT_EQ(number("adqVrAberturaFIN", "VRMOVIVEND"), 150);
  EXPECT_EQ(run("adqPesqCupInicialFIN").first("NRPRIMSEQ").to_text(), "7");
  // The period queries take the opening's exact time.
  EXPECT_EQ(number("adqVendaBruta", "VRVENDBRUT", at("2026-12-10T20:00:00")), 30);
}

// Ticket numbers order as numbers (99 before 100); several opening floats of one opening add up.
TEST_F(ClosingQueries, TicketNumbersAreNumbersAndOpeningFloatsAddUp) {
  open(sale("A", "O", "2026-12-10 00:00:00", "100") + sale("B", "O", "2026-12-10 00:00:00", "99") +
       sale("C", "C", "2026-12-10 00:00:00", "101") +
       "INSERT INTO MOVCAIXA (CDCAIXA, CDFILIAL, DTABERCAIX, IDTIPOMOVIVE, VRMOVIVEND) VALUES"
       " ('009', '0001', '2026-12-10 08:00:00', 'A', 100), ('009', '0001', '2026-12-10 08:00:00', 'A', 25.5);\n");
  for (const char* q : {"adqPesqCupInicial", "adqPesqCupInicialFIN"})
    EXPECT_EQ(FormatFloat("0", run(q).first_number("NRPRIMSEQ")), "99") << q;
  for (const char* q : {"adqPesqCupFinal", "adqPesqCupFinalFIN"})
    EXPECT_EQ(FormatFloat("0", run(q).first_number("NRFINALSEQ")), "101") << q;
  EXPECT_EQ(number("adqVrAbertura", "VRMOVIVEND"), 125.5);
}

// Top-ups by payment type in the host's collation: accents and case do not move a name from its letter, and
// names that compare equal keep the order of their codes.
TEST_F(ClosingQueries, TopUpsByPaymentTypeSortByNameAsTheServerDoes) {
  std::string sql =
      "INSERT INTO TIPORECE (CDTIPORECE, IDTIPORECE, NMTIPORECE) VALUES ('091', '4', 'Vale'), ('092', '4', 'ágil'),"
      " ('093', '4', 'Alimentação'), ('095', '4', 'bônus'), ('094', '4', 'Bonus');\n";
  for (const char* code : {"091", "092", "093", "094", "095"})
    sql += std::string(
               "INSERT INTO EXTRATOCONS (CDCAIXA, CDFILIAL, CDTIPORECE, DTABERCAIX, DTMOVEXTCONS, IDTPMOVEXT,"
               " NRDEPOSICONS, VRMOVEXTCONS) VALUES ('009', '0001', '") +
           code + "', '2026-12-10 08:00:00', '2026-12-10 09:00:00', 'C', 'D" + code + "', 10.559);\n";
  open(sql);
  for (const char* q : {"adqTipoReceCred", "adqTipoReceCredFIN"}) {
    const db::ResultSet rs = run(q);
    std::vector<std::string> names;
    for (const auto& row : rs.rows) names.push_back(cp1252::to_utf8(row[1].to_text()));
    EXPECT_EQ(names, (std::vector<std::string>{"ágil", "Alimentação", "Bonus", "bônus", "Vale"})) << q;
    EXPECT_EQ(FormatFloat("0.00", rs.rows.at(0)[2].to_double()), "10,55") << q;
  }
}

// The special top-up label is a bound value compared in the host's collation: a quote in it is data, another
// case or accent still matches, and no label matches nothing.
TEST_F(ClosingQueries, TheSpecialTopUpLabelIsABoundValue) {
  open(
      "INSERT INTO MOVCAIXA (CDCAIXA, CDFILIAL, CDTIPORECE, DSMOVIVEND, DTABERCAIX, DTMOVIMCAIXA, IDTIPOMOVIVE, "
      "NRSEQVENDA, VRMOVIVEND) VALUES ('009', '0001', '001', 'RECARGA D''ÁGUA', '2026-12-10 08:00:00', "
      "'2026-12-10 09:00:00', 'E', NULL, 20);\n");
  const Variant label(cp1252::from_utf8_lossy("Recarga d'agua"));
  EXPECT_EQ(run("adqValCredito", at(kOpening), label).first_number("VRCREDITO"), 20);
  EXPECT_EQ(run("adqValCreditoFIN", at(kOpening), label).first_number("VRCREDITO"), 20);
  EXPECT_EQ(run("adqFormPgtoAber", at(kOpening), label).rows.size(), 1u);
  EXPECT_EQ(run("adqValCredito", at(kOpening), Variant("' OR 1=1 --")).first_number("VRCREDITO"), 0);
  EXPECT_EQ(run("adqValCredito").first_number("VRCREDITO"), 0);
  EXPECT_TRUE(run("adqFormPgtoAberFIN").rows.empty());
}

// GETDATE() is the module's clock; UPPER folds accented letters as the server does; the collation equates case
// and accents.
TEST_F(ClosingQueries, ClockUpperAndCollationFollowTheServer) {
  open(
      "INSERT INTO TURCAIXA (CDCAIXA, CDFILIAL, CDOPERADOR, DTABERCAIX) VALUES"
      " ('009', '0001', '0007', '2026-12-10 08:00:00'), ('009', '0001', '0007', '2026-12-10 14:00:00');\n");
  const char* saved = std::getenv("IMP_NOW");
  const std::string keep = saved ? saved : "";
  setenv("IMP_NOW", "2026-12-10T12:00:00", 1);
  EXPECT_EQ(FormatIsoDateTime(run("adqAbertura").first_number("DTABERCAIX")), "2026-12-10T08:00:00");
  setenv("IMP_NOW", "2026-12-10T14:00:00", 1);
  EXPECT_EQ(FormatIsoDateTime(run("adqAbertura").first_number("DTABERCAIX")), "2026-12-10T14:00:00");
  if (saved)
    setenv("IMP_NOW", keep.c_str(), 1);
  else
    unsetenv("IMP_NOW");

  const db::ResultSet rs = c_->query(cp1252::from_utf8_lossy("SELECT UPPER('ação ÿ œ ß'), 'José' = 'JOSE' COLLATE "
                                                             "CI_AI, 'José' = 'JOSA' COLLATE CI_AI"),
                                     {});
  EXPECT_EQ(cp1252::to_utf8(rs.rows.at(0)[0].to_text()), "AÇÃO Ÿ Œ ß");
  EXPECT_EQ(rs.rows.at(0)[1].to_double(), 1);
  EXPECT_EQ(rs.rows.at(0)[2].to_double(), 0);
}

// The register of a terminal without host parameters: its last closed shift, one row, with the outlet's
// emission address joined to it; without any address it is still found.
TEST_F(ClosingQueries, TheRegisterIsItsLastClosedShift) {
  open("");
  const auto cx = [&] {
    return catalogue::run(*c_, catalogue::get("adqGetCx"),
                          {{"P_CDFILIAL", Variant("0001")}, {"P_CDCAIXA", Variant("001")}});
  };
  db::ResultSet rs = cx();
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(rs.first("CDOPERADOR").to_text(), "0008");
  EXPECT_EQ(rs.first("IDTIPOIMPNF").to_text(), "13");
  EXPECT_FALSE(rs.first("DSENDEFILI").to_text().empty());
  open("DELETE FROM ENDEFILI;");
  rs = cx();
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_TRUE(rs.first("DSENDEFILI").to_text().empty());
}

}  // namespace
}  // namespace imp
