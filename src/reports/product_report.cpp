/*
 * Builds the report of products sold in the register's opening or day. build first picks the
 * printer and returns "" when there is no port. It then resolves the outlet, register and
 * operator, with Quivane.cds overriding them when that file exists. Next come the header, the
 * product packet loaded into cdsProdVend, the name-sorted lines and the totals. Captions come per
 * country from MensagemPadrao. RelProduto_Padrao holds the job lock around build and turns any
 * exception into a logged "".
 */
#include "reports/product_report.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "host/consiste.h"
#include "host/parameters.h"
#include "module/data_module.h"
#include "module/globals.h"
#include "output/models.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/hostdir.h"
#include "platform/log.h"
#include "platform/rtl.h"
#include "reports/report_prelude.h"
#include "reports/report_text.h"

namespace imp {
namespace {

using reports::FieldNumber;
using reports::FieldText;

void Log(std::string_view text) {
  log::LogErroImpNaoFiscal(text);
}

// A single packet row; the running totals sum amount, surcharges, discounts and total over all
// rows.
struct Product {
  std::string code, name, sortKey;
  double quantity = 0, amount = 0, surcharges = 0, discounts = 0, total = 0;
};

// The rows of the packet in name order as a reader expects it: case and accents do not split the list, and
// names that compare equal keep the packet's order.
std::vector<Product> products_of(ClientDataSet& ds) {
  std::vector<Product> list;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    Product p;
    p.code = FieldText(ds, "CDPRODUTO");
    p.name = FieldText(ds, "NMPRODUTO");
    p.sortKey = RemoveAcentos(p.name);
    p.quantity = FieldNumber(ds, "QTPRODVEND");
    p.amount = FieldNumber(ds, "VRPRODUTO");
    p.surcharges = FieldNumber(ds, "VRACRE");
    p.discounts = FieldNumber(ds, "VRDESC");
    p.total = FieldNumber(ds, "VRTOTAL");
    list.push_back(std::move(p));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const Product& a, const Product& b) { return CompareText(a.sortKey, b.sortKey, true) < 0; });
  return list;
}

std::string fixed(double v) {
  return FloatToStrF(v, 15, 2);
}

std::string build(const Variant& produtos, const Variant& parametros, std::string_view dia) {
  TrdmImpressoras& rdm = EnsureDataModule();
  const host::Parameters host = host::Parameters::Load();
  reports::Register r = reports::Prelude(rdm, parametros);
  ClientDataSet& params = rdm.cds("cdsParametros");
  // A till that issues NFC-e or SAT prints on its third printer: the host's switches say so, or, on a
  // terminal without host parameters, the register's fiscal system.
  const bool fiscalTill = !host.IsEmpty() ? host.AsFlag("SISTEMAZELNFCE") || host.AsFlag("SISTEMAZELSAT")
                                          : r.tpEmissaoZel == "FNC" || r.tpEmissaoZel == "SAT";
  // A fiscal till uses the closing's printer setting; other tills use the product report's
  // setting.
  reports::ReportPrinter printer =
      reports::ChooseReportPrinter(fiscalTill ? "FECHACAIXA" : "RELPRODUTO", params, fiscalTill);
  // The fallback is the third non-fiscal printer's port; if that is also empty, nothing is built
  // and "" is returned.
  if (printer.port.empty()) printer.port = globals::stCdPortImpNF3;
  Log("Porta: " + printer.port);
  if (printer.port.empty()) return {};

  const double openedAt = FieldNumber(params, "DTABERTURACAIXA");
  const std::string country = FieldText(params, "stIdPaisIntegra");
  // The Register's outlet and register win over the parameters when they are non-empty.
  std::string filial = r.filial.empty() ? FieldText(params, "CDFILIAL") : r.filial;
  std::string caixa = r.caixa.empty() ? FieldText(params, "CDCAIXA") : r.caixa;
  // When Quivane.cds exists, its first row names the register whose open operator is printed. The
  // register code always comes from the file, but the outlet only when the host has none.
  const std::filesystem::path quivanePath = hostdir::resolve("\\Quivane.cds");
  std::error_code ec;
  // The error_code overload makes a filesystem error count as no file instead of throwing.
  if (std::filesystem::is_regular_file(quivanePath, ec)) {
    ClientDataSet& quivane = rdm.cds("cdsQuivane");
    quivane.LoadFromFile(quivanePath);
    quivane.First();
    const db::ResultSet cx = rdm.Open("adqGetCxAber", {{"P_CDFILIAL", Variant(FieldText(quivane, "CDFILIAL"))},
                                                       {"P_CDCAIXA", Variant(FieldText(quivane, "CDCAIXA"))}});
    r.operador = cx.first("CDOPERADOR").to_text();
    r.nmOperador = cx.first("NMOPERADOR").to_text();
    caixa = FieldText(quivane, "CDCAIXA");
    if (host.AsString("CDFILIAL").empty()) filial = FieldText(quivane, "CDFILIAL");
  }
  const db::ResultSet outlet = rdm.Open("adqDadosFilial", {{"P_CDFILIAL", Variant(filial)}});
  const int W = reports::ReceiptWidth(printer.model, printer.columns);

  Log("Cabeçalho"_cp);
  reports::ReportText t(W, printer.lineFeed);
  std::vector<std::string> head = reports::OutletLines(outlet, W);
  // Chile ("05") replaces the second outlet line with the state inscription.
  if (country == "05") head[1] = Centraliza("IE: " + cp1252::printable(outlet.first("CDINSCESTA").to_text()), W);
  for (const std::string& s : head) t.head(s);
  t.head(Replicate('-', W));

  // The header is already written, but an unassigned or empty packet still returns "", so nothing
  // prints.
  if (produtos.is_unassigned()) return {};  // no packet: no product
  ClientDataSet& sold = rdm.cds("cdsProdVend");
  reports::LoadOptionalPacket(sold, produtos, "cdsProdVend");
  if (!sold.Active() || sold.IsEmpty()) return {};
  const std::vector<Product> list = products_of(sold);

  auto cap = [&](const char* key) { return rdm.MensagemPadrao(country, key); };
  const bool chile = country == "05";
  t.centred(cap(dia == "S" ? "RELPRODUTODIA" : "RELPRODUTOABER"));
  t.feeds(1);
  // Peru ("02") adds the ECF serial number before the register code.
  if (country == "02")
    t.line(PadR(cap("NRSERIE"), 10) + cp1252::printable(FieldText(params, "stNrSerieECF")) + " " + cap("CAIXA") + " " +
           cp1252::printable(caixa));
  else
    t.line(PadR(cap("CAIXA"), 10) + cp1252::printable(caixa));
  // The day report prints only the date, taken from the whole part of the opening time. The
  // opening report prints date and time.
  if (dia == "S")
    t.line(PadR(cap("DATA"), 10) + DateToStr(std::floor(openedAt)));
  else
    t.line(PadR(cap("ABERTURA"), 10) + DateToStr(openedAt) + " " + TimeToStr(openedAt));
  t.line(PadR(cap("OPERADOR"), 10) + TamFixo(cp1252::printable(r.operador + "-" + r.nmOperador), W - 10));
  t.dashes();
  const std::string columns = TamFixo(cap("PRODUTO"), 25) + PadL(cap("QUANT"), 8);
  // The value header fills the width left after the 33 columns of product and quantity.
  t.line(columns + PadL(cap("VALOR"), W - static_cast<int>(columns.size())));
  t.dashes();
  double amount = 0, surcharges = 0, discounts = 0, total = 0;
  // Chile gets a narrower gap between quantity and amount.
  const std::string gap(chile ? 4 : 7, ' ');
  for (const Product& p : list) {
    const std::string name = TamFixo(cp1252::printable(p.code), 12) + " " + TamFixo(cp1252::printable(p.name), 15);
    // Example: the name part is 12 + 1 + 15 = 28 characters, so at W 48 the quantity, gap and
    // amount are right-aligned in the remaining 20.
    t.line(name + PadL(fixed(p.quantity) + gap + fixed(p.amount), W - static_cast<int>(name.size())));
    amount += p.amount;
    surcharges += p.surcharges;
    discounts += p.discounts;
    total += p.total;
  }
  t.dashes();
  Log("Totalizacao");
  // A 24-column label is followed by the amount right-aligned in the rest. Chile prints a plain
  // two-decimal number; the other countries use the currency format.
  auto sum = [&](const char* key, double v) {
    const std::string label = TamFixo(cap(key), 24);
    t.line(label + PadL(chile ? fixed(v) : FormatCurrency(v, 2), W - static_cast<int>(label.size())));
  };
  sum("TOTALPRODUTO", amount);
  sum("TOTALACRESCIMOS", surcharges);
  sum("TOTALDESCONTOS", discounts);
  t.dashes();
  sum("TOTALDASVENDAS", total);
  t.dashes();
  const double now = clock::Now();
  t.centred(cap("EMISSAO") + " " + DateToStr(now) + " " + TimeToStr(now));
  t.centred(cap("VELMORA"));
  t.feeds(4);
  std::string text = std::move(t.str());
  // Models 17 and 36 without the library get a control-sequence prefix before the text.
  if (models::one_of(models::code_of(printer.model), {17, 36}) && !globals::boUtilizaDLL.load())
    text = "\x1b\x4d\x30\x1b\x33\x10" + text;
  return text;
}

}  // namespace

std::string RelProduto_Padrao(const Variant& produtos, const Variant& parametros, std::string_view dia) {
  std::unique_lock<std::recursive_mutex> lock = globals::lock_cs();
  Log("INICIO RelProduto_Padrao");
  std::string result;
  try {
    // result is set only after build returns, so any exception leaves it "".
    std::string text = build(produtos, parametros, dia);
    result = std::move(text);
    Log("Finalização"_cp);
    Log("FIM RelProduto_Padrao");
  } catch (const std::exception& e) {
    Log(std::string(e.what()) + " - Imp00000 - Funcao:RelProduto_Padrao");
  }
  return result;
}

}  // namespace imp
