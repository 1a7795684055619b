// The queries of the other countries' reports and of the closing reports on small fixtures in SQLite: payment
// types whose entries have no change, withdrawals stated per type, whole-day queries bounded by the day, the
// cancellations of one register, the host's ticket counters of one outlet, withdrawal descriptions.
#include <gtest/gtest.h>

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

// Till 009 of branch 0001, opened on 2026-12-10 at 08:00.
std::string move(const char* tender, const char* kind, double value, const char* when = "2026-12-10 09:00:00",
                 const char* sale = "'S1'", const char* opening = "2026-12-10 08:00:00") {
  return std::string(
             "INSERT INTO MOVCAIXA (CDCAIXA, CDFILIAL, CDTIPORECE, DTABERCAIX, DTMOVIMCAIXA, IDTIPOMOVIVE, NRSEQVENDA,"
             " VRMOVIVEND) VALUES ('009', '0001', '") +
         tender + "', '" + opening + "', '" + when + "', '" + kind + "', " + sale + ", " + std::to_string(value) +
         ");\n";
}

class CountryQueries : public ::testing::Test {
 protected:
  void open(const std::string& sql) {
    test::create_demo_db(file_, sql);
    c_ = db::connect("sqlite:" + file_.string());
  }
  db::ResultSet run(const std::string& query, const Variant& date = at("2026-12-10T08:00:00"),
                    const db::Params& extra = {}) {
    db::Params params = {{"P_CDFILIAL", Variant("0001")}, {"P_CDCAIXA", Variant("009")}};
    for (const std::string& p : catalogue::get(query).params)
      if (p != "P_CDFILIAL" && p != "P_CDCAIXA") params.push_back({p, date});
    for (const auto& e : extra)
      for (auto& p : params)
        if (p.name == e.name) p.value = e.value;
    return catalogue::run(*c_, catalogue::get(query), params);
  }
  // "code=value" per row of two columns.
  static std::vector<std::string> pairs(const db::ResultSet& rs, std::size_t a, std::size_t b) {
    std::vector<std::string> out;
    for (const auto& row : rs.rows)
      out.push_back(cp1252::to_utf8(row[a].to_text()) + "=" + FormatFloat("0.00", row[b].to_double()));
    return out;
  }

  test::TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "imp.db";
  std::unique_ptr<db::Connection> c_;
};

// The payments of the Colombian Z: a card paid without change still counts, cash nets its change, transfers
// come on their own row, and every other payment type follows with 0, in code order.
TEST_F(CountryQueries, PaymentTypesKeepEntriesWithoutChange) {
  open(move("001", "E", 100) + move("001", "S", 10.22) + move("002", "E", 33) + move("004", "T", 5));
  EXPECT_EQ(pairs(run("adqTipoRece"), 0, 2), (std::vector<std::string>{"001=89,78", "002=33,00", "003=0,00", "004=5,00",
                                                                       "005=0,00", "006=0,00", "007=0,00"}));
}

// The United States reports: the withdrawals stated per payment type against what the till recorded; the
// opening's own rows for the X, the whole day (23:59 in, 00:01 of the next day out) for the Z.
TEST_F(CountryQueries, StatedAndRecordedPerPaymentType) {
  open(move("001", "E", 100) + move("001", "S", 10) + move("002", "E", 33) +
       move("001", "G", 95, "2026-12-10 23:59:00", "NULL") + move("001", "G", 7, "2026-12-11 00:01:00", "NULL") +
       move("001", "A", 50, "2026-12-10 08:00:00", "NULL") + move("001", "A", 25, "2026-12-10 14:00:00", "NULL") +
       move("001", "A", 1, "2026-12-11 00:01:00", "NULL", "2026-12-11 00:00:00"));
  const db::ResultSet opening = run("adqVrTipoRece"), day = run("adqVrTipoReceDia");
  EXPECT_EQ(pairs(opening, 0, 2), (std::vector<std::string>{"001=90,00", "002=33,00"}));
  EXPECT_EQ(pairs(opening, 0, 3), (std::vector<std::string>{"001=102,00", "002=0,00"}));
  EXPECT_EQ(pairs(day, 0, 2), (std::vector<std::string>{"001=90,00", "002=33,00"}));
  EXPECT_EQ(pairs(day, 0, 3), (std::vector<std::string>{"001=95,00", "002=0,00"}));
  EXPECT_EQ(run("adqVrAberturaDia", at("2026-12-10T20:00:00")).first_number("VRMOVIVEND"), 75);
}

// Whole-day counts and surcharges take the day of the opening, not the midnight instant.
TEST_F(CountryQueries, WholeDayCountsTakeTheDay) {
  std::string sql;
  for (const auto& [seq, entry] : std::vector<std::pair<const char*, const char*>>{
           {"A", "2026-12-10 12:00:00"}, {"B", "2026-12-10 23:59:00"}, {"C", "2026-12-11 00:01:00"}})
    sql += std::string(
               "INSERT INTO VENDA (CDCAIXA, CDFILIAL, DTABERTUR, DTENTRVENDA, IDSITUVENDA, NRSEQVENDA) VALUES ('009', "
               "'0001', '2026-12-10 08:00:00', '") +
           entry + "', 'O', '" + seq +
           "');\nINSERT INTO ITEMVENDA (CDCAIXA, CDFILIAL, NRSEQUITVEND, NRSEQVENDA, QTPRODVEND, VRUNITVEND, "
           "VRACRITVEND) VALUES ('009', '0001', '1', '" +
           seq + "', 1, 10, 1.5);\n";
  open(sql);
  EXPECT_EQ(run("adqQtdeVendasDia").first_number("NRVENDAS"), 2);
  EXPECT_EQ(run("adqAcresDia").first_number("ACRESCIMO"), 3);
  EXPECT_EQ(run("adqQtdeVendas").first_number("NRVENDAS"), 3);
}

// A cancelled sale of another register with the same sale number does not count; null complements count 0.
TEST_F(CountryQueries, CancellationsAreThoseOfTheRegister) {
  std::string sql;
  for (const char* till : {"009", "008"})
    sql += std::string("INSERT INTO VENDA (CDCAIXA, CDFILIAL, DTABERTUR, IDSITUVENDA, NRSEQVENDA) VALUES ('") + till +
           "', '0001', '2026-12-10 08:00:00', 'C', 'X1');\nINSERT INTO ITEMVENDA (CDCAIXA, CDFILIAL, "
           "NRSEQUITVEND, NRSEQVENDA, QTPRODVEND, VRUNITVEND, VRUNITVENDCL) VALUES ('" +
           till + "', '0001', '1', 'X1', 1, 18.5, NULL);\n";
  open(sql);
  const db::ResultSet rs = run("adqCancVendaColombia", at("2026-12-10T08:00:00"));
  EXPECT_EQ(FormatFloat("0.00", rs.first_number("VENDASCANC")), "18,50");
  EXPECT_EQ(rs.first_number("QUANTCANC"), 1);
}

// The host's ticket counters are read in the outlet's own NFC-e environment, whatever other outlets hold.
TEST_F(CountryQueries, TicketCountersOfTheOutlet) {
  open(
      "INSERT INTO PARAVEND (CDFILIAL, IDAMBTRABNFCE) VALUES ('0009', '1');\n"
      "INSERT INTO NOVOCODIGO (CDCONTADOR, NRSEQUENCIAL) VALUES ('VENDAVISTAPRIM000100910/12/2026_AMB2', '0000000007'),"
      " ('VENDAVISTAPRIM000100910/12/2026_AMB1', '0000000001');\n");
  const db::ResultSet rs =
      catalogue::run(*c_, catalogue::get("adqPesqVendaVista"),
                     {{"P_CDCONTADOR", Variant("VENDAVISTAPRIM000100910/12/2026")}, {"P_CDFILIAL", Variant("0001")}});
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(rs.first("NRSEQUENCIAL").to_text(), "0000000007");
}

// Withdrawals by type: the type's name, else the cashier's remark, else "SEM TIPO", in upper case and in the
// server's order; values truncated to cents; sales' rows and other kinds left out.
TEST_F(CountryQueries, WithdrawalsByDescription) {
  auto g = [](const char* type, const char* remark, const char* value, const char* sale = "NULL") {
    return std::string(
               "INSERT INTO MOVCAIXA (CDCAIXA, CDFILIAL, CDTPSANGRIA, DSOBSSANGRIACX, DTABERCAIX, IDTIPOMOVIVE, "
               "NRSEQVENDA, VRMOVIVEND) VALUES ('009', '0001', ") +
           type + ", " + remark + ", '2026-12-10 08:00:00', 'G', " + sale + ", " + value + ");\n";
  };
  open(g("'01'", "NULL", "90.129") + g("NULL", "'ênvelope cartões'", "33") + g("NULL", "NULL", "5") +
       g("'02'", "NULL", "12") + g("'02'", "NULL", "500", "'S1'"));
  const db::ResultSet rs = run("adqTipoSangria");
  EXPECT_EQ(pairs(rs, 0, 1), (std::vector<std::string>{"DEPÓSITO BANCÁRIO=90,12", "ÊNVELOPE CARTÕES=33,00",
                                                       "PAGAMENTO DE FORNECEDOR=12,00", "SEM TIPO=5,00"}));
}

}  // namespace
}  // namespace imp
