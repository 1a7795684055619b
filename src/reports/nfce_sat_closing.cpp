/*
 * Builds and prints the cash-out report of a till that issues NFC-e or SAT documents.
 * NFCeSATClosingText first reads the host parameters, which also set the stIdExtConsCentral switch
 * that credit_sold reads. It then copies the host's packets into the data module, queries the
 * credit, cancelled credit and order advances of the opening, and sums the sales. It reads the
 * Saidas packet twice: once for the voucher and supply totals, once for the payment lines.
 * ImpRelFechNFCeSAT holds the job lock, gets the text and drives the device in a fixed order:
 * reset, open port, send text, cut, close, then StopAndPrintBitMap.
 */
#include "reports/nfce_sat_closing.h"

#include <exception>
#include <mutex>
#include <utility>

#include "host/consiste.h"
#include "host/parameters.h"
#include "host/services.h"
#include "module/captions.h"
#include "module/data_module.h"
#include "module/globals.h"
#include "output/bitmap_page.h"
#include "output/device_ops.h"
#include "output/models.h"
#include "output/print_path.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/rtl.h"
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

// Models 17 and 36 give 34 columns through the library and 42 without it. Model 19 gives 42,
// models 14 and 35 give 54, model 29 gives 40, and every other model 48. The width drives the
// outlet lines, the dashes and the centring; the value lines have a fixed length.
int32_t report_width(const std::string& model) {
  const int code = code_of(model);
  if (one_of(code, {17, 36})) return globals::boUtilizaDLL.load() ? 34 : 42;
  if (code == 19) return 42;
  if (one_of(code, {14, 35})) return 54;
  if (code == 29) return 40;
  return 48;
}

// Each amount is formatted with two decimals.
std::string fixed(double v) {
  return FloatToStrF(v, 15, 2);
}

// The credit sold in the opening: the local top-ups, or the host's central consumer service when the outlet
// keeps its consumers there.
double credit_sold(TrdmImpressoras& rdm, const NFCeSATClosing& a, const db::Params& opening) {
  // Any value but "S", the empty value included, takes the local query. That query is bound to the
  // opening's date and time, and an empty special top-up description is sent as null.
  if (globals::stIdExtConsCentral.get() != "S") {
    const std::string special = host::Parameters::Load().AsString("DSRECARGAESPECIAL");
    db::Params p = opening;
    p.push_back({"P_DTMOVEXTCONS", Variant::date_time(a.abertura)});
    p.push_back({"P_DSRECARGAESPECIAL", special.empty() ? Variant::null() : Variant(special)});
    return rdm.Open("adqValCredito", p).first_number("VRCREDITO");
  }
  // The host service gets the outlet, the register, fixed zero and empty arguments, the opening as
  // "date time" text and the operation name.
  const VariantArray args = {Variant(a.filial),
                             Variant(a.caixa),
                             Variant(0),
                             Variant(),
                             Variant(),
                             Variant(0),
                             Variant(reports::Join({DateToStr(a.abertura), " ", TimeToStr(a.abertura)})),
                             Variant("VALCREDITO_IMP")};
  // The result is seeded with a single 0, so the call has a slot to fill.
  VariantArray result = {Variant(0)};
  // A false return or an emptied result is a failure and aborts the whole report.
  if (!host::ExtratoConsCentral(args, result) || result.empty())
    throw Error("ExtratoConsCentral VALCREDITO_IMP sem resposta"_cp);
  // An unassigned answer counts as no credit.
  return result[0].is_unassigned() ? 0 : result[0].to_double();
}

}  // namespace

std::string NFCeSATClosingText(const NFCeSATClosing& a) {
  TrdmImpressoras& rdm = EnsureDataModule();
  const host::Parameters host = host::Parameters::Load();
  std::string envelopes;  // IDSOLNUMDEPFC: "S" when the payment lines carry envelope numbers
  // With empty host parameters, envelopes stays "" and the global switch keeps whatever value it
  // held before.
  if (!host.IsEmpty()) {
    envelopes = host.AsString("IDSOLNUMDEPFC");
    globals::stIdExtConsCentral.set(host.AsString("IDEXTCONSCENTRAL"));
  }
  // The host's datasets are copied into the data module's (a missing one leaves its copy closed).
  for (const auto& [name, packet] : {std::pair<const char*, const Variant*>{"cdsMovFecha", &a.movFecha},
                                     {"cdsSangria", &a.sangria},
                                     {"cdsOperadorSup", &a.operadorSup},
                                     {"cdsMovTot", &a.movTot}}) {
    ClientDataSet& copy = rdm.cds(name);
    if (packet->is_unassigned())
      copy.Close();
    else
      reports::LoadOptionalPacket(copy, *packet, name);
  }
  // These two are local datasets, not the module's: an unassigned packet leaves them inactive, and
  // the loops below then skip them.
  ClientDataSet saidas, sales;
  if (!a.saidas.is_unassigned()) reports::LoadOptionalPacket(saidas, a.saidas, "Saidas");
  if (!a.vendasCaixa.is_unassigned()) reports::LoadOptionalPacket(sales, a.vendasCaixa, "VendasCaixa");

  const db::ResultSet outlet = rdm.Open("adqDadosFilial", {{"P_CDFILIAL", Variant(a.filial)}});
  const std::string supplyOut = outlet.first("IDCONSUPRELSANG").to_text();
  const bool deductSupply = supplyOut.empty() || supplyOut == "S";  // "S" is the default
  const int W = report_width(a.model);
  // The bitmap page is started before any line is written; ImpRelFechNFCeSAT ends it with
  // StopAndPrintBitMap after the port is closed.
  StartBitMap(a.model);

  reports::ReportText t(W, "\n");
  for (const std::string& s : reports::OutletLines(outlet, W)) t.line(s);
  t.dashes();

  const db::Params opening = {{"P_CDFILIAL", Variant(a.filial)}, {"P_CDCAIXA", Variant(a.caixa)}};
  auto with = [&](const char* name, const Variant& v) {
    db::Params p = opening;
    p.push_back({name, v});
    return p;
  };
  // The credit sold net of cancellations since the opening: 100 sold and 20 cancelled give 80.
  const double credit =
      credit_sold(rdm, a, opening) -
      rdm.Open("adqValCredCanc", with("P_DTHRINCMOV", Variant::date_time(a.abertura))).first_number("VRCREDITOCANC");
  auto advances = [&](const char* tender) {
    db::Params p = with("P_DTMOV", Variant(reports::DayText(a.abertura)));
    p.push_back({"P_IDTIPORECE", Variant(tender)});
    return rdm.Open("adqAdiantamentoEnc", p).first_number("VRADIANTAMENTO");
  };
  // Advances of type "T" are only shown; only the cash advances, of type "4", enter the balance
  // below.
  const double allAdvances = advances("T"), cashAdvances = advances("4");
  double sold = 0;
  if (sales.Active())
    for (sales.First(); !sales.Eof(); sales.Next()) sold += FieldNumber(sales, "VRTOTAL");

  // The vouchers and the supply first: the supply stands among the totals, above the payment lines.
  double issued = 0, supply = 0, received = 0;
  // Kinds 2, 3 and 4 are issued vouchers, supply and received vouchers. Each keeps the value of
  // its last positive row, and rows at zero or below are ignored.
  if (saidas.Active())
    for (saidas.First(); !saidas.Eof(); saidas.Next()) {
      if (FieldNumber(saidas, "VRSAIDA") <= 0) continue;
      const std::string kind = FieldText(saidas, "IDTIPOREG");
      if (kind == "2") issued = FieldNumber(saidas, "VRSAIDA");
      if (kind == "3") supply = FieldNumber(saidas, "VRSAIDA");
      if (kind == "4") received = FieldNumber(saidas, "VRSAIDA");
    }

  // A 30-column label plus a 12-column right-aligned amount gives a 42-character line.
  auto value = [&](const std::string& label, double v) { t.line(TamFixo(label, 30) + TamFixoR(fixed(v), 12)); };
  t.centred("RELATORIO DE SAIDA NUMERARIO - SANGRIA");
  t.line("");
  t.line(TamFixo("FILIAL", 23) + cp1252::printable(a.filial));
  t.line(TamFixo("CAIXA", 23) + cp1252::printable(a.caixa));
  t.line(reports::Join({TamFixo("ABERTURA", 23), DateToStr(a.abertura), " ", TimeToStr(a.abertura)}));
  t.dashes();
  value("TOTAL VENDAS", sold);
  value("Compra de Credito", credit);
  value("Adiantamento de Encomenda", allAdvances);
  // The supply is listed among the totals only when it is not deducted further down.
  if (!deductSupply) value("Suprimento", supply);
  t.dashes();
  t.line(TamFixo(envelopes == "S" ? "NR.ENV FORMA DE PAGAMENTO" : "FORMA DE PAGAMENTO", 35));
  t.dashes();
  double paid = 0;
  if (saidas.Active())
    for (saidas.First(); !saidas.Eof(); saidas.Next()) {
      const double v = FieldNumber(saidas, "VRSAIDA");
      const std::string kind = FieldText(saidas, "IDTIPOREG");
      // Only positive rows of kinds 1 and 5 are payment lines, and paid sums exactly those rows.
      if (v <= 0 || (kind != "1" && kind != "5")) continue;
      std::string envelope = FieldText(saidas, "NRENVELOPE");
      // With envelope numbers on, a row without one prints "000000" so the columns stay aligned.
      if (envelopes == "S" && envelope.empty()) envelope = "000000";
      value(cp1252::printable(reports::Join({envelope, " ", FieldText(saidas, "NMTIPORECE")})), v);
      paid += v;
    }
  value("CONTRA-VALE RECEBIDO(+)", received);
  value("CONTRA-VALE EMITIDO(-)", issued);
  if (deductSupply) value("SUPRIMENTO(-)", supply);
  t.dashes();
  t.line(TamFixo("TIPO DE SANGRIA", 35));
  const db::ResultSet kinds = rdm.Open("adqTipoSangria", with("P_DTABERCAIX", Variant::date_time(a.abertura)));
  for (const auto& row : kinds.rows)
    value(reports::Join({" ", cp1252::printable(reports::ColumnText(kinds, row, "DESCRICAO"))}),
          reports::ColumnNumber(kinds, row, "VRMOVIVEND"));
  t.dashes();
  const double deducted = deductSupply ? supply : 0;
  // Example: paid 500, received 20, issued 30 and a deducted supply of 100 give 390.
  value("SANGRIA", paid + received - issued - deducted);
  t.line("");
  // The balance is judged in cents: float noise never turns an even drawer into a shortage.
  const double balance = RoundDec(paid + received - issued - sold - credit - cashAdvances - deducted, 2);
  // A zero balance prints as SOBRA.
  value(balance >= 0 ? "SOBRA" : "FALTA", balance);
  t.dashes();
  const double now = clock::Now();
  t.centred(reports::Join({"EMISSAO ", DateToStr(now), " ", TimeToStr(now)}));
  t.centred(kSoftwareMakerLine);
  // Models 29 and 34 get extra feeds after the common ending.
  t.last("\n\r\n\r\n\r\n\r\n\r");
  const int code = code_of(a.model);
  if (code == 29) t.last("\n\n");
  if (code == 34) t.last(std::string(10, '\n'));
  return std::move(t.str());
}

bool ImpRelFechNFCeSAT(const NFCeSATClosing& a) {
  std::unique_lock<std::recursive_mutex> lock = globals::lock_cs();
  Log("INICIO ImpRelFechNFCeSAT");
  // opened marks a port that the catch block must close.
  bool opened = false;
  try {
    std::string text = NFCeSATClosingText(a);
    ResetImpressora(a.model, a.port);
    opened = IniciaPorta_DLL(a.model, a.port) > 0;
    // Models 17 and 36 without the library get four extra newlines before the text is sent.
    if (one_of(code_of(a.model), {17, 36}) && !globals::boUtilizaDLL.load()) text += "\n\n\n\n";
    FormataTX_DLL(a.model, text, 2, 0, 0, 0, 0);
    AcionaGuilhotina_DLL(a.model, 0);
    FechaPorta_DLL(a.model, a.port);
    // The flag is cleared right after the close, so a failure in StopAndPrintBitMap does not close
    // the port a second time.
    opened = false;
    StopAndPrintBitMap();
  } catch (const std::exception& e) {
    if (opened) FechaPorta_DLL(a.model, a.port);
    Log(std::string(e.what()) + " - Imp00000 - Funcao:ImpRelFechNFCeSAT");
  }
  Log("FIM ImpRelFechNFCeSAT");
  Log("");
  return false;
}

}  // namespace imp
