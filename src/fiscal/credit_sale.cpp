// The receipt of a sale on a consumer's personal credit at an NFC-e/SAT till: the outlet, the call number and,
// for a consumer with a credit limit, the products, the totals and what is left of the balance and the limits.
#include <exception>

#include "fiscal/fiscal.h"
#include "host/consiste.h"
#include "host/parameters.h"
#include "module/captions.h"
#include "module/data_module.h"
#include "output/bitmap_page.h"
#include "output/device_ops.h"
#include "output/print_path.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/rtl.h"
#include "tickets/ticket_parts.h"

namespace imp {
namespace {

using tickets::dado;
using tickets::RowReader;

// Line width of the credit receipt by printer model; any model not listed gets 48, so "29" gives
// 40 and "14" or "35" gives 54.
int credit_width(const std::string& model) {
  if (model == "17") return 34;
  if (model == "19") return 42;
  if (model == "29") return 40;
  if (model == "14" || model == "35") return 54;
  return 48;
}

// A packet the host may leave out (null or unassigned) loads as an empty dataset.
void load_optional(ClientDataSet& ds, const Variant& packet, std::string_view what) {
  // Closing first means a dataset never keeps rows from an earlier load; an unassigned packet
  // leaves it closed, which the families check further down reads through Active().
  ds.Close();
  if (!packet.is_unassigned()) tickets::load_packet(ds, packet, what);
}

// A negative width gives an empty string instead of a huge substr length; a width past the end
// returns the whole text.
std::string cut(const std::string& s, int n) {
  return s.substr(0, n < 0 ? 0 : static_cast<std::size_t>(n));
}

// Builds the whole receipt text. Only the outlet header and the call number are written when the
// consumer has no positive credit limit or the sale amount is not positive.
std::string credit_text(const CreditSale& s, const std::string& frontEndBranch) {
  TrdmImpressoras& rdm = EnsureDataModule();
  const int W = credit_width(s.model);
  ClientDataSet products, balance, families;
  load_optional(products, s.products, "cdsProdCred");
  load_optional(balance, s.balance, "cdsSaldCred");
  load_optional(families, s.families, "cdsFamiliaSaldo");
  const RowReader item(products);
  products.First();
  // The branch comes from the first product row and falls back to the host parameters' branch when
  // that row has no CDFILIAL, for example when no product packet was sent.
  const std::string branch = item.key("CDFILIAL").empty() ? frontEndBranch : item.key("CDFILIAL");
  const db::ResultSet outlet = rdm.Open("adqDadosFilial", {{"P_CDFILIAL", branch}});
  auto o = [&](const char* f) { return dado(tickets::first_text(outlet, f)); };

  std::string t;
  auto line = [&](const std::string& l) { (t += l) += "\n"; };
  auto centred = [&](const std::string& l) { line(Centraliza(l, W)); };
  auto rule = [&] { line(Replicate('-', W)); };
  // Pads the value on the left so that caption and value fill the width together. With W 48 and
  // "Total Geral" (11 characters), 12.5 becomes "12.50" padded to 37 characters.
  auto right = [&](const std::string& caption, double value) {
    line(caption + PadL(FormatFloat("0.00", value), W - static_cast<int>(caption.size())));
  };
  centred(o("NMRAZSOCFILI"));
  centred("CNPJ: " + o("NRINSJURFILI") + "   " + "IE: " + o("CDINSCESTA"));
  centred(o("DSENDEFILI") + ", " + o("NRENDEFILISEP"));
  centred(o("NMBAIRFILI") + " - " + o("NMMUNICIPIO") + " - " + o("SGESTADO"));
  rule();
  if (!s.callNumber.empty()) line("SENHA PEDIDO:  " + dado(s.callNumber));

  ClientDataSet consumer;
  rdm.Open("adqConsumidor", {{"P_CDCLIENTE", s.clientCode}, {"P_CDCONSUMIDOR", s.consumerCode}}).load_into(consumer);
  consumer.First();
  // The early return keeps the receipt down to the header for consumers without a credit limit;
  // the consumer row read here is the first row of adqConsumidor.
  if (RowReader(consumer).number("VRMAXCREDCONS") <= 0 || s.amount <= 0) return t;

  centred("Venda - Crédito Pessoal"_cp);
  rule();
  line(cut("Cliente : " + dado(s.clientName), W));
  line(cut(std::string(9, ' ') + dado(s.clientCode), W));
  rule();
  line("Matricula: " + dado(s.registration));
  line("Consumidor..: " + dado(s.consumerName));
  rule();
  centred("Produtos da Venda");
  line("");
  line("CODIGO | NOME | QTDE | VR.UNIT. | VR.TOT.");
  double discounts = 0;
  for (products.First(); !products.Eof(); products.Next()) {
    const double quantity = item.number("QTPRODCOMVEN");
    // The unit price shown adds the complement VRUNITVENDCL to the sale price, and the line total
    // is quantity times that price passed through Trunc2.
    const double price = item.number("VRPRECCOMVEN") + item.number("VRUNITVENDCL");
    line(cut(item.text("CDARVPROD"), 10) + " " + cut(item.text("NMPRODUTO"), 12) + " " +
         FormatFloat("0.00#", quantity) + "  " + FormatFloat("0.00", price) + "  " +
         FormatFloat("0.00", Trunc2(quantity * price)));
    const double discount = item.number("VRDESCCOMVEN"), surcharge = item.number("VRACRCOMVEN");
    if (discount > 0) line(PadL("desconto -" + FormatFloat("0.00", discount), W));
    if (surcharge > 0) line(PadL("acréscimo +"_cp + FormatFloat("0.00", surcharge), W));
    // Only discounts are added up for a total line; surcharges print under their item but get no
    // total.
    discounts += discount;
  }
  if (discounts > 0) right("Total Descontos", discounts);
  right("Total Geral", s.amount);
  rule();

  // A limitFlag of "2" leaves out the whole balance section; "0" also lists the family balances,
  // but only when that packet was loaded.
  if (s.limitFlag != "2") {
    balance.First();
    // The final balance is the first balance row's VRSALDCONFAM minus this sale: 100.00 less 23.50
    // prints "76.50".
    line("Saldo Final: RS " + FormatFloat("#00.00", RowReader(balance).number("VRSALDCONFAM") - s.amount));
    if (s.limitFlag == "0" && families.Active()) {
      // The index sorts by family and then by movement type, so each family's rows print next to
      // each other.
      families.SetIndexFieldNames("CDFAMILISALD;IDTPMOVEXT");
      const RowReader family(families);
      for (families.First(); !families.Eof(); families.Next())
        line(PadR(family.text("NMFAMILISALD"), W - 10) +
             PadL(FormatFloat("#00.00", family.number("VRMOVEXTCONS")), 10));
    }
  }
  const TMessages& m = imp::msgPadrao();
  line(m.Msg("PRECO_SUBSIDIO") + " " + FormatCurrency(s.subsidisedPrice, 2));
  line(m.Msg("VR_COMPLEMENTO") + " " + FormatCurrency(s.complement, 2));
  line("Límite Diário: "_cp + "R$ " + FormatFloat("#0.00", s.dayLimit));
  return t;
}

}  // namespace

// Builds the text, waits two seconds, resets the printer, then opens, sends, cuts and closes. The
// opened flag makes the handler close the port only after an open that succeeded and before the
// normal close.
void ImpCompVenCredNFCeSAT(const CreditSale& s) {
  bool opened = false;
  try {
    const host::Parameters params = host::Parameters::Load();
    auto p = [&](const char* f) { return params.IsEmpty() ? std::string() : params.AsString(f); };
    std::string t = credit_text(s, p("CDFILIAL"));
    // Models "30" and "43" get the text wrapped in the same control bytes that the NFC-e DANFE
    // puts around its buffer for these models.
    if (s.model == "30" || s.model == "43") t = "\x1b\x33\x10" + t + "\x1b\x32";
    clock::pause_ms(2000);
    ResetImpressora(s.model, s.port);
    opened = IniciaPorta_DLL(s.model, s.port) > 0;
    FormataTX_DLL(s.model, t, 2, 0, 0, 0, 0);
    // Self-service systems marked "TAA" get no guillotine cut.
    if (p("STSISTEMAPRIN") != "TAA") AcionaGuilhotina_DLL(s.model, 0);
    FechaPorta_DLL(s.model, s.port);
    // Cleared right after the close, so a failure in StopAndPrintBitMap does not close the port a
    // second time.
    opened = false;
    StopAndPrintBitMap();
  } catch (const std::exception& e) {
    if (opened) FechaPorta_DLL(s.model, s.port);
    tickets::log_failure("ImpCompVenCredNFCeSAT", e);
  }
}

}  // namespace imp
