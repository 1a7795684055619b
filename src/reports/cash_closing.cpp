/*
 * FechaCaixa_Reducaoz unpacks the closing array and loads its parameters into cdsParametros. It
 * then decides which of five texts to build: the withdrawal receipt from FechaCaixa_Padrao (built
 * by Padrao); a general or final reduction for countries other than 01 to 04; the product report;
 * and the country reports of country_reports.cpp. The texts are joined with line feeds and sent
 * one after another to the single printer chosen for FECHACAIXA. Both public routines hold the
 * recursive job lock, and each one logs its failures and carries on.
 */
#include "reports/cash_closing.h"

#include <exception>
#include <mutex>

#include "host/consiste.h"
#include "module/data_module.h"
#include "module/globals.h"
#include "output/bitmap_page.h"
#include "output/models.h"
#include "output/print_path.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/rtl.h"
#include "reports/country_reports.h"
#include "reports/product_report.h"
#include "reports/reducaoz_brasil.h"
#include "reports/report_prelude.h"
#include "reports/report_text.h"

namespace imp {
namespace {

using models::code_of;
using models::one_of;
using reports::FieldNumber;
using reports::FieldText;

void Log(std::string_view text) {
  log::LogErroImpNaoFiscal(text);
}

using Copy = reports::ReportText;

class Padrao {
 public:
  // Builds both copies from one Prelude and one FECHACAIXA printer choice; an empty port returns
  // "" before the outlet is read, and FechaCaixa_Padrao takes that as nothing to print.
  std::string Run(const Variant& fechamento, const Variant& parametros, std::string_view supervisor) {
    TrdmImpressoras& rdm = EnsureDataModule();
    const reports::Register r = reports::Prelude(rdm, parametros);
    ClientDataSet& params = rdm.cds("cdsParametros");
    const reports::ReportPrinter printer = reports::ChooseReportPrinter("FECHACAIXA", params);
    if (printer.port.empty()) return {};
    const db::ResultSet outlet = rdm.Open("adqDadosFilial", {{"P_CDFILIAL", Variant(r.filial)}});
    // The width comes from ReceiptWidth for the model and its configured columns; every
    // fixed-width line below is laid out to W.
    const int W = reports::ReceiptWidth(printer.model, printer.columns);
    const std::string country = FieldText(params, "stIdPaisIntegra");
    auto caption = [&](const char* key) { return rdm.MensagemPadrao(country, key); };
    ClientDataSet rows;
    // The payment rows of the Fechamento packet go into a dataset local to this call.
    reports::LoadOptionalPacket(rows, fechamento, "Fechamento");

    const std::string& lf = printer.lineFeed;
    // The clock is read once, so both copies carry the same issue time.
    const double now = clock::Now();
    const std::string operatorName = cp1252::printable(r.nmOperador);
    const std::string issued = caption("EMISSAO") + " " + DateToStr(now) + " " + TimeToStr(now);
    auto register_lines = [&](Copy& c) {
      c.line(PadR(caption("CAIXA"), 10) + cp1252::printable(r.caixa));
      c.line(PadR(caption("DATA"), 10) + DateToStr(FieldNumber(params, "DTABERTURACAIXA")));
      // The label is padded to 10 columns and the operator code and name are fitted into the
      // remaining W - 10, so the line is W wide.
      c.line(PadR(caption("OPERADOR"), 10) + TamFixo(cp1252::printable(r.operador) + "-" + operatorName, W - 10));
    };
    // The payment rows, with the amount the cashier counted (copy A) or the one declared (copy B).
    auto payments = [&](Copy& c, const char* amountField) {
      // With W = 48 the heading takes 30 columns and VALOR is right-aligned in the other 18; each
      // row is a 21-column name, a space and the amount right-aligned in 26.
      const std::string head = TamFixo(caption("FORMAPAGAMENTO"), 30);
      c.line(head + PadL(caption("VALOR"), W - static_cast<int>(head.size())));
      c.dashes();
      for (rows.First(); !rows.Eof(); rows.Next()) {
        // A payment type whose VRFECHAINF is zero or negative is left out of both copies, even
        // copy A, which prints VRFECHADIG.
        if (FieldNumber(rows, "VRFECHAINF") <= 0) continue;
        c.line(TamFixo(cp1252::printable(FieldText(rows, "NMTIPORECE")), 21) + " " +
               TamFixoR(FormatCurrency(FieldNumber(rows, amountField), 2), W - 22));
      }
      c.dashes();
    };

    Copy a(W, lf);
    // Only copy A carries the outlet's heading lines and a rule under them.
    for (const std::string& s : reports::OutletLines(outlet, W)) a.head(s);
    a.head(Replicate('-', W));
    a.centred(caption("RECIBOSAIDANUMERARIO"));
    a.feeds(1);
    register_lines(a);
    const std::string kind = FieldText(params, "CDTPSANGRIA");
    // The withdrawal type and the description each print only when the parameters give them.
    if (!kind.empty())
      a.line(PadR(caption("TIPOSANGRIA"), 10) +
             TamFixo(cp1252::printable(kind + "-" + FieldText(params, "NMTPSANGRIA")), W - 10));
    const std::string description = FieldText(params, "DSSANGRIA");
    if (!description.empty()) a.line(PadR(caption("DESCRICAO"), 10) + TamFixo(cp1252::printable(description), W - 10));
    a.dashes();
    payments(a, "VRFECHADIG");
    const std::string super = caption("SUPERVISOR") + ": ";
    a.line(super + TamFixo(cp1252::printable(supervisor), W - static_cast<int>(super.size())));
    a.line("");
    a.centred(issued);
    a.centred(caption("VELMORA"));
    a.dashes();

    Copy b(W, lf);
    b.centred(caption("SAIDANUMERARIOSANGRIA"));
    b.feeds(1);
    register_lines(b);
    b.dashes();
    payments(b, "VRFECHAINF");
    const std::string op = caption("OPERADOR") + " ";
    b.line(op + TamFixo(operatorName, W - static_cast<int>(op.size())));
    b.line("");
    b.dashes();
    b.centred(issued);
    b.centred(caption("VELMORA"));

    const int code = code_of(printer.model);
    // For model codes 17 and 36, while globals::boUtilizaDLL is off, each copy ends with five
    // extra line feeds.
    const bool feedsSI300 = one_of(code, {17, 36}) && !globals::boUtilizaDLL.load();
    if (feedsSI300) {
      a.feeds(5);
      b.feeds(5);
    }
    std::string text = a.str() + Replicate(lf, 3) + b.str();
    // Country 01 on model codes 14 or 35 gets two more line feeds after the second copy.
    if (r.pais == "01" && one_of(code, {14, 35})) text += Replicate(lf, 2);
    return text;
  }
};

// The closing's five texts: the withdrawal receipt, the general reduction, the product or country report,
// the country's product report, the final reduction.
struct Texts {
  std::string r1, r2, r3, r4, r5;
  bool empty() const { return r1.empty() && r2.empty() && r3.empty() && r4.empty() && r5.empty(); }
};

// The reduction of the general and final steps: Brazil's routine, or Chile's.
std::string general_reduction(const std::string& country, const Variant& parametros, const Variant& vendas,
                              std::string_view tipo) {
  if (country == "05") return ReducaoZ_Chile(parametros, vendas, tipo);
  return ReducaoZ_Brasil(parametros, vendas, tipo);
}

// The reports of Colombia, Peru, Mexico and the United States layout.
void country_reports(Texts& t, const std::string& country, const std::string& zx, const Variant& vendasAber,
                     const Variant& parametros) {
  const bool z = zx == "Z", zOrX = z || zx == "X";
  if (country == "01") {
    if (zOrX) t.r3 = ReducaoZ_Colombia(parametros);
    if (z) t.r4 = RelProduto_Padrao(vendasAber, parametros, "S");
    t.r5 = RelFormPgtoAber(vendasAber, parametros);
  } else if (country == "02" || country == "03") {
    if (zOrX) t.r3 = country == "02" ? ReducaoZ_Peru(parametros) : ReducaoZ_Mexico(parametros);
    if (z) t.r4 = RelProduto_Padrao(vendasAber, parametros, "S");
  } else if (country == "04") {
    if (z) {
      t.r3 = ReducaoZ_Americano(parametros);
      t.r4 = RelProduto_Padrao(vendasAber, parametros, "S");
    } else if (zx == "X") {
      t.r3 = LeituraX_Americano(parametros);
    }
  }
}

// Missing array entries read as unassigned Variants, and a missing Tipo or Supervisor reads as
// empty text: a closing with no Tipo builds neither the receipt nor the final reduction.
void closing(const VariantArray& a) {
  auto at = [&](std::size_t i) { return i < a.size() ? a[i] : Variant(); };
  const Variant fechamento = at(0), vendas = at(1), vendasAber = at(2), parametros = at(3);
  const std::string tipo = a.size() > 4 ? a[4].to_text() : std::string();
  const std::string supervisor = a.size() > 5 ? a[5].to_text() : std::string();

  reports::SwitchesFromHost();
  TrdmImpressoras& rdm = EnsureDataModule();
  ClientDataSet& params = rdm.cds("cdsParametros");
  reports::LoadOptionalPacket(params, parametros, "cdsParametros");
  const std::string country = FieldText(params, "stIdPaisIntegra");
  const std::string zx = FieldText(params, "stImpRedZLeituX");
  // For these countries the general and final reductions are not built; country_reports supplies
  // their texts instead.
  const bool ownCountryReports = country == "01" || country == "02" || country == "03" || country == "04";

  Texts t;
  if (FieldText(params, "stImpFechaCaixa") == "S" && tipo == "SANGRIA")
    t.r1 = FechaCaixa_Padrao(fechamento, parametros, supervisor);
  // Any Z or X closing that is not FINAL gets the general reduction, built with an empty type.
  if ((zx == "Z" || zx == "X") && tipo != "FINAL" && !ownCountryReports)
    t.r2 = general_reduction(country, parametros, vendas, "");
  // FINAL builds the final reduction whatever the Z/X setting, but it is sent below only for a Z.
  if (tipo == "FINAL" && !ownCountryReports) t.r5 = general_reduction(country, parametros, vendas, tipo);
  if (FieldText(params, "stImpRelProduto") == "S" && tipo != "FINAL")
    t.r3 = RelProduto_Padrao(vendas, parametros, FieldText(params, "stRelProdutoDia"));
  // The report routines reload the parameters; the closing reads them again as they were handed in.
  reports::LoadOptionalPacket(params, parametros, "cdsParametros");
  if (FieldText(params, "NRNAOFISCAL") == "000") reports::SwitchesFromParameters(params);
  // This runs after the product report, so for 01, 02 and 03 with Z or X, and for 04 with Z or X,
  // its r3 replaces the product report; for 01 it always sets r5.
  country_reports(t, country, zx, vendasAber, parametros);
  // When nothing was built, no printer is chosen and nothing is sent.
  if (t.empty()) return;

  const reports::ReportPrinter printer = reports::ChooseReportPrinter("FECHACAIXA", params);
  const std::string& lf = printer.lineFeed;
  // Three line feeds are appended only where a text and the next one in order are both present:
  // with r1 and r3 but no r2, r1 gets none; r4 and r5 never get any.
  if (!t.r1.empty() && !t.r2.empty()) t.r1 += Replicate(lf, 3);
  if (!t.r2.empty() && !t.r3.empty()) t.r2 += Replicate(lf, 3);
  if (!t.r3.empty() && !t.r4.empty()) t.r3 += Replicate(lf, 3);
  // The texts were already built, and their routines ran and logged, before an empty port stops
  // the sending.
  if (printer.port.empty()) return;
  // Each text is a separate send to the same model and port, in order from r1 to r4.
  for (const std::string* text : {&t.r1, &t.r2, &t.r3, &t.r4})
    if (!text->empty()) Envia_Dados_Impressora(printer.model, printer.port, *text, lf, printer.closing, "N", "");
  if (!t.r5.empty() && zx == "Z")
    Envia_Dados_Impressora(printer.model, printer.port, t.r5, lf, printer.closing, "N", "");
}

}  // namespace

std::string FechaCaixa_Padrao(const Variant& fechamento, const Variant& parametros, std::string_view supervisor) {
  // The mutex is recursive because closing calls this routine while FechaCaixa_Reducaoz already
  // holds the lock on the same thread.
  std::unique_lock<std::recursive_mutex> lock = globals::lock_cs();
  Log("INICIO FechaCaixa_Padrao");
  try {
    std::string text = Padrao().Run(fechamento, parametros, supervisor);
    // FIM is logged only for a non-empty text, so a missing printer leaves only the INICIO line.
    if (!text.empty()) Log("FIM FechaCaixa_Padrao");
    return text;
  } catch (const std::exception& e) {
    Log(std::string(e.what()) + " - Imp00000 - Funcao:FechaCaixa_Padrao");
    return {};
  }
}

void FechaCaixa_Reducaoz(const VariantArray& args) {
  std::unique_lock<std::recursive_mutex> lock = globals::lock_cs();
  Log("INICIO Relatorio Gerencial");
  try {
    closing(args);
  } catch (const std::exception& e) {
    Log(std::string(e.what()) + " - Imp00000 - Funcao:FechaCaixa_Reducaoz");
  }
  // This is in its own try block, so the bitmap step runs even when the closing failed.
  try {
    StopAndPrintBitMap();
  } catch (const std::exception& e) {
    Log(std::string(e.what()) + " - Imp00000 - Funcao:FechaCaixa_Reducaoz");
  }
  Log("FIM Relatorio Gerencial");
  Log("");
}

}  // namespace imp
