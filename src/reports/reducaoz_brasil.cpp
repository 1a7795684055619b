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
  if (one_of(code, {17, 36}) && globals::boUtilizaDLL.load()) return 54;
  if (one_of(code, {17, 19, 22, 14, 35, 29, 33, 36, 41, 42, 44, 45, 52})) return columns;
  return 46;
}

class ZText {
 public:
  ZText(int W, std::string lf) : W_(W), lf_(std::move(lf)) {}
  void head(std::string_view s) { (text_ += s) += '\n'; }  // the outlet lines end in a plain line feed
  void line(std::string_view s) { (text_ += s) += lf_; }
  void centred(std::string_view s) { line(Centraliza(s, W_)); }
  void dashes() { line(Replicate('-', W_)); }
  // The label and the value right-aligned in what is left of the line.
  void value(std::string_view label, std::string_view v) {
    line(std::string(label) + TamFixoR(v, W_ - static_cast<int>(label.size())));
  }
  void amount(std::string_view label, double v) { value(label, FormatFloat("#,##0.00", v)); }
  void money(std::string_view label, double v) { value(label, FormatCurrency(v, 2)); }
  void last(std::string_view s) { text_ += s; }
  int W() const { return W_; }
  std::string& str() { return text_; }

 private:
  int W_;
  std::string lf_;
  std::string text_;
};

std::string compose(const reports::ZFigures& z, const db::ResultSet& outlet, const std::string& filial,
                    const std::string& caixa, double opening, bool final, const std::string& kind, int W,
                    const std::string& lf) {
  const TMessages& m = msgPadraoBrasil();
  ZText t(W, lf);
  for (const std::string& s : reports::OutletLines(outlet, W)) t.head(s);
  t.head(Replicate('-', W));
  if (kind == "Z")
    t.centred(final ? "RELATORIO FECHAMENTO DE CAIXA - TOTAL DIA" : "RELATORIO FECHAMENTO DE CAIXA");
  else
    t.centred("RELATORIO PARCIAL DIA");
  t.line(Replicate(' ', W));
  t.line(PadR(m.Msg("FILIAL"), 10) + cp1252::printable(filial));
  t.line(PadR(m.Msg("CAIXA"), 10) + cp1252::printable(caixa));
  t.line(PadR(m.Msg("DATA"), 10) + DateToStr(opening) + " " + TimeToStr(opening));
  t.line(PadR(m.Msg("OPERADOR"), 10) + TamFixo(cp1252::printable(z.operador + "-" + z.nmOperador), W - 10));
  t.dashes();
  if (final) {
    t.amount("TOTALIZADOR INICIAL ", z.startTotal);
    t.amount("TOTALIZADOR FINAL ", z.startTotal + z.gross);
    t.dashes();
  }
  t.value("NR. DE TRANSACOES CONCLUIDAS ", std::to_string(z.transactions));
  t.value("NR. DO CUPOM INICIAL ", cp1252::printable(z.firstTicket));
  t.value("NR. DO CUPOM FINAL ", cp1252::printable(z.lastTicket));
  t.value("NR. CUPONS CANCELADOS ", std::to_string(z.cancelledCount));
  t.dashes();
  t.amount("(1)VALOR VENDA BRUTA ", z.gross);
  t.amount("(2)VALOR CANCELAMENTO CUPONS ", z.cancelledSales);
  t.amount("(3)VALOR CANCELAMENTO ITENS ", z.cancelledItems);
  t.amount("(4)VALOR TOTAL DESCONTOS ", z.discounts);
  t.amount("(5)VALOR TOTAL ACRESCIMOS ", z.surcharges);
  t.amount("VALOR VENDA LIQUIDA (1-2-3-4) ", z.net());
  t.dashes();
  t.amount(final ? "VALOR FUNDO DE TROCO - TOTAL DIA " : "VALOR FUNDO DE TROCO ", z.changeFund);
  t.dashes();
  if (final) {
    t.centred("IMPOSTOS");
    t.value("SIGLA", PadR("ALIQ", 13) + PadR("VR.BASE", 13) + "VR.IMP");
    for (const auto& tax : z.taxes)
      t.value(cp1252::printable(tax.abbreviation) + " ", PadR(FormatFloat("#0.00", tax.rate), 14) + "  " +
                                                             PadR(FormatFloat("#0.00", tax.base), 10) + "  " +
                                                             FormatFloat("#0.00", tax.value));
    t.dashes();
  }
  t.centred("TOTALIZADORES");
  t.amount("(=) COMPRA DE CREDITO", z.credit);
  if (z.advances > 0) t.amount("Adiantamento de Encomenda", z.advances);
  for (const auto& c : z.creditByTender) t.money(TamFixo("(+) " + cp1252::printable(c.name), 21), c.value);
  t.dashes();
  t.centred(final ? "MEIOS DE PAGAMENTO RECEBIDOS - TOTAL DIA" : "MEIOS DE PAGAMENTO RECEBIDOS");
  for (const auto& p : z.payments) t.money(TamFixo(cp1252::printable(p.name), 21) + " ", p.value);
  if (!z.payments.empty()) t.dashes();
  for (const auto& p : z.payments)
    if (p.change > 0) t.money(TamFixo("TROCO " + cp1252::printable(p.name), 21) + " ", p.change);
  const double now = clock::Now();
  t.centred(m.Msg("DATA") + " " + DateToStr(now) + " " + m.Msg("HORA") + " " + TimeToStr(now));
  t.last(Centraliza(kSoftwareMakerLine, W));
  return std::move(t.str());
}

// The line spacing and feeds the models need around the report.
std::string with_endings(std::string text, const std::string& model, const std::string& lf) {
  const int code = code_of(model);
  const bool dll = globals::boUtilizaDLL.load();
  if (one_of(code, {17, 34, 36}) && dll)
    text = "\x1b\x33\x0a" + text + "\x1b\x32" + Replicate(lf, 7);
  else if (one_of(code, {17, 36, 52}) && !dll)
    text += Replicate(lf, 6);
  if (models::bitmap_model(code)) text += Replicate(lf, 2);
  return text;
}

}  // namespace

std::string ReducaoZ_Brasil(const Variant& parametros, const Variant&, std::string_view tipo) {
  std::unique_lock<std::recursive_mutex> lock = globals::lock_cs();
  log::LogErroImpNaoFiscal("INICIO ReducaoZ_Brasil");
  std::string text;
  try {
    TrdmImpressoras& rdm = EnsureDataModule();
    const reports::Register r = reports::Prelude(rdm, parametros);
    ClientDataSet& params = rdm.cds("cdsParametros");
    const std::string filial = r.filial.empty() ? FieldText(params, "CDFILIAL") : r.filial;
    const std::string caixa = r.caixa.empty() ? FieldText(params, "CDCAIXA") : r.caixa;
    const reports::ReportPrinter printer = reports::ChooseReportPrinter("REDUCAOZ", params);
    if (!printer.port.empty()) {
      reports::ZPeriod period;
      period.filial = filial;
      period.caixa = caixa;
      period.opening = FieldNumber(params, "DTABERTURACAIXA");
      if (period.opening == 0)
        period.opening = rdm.Open("adqAbertura", {{"P_CDFILIAL", Variant(filial)}, {"P_CDCAIXA", Variant(caixa)}})
                             .first_number("DTABERCAIX");
      period.wholeDay = tipo == "FINAL";
      period.specialTopUp = host::Parameters::Load().AsString("DSRECARGAESPECIAL");
      const reports::ZFigures z = reports::ComputeZFigures(rdm, period);
      int32_t W = report_width(printer.model, printer.columns);
      AjustaImpressaoDireta("REDUCAOZ", printer.model, printer.port, W);
      const db::ResultSet outlet = rdm.Open("adqDadosFilial", {{"P_CDFILIAL", Variant(filial)}});
      text = compose(z, outlet, filial, caixa, period.opening, period.wholeDay, FieldText(params, "stImpRedZLeituX"), W,
                     printer.lineFeed);
      text = with_endings(std::move(text), printer.model, printer.lineFeed);
      log::LogErroImpNaoFiscal("FIM ReducaoZ_Brasil");
    }
  } catch (const std::exception& e) {
    log::LogErroImpNaoFiscal(std::string(e.what()) + " - Imp00000 - Funcao:ReducaoZ_Brasil");
    text.clear();
  }
  return text;
}

}  // namespace imp
