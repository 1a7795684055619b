/*
 * Shared machinery of the fiscal printouts: the job header read into a SaleKey, a text buffer B_
 * of width W_ sent to printer M_ on port P_, item and payment reading with the sums they keep,
 * consumer identification, and the non-fiscal tail that ends a document. A document first calls
 * ChoosePrinter and loads its datasets. ItemLines fills PD_, PA_, PF_ and itemRows_, which totals
 * and Tail read; ReadPayments fills the change, tender, TEF and NSU state read by Tail,
 * CutAndClose and ChangeVoucher. Tail ends in CutAndClose, which closes the port; the category QR
 * and the item vouchers open and close the port themselves, only for the first copy.
 */
#include "fiscal/fiscal_doc.h"

#include <cmath>
#include <cstdint>
#include <exception>

#include "consumer/account_block.h"
#include "fiscal/fiscal.h"
#include "host/consiste.h"
#include "module/captions.h"
#include "module/globals.h"
#include "output/device_ops.h"
#include "output/printer_choice.h"
#include "output/vendor_libs.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/rtl.h"
#include "tickets/ticket_parts.h"

namespace imp::fiscal {
namespace {

// A missing or unassigned element reads as an empty string.
std::string element(const VariantArray& a, std::size_t i) {
  return i < a.size() && !a[i].is_unassigned() ? a[i].to_text() : std::string();
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace

// A header that is not an array leaves every field empty except reprint, which becomes "N".
// Element 8 is never read.
SaleKey ReadKey(const Variant& header) {
  SaleKey k;
  const VariantArray a = header.type() == Variant::Type::Array ? header.items() : VariantArray{};
  k.branch = element(a, 0);
  k.till = element(a, 1);
  k.sale = element(a, 2);
  k.reprint = element(a, 3);
  // The default matters: ChangeVoucher prints only when reprint is exactly "N".
  if (k.reprint.empty()) k.reprint = "N";
  k.callNumber = element(a, 4);
  // Read and never printed: a value that is no number counts 0 rather than losing the document.
  if (a.size() > 5 && !a[5].is_unassigned()) {
    if (a[5].is_number())
      k.dayConsumption = a[5].to_double();
    else if (a[5].is_text())
      k.dayConsumption = TryStrToFloat(a[5].text(), current_format()).value_or(0.0);
  }
  k.ibptFederal = element(a, 6);
  k.ibptState = element(a, 7);
  k.danfeTill = element(a, 9);
  k.frontEnd = element(a, 10);
  return k;
}

std::string KeyGroups(std::string_view key) {
  std::string out;
  std::size_t i = 0;
  // At most 11 groups of four characters, separated by spaces; anything after 44 characters is
  // joined to the last group without a space, so a 46-character key ends in a 6-character group.
  for (int g = 0; g < 11 && i < key.size(); ++g, i += 4) {
    if (!out.empty()) out += ' ';
    out += key.substr(i, 4);
  }
  if (i < key.size()) out += key.substr(i);
  return out;
}

// The front ends for which a category QR can be printed at all.
bool CategoryFrontEnd(std::string_view f) {
  return f == "TAA" || f == "ZEL" || f == "EVB" || f == "POS" || f == "CMD" || f == "APC";
}

std::string CategoryQrTime() {
  // The time is always today's date at 16:40 taken from the clock's day serial, not the current
  // moment, and it comes out as whole seconds in decimal text.
  const double at = std::floor(clock::Now()) + (16.0 * 60 + 40) / (24.0 * 60);
  return std::to_string(static_cast<long long>(std::llround((at - 25569.0) * 86400.0)));
}

FiscalDocument::FiscalDocument(const SaleKey& key, std::string routine)
    : k_(key), routine_(std::move(routine)), rdm_(EnsureDataModule()) {}

void FiscalDocument::centred(std::string_view s) {
  line(Centraliza(s, W_));
}
void FiscalDocument::rule() {
  line(Replicate('-', W_));
}
// Label in the left half, value in the right half; with an odd width one column is lost, so 41
// gives 20 plus 20.
void FiscalDocument::money_line(std::string_view label, double value) {
  line(PadR(label, W_ / 2) + PadL(FormatFloat("###,##0.00", value), W_ / 2));
}
// Sends everything added since the last send and empties the buffer, so later lines start from
// scratch.
void FiscalDocument::send() {
  FormataTX_DLL(M_, B_, 1, 0, 0, 0, 0);
  B_.clear();
}

void FiscalDocument::TaxLines() {
  // A blank or unreadable tax amount prints as 0.00.
  auto tax = [](const std::string& t) { return t.empty() ? 0.0 : TryStrToFloat(t, current_format()).value_or(0.0); };
  centred("Trib aprox R$" + FormatFloat("#0.00", tax(k_.ibptFederal)) + " Federal e R$" +
          FormatFloat("#0.00", tax(k_.ibptState)) + " Estadual");
  centred("(Conforme Lei Fed.12.741/2012) - Fonte: IBPT");
}

// The model and port come from the till's DANFE printer row, then DefineParametrosImpressora may
// replace them. If it fails, the table values stand and T_ keeps its previous value.
void FiscalDocument::ChoosePrinter(const std::string& till) {
  const db::ResultSet printer = rdm_.Open("adqImprDanfe", {{"P_CDCAIXA", till}, {"P_CDFILIAL", k_.branch}});
  M_ = printer.first("IDMODEIMPRES").is_unassigned() ? std::string() : printer.first("IDMODEIMPRES").to_text();
  P_ = printer.first("CDPORTAIMPR").is_unassigned() ? std::string() : printer.first("CDPORTAIMPR").to_text();
  try {
    int32_t columns = 0;
    std::string closing, model, port, lf;
    DefineParametrosImpressora("VENDA_NFCe", columns, lf, closing, model, port, M_, "", P_, "", "T", "", "");
    if (!port.empty()) P_ = port;
    if (!model.empty()) M_ = model;
    // The terminator is replaced only when one was returned.
    if (!lf.empty()) T_ = lf;
  } catch (const std::exception&) {
    // the width then comes from the model alone
  }
}

// Leaves the cursor on the first row, so readers that take one row read that row.
void FiscalDocument::load(ClientDataSet& ds, std::string_view query, const db::Params& params) {
  rdm_.Open(query, params).load_into(ds);
  ds.First();
}

// These read the current row of sale_; the const_cast is there because RowReader takes a non-const
// dataset.
std::string FiscalDocument::sv(std::string_view field) const {
  return tickets::RowReader(const_cast<ClientDataSet&>(sale_)).text(field);
}
std::string FiscalDocument::sk(std::string_view field) const {
  return tickets::RowReader(const_cast<ClientDataSet&>(sale_)).key(field);
}
double FiscalDocument::sn(std::string_view field) const {
  return tickets::RowReader(const_cast<ClientDataSet&>(sale_)).number(field);
}
// Empty for a closed or empty sale, a missing field or a null value. Date-time fields go through
// DateTimeToStr; any other type is read as text.
std::string FiscalDocument::date_time(std::string_view field) const {
  auto& ds = const_cast<ClientDataSet&>(sale_);
  if (!ds.Active() || ds.IsEmpty()) return {};
  Field* f = ds.FindField(field);
  if (!f || f->IsNull()) return {};
  if (f->DataType() == FieldType::DateTime) return DateTimeToStr(f->AsDateTime());
  return tickets::dado(f->AsString());
}

// ---- items --------------------------------------------------------------------------------------------------

void FiscalDocument::ItemAmounts(double& unit, double& total, bool& ordinary) {
  // Gives the unit and total shown for the current item row, and whether it is an ordinary item
  // whose surcharge and discount print on their own lines.
  tickets::RowReader r(items_);
  const double qty = r.number("QTPRODVEND"), price = r.number("VRUNITVEND"), complement = r.number("VRUNITVENDCL");
  const double surcharge = r.number("VRTOTACRE"), discount = r.number("VRTOTDESC");
  const std::string product = r.key("CDPRODUTO");
  const std::string serviceFee = r.key("CDPRODTAXASERV"), deliveryFee = r.key("CDPRODTAXAENTR");
  // The line total carries the complement beside the unit price that shows it, so the lines add up to the
  // sale's total.
  const double lineTotal = Trunc2(qty * (price + complement));
  ordinary = false;
  // Service and delivery fee products show their surcharge as both unit and total and are never
  // ordinary.
  if (!product.empty() && (product == serviceFee || product == deliveryFee)) {
    unit = total = surcharge;
  } else if (r.key("CDPRODPROMOCAO").empty()) {
    ordinary = true;
    unit = price + complement;
    total = lineTotal;
  } else {
    // A promotional item spreads its discount and surcharge over the units: quantity 2 at 5.00
    // with a 1.00 discount gives unit 4.50 and total 9.00, and PD_ grows by 1. A zero quantity
    // skips the division.
    unit = qty != 0 ? price + complement - discount / qty + surcharge / qty : price + complement;
    total = lineTotal - discount + surcharge;
    PD_ += discount;
    PA_ += surcharge;
  }
  // With payroll by day and a fractional quantity, the complement counts once instead of being
  // scaled: quantity 0.5 with complement 3 adds 3, not 1.5.
  if (payrollByDay_ && qty < 1)
    PF_ += Trunc2(complement);
  else
    PF_ += Trunc2(complement * qty);
}

void FiscalDocument::ItemLines(bool numbered) {
  // The name column gets what the width leaves after 42 fixed columns: 6 at width 48, none at 42
  // or less.
  const int N = W_ - std::min(W_, 42);
  tickets::RowReader r(items_);
  for (items_.First(); !items_.Eof(); items_.Next()) {
    double unit = 0, total = 0;
    bool ordinary = false;
    ItemAmounts(unit, total, ordinary);
    // The number is 1-based, taken before the counter grows, and passed through Ajusta with 3.
    const std::string number = Ajusta(std::to_string(itemRows_ + 1), 3);
    ++itemRows_;
    std::string l = numbered ? number + " " : std::string();
    l += PadR(r.text("CDARVPROD"), 10) + " " + TamFixo(r.text("NMPRODUTO"), N) + " " +
         PadL(FormatFloat("#0.00", r.number("QTPRODVEND")), 6) + " " + r.text("SGUNIDADE") + " " +
         FormatFloat("#00.00", unit) + "  " + FormatFloat("#00.00", total);
    line(l);
    // Only ordinary items get extra lines, since promotional items already include their discount
    // and surcharge.
    if (!ordinary) continue;
    if (r.number("VRTOTACRE") > 0)
      line(PadL("Acrescimo no item " + number + " + " + FormatFloat("#00.00", r.number("VRTOTACRE")), W_));
    if (r.number("VRTOTDESC") > 0)
      line(PadL("Desconto no item " + number + " - " + FormatFloat("#00.00", r.number("VRTOTDESC")), W_));
  }
}

// Resets and refills the payment state. Change rows add up into change_, and the tender type of
// the last one is kept. Type "A" adds up into accountTotal_. Types "1" and "2" mark TEF, and the
// last non-empty NSU wins. The cursor is left on the first row for Totals.
void FiscalDocument::ReadPayments() {
  change_ = accountTotal_ = 0;
  nsu_.clear();
  changeTender_.clear();
  tef_ = false;
  tickets::RowReader r(payments_);
  for (payments_.First(); !payments_.Eof(); payments_.Next()) {
    const std::string type = r.key("IDTIPORECE");
    if (r.key("IDTIPOMOVIVE") == "S") {
      change_ += r.number("VRMOVIVEND");
      changeTender_ = type;
      continue;
    }
    if (type == "A") accountTotal_ += r.number("VRMOVIVEND");
    if (type == "1" || type == "2") {
      tef_ = true;
      if (!r.key("CDNSUHOSTTEF").empty()) nsu_ = r.key("CDNSUHOSTTEF");
    }
  }
  payments_.First();
}

FiscalDocument::Consumer FiscalDocument::IdentifyConsumer(std::string_view companyCaption, std::string_view cnpjCaption,
                                                          std::string_view cpfCaption) {
  tickets::RowReader c(consumer_);
  Consumer who;
  // The consumer counts as unidentified only when both the registration and the consumer code are
  // empty.
  if (c.key("NRINSCRCONS").empty() && c.key("CDCONSUMIDOR").empty()) return who;
  who.identified = true;
  const std::string kind = c.key("IDTPIJURCLIE");
  // The company path needs the print-CNPJ flag "S", a kind of "J" or "I", and a company
  // registration.
  if (sk("IDIMPCNPJCLIE") == "S" && (kind == "J" || kind == "I") && !c.key("NRINSJURCLIE").empty()) {
    who.document = std::string(companyCaption) + tickets::dado(rdm_.formataCPFCNPJ(c.key("NRINSJURCLIE")));
    who.name = c.text("NMFANTCLIE");
    return who;
  }
  const std::string registration = c.key("NRINSCRCONS");
  const std::string digits = registration.empty() ? c.key("NRCPFRESPCON") : registration;
  // A registration of 12 or more characters takes the CNPJ caption. Without a registration, the
  // responsible person's CPF is masked under the CPF caption.
  who.document = std::string(registration.size() >= 12 ? cnpjCaption : cpfCaption) +
                 (digits.empty() ? std::string() : tickets::dado(rdm_.formataCPFCNPJ(digits)));
  // The name falls back from NMCONSVEND to NMCONSUMIDOR to "CONSUMIDOR FINAL".
  who.name = !c.key("NMCONSVEND").empty()     ? c.text("NMCONSVEND")
             : !c.key("NMCONSUMIDOR").empty() ? c.text("NMCONSUMIDOR")
                                              : std::string("CONSUMIDOR FINAL");
  return who;
}

// ---- the non-fiscal tail ----------------------------------------------------------------------------------

void FiscalDocument::Tail(ClientDataSet& params) {
  // Cancelled items are loaded once per document, so the second NFC-e copy reuses the first load.
  if (!cancelled_.Active()) load(cancelled_, "adqItCanc", k_.keys());
  if (!cancelled_.IsEmpty()) {
    line("Itens Cancelados: ");
    tickets::RowReader c(cancelled_);
    for (cancelled_.First(); !cancelled_.Eof(); cancelled_.Next())
      line(c.text("NRSEQITVENDC") + " " + c.text("CDPRODUTO") + " " + c.text("NMPRODUTO") + " - " +
           FloatToStr(c.number("QTPRODVENDC")) + " " + c.text("SGUNIDADE"));
  }
  std::string pad = sv("NRCOMANDAVND");
  // Underscores in the order number print as spaces.
  for (char& ch : pad)
    if (ch == '_') ch = ' ';
  if (!pad.empty()) line("Pedido: " + pad);

  consumer::SaleAccount account;
  account.W = W_;
  account.T = T_;
  account.branch = k_.branch;
  account.till = k_.till;
  account.sale = k_.sale;
  account.branchName = sv("NMFILIAL");
  account.shop = sk("CDLOJA");
  account.shopName = sv("NMLOJA");
  account.tillName = sv("NMCAIXA");
  account.consumer = &consumer_;
  account.payments = &payments_;
  account.params = &params;
  account.payrollSum = PF_;
  account.accountTotal = accountTotal_;
  const std::string block = consumer::ConsumerAccountBlock(account);
  bool balances = false;
  // The balances count when any of the data module's three balance datasets is open and has rows.
  for (const char* name : {"cdsSaldoConsFamilia", "cdsSaldoConsCred", "cdsSaldoConsDeb"}) {
    ClientDataSet& ds = rdm_.cds(name);
    balances = balances || (ds.Active() && !ds.IsEmpty());
  }
  // The account block is built every time but appended only for a consumer credit or debit sale,
  // or when there are balances.
  if (globals::boVendaCredCons.load() || globals::boVendaDebCons.load() || balances) B_ += block;

  line("Operador: " + sv("CDOPERADOR") + " " + sv("NMOPERADOR"));
  tickets::RowReader c(consumer_);
  const bool identified = !c.key("NRINSCRCONS").empty() || !c.key("CDCONSUMIDOR").empty();
  if (identified && !sk("DSMENSCPFCUP").empty()) line(sv("DSMENSCPFCUP"));
  B_ += consumer::LoyaltyLines(account, sale_, c.key("CDCLIENTE"), c.key("CDCONSUMIDOR"));
  const std::string observation = sv("DSOBSCUPFIS");
  if (observation == "FECHAMENTO AUTOMATICO 24H")
    line("Fechamento automatico apos 24h");
  else if (!observation.empty())
    line(observation);
  // Everything up to the observation goes out before the points, NSU and call-number parts.
  send();

  if (contains(sk("IDORIGEMVENDA"), "DLV")) {
    line("");
    line("");
  }
  ClientDataSet points;
  load(points, "adqSaldoClubPetro", k_.keys());
  if (!points.IsEmpty()) {
    line("----------------");
    line("Saldo de Pontos: ");
    tickets::RowReader p(points);
    for (points.First(); !points.Eof(); points.Next()) {
      std::string code = p.text("CDCONSRESGSALDO");
      // All but the last five characters are masked: "1234567890" prints "*****67890".
      for (std::size_t i = 0; i + 5 < code.size(); ++i) code[i] = '*';
      line(code + " : " + FormatFloat("#,##0.00", p.number("VRSALDORESTCP")));
    }
    line("----------------");
  }
  if (sk("IDIMPNSUCUP") == "S" && !nsu_.empty()) line("NSU: " + tickets::dado(nsu_));
  if (rdm_.Open("adqIDHABASSCUP", k_.keys()).first("IDHABASSCUP").to_text() == "S") {
    line("______________________");
    line("Assinatura");
  }
  CallNumber();

  const double crm = rdm_.Open("adqDescCRMBONUS", k_.keys()).first_number("VRDESCCRM");
  if (crm > 0) {
    line("---------------------");
    line("DESCONTO CRM&BONUS: R$ " + FormatFloat("#,##0.00", crm));
    line("----------------");
  }
  const TMessages& m = imp::msgPadrao();
  if (!sk("CDURLQRCODECONS").empty()) {
    const std::string caption = m.Msg("COMPLETE_CAD");
    // The caption is split after 45 characters and resumes at 46, so the character at index 45 is
    // dropped.
    centred(caption.substr(0, 45));
    centred(caption.size() > 46 ? caption.substr(46) : std::string());
    send();
    ConfCodBarras_DLL(M_, 60, 1, 2, 0, 174);
    ImprimeQRCode_DLL(M_, sk("CDURLQRCODECONS"), "");
  }
  if (!sk("CDURLQRCODEPGE").empty()) {
    centred(m.Msg("ACOMPANHE_PED"));
    send();
    ConfCodBarras_DLL(M_, 60, 1, 2, 0, 174);
    ImprimeQRCode_DLL(M_, sk("CDURLQRCODEPGE"), "");
  }
  CutAndClose();
}

// Three forms: a plain line when plainCallNumber_ is set; model-specific control bytes around the
// text when IDIMPSENHACUP is "1"; otherwise a CODE128 barcode of the number.
void FiscalDocument::CallNumber() {
  const std::string number = tickets::dado(k_.callNumber);
  if (number.empty()) return;
  const std::string model = M_;
  auto is = [&](std::initializer_list<const char*> codes) {
    for (const char* c : codes)
      if (model == c) return true;
    return false;
  };
  if (plainCallNumber_) {
    line("");
    line(
        "\x1b\x45"
        "Senha/Pager: " +
        number + "\x1b\x46");
    send();
    return;
  }
  if (sk("IDIMPSENHACUP") == "1") {
    std::string prefix, suffix;
    // Model "29" falls into an empty branch and gets no prefix or suffix.
    if (is({"16", "19", "33", "18", "30", "32", "43", "53", "54"})) {
      prefix = "\x1b\x21\x08\x1b\x21\x70";
      // The explicit length keeps the embedded zero byte, which would otherwise end the literal
      // early.
      suffix = std::string("\x1b\x21\x00", 3);
    } else if (is({"29"})) {
    } else if (is({"17", "36"})) {
      prefix = "\x1b\x45\x01\x1d\x21\x10";
      suffix = std::string("\x1d\x21\x00\x1b\x45\x00", 6);
    } else if (is({"41", "44"})) {
      prefix = "\x1d\x21\x10";
      suffix = std::string("\x1d\x21\x00", 3);
    } else if (is({"13", "21", "28"})) {
      prefix = "\x1b\x45\x1b\x64\x01\x1b\x48";
      suffix = std::string("\x1b\x50\x1b\x64\x00\x1b\x46", 7);
    } else if (is({"14"})) {
      prefix = "\x1b\x45\x0e\x1b\x21\x10\x1b\x21\x20";
      suffix = "\x1b\x46\x0e";
    } else {
      prefix = "\x1b\x45\x0e";
      suffix = "\x1b\x46\x0e";
    }
    line("");
    send();
    const std::string text = prefix + "Senha/Pager: " + number + suffix + T_;
    // Models 16, 19 and 33 print through the vendor's tag entry; all the others use FormataTX_DLL
    // with arguments different from send.
    if (is({"16", "19", "33"}))
      call_entry<vendor::Text>("ImprimeTextoTag_Epson", text.c_str());
    else
      FormataTX_DLL(M_, text, 1, 0, 0, 1, 1);
    return;
  }
  line("");
  line("");
  send();
  ConfCodBarras_DLL(M_, 40, 0, 0, 0, model == "13" ? 83 : 25);
  ImprimeCODE128_DLL(M_, number);
}

// Sends what is left, cuts, sends the terminator and closes the port. Only the TAA and APC front
// ends may skip the cut: they cut when there was no TEF, on a reprint, when both TEF receipt flags
// are "S", or when TEF printing is "N".
void FiscalDocument::CutAndClose() {
  send();
  bool cut = true;
  if (k_.frontEnd == "TAA" || k_.frontEnd == "APC")
    cut = !tef_ || k_.reprint == "S" || (sk("IDIMPRCUPTEFRED") == "S" && sk("IDIMPRVIACONSTEF") == "S") ||
          sk("IDIMPRTEF") == "N";
  if (cut) AcionaGuilhotina_DLL(M_, 0);
  FormataTX_DLL(M_, T_, 1, 0, 0, 0, 0);
  FechaPorta_DLL(M_, P_);
}

// The QR text is a 6-place sequence (range start plus today's sales count, 1000 + 23 giving 1023
// passed through Ajusta), the category reference, the quantity through Ajusta with 2, and the
// fixed daily time. It is empty when the front end or the till's flag does not allow it, or no
// category row exists.
std::string FiscalDocument::PrepareCategoryQr(std::string_view enabledBy) {
  if (!CategoryFrontEnd(k_.frontEnd) || enabledBy != "S") return {};
  ClientDataSet qr;
  load(qr, "adqImpQRCodeCat", k_.keys());
  tickets::RowReader q(qr);
  if (qr.IsEmpty() || q.key("IDIMPQRCODECAT").empty()) return {};
  const double range =
      rdm_.Open("adqRangeQRCodeCat", {{"P_CDCAIXA", k_.till}, {"P_CDFILIAL", k_.branch}}).first_number("NRRANGEINI");
  const double sales =
      rdm_.Open("adqQtVendaQRCodeCat", {{"P_CDCAIXA", k_.till},
                                        {"P_CDFILIAL", k_.branch},
                                        {"P_DTENTRVENDA", Variant::date_time(std::floor(clock::Now()))}})
          .first_number("QTVENDAS");
  const std::string sequence = Ajusta(std::to_string(static_cast<long long>(std::llround(range + sales))), 6);
  return sequence + q.key("IDREFQRCODECAT") + Ajusta(FloatToStr(q.number("QTPRODVEND")), 2) + CategoryQrTime();
}

void FiscalDocument::CategoryQr() {
  // Printed once, after the first copy, on its own opened and closed port.
  if (categoryQr_.empty() || copy_ != 1) return;
  IniciaPorta_DLL(M_, P_);
  ConfCodBarras_DLL(M_, 60, 1, 2, 0, 174);
  ImprimeQRCode_DLL(M_, categoryQr_, "");
  AcionaGuilhotina_DLL(M_, 0);
  FechaPorta_DLL(M_, P_);
}

void FiscalDocument::ItemVouchers() {
  if (copy_ != 1) return;
  ClientDataSet vouchers;
  load(vouchers, "adqIDIMPQRTOPDATA", k_.keys());
  tickets::RowReader v(vouchers);
  for (vouchers.First(); !vouchers.Eof(); vouchers.Next()) {
    if (v.key("IDIMPQRTOPDATA") != "S") continue;
    // The voucher's QR code prints large; the switch is given back however the voucher ends.
    struct Restore {
      std::string was = globals::stImpQrCodeG.get();
      ~Restore() { globals::stImpQrCodeG.set(was); }
    } restore;
    globals::stImpQrCodeG.set("S");
    centred("Filial: " + tickets::dado(k_.branch) + " " + sv("NMFILIAL"));
    centred("Caixa: " + tickets::dado(k_.till));
    centred("Compra realizada em: " + date_time("DTEMISSAONFCE"));
    IniciaPorta_DLL(M_, P_);
    send();
    // The QR code holds the till, the sale and the item sequence joined without separators.
    ImprimeQRCode_DLL(M_, k_.till + k_.sale + v.key("NRSEQUITVEND"), "");
    centred("Valido somente para o dia da compra");
    send();
    AcionaGuilhotina_DLL(M_, 0);
    FechaPorta_DLL(M_, P_);
  }
}

void FiscalDocument::ChangeVoucher() {
  // Only on the first copy of a first print with positive change, and only when the change went to
  // tender "5" or "7".
  if (copy_ != 1 || k_.reprint != "N" || change_ <= 0) return;
  if (changeTender_ == "5" || changeTender_ == "7") ImpRepiqueNFCeSat(change_, M_, P_);
}

}  // namespace imp::fiscal
