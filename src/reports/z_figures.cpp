/*
 * Fills ZFigures by running a fixed sequence of queries for one register, each keyed by branch,
 * register and the opening time. The name of the date parameter differs from query to query.
 * wholeDay appends "FIN" to most query names and adds the start-of-day total and the tax rows.
 * Scalar figures come from each query's first row. The tender, tax and payment lists get one entry
 * per result row.
 */
#include "reports/z_figures.h"

#include <cmath>

#include "platform/database.h"
#include "platform/rtl.h"
#include "reports/report_prelude.h"

namespace imp::reports {
namespace {

// A ticket number of the period, or the report's "0000000000" when the period has none.
std::string ticket_of(const Variant& v) {
  // A period without tickets shows ten zeros. A number is formatted with "0", so 1234.0 prints as
  // "1234", with no decimals or separators.
  if (v.is_unassigned()) return "0000000000";
  if (v.is_number()) return FormatFloat("0", v.to_double());
  return v.to_text();
}

}  // namespace

ZFigures ComputeZFigures(TrdmImpressoras& rdm, const ZPeriod& p) {
  ZFigures z;
  const Variant filial(p.filial), caixa(p.caixa), opening = Variant::date_time(p.opening);
  // An empty label is sent to the queries as null, not as an empty text.
  const Variant special = p.specialTopUp.empty() ? Variant::null() : Variant(p.specialTopUp);
  const std::string fin = p.wholeDay ? "FIN" : "";
  auto run = [&](const std::string& name, const char* dateParam, const Variant& extra = {},
                 const char* extraName = nullptr) {
    // Every query gets the same opening time, only under its own parameter name; the optional
    // extra parameter is appended last.
    db::Params params = {{"P_CDFILIAL", filial}, {"P_CDCAIXA", caixa}, {dateParam, opening}};
    if (extraName) params.push_back({extraName, extra});
    return rdm.Open(name, params);
  };

  const db::ResultSet op = run("adqOperador", "P_DTABERCAIX");
  z.operador = op.first("CDOPERADOR").to_text();
  z.nmOperador = op.first("NMOPERADOR").to_text();

  // This is the sales count plus the credit top-up count, truncated to int.
  z.transactions = static_cast<int>(run("adqTransacoes" + fin, "P_DTABERTUR").first_number("TRANSACOES") +
                                    run("adqTransCred" + fin, "P_DTMOVEXTCONS").first_number("NRCREDITO"));
  z.firstTicket = ticket_of(run("adqPesqCupInicial" + fin, "P_DTENTRVENDA").first("NRPRIMSEQ"));
  z.lastTicket = ticket_of(run("adqPesqCupFinal" + fin, "P_DTENTRVENDA").first("NRFINALSEQ"));

  // The gross-sale queries for the whole day don't follow the "+FIN" pattern (FIN/FINCAN versus
  // plain/Can), so they are named explicitly.
  z.gross = run(p.wholeDay ? "adqVendaBrutaFIN" : "adqVendaBruta", "P_DTABERTUR").first_number("VRVENDBRUT") +
            run(p.wholeDay ? "adqVendaBrutaFINCAN" : "adqVendaBrutaCan", "P_DTABERTUR").first_number("VRVENDBRUT");
  const db::ResultSet canc = run("adqTransCanc" + fin, "P_DTABERTUR");
  z.cancelledSales = canc.first_number("VRCANCEL");
  z.cancelledCount = static_cast<int>(canc.first_number("TRANSCANC"));
  z.cancelledItems = run("adqItensCanc" + fin, "P_DTABERTUR").first_number("VRCANCEL");
  z.discounts = run("adqDesconto" + fin, "P_DTABERTUR").first_number("VRDESITVEND");
  z.surcharges = run("adqAcrescimo" + fin, "P_DTABERTUR").first_number("VRACRITVEND");
  // Top-ups that match the special label, minus cancelled top-ups, which the query keys by
  // P_DTHRINCMOV.
  z.credit = run("adqValCredito" + fin, "P_DTMOVEXTCONS", special, "P_DSRECARGAESPECIAL").first_number("VRCREDITO") -
             run("adqValCredCanc" + fin, "P_DTHRINCMOV").first_number("VRCREDITOCANC");

  const db::ResultSet byTender = run("adqTipoReceCred" + fin, "P_DTMOVEXTCONS");
  for (const auto& row : byTender.rows)
    z.creditByTender.push_back({ColumnText(byTender, row, "NMTIPORECE"), ColumnNumber(byTender, row, "VRCREDITO"), 0});

  // Advances are keyed by the opening's day as "dd/mm/yyyy" and the fixed tender "T", and have no
  // whole-day variant.
  z.advances = rdm.Open("adqAdiantamentoEnc", {{"P_CDFILIAL", filial},
                                               {"P_CDCAIXA", caixa},
                                               {"P_DTMOV", Variant(DayText(p.opening))},
                                               {"P_IDTIPORECE", Variant("T")}})
                   .first_number("VRADIANTAMENTO");
  // floor drops the time of day, so the start total is looked up for midnight of the opening's
  // day.
  if (p.wholeDay)
    z.startTotal = rdm.Open("adqTotalizadorIni", {{"P_CDFILIAL", filial},
                                                  {"P_CDCAIXA", caixa},
                                                  {"P_DTTOTAL", Variant::date_time(std::floor(p.opening))}})
                       .first_number("VRTOTINI");
  z.changeFund = run("adqVrAbertura" + fin, "P_DTABERCAIX").first_number("VRMOVIVEND");

  if (p.wholeDay) {
    const db::ResultSet taxes = run("adqImpostos", "P_DTABERTUR");
    for (const auto& row : taxes.rows)
      z.taxes.push_back({ColumnText(taxes, row, "SGIMPOSTO"), ColumnNumber(taxes, row, "VRPEALPRODIT"),
                         ColumnNumber(taxes, row, "VRBASE"), ColumnNumber(taxes, row, "VRIMPOSTO")});
  }
  // The payments query also gets the special label, like the top-up query.
  const db::ResultSet pay = run("adqFormPgtoAber" + fin, "P_DTABERCAIX", special, "P_DSRECARGAESPECIAL");
  for (const auto& row : pay.rows)
    z.payments.push_back(
        {ColumnText(pay, row, "NMTIPORECE"), ColumnNumber(pay, row, "VALOR_TOTAL"), ColumnNumber(pay, row, "VRTROCO")});
  return z;
}

}  // namespace imp::reports
