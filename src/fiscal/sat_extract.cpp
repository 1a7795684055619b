// The CF-e SAT extract of a sale, its cancellation extract and the management copy of a sale.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "consumer/loyalty.h"
#include "fiscal/fiscal.h"
#include "fiscal/fiscal_doc.h"
#include "host/consiste.h"
#include "host/parameters.h"
#include "module/globals.h"
#include "output/bitmap_page.h"
#include "output/device_ops.h"
#include "output/models.h"
#include "output/printer_choice.h"
#include "output/vendor_libs.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/rtl.h"
#include "tickets/ticket_parts.h"

namespace imp {
namespace fiscal {

// Maps the model's code from models::code_of to the columns a line may hold, testing codes in
// order and falling back to 64. Codes 17, 36, 34 and 53 narrow only the sale's extract; for the
// management copy they reach the default, so code 36 gives 56 columns on the extract and 64 on the
// management copy.
int SatWidth(std::string_view model, bool management) {
  using models::one_of;
  const int code = models::code_of(model);
  if (code == 10) return 57;
  if (one_of(code, {17, 36}) && !management) return 56;
  if (code == 19) return 56;
  if (code == 20) return 59;
  if (code == 21) return 50;
  if (code == 23) return 60;
  if (code == 24) return 63;
  if (one_of(code, {14, 35})) return 54;
  if (code == 29 || (code == 34 && !management)) return 48;
  if (one_of(code, {42, 45}) || (code == 53 && !management)) return 47;
  return 64;
}

// Cuts the serial into three groups of up to three characters joined by dots, so "123456789"
// becomes "123.456.789"; characters past the ninth are dropped, and a short serial leaves empty
// groups, as "12345" gives "123.45.".
std::string SatSerial(std::string_view s) {
  auto part = [&](std::size_t from) { return from < s.size() ? std::string(s.substr(from, 3)) : std::string(); };
  return part(0) + "." + part(3) + "." + part(6);
}

// Takes at most the last 11 bytes and folds each whole byte value into the sum as if it were one
// base-16 digit, then keeps the first six decimal digits. For "12", 49 * 16 + 50 gives 834, so the
// result is "834"; eleven bytes of at most 255 stay below 2^49, so the sum does not wrap.
std::string SatCategoryCheck(std::string_view text) {
  const std::string_view tail = text.size() > 11 ? text.substr(text.size() - 11) : text;
  uint64_t value = 0;
  for (char c : tail) value = value * 16 + static_cast<unsigned char>(c);
  return std::to_string(static_cast<int64_t>(value)).substr(0, 6);
}

namespace {

void Log(std::string_view s) {
  log::LogErroImpNaoFiscal(s);
}

// Compares the model text exactly against each code, unlike SatWidth, which goes through
// models::code_of.
bool is(std::string_view model, std::initializer_list<const char*> codes) {
  for (const char* c : codes)
    if (model == c) return true;
  return false;
}

std::string text_at(const VariantArray& a, std::size_t i) {
  // An index past the end or an unassigned element reads as empty text, so short or partly filled
  // host arrays give blanks.
  return i < a.size() && !a[i].is_unassigned() ? a[i].to_text() : std::string();
}

// The 44 digits of a CF-e key ("CFe" + 44 digits).
std::string digits_of_key(std::string_view key) {
  // A key longer than three characters that starts with a non-digit loses its first three
  // characters, as "CFe" followed by 44 digits gives the 44 digits; a key starting with a digit is
  // kept whole.
  return key.size() > 3 && !std::isdigit(static_cast<unsigned char>(key[0])) ? std::string(key.substr(3))
                                                                             : std::string(key);
}

// An amount of the QR text: two decimals after a point, whatever the host's format.
std::string qr_amount(double value) {
  char out[32];
  std::snprintf(out, sizeof out, "%.2f", RoundDec(value, 2));
  return out;
}

// Keeps an outlet text of the module globals, filled from the sale when the host set none.
std::string outlet(GlobalText& global, const std::string& fromSale) {
  // The sale's value fills the global only while it is empty; once it holds text, a value set by
  // the host or by an earlier extract wins over this sale's.
  if (global.get().empty()) global.set(fromSale);
  return tickets::dado(global.get());
}

// A db::ResultSet of one row with the columns of `extra` that `base` lacks appended.
db::ResultSet merged(db::ResultSet base, const db::ResultSet& extra) {
  for (std::size_t c = 0; c < extra.fields.size(); ++c) {
    bool present = false;
    // A column base already has keeps base's value; only names base lacks are added.
    for (const auto& f : base.fields) present = present || CompareText(f.name, extra.fields[c].name, true) == 0;
    if (present) continue;
    base.fields.push_back(extra.fields[c]);
    // Every row of base gets the value from extra's first row, or null when extra returned no
    // rows, so base keeps its row count.
    for (auto& row : base.rows) row.push_back(extra.rows.empty() ? Variant::null() : extra.rows[0][c]);
  }
  return base;
}

// Composes the sale's SAT extract or, with management set, the management copy: Prepare loads the
// sale and resolves the printer, Body composes and sends the text, then Tail and
// StopAndPrintBitMap finish the page.
class SatExtract : public FiscalDocument {
 public:
  SatExtract(const SaleKey& key, const char* routine, bool management)
      : FiscalDocument(key, routine), management_(management) {
    plainCallNumber_ = management;
  }

  // Prints only when Prepare returns true; a std::exception from any step closes the port named by
  // M_ and P_ and is logged here instead of reaching the caller.
  void Run(const Variant* movements = nullptr) {
    if (!management_) Log("INICIO " + routine_);  // the management copy logs its own
    try {
      if (Prepare(movements)) {
        Body();
        Tail(params_);
        if (!management_) {  // the management copy repeats no voucher of the fiscal extract
          CategoryQr();
          ItemVouchers();
        }
        StopAndPrintBitMap();
      }
    } catch (const std::exception& e) {
      FechaPorta_DLL(M_, P_);
      tickets::log_failure(routine_, e);
    }
    if (!management_) Log("TERMINATE " + routine_);
  }

 private:
  bool Prepare(const Variant* movements) {
    // Nothing prints when the coupon was sent by e-mail, e-mail sending is switched on with "S"
    // and boImprCupom does not force printing; the management copy skips this test.
    if (!management_ && consumer::cupomEnviadoEmail(k_.branch, k_.till, k_.sale) && globals::stEnviaCupomEmail == "S" &&
        !globals::boImprCupom.load())
      return false;
    const char* query = management_ ? "adqDadosImpSATGer" : "adqDadosImpSAT";
    db::ResultSet saleRs = rdm_.Open(query, k_.keys());
    // The management copy's outlet query holds no sale fields (operator, order pad, dates, TEF switches):
    // they come from the sale's extract query, beside it.
    if (management_) saleRs = merged(saleRs, rdm_.Open("adqDadosImpSAT", k_.keys()));
    saleRs.load_into(sale_);
    sale_.First();
    // An empty result is only logged; the extract goes on with empty sale fields.
    if (sale_.IsEmpty()) {
      Log("");
      Log(std::string("A query com os dados da venda nao retornou dados. ") + query + " is Empty");
      Log("");
    }
    globals::stImpSaldoCupom.set(sk("IDIMPSALDOCUPOM"));
    const db::ResultSet para = rdm_.Open("adqParaVend", {{"P_CDFILIAL", k_.branch}});
    // params_ holds the sale's columns plus the branch parameters the sale lacks, so a field in
    // both reads from the sale.
    merged(saleRs, para).load_into(params_);
    params_.First();
    // situation_ reads from the branch parameters directly, not from the merged row; "3" drops the
    // Simples Nacional line in Body.
    situation_ = para.first("CDSITUCRT").is_unassigned() ? std::string() : para.first("CDSITUCRT").to_text();

    if (!management_) {
      categoryQr_ = PrepareSatCategoryQr();
      Log("HoraEmissNFCe: " + Emission());
      Log("stNrSerieSat: " + SatSerial(sk("CDSERIESAT")));
    }

    // The sale's extract prints on the DANFE till's third printer; the management copy on the one its outlet
    // query names.
    std::string printerModel, printerPort;
    if (management_) {
      printerModel = sk("IDMODEIMPRES");
      printerPort = sk("CDPORTAIMPR");
    } else {
      const db::ResultSet printer = rdm_.Open("adqImprDanfe", {{"P_CDCAIXA", k_.danfeTill}, {"P_CDFILIAL", k_.branch}});
      auto first = [&](const char* f) {
        const Variant v = printer.first(f);
        return v.is_unassigned() ? std::string() : v.to_text();
      };
      printerModel = first("IDMODEIMPRES");
      printerPort = first("CDPORTAIMPR");
      // The fiscal extract records the DANFE printer in the NF3 globals before
      // DefineParametrosImpressora may change model and port.
      globals::stIdTipoImpNF3.set(printerModel);
      globals::stCdPortImpNF3.set(printerPort);
    }
    // DefineParametrosImpressora gets model and port seeded with the query's printer; the two
    // checks after it put back the query's values wherever it left them empty.
    int32_t columns = 0;
    std::string lf, closing, model = printerModel, port = printerPort;
    try {
      DefineParametrosImpressora(management_ ? "VENDA_NFCe" : "EXTRATO_SAT", columns, lf, closing, model, port,
                                 printerModel, "", printerPort, "", "T", "", "");
    } catch (const std::exception&) {
      // the printer as the query names it, its width from the model
    }
    if (model.empty()) model = printerModel;
    if (port.empty()) port = printerPort;
    globals::stPortaAuxSat.set(port);
    globals::stImpressoraAuxSat.set(model);
    globals::stCortaPapelSat.set(closing);
    globals::stEnterSat.set(lf.empty() ? std::string("\n") : lf);
    M_ = model;
    P_ = port;
    T_ = globals::stEnterSat.get();
    // The width comes from SatWidth on the resolved model, so an extract and a management copy on
    // the same model can differ.
    W_ = SatWidth(M_, management_);

    load(items_, "adqItensNFCeSAT", k_.keys());
    if (management_) {
      Log("cdsMovCaixa.Data := arParams[14] - INICIO");
      // The management copy reads its payments from the host packet passed to Run, so it must
      // never run with a null movements pointer; Imp_Extrato_SAT_Ger passes its fifteenth element.
      tickets::load_packet(payments_, *movements, "cdsMovCaixa");
      Log("cdsMovCaixa.Data := arParams[14] - FINAL");
    } else {
      load(payments_, "adqValoresNFCeSAT", k_.keys());
    }
    load(consumer_, "adqConsumidorNFCe", k_.keys());
    ReadPayments();
    // Read from params_, so the sale's value wins over a branch parameter of the same name.
    payrollByDay_ = tickets::RowReader(params_).key("IDCONSUBDESFOL") == "S";
    return true;
  }

  // The emission date-time as the SAT prints it: what follows a "T" when the text has one.
  std::string Emission() const {
    const std::string at = date_time("DTEMISSAONFCE");
    const auto t = at.find('T');
    return t == std::string::npos ? at : at.substr(t + 1);
  }

  std::string PrepareSatCategoryQr() {
    // Returns empty, so no category QR text, unless the front end passes CategoryFrontEnd,
    // IDHABCAIXAVENDA is "S" and adqImpQRCodeCat has a row with IDIMPQRCODECAT set.
    if (!CategoryFrontEnd(k_.frontEnd) || sk("IDHABCAIXAVENDA") != "S") return {};
    ClientDataSet qr;
    load(qr, "adqImpQRCodeCat", k_.keys());
    tickets::RowReader q(qr);
    if (qr.IsEmpty() || q.key("IDIMPQRCODECAT").empty()) return {};
    const db::Params day = {{"P_CDCAIXA", k_.till},
                            {"P_CDFILIAL", k_.branch},
                            {"P_DTENTRVENDA", Variant::date_time(std::floor(clock::Now()))}};
    const double range =
        rdm_.Open("adqRangeQRCodeCat", {{"P_CDCAIXA", k_.till}, {"P_CDFILIAL", k_.branch}}).first_number("NRRANGEINI");
    const double sales = rdm_.Open("adqQtVendaQRCodeCat", day).first_number("QTVENDAS");
    // The sequence is the till's range start plus today's sale count, rounded: start 100 and 5
    // sales give "105" before Ajusta sizes it to six.
    const std::string sequence = Ajusta(std::to_string(static_cast<long long>(std::llround(range + sales))), 6);
    std::string reference = q.key("IDREFQRCODECAT");
    // An empty reference on the adqImpQRCodeCat row falls back to the branch's adqIdRefeicao
    // value.
    if (reference.empty()) {
      const Variant r = rdm_.Open("adqIdRefeicao", {{"P_CDFILIAL", k_.branch}}).first("IDREFQRCODECAT");
      reference = r.is_unassigned() ? std::string() : r.to_text();
    }
    const db::ResultSet when = rdm_.Open("adqVendaQRCodeCat", day);
    auto part = [&](const char* f) {
      const Variant v = when.first(f);
      return v.is_unassigned() ? std::string() : v.to_text();
    };
    const std::string quantity = Ajusta(FloatToStr(q.number("QTPRODVEND")), 2);
    // The check digits cover sequence, "99", day, month and quantity but not the reference, which
    // is inserted after the sequence only in the returned text.
    const std::string checked = sequence + "99" + part("DIA") + part("MES") + quantity;
    return sequence + reference + SatCategoryCheck(checked) + "99" + part("DIA") + part("MES") + quantity;
  }

  // What the sale's items charge to the payroll, before the item lines are composed.
  double PayrollSum() {
    // ItemAmounts adds to PD_, PA_ and PF_ for each item; they are saved and restored so Items,
    // which walks the items again, accumulates from the same start and Totals does not count them
    // twice.
    const double pd = PD_, pa = PA_, pf = PF_;
    for (items_.First(); !items_.Eof(); items_.Next()) {
      double unit = 0, total = 0;
      bool ordinary = false;
      ItemAmounts(unit, total, ordinary);
    }
    // The sum is what this walk added to PF_; items_ is left at its end, and Items rewinds it.
    const double sum = PF_ - pf;
    PD_ = pd, PA_ = pa, PF_ = pf;
    return sum;
  }

  void right(std::string_view caption, const std::string& value) {
    // The value gets the columns the caption leaves, W_ minus the caption's length: with W_ 48,
    // "Subtotal" leaves 40.
    line(std::string(caption) + PadL(value, W_ - static_cast<int>(caption.size())));
  }

  void Body() {
    const std::string razao = outlet(globals::stNmRazSocFili, sk("NMRAZSOCFILI"));
    const std::string address = outlet(globals::stDsEndeFili, sk("DSENDEFILI"));
    const std::string district = outlet(globals::stNmBairFili, sk("NMBAIRFILI"));
    const std::string city = outlet(globals::stNmMunicipioFili, sk("NMMUNICIPIO"));
    const std::string state = outlet(globals::stSgEstadoFili, sk("SGESTADO"));
    std::string cnpj = outlet(globals::stCdInsJurEmpr, sk("NRINSJURFILI"));
    // Only a CNPJ of exactly 14 digits is masked; anything else prints as stored.
    if (cnpj.size() == 14 && cnpj.find_first_not_of("0123456789") == std::string::npos) cnpj = CnpjMask(cnpj);
    const std::string ie = outlet(globals::stCdInscEstaEmpr, sk("CDINSCESTA"));
    const std::string im = outlet(globals::stIdInscMuniFili, sk("CDINSCMUNI"));
    // B_ is cleared so the buffer holds only this extract's text before the model sequences wrap
    // it.
    B_.clear();
    centred(razao);
    centred(address + ", " + sv("NRENDEFILISEP"));
    centred(district + " - " + city + " - " + state);
    centred("CNPJ: " + cnpj + "  " + "IE: " + ie + "  " + "IM:" + im);
    rule();
    // The management copy heads with the sale number, the extract with the fiscal extract number.
    centred(management_ ? "VENDA : " + tickets::dado(k_.sale) : "Extrato Nº "_cp + sv("NRNOTAFISCALCE"));
    centred("CUPOM FISCAL ELETRONICO - SAT");
    rule();
    const Consumer who = IdentifyConsumer("CPF/CNPJ: ", "CPF/CNPJ: ", "CPF/CNPJ: ");
    if (!who.identified) {
      centred("CONSUMIDOR NAO IDENTIFICADO");
    } else {
      centred(who.document);
      centred(who.name);
      // Only the management copy of an identified consumer shows the day balance and the payroll
      // sum from a separate walk of the items.
      if (management_) {
        line("Saldo do Dia: R$ " + FormatFloat("#0.00", k_.dayConsumption));
        line("Preço Subsidiado: R$ "_cp + FormatFloat("#0.00", PayrollSum()));
      }
    }
    rule();
    line(management_ ? "# | COD | DESC | QTD | UN | VL UNIT R$ | ST | ALIQ | VL R$"
                     : "# COD | DESC | QTD | UN | VL UNIT R$ | ST | ALIQ | VL R$");
    rule();
    Items();
    Totals();
    // Every situation other than "3", an empty one included, prints the Simples Nacional notice.
    if (situation_ != "3") line("ICMS a ser recolhido conforme LC123/2006 - Simples Nacional");
    rule();
    centred("OBSERVACOES DO CONTRIBUINTE");
    TaxLines();
    rule();
    if (!management_) {
      const std::string serial = "SAT No. " + SatSerial(sk("CDSERIESAT"));
      // On models "41" and "44" a serial line wider than W_ is split after W_ characters, the rest
      // centred on a second line; other models centre it whole.
      if (is(M_, {"41", "44"}) && static_cast<int>(serial.size()) > W_) {
        centred(serial.substr(0, W_));
        centred(serial.substr(W_));
      } else {
        centred(serial);
      }
    }
    centred(Emission());
    if (!management_) centred(sv("NRACESSONFCE"));
    // The port opens only after the whole text is composed, and the optional logo goes out before
    // the text.
    IniciaPorta_DLL(M_, P_);
    if (sk("IDIMPLOGONF") == "S") PrintNVBitmap_DLL(M_, sk("NRPOSNVBEMA"), sk("NRPOSNV1EPSON"), sk("NRPOSNV2EPSON"));
    // These models get B_ wrapped in model-specific control sequences; for 17 and 36 the prefix
    // depends on boUtilizaDLL.
    if (is(M_, {"18", "30", "54"}))
      B_ = "\x1b\x33\x10" + B_ + "\x1b\x32";
    else if (is(M_, {"17", "36"}))
      B_ = (globals::boUtilizaDLL.load() ? "\x1b\x33\x0a" : "\x1bM1") + B_;
    send();
    // The management copy stops after the text; barcodes and the QR code belong to the fiscal
    // extract only.
    if (management_) return;
    const std::string key = sk("NRACESSONFCE");
    ConfCodBarras_DLL(M_, 40, 0, 0, 0, M_ == "13" ? 83 : 25);
    // After its three-character prefix the access key splits into two CODE128 bars of 22
    // characters, positions 3 to 24 and 25 to 46, so 44 digits print as 22 and 22; a shorter key
    // gives empty bars.
    ImprimeCODE128_DLL(M_, key.size() > 3 ? key.substr(3, 22) : std::string());
    ImprimeCODE128_DLL(M_, key.size() > 25 ? key.substr(25, 22) : std::string());
    ConfCodBarras_DLL(M_, 60, 2, 2, 0, 174);
    ImprimeQRCode_DLL(M_, sk("DSQRCODENFCE"), "");
  }

  void Items() {
    tickets::RowReader r(items_);
    for (items_.First(); !items_.Eof(); items_.Next()) {
      double unit = 0, total = 0;
      bool ordinary = false;
      ItemAmounts(unit, total, ordinary);
      ++itemRows_;
      // P1 is never wider than W_; a negative W_ counts as zero.
      const std::string P1 = (Ajusta(std::to_string(itemRows_), 3) + " " + r.text("CDARVPROD") + " " +
                              r.text("NMPRODUTO").substr(0, 22) + " ")
                                 .substr(0, static_cast<std::size_t>(std::max(W_, 0)));
      const std::string P2 = FloatToStr(r.number("QTPRODVEND")) + r.text("SGUNIDADE") + " x " +
                             FormatFloat("#0.00", unit) + " " + r.text("IDTPIMPOSFIS") + " " +
                             FloatToStr(r.number("VRPEALPRODIT")) + "% " + FormatFloat("#0.00", total);
      // Both parts share one line when they fit in W_, otherwise P2 goes alone on a second line.
      // With W_ 48, a P1 of 30 and a P2 of 20 need 50, so they take two lines.
      if (P1.size() + P2.size() <= static_cast<std::size_t>(W_)) {
        line(P1 + PadL(P2, W_ - static_cast<int>(P1.size())));
      } else {
        line(P1);
        line(PadL(P2, W_));
      }
      // Only items ItemAmounts marks as ordinary get a discount or surcharge line, and only when
      // either amount is positive.
      if (!ordinary) continue;
      const double d = r.number("VRTOTDESC"), a = r.number("VRTOTACRE");
      if (d <= 0 && a <= 0) continue;
      // The caption follows the larger amount and shows their difference: total 10, discount 2 and
      // surcharge 0.5 print "Desconto :  -01.50" with net 08.50.
      const double net = total + a - d;
      const bool discount = d > a;
      const std::string caption = discount ? "Desconto :  -" : "Acréscimo :  +"_cp;
      line(PadL(
          caption + FormatFloat("#00.00", discount ? d - a : a - d) + std::string(19, ' ') + FormatFloat("#00.00", net),
          W_));
    }
  }

  void Totals() {
    tickets::RowReader v(payments_);
    payments_.First();
    // PD_ and PA_ hold the item discounts and surcharges ItemAmounts summed during Items, so S and
    // D keep only the sale-level rest. With VRTOTITEM 100, VRTOTDESC 8 and PD_ 5, the subtotal is
    // 95, D is 3 and the total 92.
    const double subtotal = v.number("VRTOTITEM") - PD_ + PA_;
    const double S = v.number("VRTOTACRE") - PA_, D = v.number("VRTOTDESC") - PD_;
    const double fee = v.number("VRTXSEVENDA");
    const double total = subtotal + S - D;
    right("Subtotal", FormatFloat("#0.00", subtotal));
    const bool delivery = sk("IDORIGEMVENDA").find("DLV") != std::string::npos;
    // A positive fee prints as a service fee unless IDORIGEMVENDA contains "DLV"; a delivery sale
    // prints it as a delivery fee on the extract only, even when zero.
    if (sk("IDIMPTXSERV") == "S") {
      if (fee > 0 && !delivery) right("Taxa Servico", "+" + FormatFloat("#0.00", fee));
      if (delivery && !management_) right("Taxa Entrega", "+" + FormatFloat("#0.00", fee));
    }
    if (S > 0) right("Acréscimos"_cp, FormatFloat("#0.00", S));
    if (D > 0) right("Descontos", FormatFloat("#0.00", -D));
    right("TOTAL R$", FormatFloat("#0.00", total));
    for (payments_.First(); !payments_.Eof(); payments_.Next())
      if (v.key("IDTIPOMOVIVE") != "S") right(v.text("NMTIPORECE"), FormatFloat("#0.00", v.number("VRMOVIVEND")));
    if (change_ > 0) right("TROCO R$", FormatFloat("#0.00", change_));
  }

  // Fixed at construction, it chooses queries, printer, width and layout throughout.
  const bool management_;
  ClientDataSet params_;
  std::string situation_;
};

}  // namespace
}  // namespace fiscal

// The text argument is ignored; a failure building the key or the extract is logged, not thrown.
void ImpExtrato_SAT(const Variant& params, const std::string&) {
  try {
    fiscal::SatExtract extract(fiscal::ReadKey(params), "ImpExtrato_SAT", false);
    extract.Run();
  } catch (const std::exception& e) {
    tickets::log_failure("ImpExtrato_SAT", e);
  }
}

// Only opens and frees the data module between its two log lines; it composes nothing.
void ImpExtrato_SAT_Canc() {
  log::LogErroImpNaoFiscal("INICIO ImpExtrato_SAT_Canc");
  try {
    EnsureDataModule();
    FreeDataModule();
  } catch (const std::exception& e) {
    tickets::log_failure("ImpExtrato_SAT_Canc", e);
  }
  log::LogErroImpNaoFiscal("TERMINATE ImpExtrato_SAT_Canc");
}

void Imp_Extrato_SAT_Ger(const VariantArray& values) {
  log::LogErroImpNaoFiscal("INICIO Imp_Extrato_SAT_Ger");
  try {
    // The host array needs at least 15 elements: the first 11 form the sale key and the fifteenth
    // carries the payment movements; a shorter one is refused with a log line.
    if (values.size() < 15) {
      log::LogErroImpNaoFiscal("Imp_Extrato_SAT_Ger: lista de dados com " + std::to_string(values.size()) +
                               " elemento(s); são necessários 15. Impressão recusada."_cp);
    } else {
      const VariantArray header(values.begin(), values.begin() + 11);
      fiscal::SatExtract(fiscal::ReadKey(Variant::array(header)), "Imp_Extrato_SAT_Ger", true).Run(&values[14]);
    }
  } catch (const std::exception& e) {
    tickets::log_failure("Imp_Extrato_SAT_Ger", e);
  }
  log::LogErroImpNaoFiscal("TERMINATE Imp_Extrato_SAT_Ger");
}

// ---- the cancellation extract ------------------------------------------------------------------------------

void Imp_Extrato_SAT_Canc(const VariantArray& a) {
  // The array needs at least 11 elements: 0 is the emission time, 1 the sale's access key, 2 the
  // last QR field, 4 the extract number, 5 the SAT serial, 6 the total, 7 the sale sequence, 8 the
  // cancelled extract, 9 the cancellation key and 10 the till.
  if (a.size() < 11) {
    log::LogErroImpNaoFiscal("Imp_Extrato_SAT_Canc: lista de dados com " + std::to_string(a.size()) +
                             " elemento(s); são necessários 11. Impressão recusada."_cp);
    return;
  }
  // model and port live outside the try so the handler can close whatever port was resolved.
  std::string model, port;
  try {
    TrdmImpressoras& rdm = EnsureDataModule();
    const host::Parameters p = host::Parameters::Load();
    // Every host parameter reads as empty text when the parameters come back empty.
    auto h = [&](const char* f) { return p.IsEmpty() ? std::string() : tickets::dado(p.AsString(f)); };
    int32_t columns = 0;
    std::string lf, closing;
    DefineParametrosImpressora("CANC_NFCe", columns, lf, closing, model, port, h("IDTIPOIMPNF3"), "", h("CDPORTIMPNF3"),
                               "", h("IDTPVENDIMPNF3"), "", "");
    if (lf.empty()) lf = "\n";
    const int W = fiscal::SatWidth(model);
    std::string B;
    auto line = [&](const std::string& s) { (B += s) += lf; };
    auto centred = [&](const std::string& s) { line(Centraliza(s, W)); };

    ClientDataSet consumer;
    rdm.Open("adqConsumidorNFCe", {{"P_CDFILIAL", h("CDFILIAL")},
                                   {"P_CDCAIXA", fiscal::text_at(a, 10)},
                                   {"P_NRSEQVENDA", fiscal::text_at(a, 7)}})
        .load_into(consumer);
    consumer.First();
    const std::string document = tickets::RowReader(consumer).text("NRINSCRCONS");

    const std::string emitted = fiscal::text_at(a, 0);  // yyyymmddhhnnss
    auto at = [&](std::size_t from, std::size_t n) {
      return from < emitted.size() ? emitted.substr(from, n) : std::string();
    };
    // Characters 6-7, 4-5 and 0-3 give day, month and year and 8 to 13 the time, as dd/mm/yyyy -
    // hh:nn:ss; a short text leaves the missing parts empty.
    const std::string when =
        at(6, 2) + "/" + at(4, 2) + "/" + at(0, 4) + " - " + at(8, 2) + ":" + at(10, 2) + ":" + at(12, 2);
    const std::string key = tickets::dado(fiscal::text_at(a, 1));
    double total = 0;
    // An unassigned or unconvertible total prints as 0.00.
    try {
      total = a[6].is_unassigned() ? 0 : a[6].to_double();
    } catch (const std::exception&) {
      total = 0;
    }
    centred(h("NMRAZSOCFILI"));
    centred(h("DSENDEFILI"));
    centred(h("NMBAIRFILI") + " - " + h("NMMUNICIPIOFILI") + " - " + h("SGESTADOFILI"));
    centred("CNPJ: " + h("CDINSJUREMPR") + "  " + "IE: " + h("CDINSCESTAEMPR") + "  " + "IM:" + h("CDINSCMUNIFILI"));
    line(Replicate('-', W));
    centred("Extrato Nº "_cp + tickets::dado(fiscal::text_at(a, 4)));
    centred("CUPOM FISCAL ELETRONICO - SAT");
    centred("CANCELAMENTO");
    line(Replicate('-', W));
    centred("DADOS DO CUPOM FISCAL ELETRONICO CANCELADO");
    // The consumer line appears only when adqConsumidorNFCe found a document for this till and
    // sale.
    if (!document.empty()) line("CPF/CNPJ do Consumidor: " + tickets::dado(rdm.formataCPFCNPJ(document)));
    line("TOTAL: " + FormatFloat("#0.00", total));
    centred("SAT Nº. "_cp + fiscal::SatSerial(tickets::dado(fiscal::text_at(a, 5))));
    centred(when);
    centred(key);
    line("Extrato Cancelado: " + tickets::dado(fiscal::text_at(a, 8)));
    const std::string cancellationKey = tickets::dado(fiscal::text_at(a, 9));
    // Models "30" and "43" print the cancellation key's 44 digits through KeyGroups; other models
    // print it as given.
    line("Chave: " + (fiscal::is(model, {"30", "43"}) ? fiscal::KeyGroups(fiscal::digits_of_key(cancellationKey))
                                                      : cancellationKey));

    IniciaPorta_DLL(model, port);
    // The text goes out first, then the sale key's two CODE128 bars, the QR code, the cut and a
    // last line feed, with the port closed at the end.
    FormataTX_DLL(model, B, 1, 0, 0, 0, 0);
    ConfCodBarras_DLL(model, 40, 0, 0, 0, model == "13" ? 83 : 25);
    ImprimeCODE128_DLL(model, key.size() > 3 ? key.substr(3, 22) : std::string());
    ImprimeCODE128_DLL(model, key.size() > 25 ? key.substr(25, 22) : std::string());
    ConfCodBarras_DLL(model, 60, 2, 2, 0, 174);
    // The QR text joins the key's digits, the emission text, the total with two decimals, the
    // consumer document and element 2 with "|".
    ImprimeQRCode_DLL(model,
                      fiscal::digits_of_key(key) + "|" + emitted + "|" + fiscal::qr_amount(total) + "|" + document +
                          "|" + tickets::dado(fiscal::text_at(a, 2)),
                      "");
    AcionaGuilhotina_DLL(model, 0);
    FormataTX_DLL(model, lf, 1, 0, 0, 0, 0);
    FechaPorta_DLL(model, port);
  } catch (const std::exception& e) {
    FechaPorta_DLL(model, port);
    tickets::log_failure("Imp_Extrato_SAT_Canc", e);
  }
}

}  // namespace imp
