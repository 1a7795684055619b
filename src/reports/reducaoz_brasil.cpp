/*
 * Builds the Z-reduction and X-reading texts for Brazil and Chile along one path. ReducaoZ_Brasil
 * and ReducaoZ_Chile differ only in the ZWords they hand to reduction. reduction holds the job
 * lock, resolves outlet, register and printer, fills a ZPeriod and computes the ZFigures. It then
 * fixes the width, composes the text and appends the model's endings. compose places each word
 * from ZWords next to its figure, and the chile flag changes the outlet line and the amount
 * format. The result is "" when no report printer is set or a step throws.
 */
#include "reports/reducaoz_brasil.h"

#include <cmath>
#include <exception>
#include <mutex>

#include "host/consiste.h"
#include "host/parameters.h"
#include "module/captions.h"
#include "module/data_module.h"
#include "module/globals.h"
#include "output/models.h"
#include "output/print_path.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/rtl.h"
#include "reports/report_prelude.h"
#include "reports/report_text.h"
#include "reports/z_figures.h"

namespace imp {
namespace {

using models::code_of;
using models::one_of;
using reports::FieldNumber;
using reports::FieldText;

// The report's columns: 46, or the printer's own for the models that have a report width of their own; the
// SI300 models through their library print 54.
int32_t report_width(const std::string& model, int32_t columns) {
  const int code = code_of(model);
  // Example: model 17 prints 54 columns with the library and the printer's own columns without it;
  // model 30 prints 46.
  if (one_of(code, {17, 36}) && globals::boUtilizaDLL.load()) return 54;
  if (one_of(code, {17, 19, 22, 14, 35, 29, 33, 36, 41, 42, 44, 45, 52})) return columns;
  return 46;
}

// The texts of the report in its two languages: Portuguese for Brazil, Spanish for Chile.
struct ZWords {
  // The flag also selects the RUT line and the plain-number amounts in compose.
  bool chile;
  const char *titleDay, *titleZ, *titleX;
  std::string filial, caixa, data, operador;
  const char *startTotal, *endTotal, *transactions, *firstTicket, *lastTicket, *cancelledCount;
  const char *gross, *cancelledSales, *cancelledItems, *discounts, *surcharges, *net, *fundDay, *fund;
  const char *taxes, *taxRate, *taxBase, *taxValue, *payDay, *pay, *change;
};

ZWords portuguese() {
  // Only the outlet, register, date and operator labels come from the Brazilian messages; the rest
  // are fixed text.
  const TMessages& m = msgPadraoBrasil();
  return {false,
          "RELATORIO FECHAMENTO DE CAIXA - TOTAL DIA",
          "RELATORIO FECHAMENTO DE CAIXA",
          "RELATORIO PARCIAL DIA",
          m.Msg("FILIAL"),
          m.Msg("CAIXA"),
          m.Msg("DATA"),
          m.Msg("OPERADOR"),
          "TOTALIZADOR INICIAL ",
          "TOTALIZADOR FINAL ",
          "NR. DE TRANSACOES CONCLUIDAS ",
          "NR. DO CUPOM INICIAL ",
          "NR. DO CUPOM FINAL ",
          "NR. CUPONS CANCELADOS ",
          "(1)VALOR VENDA BRUTA ",
          "(2)VALOR CANCELAMENTO CUPONS ",
          "(3)VALOR CANCELAMENTO ITENS ",
          "(4)VALOR TOTAL DESCONTOS ",
          "(5)VALOR TOTAL ACRESCIMOS ",
          "VALOR VENDA LIQUIDA (1-2-3-4) ",
          "VALOR FUNDO DE TROCO - TOTAL DIA ",
          "VALOR FUNDO DE TROCO ",
          "IMPOSTOS",
          "ALIQ",
          "VR.BASE",
          "VR.IMP",
          "MEIOS DE PAGAMENTO RECEBIDOS - TOTAL DIA",
          "MEIOS DE PAGAMENTO RECEBIDOS",
          "TROCO "};
}

// The Chilean texts are Windows-1252: the \xCD of "D\xCDA" is one byte.
ZWords spanish() {
  // Each literal is split after \xCD because a hex escape takes every following hex digit, so
  // "\xCDA" would read as a single escape.
  return {true,
          "INFORME DE CIERRE DE CAJA - TOTAL DEL D\xCD"
          "A",
          "INFORME DE CIERRE DE CAJA",
          "INFORME DEL D\xCD"
          "A PARCIAL",
          "SITE",
          "CAJA",
          "FECHA",
          "OPERADOR",
          "TOTALIZADOR INICIAL ",
          "TOTALIZADOR FINAL ",
          "TRANSACCIONES COMPLETADAS ",
          "CUPON INICIAL ",
          "CUPON FINAL ",
          "TRANSACCIONES CANCELADOS ",
          "(1)VALOR VENTA BRUTA ",
          "(2)VALOR ANULACION BOLETA ",
          "(3)VALOR ANULACION ITEMS ",
          "(4)VALOR TOTAL DESCUENTOS ",
          "(5)VALOR TOTAL DE ADICIONALES ",
          "VALOR VENTA NETA (1-2-3-4) ",
          "FONDO DE CAJA - TOTAL DEL D\xCD"
          "A ",
          "FONDO DE CAJA ",
          "IMPUESTOS",
          "IVA",
          "VR.BASE",
          "VR.IMPUESTO",
          "FORMAS DE PAGO RECIBIDO - TOTAL DEL D\xCD"
          "A",
          "FORMAS DE PAGO RECIBIDO",
          "CAMBIAR "};
}

std::string compose(const ZWords& w, const reports::ZFigures& z, const db::ResultSet& outlet, const std::string& filial,
                    const std::string& caixa, double opening, bool final, const std::string& kind, int W,
                    const std::string& lf) {
  reports::ReportText t(W, lf);
  std::vector<std::string> head = reports::OutletLines(outlet, W);
  if (w.chile) head[1] = Centraliza("RUT: " + cp1252::printable(outlet.first("CDINSCESTA").to_text()), W);
  for (const std::string& s : head) t.head(s);
  t.head(Replicate('-', W));
  // Kind "Z" prints the day title or the Z title according to final; every other kind gets the X
  // title.
  if (kind == "Z")
    t.centred(final ? w.titleDay : w.titleZ);
  else
    t.centred(w.titleX);
  t.blank();
  t.line(PadR(w.filial, 10) + cp1252::printable(filial));
  t.line(PadR(w.caixa, 10) + cp1252::printable(caixa));
  t.line(PadR(w.data, 10) + DateToStr(opening) + " " + TimeToStr(opening));
  t.line(PadR(w.operador, 10) + TamFixo(cp1252::printable(z.operador + "-" + z.nmOperador), W - 10));
  t.dashes();
  // The start and end totals appear only in the day report, where the end is the start plus the
  // gross. A start of 1000 and a gross of 250 print 1250.
  if (final) {
    t.amount(w.startTotal, z.startTotal);
    t.amount(w.endTotal, z.startTotal + z.gross);
    t.dashes();
  }
  t.value(w.transactions, std::to_string(z.transactions));
  t.value(w.firstTicket, cp1252::printable(z.firstTicket));
  t.value(w.lastTicket, cp1252::printable(z.lastTicket));
  t.value(w.cancelledCount, std::to_string(z.cancelledCount));
  t.dashes();
  t.amount(w.gross, z.gross);
  t.amount(w.cancelledSales, z.cancelledSales);
  t.amount(w.cancelledItems, z.cancelledItems);
  t.amount(w.discounts, z.discounts);
  t.amount(w.surcharges, z.surcharges);
  t.amount(w.net, z.net());
  t.dashes();
  t.amount(final ? w.fundDay : w.fund, z.changeFund);
  t.dashes();
  // The tax table appears only in the day report: one line per tax with rate, base and value.
  if (final) {
    t.centred(w.taxes);
    t.value("SIGLA", PadR(w.taxRate, 13) + PadR(w.taxBase, 13) + w.taxValue);
    for (const auto& tax : z.taxes)
      t.value(cp1252::printable(tax.abbreviation) + " ", PadR(FormatFloat("#0.00", tax.rate), 14) + "  " +
                                                             PadR(FormatFloat("#0.00", tax.base), 10) + "  " +
                                                             FormatFloat("#0.00", tax.value));
    t.dashes();
  }
  // Brazil prints money in the currency format; the Chilean report prints every amount as a plain number.
  auto money = [&](std::string_view label, double v) { w.chile ? t.amount(label, v) : t.money(label, v); };
  t.centred("TOTALIZADORES");
  if (!w.chile) {
    // Credit bought and order advances are Brazil-only, and the advances line is printed only when
    // it is positive.
    t.amount("(=) COMPRA DE CREDITO", z.credit);
    if (z.advances > 0) t.amount("Adiantamento de Encomenda", z.advances);
  }
  for (const auto& c : z.creditByTender) money(TamFixo("(+) " + cp1252::printable(c.name), 21), c.value);
  t.dashes();
  t.centred(final ? w.payDay : w.pay);
  for (const auto& p : z.payments) money(TamFixo(cp1252::printable(p.name), 21) + " ", p.value);
  // The separator is printed only when there were payment lines.
  if (!z.payments.empty()) t.dashes();
  // A change line appears only for a payment whose change is positive.
  for (const auto& p : z.payments)
    if (p.change > 0) money(TamFixo(w.change + cp1252::printable(p.name), 21) + " ", p.change);
  const double now = clock::Now();
  if (w.chile) {
    t.centred("EMISION " + DateToStr(now) + " " + TimeToStr(now));
  } else {
    const TMessages& m = msgPadraoBrasil();
    t.centred(m.Msg("DATA") + " " + DateToStr(now) + " " + m.Msg("HORA") + " " + TimeToStr(now));
  }
  t.last(Centraliza(kSoftwareMakerLine, W));
  return std::move(t.str());
}

// The line spacing and feeds the models need around the report.
std::string with_endings(std::string text, const std::string& model, const std::string& lf) {
  const int code = code_of(model);
  const bool dll = globals::boUtilizaDLL.load();
  // Models 17, 34 and 36 with the library get line-spacing sequences around the text plus seven
  // feeds. Models 17, 36 and 52 without it get six feeds, and bitmap models get two more on top.
  if (one_of(code, {17, 34, 36}) && dll)
    text = "\x1b\x33\x0a" + text + "\x1b\x32" + Replicate(lf, 7);
  else if (one_of(code, {17, 36, 52}) && !dll)
    text += Replicate(lf, 6);
  if (models::bitmap_model(code)) text += Replicate(lf, 2);
  return text;
}

// The report of Brazil or Chile: the same figures, periods, widths and endings in either language.
std::string reduction(const char* routine, const ZWords& words, const Variant& parametros, std::string_view tipo) {
  // The lock is held across the queries, the figures and the composing, so all of them run under
  // the job lock.
  std::unique_lock<std::recursive_mutex> lock = globals::lock_cs();
  log::LogErroImpNaoFiscal(std::string("INICIO ") + routine);
  std::string text;
  try {
    TrdmImpressoras& rdm = EnsureDataModule();
    const reports::Register r = reports::Prelude(rdm, parametros);
    ClientDataSet& params = rdm.cds("cdsParametros");
    const std::string filial = r.filial.empty() ? FieldText(params, "CDFILIAL") : r.filial;
    const std::string caixa = r.caixa.empty() ? FieldText(params, "CDCAIXA") : r.caixa;
    const reports::ReportPrinter printer = reports::ChooseReportPrinter("REDUCAOZ", params);
    // With no port configured, "" is returned without the FIM log line.
    if (!printer.port.empty()) {
      reports::ZPeriod period;
      period.filial = filial;
      period.caixa = caixa;
      period.opening = FieldNumber(params, "DTABERTURACAIXA");
      // A zero opening in the parameters is replaced by the register's opening from the database.
      if (period.opening == 0)
        period.opening = rdm.Open("adqAbertura", {{"P_CDFILIAL", Variant(filial)}, {"P_CDCAIXA", Variant(caixa)}})
                             .first_number("DTABERCAIX");
      // Only the tipo "FINAL" reports the whole day; any other value reports the opening.
      period.wholeDay = tipo == "FINAL";
      period.specialTopUp = host::Parameters::Load().AsString("DSRECARGAESPECIAL");
      const reports::ZFigures z = reports::ComputeZFigures(rdm, period);
      int32_t W = report_width(printer.model, printer.columns);
      AjustaImpressaoDireta("REDUCAOZ", printer.model, printer.port, W);
      const db::ResultSet outlet = rdm.Open("adqDadosFilial", {{"P_CDFILIAL", Variant(filial)}});
      text = compose(words, z, outlet, filial, caixa, period.opening, period.wholeDay,
                     FieldText(params, "stImpRedZLeituX"), W, printer.lineFeed);
      text = with_endings(std::move(text), printer.model, printer.lineFeed);
      log::LogErroImpNaoFiscal(std::string("FIM ") + routine);
    }
  } catch (const std::exception& e) {
    log::LogErroImpNaoFiscal(std::string(e.what()) + " - Imp00000 - Funcao:" + routine);
    // Clearing the text means that a failure in the endings or the logging returns "", not a
    // partial report.
    text.clear();
  }
  return text;
}

}  // namespace

// The second argument is not read.
std::string ReducaoZ_Brasil(const Variant& parametros, const Variant&, std::string_view tipo) {
  return reduction("ReducaoZ_Brasil", portuguese(), parametros, tipo);
}

std::string ReducaoZ_Chile(const Variant& parametros, const Variant&, std::string_view tipo) {
  return reduction("ReducaoZ_Chile", spanish(), parametros, tipo);
}

}  // namespace imp
