/*
 * Builds the end-of-shift texts of Peru, Mexico, Colombia and the United States layout, plus the
 * payments-by-opening report. Each public routine hands run_report a builder. run_report takes the
 * job lock, runs the prelude and fills a Context with the outlet, the box, the country, the Z/X
 * kind, the opening time and the chosen printer. It calls the builder only when that printer has a
 * port. Builders query the data module through Context::number and Context::params, which bind
 * outlet, box and opening under each query's own date parameter, and lay the figures out with
 * ReportText at the printer's width. Any exception becomes a logged failure and an empty text.
 */
#include "reports/country_reports.h"

#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "host/consiste.h"
#include "host/parameters.h"
#include "host/services.h"
#include "module/data_module.h"
#include "module/globals.h"
#include "output/models.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/rtl.h"
#include "reports/report_prelude.h"
#include "reports/report_text.h"

namespace imp {
namespace {

using reports::ColumnNumber;
using reports::ColumnText;
using reports::FieldNumber;
using reports::FieldText;

void Log(std::string_view text) {
  log::LogErroImpNaoFiscal(text);
}

// What every country report knows before its figures: the register, the opening, the printer and captions.
struct Context {
  TrdmImpressoras& rdm;
  reports::Register r;
  std::string filial, caixa, country, kind;  // kind: stImpRedZLeituX
  double opening = 0;
  reports::ReportPrinter printer;
  // Binds outlet, box and the opening as a date-time under `dateParam`, because the queries name
  // that parameter differently (P_DTABERTUR, P_DTABERCAIX, P_DTMOVEXTCONS).
  db::Params params(const char* dateParam) const {
    return {{"P_CDFILIAL", Variant(filial)}, {"P_CDCAIXA", Variant(caixa)}, {dateParam, Variant::date_time(opening)}};
  }
  // Returns the value of `field` in the first row of `query`, run with params(dateParam).
  double number(const char* query, const char* dateParam, const char* field) const {
    return rdm.Open(query, params(dateParam)).first_number(field);
  }
  std::string caption(const char* key) const { return rdm.MensagemPadrao(country, key); }
  // The label is padded to 10 columns and the code and name are fitted to W - 10, giving a W-wide
  // line.
  std::string operatorLine(int W) const {
    return PadR(caption("OPERADOR"), 10) + TamFixo(cp1252::printable(r.operador + "-" + r.nmOperador), W - 10);
  }
  // The clock is read at each call, so a report shows the moment it was laid out.
  std::string issued(const char* key) const {
    const double now = clock::Now();
    return caption(key) + " " + DateToStr(now) + " " + TimeToStr(now);
  }
};

// Runs a report routine: the lock, its log lines, the prelude and the printer of `printerKind`; an empty port
// gives an empty text; a failure is logged under `failure` and gives an empty text.
std::string run_report(const char* routine, const std::string& failure, const Variant& parametros,
                       const char* printerKind, const std::function<std::string(Context&)>& build) {
  std::unique_lock<std::recursive_mutex> lock = globals::lock_cs();
  Log(std::string("INICIO ") + routine);
  try {
    TrdmImpressoras& rdm = EnsureDataModule();
    // The register comes from Prelude; the remaining members are filled from cdsParametros on the
    // lines below.
    Context c{rdm, reports::Prelude(rdm, parametros), {}, {}, {}, {}, 0, {}};
    ClientDataSet& params = rdm.cds("cdsParametros");
    // The register's outlet and box are used first; the parameters' CDFILIAL and CDCAIXA are used
    // only when those are empty.
    c.filial = c.r.filial.empty() ? FieldText(params, "CDFILIAL") : c.r.filial;
    c.caixa = c.r.caixa.empty() ? FieldText(params, "CDCAIXA") : c.r.caixa;
    c.country = FieldText(params, "stIdPaisIntegra");
    c.kind = FieldText(params, "stImpRedZLeituX");
    c.opening = FieldNumber(params, "DTABERTURACAIXA");
    c.printer = reports::ChooseReportPrinter(printerKind, params);
    // This is checked before build, so with no port no report query runs and no FIM line is
    // logged.
    if (c.printer.port.empty()) return {};
    std::string text = build(c);
    Log(std::string("FIM ") + routine);
    return text;
  } catch (const std::exception& e) {
    Log(std::string(e.what()) + " - " + failure);
    return {};
  }
}

// ---- Peru and Mexico ------------------------------------------------------------------------------------

struct PeruFigures {
  int transactions = 0;
  // These are printed as they stand when a counter yields nothing or no transaction happened.
  std::string firstTicket = "0000000000", lastTicket = "0000000000";
  double topUps = 0, dayTotal = 0, tax = 0, net = 0, cancelledValue = 0;
  int cancelledCount = 0;
};

// The host's sequence counter `counter` of the outlet's NFC-e environment ("" when there is none).
std::string counter_value(const Context& c, const std::string& counter) {
  const Variant v =
      c.rdm.Open("adqPesqVendaVista", {{"P_CDCONTADOR", Variant(counter)}, {"P_CDFILIAL", Variant(c.filial)}})
          .first("NRSEQUENCIAL");
  // An unassigned NRSEQUENCIAL gives "".
  return v.is_unassigned() ? std::string() : v.to_text();
}

PeruFigures peru_figures(const Context& c) {
  PeruFigures f;
  // Sales plus credit operations of the opening; the sum of the two doubles is truncated to an
  // int.
  f.transactions = static_cast<int>(c.number("adqTransacoes", "P_DTABERTUR", "TRANSACOES") +
                                    c.number("adqTransCred", "P_DTMOVEXTCONS", "NRCREDITO"));
  // With no transaction every other figure stays zero and no counter or value query runs.
  if (f.transactions == 0) return f;
  // The first ticket's counter is keyed by outlet, box and the opening's date.
  const std::string first =
      counter_value(c, reports::Join({"VENDAVISTAPRIM", c.filial, c.caixa, DateToStr(c.opening)}));
  if (!first.empty()) f.firstTicket = first;
  // The last ticket's counter is keyed by the first ticket's value as read, even when that is
  // empty; only its last ten characters print.
  const std::string last = counter_value(c, reports::Join({"VENDAVISTA", c.filial, c.caixa, first}));
  if (!last.empty()) f.lastTicket = Right(last, 10);
  const std::string special = host::Parameters::Load().AsString("DSRECARGAESPECIAL");
  db::Params credit = c.params("P_DTMOVEXTCONS");
  // An empty DSRECARGAESPECIAL binds NULL rather than an empty string.
  credit.push_back({"P_DSRECARGAESPECIAL", special.empty() ? Variant::null() : Variant(special)});
  // Net top-ups: the credit of the day minus the cancelled credit.
  f.topUps = c.rdm.Open("adqValCredito", credit).first_number("VRCREDITO") -
             c.number("adqValCredCanc", "P_DTHRINCMOV", "VRCREDITOCANC");
  // The two VRVENDBRUT queries are added, then the net top-ups.
  f.dayTotal = c.number("adqVendaBruta", "P_DTABERTUR", "VRVENDBRUT") +
               c.number("adqVendaBrutaCan", "P_DTABERTUR", "VRVENDBRUT") + f.topUps;
  const db::ResultSet canc = c.rdm.Open("adqTransCanc", c.params("P_DTABERTUR"));
  f.cancelledCount = static_cast<int>(canc.first_number("TRANSCANC"));
  f.cancelledValue = canc.first_number("VRCANCEL");
  f.tax = Trunc2(f.dayTotal * 19 / 119);  // the tax included in the day's total
  // With a day's total of 119.00: tax = 119 * 19 / 119 = 19.00, and net = 119.00 - 19.00 = 100.00.
  f.net = RoundDec(f.dayTotal - f.tax, 2);
  return f;
}

// `mexico` changes only the box and date lines; the figures and the Z/X split are shared.
std::string peru_text(Context& c, bool mexico) {
  const PeruFigures f = peru_figures(c);
  // The printer's configured columns are used as they are, not ReceiptWidth as in payments_text.
  const int W = c.printer.columns;
  const bool z = c.kind == "Z";
  reports::ReportText t(W, c.printer.lineFeed);
  auto cap = [&](const char* key) { return c.caption(key); };
  auto amount = [&](const char* key, double v) { t.amount(cap(key) + " ", v); };
  t.centred(cap(z ? "TOTALFECHA" : "TOTALPARCIAL"));
  t.dashes();
  const std::string caixa = cp1252::printable(c.caixa);
  if (mexico)
    t.line(PadR(cap("CAIXA"), 10) + caixa);
  else
    t.line(PadR(cap("NRSERIE"), 10) + " " + cp1252::printable(c.r.nrSerieEcf) + " " + cap("CAIXA") + " " + caixa);
  // An X shows when the register was opened; a Z shows the opening date, and for Peru also the
  // current time.
  if (!z)
    t.line(PadR(cap("ABERTURA"), 10) + DateToStr(c.opening) + " " + TimeToStr(c.opening));
  else if (mexico)
    t.line(PadR(cap("DATA"), 10) + DateToStr(c.opening));
  else
    t.line(PadR(cap("DATA"), 10) + DateToStr(c.opening) + "   " + cap("HORA") + " " + TimeToStr(clock::Now()));
  t.line(c.operatorLine(W));
  t.dashes();
  // Only a Z carries the RELATFECHA heading between blank lines.
  if (z) {
    t.blank();
    t.centred(cap("RELATFECHA"));
    t.blank();
  }
  t.value(cap("NRDETRANSACCIONES") + " ", std::to_string(f.transactions));
  t.value(cap("NRDELTICKETINICIAL") + " ", cp1252::printable(f.firstTicket));
  t.value(cap("NRDELTICKETFINAL") + " ", cp1252::printable(f.lastTicket));
  amount("RECARGA", f.topUps);
  amount("VALORTOTALSINIMPUESTO", f.net);
  amount("VALORTOTALDELIMPUESTO", f.tax);
  amount("VENTATOTALDELDIA", f.dayTotal);
  t.value(cap("NRDETICKETSCANCELADOS") + " ", std::to_string(f.cancelledCount));
  amount("TOTALDETICKETSCANCELADOS", f.cancelledValue);
  t.dashes();
  t.blank();
  t.centred(cap("RESUMENDEVENTAS"));
  t.blank();
  // The summary repeats the day's total and the net from the block above.
  amount("TOTALDEVENTAS", f.dayTotal);
  amount("VALORTOTALSINIMPUESTO", f.net);
  t.dashes();
  t.centred(c.issued("EMISSAO"));  // the caption table holds the issue line under EMISSAO ("EMISION")
  t.centred(cap("VELMORA"));
  return std::move(t.str());
}

// ---- United States layout -------------------------------------------------------------------------------

std::string american_text(Context& c, bool zReport) {
  // The Z reports the whole day of the opening, the X the opening itself.
  const char* fundQuery = zReport ? "adqVrAberturaDia" : "adqVrAbertura";
  const char* tenderQuery = zReport ? "adqVrTipoReceDia" : "adqVrTipoRece";
  // Starting balance: VRMOVIVEND of the chosen fund query.
  const double fund = c.number(fundQuery, "P_DTABERCAIX", "VRMOVIVEND");
  const db::ResultSet tenders = c.rdm.Open(tenderQuery, c.params("P_DTABERCAIX"));
  const double tickets = c.number(zReport ? "adqQtdeVendasDia" : "adqQtdeVendas", "P_DTABERCAIX", "NRVENDAS");
  // The Z and X queries take their date under different names, P_DTENTRVENDA and P_DTABERTUR.
  const double salesTax = zReport ? c.number("adqAcresDia", "P_DTENTRVENDA", "ACRESCIMO")
                                  : c.number("adqAcres", "P_DTABERTUR", "ACRESCIMO");

  const int W = c.printer.columns;
  reports::ReportText t(W, c.printer.lineFeed);
  auto p = [](const std::string& s) { return cp1252::printable(s); };
  auto money = [](double v) { return FormatFloat("#,##0.00", v); };
  // A row is a space, a 20-column label, the stated amount in 10 columns and the actual amount in
  // W - 31: with W = 40, that is 1 + 20 + 10 + 9.
  auto row = [&](const std::string& label, double stated, double actual) {
    t.line(reports::Join({" ", PadR(label, 20), PadL(money(stated), 10), PadL(money(actual), W - 31)}));
  };
  auto single = [&](const std::string& label, const std::string& v) {
    // Fills the same W columns with one value right-aligned in W - 21.
    t.line(reports::Join({" ", PadR(label, 20), PadL(v, W - 21)}));
  };
  t.centred(zReport ? "Z REPORT" : "X REPORT");
  t.centred(p(c.r.nmRazSocEmpr));
  t.centred(p(c.r.nmRazSocFili + " - " + c.r.nmMunicipioFili + " - " + c.r.sgEstadoFili));
  if (zReport) {
    t.centred(reports::Join({"OPERATOR ", p(c.r.nmOperador)}));
    t.centred(reports::Join({"DATE ", DateToStr(c.opening)}));
  } else {
    t.centred(reports::Join({" OPERATOR ", p(c.r.nmOperador)}));
    t.centred(reports::Join({" OPENING CASH ", DateToStr(c.opening), " ", TimeToStr(c.opening)}));
  }
  // Store, outlet and register share one line: 14 columns, 14 columns, and W - 28 for the
  // register.
  t.line(reports::Join({PadL(reports::Join({" S.", p(c.r.loja)}), 14), PadR(reports::Join({" F.", p(c.filial)}), 14),
                        PadL(reports::Join({" CR.", p(c.caixa)}), W - 28)}));
  t.dashes();
  // Right-aligned over the two amount columns.
  t.line(PadL(" STATED           ACTUAL", W));
  row("Starting Balance", 0, fund);
  double stated = 0, actual = 0;
  // Each tender adds VRDIGITADO to the stated total and VRGRAVADO to the actual total.
  for (const auto& r : tenders.rows) {
    const double s = ColumnNumber(tenders, r, "VRDIGITADO"), a = ColumnNumber(tenders, r, "VRGRAVADO");
    row(p(ColumnText(tenders, r, "NMTIPORECE")), s, a);
    stated += s;
    actual += a;
  }
  row("Subtotal", stated, actual);
  // Paid Out always prints zero, so the ending balance equals the subtotal.
  row("Paid Out", 0, 0);
  row("Ending Balance", stated, actual);
  // Actual minus stated, rounded to cents: stated 100.00 and actual 98.50 print -1.50.
  single("Difference", money(RoundDec(actual - stated, 2)));
  // The ticket count prints as a whole number.
  single("Num of Tickets", FormatFloat("0", tickets));
  single("Sales Tax Collected", money(salesTax));
  t.dashes();
  t.centred(c.issued("ISSUEDATE"));
  t.centred(c.caption("VELMORA"));
  return std::move(t.str());
}

// ---- Colombia ---------------------------------------------------------------------------------------------

std::string quantity(double v) {
  // Up to three decimals with trailing zeros dropped: 2.5 prints as 2.5 and 3.0 as 3.
  return FormatFloat("0.###", v);
}

std::string colombia_text(Context& c) {
  const bool z = c.kind == "Z";
  // The Z number is asked for first: every Colombian Z consumes one.
  const std::string number = z ? host::TdtmZelProxCodigo().PrxRedZNFiscal(c.filial, c.caixa) : std::string();
  // Gross sales add the two VRVENDBRUT queries, without the top-ups that the Peru figures add.
  const double gross = c.number("adqVendaBruta", "P_DTABERTUR", "VRVENDBRUT") +
                       c.number("adqVendaBrutaCan", "P_DTABERTUR", "VRVENDBRUT");
  const db::ResultSet sold = c.rdm.Open("adqProdVendColombia", c.params("P_DTABERTUR"));
  const db::ResultSet tenders = c.rdm.Open("adqTipoRece", c.params("P_DTABERCAIX"));
  const db::ResultSet cancelledSales = c.rdm.Open("adqTransCanc", c.params("P_DTABERTUR"));
  const db::ResultSet cancelled = c.rdm.Open("adqCancVendaColombia", c.params("P_DTABERTUR"));
  const db::ResultSet taxes = c.rdm.Open("adqImpostoRedz", c.params("P_DTABERTUR"));
  const db::ResultSet openings = c.rdm.Open("adqVendaAbertura", c.params("P_DTABERTUR"));
  // cdsTipoReceAber is reloaded on each call and walked once per opening below.
  ClientDataSet& byOpening = c.rdm.cds("cdsTipoReceAber");
  // This query takes the opening day as text from DayText, not the date-time that the other
  // queries bind.
  c.rdm
      .Open("adqTipoReceAber", {{"P_CDFILIAL", Variant(c.filial)},
                                {"P_CDCAIXA", Variant(c.caixa)},
                                {"P_DTABERCAIX", Variant(reports::DayText(c.opening))}})
      .load_into(byOpening);

  const int W = c.printer.columns;
  reports::ReportText t(W, c.printer.lineFeed);
  auto cap = [&](const char* key) { return c.caption(key); };
  auto p = [](const std::string& s) { return cp1252::printable(s); };
  // The label takes 16 columns and the value is fitted to W - 16.
  auto head = [&](const char* key, const std::string& v) { t.line(PadR(cap(key), 16) + TamFixo(v, W - 16)); };
  auto tender = [&](const std::string& name, double v) { t.money(TamFixo(p(name), 21) + " ", v); };
  const double now = clock::Now();
  t.centred(z ? cap("REDUCAOZ") + " No. " + p(number) : cap("LEITURAX"));
  t.centred(p(c.r.nmRazSocEmpr));
  t.centred(cap("NIT") + " " + p(c.r.nrInsJurEmpr));
  t.dashes();
  // The reduction's date is the time of printing, not the opening.
  head("DATAREDUCAO", DateToStr(now) + " " + TimeToStr(now));
  head("OPERADOR", p(c.r.operador + "-" + c.r.nmOperador));
  head("CAIXA", p(c.caixa));
  t.dashes();
  t.money(cap("VENDABRUTA") + " ", gross);
  t.value(cap("QTDEPRODUTOS") + " ", quantity(sold.first_number("QTPRODUTO")));
  t.value(cap("QTDEVENDAS") + " ", quantity(sold.first_number("QTVENDA")));
  t.money(cap("VENDALIQUIDA") + " ", sold.first_number("VRLIQUIDA"));
  t.dashes();
  t.centred(cap("FORMAPAGAMENTO"));
  for (const auto& r : tenders.rows) tender(ColumnText(tenders, r, "NMTIPORECE"), ColumnNumber(tenders, r, "VALOR"));
  t.dashes();
  t.value(cap("QTDEVENDAS") + " ", quantity(cancelledSales.first_number("TRANSCANC")));
  t.value(cap("QTDECANCELADA") + " ", quantity(cancelled.first_number("QUANTCANC")));
  t.money(cap("VENDASCANCELADAS") + " ", cancelled.first_number("CANCELAMENTO"));
  t.dashes();
  // One block per tax: its name and rate, the base, then the tax amount under the tax's name, each
  // block closed by a rule.
  for (const auto& r : taxes.rows) {
    const std::string name = p(ColumnText(taxes, r, "NMIMPOSTO"));
    t.line(name + " " + FormatFloat("0.00", ColumnNumber(taxes, r, "VRPEALPRODIT")) + "%");
    t.money(cap("BASEIMPOSTO") + " ", ColumnNumber(taxes, r, "BASE"));
    t.money(name + " ", ColumnNumber(taxes, r, "VRIMPOSTO"));
    t.dashes();
  }
  t.centred(cap("CAIXASVENDAS"));
  // One block per opening of the day. Its payments are the cdsTipoReceAber rows whose DTABERCAIX
  // lies within 0.5 / 86400 of `at` and whose operator matches; with dates counted in days, that
  // window is half a second.
  for (const auto& o : openings.rows) {
    const std::string op = ColumnText(openings, o, "CDOPERADOR");
    double at = 0;
    // DTABERTUR is found by a case-insensitive scan of the field names and read through DateOf;
    // without that field, `at` stays 0.
    for (std::size_t k = 0; k < openings.fields.size(); ++k)
      if (CompareText(openings.fields[k].name, "DTABERTUR", true) == 0) at = reports::DateOf(o[k]);
    head("OPERADOR", p(op + "-" + ColumnText(openings, o, "NMOPERADOR")));
    head("ABERTURA", DateToStr(at) + " " + TimeToStr(at));
    t.value(cap("QTDEPRODUTO") + " ", quantity(ColumnNumber(openings, o, "QTPRODUTO")));
    t.value(cap("QTDEVENDAS") + " ", quantity(ColumnNumber(openings, o, "QTVENDA")));
    t.money(cap("VENDALIQUIDA") + " ", ColumnNumber(openings, o, "VRVENDBRUT"));
    // The payments of this opening, by its time and operator.
    for (byOpening.First(); !byOpening.Eof(); byOpening.Next())
      if (std::fabs(reports::DateOf(byOpening.FieldByName("DTABERCAIX").AsVariant()) - at) < 0.5 / 86400 &&
          FieldText(byOpening, "CDOPERADOR") == op)
        tender(FieldText(byOpening, "NMTIPORECE"), FieldNumber(byOpening, "VALOR"));
    // The change fund sums every adqFundoTroco row bound to this opening's time.
    double fund = 0;
    const db::ResultSet funds = c.rdm.Open(
        "adqFundoTroco",
        {{"P_CDFILIAL", Variant(c.filial)}, {"P_CDCAIXA", Variant(c.caixa)}, {"P_DTABERCAIX", Variant::date_time(at)}});
    for (const auto& f : funds.rows) fund += ColumnNumber(funds, f, "VALOR");
    t.money(cap("FUNDOTROCO") + " ", fund);
    t.dashes();
  }
  t.centred(c.issued("EMISION"));
  t.centred(cap("VELMORA"));
  // Model codes 14 and 35 end the report with two line feeds.
  if (models::one_of(models::code_of(c.printer.model), {14, 35})) t.feeds(2);
  return std::move(t.str());
}

// Payments of the opening, with DSRECARGAESPECIAL bound as NULL when it is empty.
std::string payments_text(Context& c) {
  const std::string special = host::Parameters::Load().AsString("DSRECARGAESPECIAL");
  db::Params params = c.params("P_DTABERCAIX");
  params.push_back({"P_DSRECARGAESPECIAL", special.empty() ? Variant::null() : Variant(special)});
  const db::ResultSet pay = c.rdm.Open("adqFormPgtoAber", params);

  // Unlike the other country reports, the width comes from ReceiptWidth for the model and columns.
  const int W = reports::ReceiptWidth(c.printer.model, c.printer.columns);
  reports::ReportText t(W, c.printer.lineFeed);
  auto cap = [&](const char* key) { return c.caption(key); };
  t.centred(cap("FORMAPAGO"));
  t.feeds(1);
  t.line(PadR(cap("CAIXA"), 10) + cp1252::printable(c.caixa));
  t.line(PadR(cap("DATA"), 10) + DateToStr(c.opening));
  t.line(c.operatorLine(W));
  t.dashes();
  const std::string head = TamFixo(cap("FORMAPAGAMENTO"), 30);
  t.line(head + PadL(cap("VALOR"), W - static_cast<int>(head.size())));
  t.dashes();
  // Every row prints, whatever its VALOR_TOTAL, in the withdrawal receipt's layout: with W = 48, a
  // 21-column name, a space and the amount in 26 columns.
  for (const auto& r : pay.rows)
    t.line(TamFixo(cp1252::printable(ColumnText(pay, r, "NMTIPORECE")), 21) + " " +
           TamFixoR(FormatCurrency(ColumnNumber(pay, r, "VALOR_TOTAL"), 2), W - 22));
  t.dashes();
  const std::string op = cap("OPERADOR") + " ";
  t.line(op + TamFixo(cp1252::printable(c.r.nmOperador), W - static_cast<int>(op.size())));
  t.line("");
  t.centred(c.issued("EMISSAO"));
  t.centred(cap("VELMORA"));
  return std::move(t.str());
}

// The text logged after the exception's message.
std::string failure_of(const char* routine) {
  return std::string("Imp00000 - Funcao:") + routine;
}

}  // namespace

// The Peru, Mexico, United States Z and X, and Colombia routines print on the REDUCAOZ printer;
// only RelFormPgtoAber uses FECHACAIXA.
std::string ReducaoZ_Peru(const Variant& parametros) {
  return run_report("ReducaoZ_Peru", failure_of("ReducaoZ_Peru"), parametros, "REDUCAOZ",
                    [](Context& c) { return peru_text(c, false); });
}

std::string ReducaoZ_Mexico(const Variant& parametros) {
  return run_report("ReducaoZ_Mexico", failure_of("ReducaoZ_Mexico"), parametros, "REDUCAOZ",
                    [](Context& c) { return peru_text(c, true); });
}

std::string ReducaoZ_Americano(const Variant& parametros) {
  return run_report("ReducaoZ_Americano", failure_of("ReducaoZ_Americano"), parametros, "REDUCAOZ",
                    [](Context& c) { return american_text(c, true); });
}

std::string LeituraX_Americano(const Variant& parametros) {
  return run_report("LeituraX_Americano", failure_of("LeituraX_Americano"), parametros, "REDUCAOZ",
                    [](Context& c) { return american_text(c, false); });
}

std::string ReducaoZ_Colombia(const Variant& parametros) {
  return run_report("ReducaoZ_Colombia", failure_of("ReducaoZ_Colombia"), parametros, "REDUCAOZ", colombia_text);
}

std::string RelFormPgtoAber(const Variant&, const Variant& parametros) {
  return run_report("RelFormPgtoAber", "Imp00000 - Funcao: RelFormPgtoAber", parametros, "FECHACAIXA", payments_text);
}

}  // namespace imp
