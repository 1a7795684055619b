// The NFC-e DANFE (consumer invoice, model 65) and the simplified retail DANFE of an NF-e (model 55).
#include <exception>

#include "consumer/loyalty.h"
#include "fiscal/fiscal.h"
#include "fiscal/fiscal_doc.h"
#include "host/consiste.h"
#include "host/port_config.h"
#include "module/captions.h"
#include "module/globals.h"
#include "output/bitmap_page.h"
#include "output/device_ops.h"
#include "output/fiscal_width.h"
#include "output/models.h"
#include "output/vendor_libs.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/port.h"
#include "platform/rtl.h"
#include "tickets/ticket_parts.h"

namespace imp {
namespace fiscal {

// Cuts the digits at fixed offsets (2, 3, 3, 4, 2) and puts the separators between the pieces. A
// piece past the end comes out empty but its separator stays, so "1234567" gives "12.345.67/-".
std::string CnpjMask(std::string_view d) {
  auto part = [&](std::size_t from, std::size_t n) {
    return from < d.size() ? std::string(d.substr(from, n)) : std::string();
  };
  return part(0, 2) + "." + part(2, 3) + "." + part(5, 3) + "/" + part(8, 4) + "-" + part(12, 2);
}

namespace {

// Every DANFE message goes to the non-fiscal printing error log.
void Log(std::string_view s) {
  log::LogErroImpNaoFiscal(s);
}

// True only when the model is exactly one of the given codes.
bool is(std::string_view model, std::initializer_list<const char*> codes) {
  for (const char* c : codes)
    if (model == c) return true;
  return false;
}

// The consultation portals of the states whose WEBSERVICE row names none that prints.
constexpr const char* kConsultaTO = "www.sefaz.to.gov.br/nfce/consulta";
constexpr const char* kConsultaAL = "www.sefaz.al.gov.br/nfce/consulta";

// The national NF-e portal and where else the note may be checked.
constexpr const char* kPortalNFe = "www.nfe.fazenda.gov.br/portal";
constexpr const char* kPortalNFeUF = "ou no site da Sefaz autorizadora";

// Base of both DANFEs. Run calls Prepare, which loads the sale and picks the printer, and then the
// subclass's Print; subclasses supply the body and the text logged when the sale query returns no
// rows.
class Danfe : public FiscalDocument {
 public:
  Danfe(const SaleKey& key, const char* routine, const char* saleQuery)
      : FiscalDocument(key, routine), query_(saleQuery) {}

  // Nothing leaves Run: a failure closes the port with whatever model and port were chosen by then
  // and is logged under the routine. The bitmap page is flushed only after a print that completed.
  void Run() {
    Log("INICIO " + routine_);
    try {
      if (Prepare()) {
        Print();
        StopAndPrintBitMap();
      }
    } catch (const std::exception& e) {
      // This runs even when the failure came before any port was opened.
      FechaPorta_DLL(M_, P_);
      tickets::log_failure(routine_, e);
    }
    Log("TERMINATE " + routine_);
  }

 protected:
  virtual void Print() = 0;
  virtual const char* EmptyText() const = 0;

  // E-mail suppression, category QR, the sale, the printer and its width, the serial line reset. False when
  // nothing is to be printed.
  bool Prepare() {
    // Printing is skipped when this sale's receipt was already e-mailed, e-mail sending is on and
    // printing the receipt was not also requested.
    if (consumer::cupomEnviadoEmail(k_.branch, k_.till, k_.sale) && globals::stEnviaCupomEmail == "S" &&
        !globals::boImprCupom.load())
      return false;
    const std::string enabled = rdm_.Open("adqGeraQRCodeCat", {{"P_CDFILIAL", k_.branch}, {"P_CDCAIXA", k_.till}})
                                    .first("IDGERAQRCODECAT")
                                    .to_text();
    // The category QR text is worked out before the sale loads; it is empty whenever it does not
    // apply.
    categoryQr_ = PrepareCategoryQr(enabled);

    load(sale_, query_, k_.keys());
    // An empty sale is only logged. Preparation goes on and returns true, so the document prints
    // with empty fields.
    if (sale_.IsEmpty()) {
      Log("");
      Log(EmptyText());
      Log("");
    }
    globals::stImpSaldoCupom.set(sk("IDIMPSALDOCUPOM"));

    // The printer is the one of the DANFE till given in the header (k_.danfeTill), which may
    // differ from the sale's till.
    ChoosePrinter(k_.danfeTill);
    W_ = FiscalWidth(M_);
    // The serial line is reset only for models "10" and "16", and only on port names containing
    // "COM".
    if (is(M_, {"10", "16"}) && P_.find("COM") != std::string::npos) ResetSerialLine();

    load(items_, "adqItensNFCeSAT", k_.keys());
    load(payments_, "adqValoresNFCeSAT", k_.keys());
    load(consumer_, "adqConsumidorNFCe", k_.keys());
    // The service total is taken from the first row; Totals shows it on its own and takes it out
    // of the item total.
    service_ = rdm_.Open("adqServicosNFCe", k_.keys()).first_number("VRTOTSERV");
    // Must follow the payments load: it fills the change, tender, TEF and NSU state that Totals,
    // Tail, CutAndClose and ChangeVoucher read.
    ReadPayments();
    // ItemAmounts reads this flag when it adds the complement to the payroll sum.
    payrollByDay_ = sk("IDCONSUBDESFOL") == "S";
    return true;
  }

  // The printer's serial line reset before printing: pending bytes discarded, DTR dropped for 500 ms.
  void ResetSerialLine() {
    try {
      // Both the outcome and any exception are only logged, so a failed reset never stops the
      // printout.
      const bool line = port::reset_serial(host::PortConfig(), P_, 500, [](std::string_view step) { Log(step); });
      Log(line ? std::string("Devcon TRUE") : P_ + ": sem linha serial a reiniciar");
    } catch (const std::exception& e) {
      Log(e.what());
    }
  }

  // Steps shared by both DANFEs around their bodies.
  void StartBuffer() {
    B_.clear();
    // For these models the buffer starts with the line terminator that ChoosePrinter may have
    // replaced.
    if (is(M_, {"18", "32", "30", "53", "54"})) B_ = T_;
  }
  void ResetSums() {
    // The sums grow inside ItemAmounts; resetting them for each copy keeps the second NFC-e copy
    // from counting the promotions twice.
    PD_ = PA_ = PF_ = 0;
    itemRows_ = 0;
  }
  bool Si300() const { return is(M_, {"17", "36"}); }

  // Each of the three steps checks the copy number itself, so the category QR and the item
  // vouchers print only after the first copy; the change voucher also needs copy 1.
  void PostDocument() {
    CategoryQr();
    ChangeVoucher();
    ItemVouchers();
  }

  const char* query_;
  double service_ = 0;
};

// ---- NFC-e ----------------------------------------------------------------------------------------------------

class Nfce : public Danfe {
 public:
  explicit Nfce(const SaleKey& key) : Danfe(key, "ImpDANFE_NFCe", "adqDanfeNFCe") {}

 private:
  const char* EmptyText() const override {
    return "A query com os dados da venda nao retornou dados. adqDanfeNFCe is Empty";
  }

  // One copy when the note is authorised ("A"), the front end is "TAA", the single-copy flag is
  // "S", or the sale origin contains DLV, TGO or BGR; two copies otherwise.
  int Copies() const {
    const std::string origin = sk("IDORIGEMVENDA");
    if (sk("IDSTATUSNFCE") == "A" || k_.frontEnd == "TAA" || sk("IDUMAVIANFCE") == "S") return 1;
    for (const char* o : {"DLV", "TGO", "BGR"})
      if (origin.find(o) != std::string::npos) return 1;
    return 2;
  }

  // Decides whether the identification lines go beside the QR code instead of into the centred
  // text: always for models 18, 30, 53 and 54; for the two SI300 models when the vendor entry is
  // bound or the DLL is not used.
  bool SideForm() const {
    if (is(M_, {"18", "30", "53", "54"})) return true;
    if (!Si300()) return false;
    return bound_entry<vendor::Text2>("SI300_iImprimeQRCode_TextoDireita") != nullptr || !globals::boUtilizaDLL.load();
  }

  void Print() override {
    const int copies = Copies();
    // copy_ is a member because Identification reads it for the copy caption and PostDocument
    // reads it to limit the extras to the first copy.
    for (copy_ = 1; copy_ <= copies; ++copy_) {
      ResetSums();
      Header();
      ItemLines(true);
      // The port opens only after the header and items are in the buffer; the first send follows
      // the rule.
      IniciaPorta_DLL(M_, P_);
      rule();
      if (Si300() && !globals::boUtilizaDLL.load()) B_ = "\x1bM1" + B_;
      send();
      Totals();
      Identification();
      Tail(sale_);
      PostDocument();
    }
  }

  void Header() {
    StartBuffer();
    // The company name is cut to W−26 characters to leave room for the CNPJ, so 48 columns allow
    // 22. std::max keeps a narrow width from giving a negative length.
    centred(sv("NMRAZSOCFILI").substr(0, static_cast<std::size_t>(std::max(0, W_ - 26))) + "  " +
            "CNPJ: " + CnpjMask(sk("NRINSJURFILI")));
    centred(sv("DSENDEIEST") + ", " + sv("NRENDEFILISEP") + ", " + sv("NMBAIRIEST") + ", " + sv("NMMUNICIPIO") + " - " +
            sv("SGESTADO"));
    rule();
    centred("DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR ELETRONICA");
    if (sk("IDSTATUSNFCE") != "A") {
      rule();
      centred("EMITIDA EM CONTINGENCIA - Pendente de Autorizacao");
    }
    rule();
    centred("Item | Codigo | Descricao | Qtde | UN | Vl.Unit | Vl.Tot ");
  }

  void Totals() {
    tickets::RowReader v(payments_);
    payments_.First();
    // Promotional discounts and surcharges are already inside the item lines, so they come back
    // out of the totals. With items 100, discounts 10 of which promotions 4, and no surcharges: T1
    // is 96, D is 6, and the amount to pay is 90.
    const double T1 = v.number("VRTOTITEM") - PD_ + PA_;
    const double S = v.number("VRTOTACRE") - PA_, D = v.number("VRTOTDESC") - PD_;
    line(PadR("QTDE. TOTAL DE ITENS", W_ / 2) + PadL(FormatFloat("##0", itemRows_), W_ / 2));
    // The service amount is taken out of the item total here and shown on its own line.
    money_line("VALOR TOTAL R$", T1 - service_);
    if (service_ > 0) money_line("SERVIÇOS R$"_cp, service_);
    if (S > 0) money_line("ACRESCIMOS R$", S);
    if (D > 0) money_line("DESCONTOS R$", D);
    money_line("VALOR A PAGAR R$", T1 + S - D);
    line(PadR("FORMA PAGAMENTO", W_ / 2) + PadL("VALOR PAGO R$", W_ / 2));
    // Change rows (IDTIPOMOVIVE "S") are left out of the tenders; the change prints once as TROCO
    // from the sum made by ReadPayments.
    for (payments_.First(); !payments_.Eof(); payments_.Next())
      if (v.key("IDTIPOMOVIVE") != "S") money_line(v.text("NMTIPORECE"), v.number("VRMOVIVEND"));
    if (change_ > 0) money_line("TROCO R$", change_);
  }

  void Identification() {
    rule();
    centred("Consulte pela Chave de Acesso em");
    const std::string state = sk("SGESTADO");
    // TO and AL print a fixed portal address; every other state prints the WSSITEUFQRCODENFC
    // field.
    centred(state == "TO"   ? std::string(kConsultaTO)
            : state == "AL" ? std::string(kConsultaAL)
                            : sv("WSSITEUFQRCODENFC"));
    centred(KeyGroups(sv("NRACESSONFCE")));
    rule();

    // In the side form the lines are gathered in S, each ended by T_, and handed to
    // ImprimeQRCode_DLL to print beside the code; otherwise they are centred into the buffer.
    const bool side = SideForm();
    std::string S;
    auto put = [&](const std::string& l) {
      const std::string plain = RemoveAcentos(l);
      if (side)
        (S += plain) += T_;
      else
        centred(plain);
    };
    // Beside the QR code the consumer lines are cut to 34 characters.
    auto cut34 = [&](const std::string& l) { return side ? l.substr(0, 34) : l; };
    // Only the company caption changes between the layouts, losing its trailing space in the side
    // form.
    const Consumer who =
        IdentifyConsumer(side ? "CONSUMIDOR CNPJ:" : "CONSUMIDOR CNPJ: ", "CONSUMIDOR CNPJ:", "CONSUMIDOR CPF: ");
    if (!who.identified) {
      put("CONSUMIDOR NAO IDENTIFICADO");
    } else {
      put(cut34(who.document));
      put(cut34(who.name));
    }
    if (side) {
      put("Numero " + sv("NRNOTAFISCALCE") + " Serie " + sv("CDSERIENFCE"));
      put("Emissao " + date_time("DTEMISSAONFCE"));
      put(copy_ == 1 ? "Via Consumidor" : "Via Estabelecimento");
    } else {
      put("NFC-e: " + sv("NRNOTAFISCALCE") + "-" + sv("CDSERIENFCE") + "   " + date_time("DTEMISSAONFCE"));
    }
    if (sk("IDTPAMBNFCE") == "2")
      put(side ? "EMITIDA EM AMBIENTE DE HOMOLOGACAO SEM VALOR FISCAL"
               : "EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    if (sk("IDSTATUSNFCE") == "A") {
      if (side) {
        put("Protocolo de Autorizacao: " + sv("NRPROTOCOLONFCE"));
        put("Data Autorizacao: " + date_time("DTHRPROTOCONFCE").substr(0, 16));
      } else {
        put("Aut.: " + sv("NRPROTOCOLONFCE") + "  " + date_time("DTHRPROTOCONFCE"));
      }
    } else {
      put("EMITIDA EM CONTINGENCIA");
      put("Pendente de Autorizacao");
    }
    std::vector<std::string> dozens;
    const std::string numbers = sv("DSDEZENASNOTA");
    // For MS the DSDEZENASNOTA text becomes two lines: characters 0 to 54, and up to 86 characters
    // starting at 57, so characters 55 and 56 never print. They go before the QR code in the
    // normal layout and after it in the side form.
    if (state == "MS" && !numbers.empty()) {
      dozens.push_back(RemoveAcentos(numbers.substr(0, 55)));
      dozens.push_back(numbers.size() > 57 ? RemoveAcentos(numbers.substr(57, 86)) : std::string());
      if (!side)
        for (const std::string& d : dozens) centred(d);
    }

    // QR code and legal lines.
    if (sk("IDIMPLOGONF") == "S") PrintNVBitmap_DLL(M_, sk("NRPOSNVBEMA"), sk("NRPOSNV1EPSON"), sk("NRPOSNV2EPSON"));
    // The model decides how the buffer is wrapped or prefixed before it is sent ahead of the QR
    // code.
    if (is(M_, {"18", "30", "43", "53", "54"}))
      B_ = "\x1b\x33\x10" + B_ + "\x1b\x32";
    else if (Si300() && globals::boUtilizaDLL.load())
      B_ = "\x1b\x33\x0a" + B_;
    else if (Si300())
      B_ = "\x1bM1" + B_;
    // Everything buffered so far must go out before the QR code so that it prints above it.
    send();
    ConfCodBarras_DLL(M_, 60, 1, 2, 0, 174);
    ImprimeQRCode_DLL(M_, sk("DSQRCODENFCE"), S);
    if (side)
      for (const std::string& d : dozens) centred(d);
    // The tax lines and the closing captions are buffered after the QR code and go out with the
    // tail.
    TaxLines();
    if (state == "RJ") {
      centred("PROCOM RJ - FONE 151 - Av. Rio Branco, 25 - Centro");
      centred("Rio de Janeiro - RJ, 20.090-030 (LEI 5.817/2010)");
    }
    centred(imp::msgPadrao().Msg("Velmora"));
  }
};

// ---- NF-e -----------------------------------------------------------------------------------------------------

class Nfe : public Danfe {
 public:
  explicit Nfe(const SaleKey& key) : Danfe(key, "ImpDANFE_NFE", "adqDanfeNFE") {}

 private:
  const char* EmptyText() const override {
    return "A query com os dados da venda nao retornou dados. adqDanfeNFE vazio";
  }

  // The NF-e DANFE prints a single copy, with items unnumbered and the access key as a CODE128
  // barcode after the title.
  void Print() override {
    copy_ = 1;
    ResetSums();
    StartBuffer();
    // Bold on for the title and off after it (ESC E ... ESC F), as the call-number texts do.
    centred(
        "\x1b\x45"
        "DANFE Simplificado - Varejo"
        "\x1b\x46");
    rule();
    IniciaPorta_DLL(M_, P_);
    send();
    // Only the last argument depends on the model: 83 for "13", 25 for the others, the same choice
    // as the call-number barcode.
    ConfCodBarras_DLL(M_, 40, 0, 0, 0, M_ == "13" ? 83 : 25);
    ImprimeCODE128_DLL(M_, sk("NRACESSONFCE"));
    centred(KeyGroups(sv("NRACESSONFCE")));
    rule();
    centred("Consulta de autenticidade no portal nacional da NF-e");
    centred(kPortalNFe);
    centred(kPortalNFeUF);
    rule();
    if (sk("IDSTATUSNFCE") == "A") {
      centred("Protocolo de Autorizacao: " + sv("NRPROTOCOLONFCE"));
      centred("Data de Autorizacao: " + date_time("DTHRPROTOCONFCE"));
    } else {
      centred("EMITIDA EM CONTINGENCIA - Pendente de Autorizacao");
    }
    rule();
    line("NF: " + sv("NRNOTAFISCALCE") + " Serie: " + sv("CDSERIENFCE") + " Emissao: " + date_time("DTEMISSAONFCE"));
    line("Tipo: 1 - Saida");
    rule();
    line(
        "\x1b\x45"
        "EMITENTE:"
        "\x1b\x46");
    line(sv("NMRAZSOCFILI").substr(0, static_cast<std::size_t>(W_)));
    line("CNPJ: " + CnpjMask(sk("NRINSJURFILI")));
    line("IE: " + sv("CDINSCESTA"));
    line(sv("DSENDEIEST") + ", " + sv("NRENDEFILISEP") + ", " + sv("NMBAIRIEST") + ", " + sv("NMMUNICIPIO") + " - " +
         sv("SGESTADO"));
    rule();
    tickets::RowReader c(consumer_);
    line("DESTINATARIO:");
    // In the test environment ("2") the notice takes the place of the recipient's name.
    if (sk("IDTPAMBNFCE") == "2")
      line("EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    else
      line(c.text("NMCONSVEND").substr(0, static_cast<std::size_t>(W_)));
    // A CPF or a CNPJ, each in its own mask.
    if (!c.key("NRINSCRCONS").empty()) line(tickets::dado(rdm_.formataCPFCNPJ(c.key("NRINSCRCONS"))));
    // The state registration is added only when the consumer has one.
    line("UF: " + c.text("SGESTADO") + (c.key("CDINSCESTVND").empty() ? std::string() : " " + c.text("CDINSCESTVND")));
    rule();
    centred("Codigo | Descricao | Qtde | UN | V.Unit | V.Tot ");
    ItemLines(false);
    tickets::RowReader v(payments_);
    payments_.First();
    // Same derivation as the NFC-e totals, but the service amount is not taken out of the final
    // total here.
    const double T1 = v.number("VRTOTITEM") - PD_ + PA_;
    const double S = v.number("VRTOTACRE") - PA_, D = v.number("VRTOTDESC") - PD_;
    if (service_ > 0) money_line("SERVIÇOS R$"_cp, service_);
    if (S > 0) money_line("ACRESCIMOS R$", S);
    if (D > 0) money_line("DESCONTOS R$", D);
    money_line("VALOR TOTAL R$", T1 + S - D);
    centred(imp::msgPadrao().Msg("Velmora"));
    send();
    centred("Dados adicionais");
    Tail(sale_);
    PostDocument();
  }
};

}  // namespace
}  // namespace fiscal

// A document that cannot even be set up (no data module) is logged under its routine like any other failure.
void ImpDANFE_NFCe(const Variant& params, const std::string&, const std::string&) {
  // Building the key and the document is inside the try, so a failure setting them up is logged
  // under the routine like any printing failure.
  try {
    fiscal::Nfce(fiscal::ReadKey(params)).Run();
  } catch (const std::exception& e) {
    tickets::log_failure("ImpDANFE_NFCe", e);
  }
}

void ImpDANFE_NFE(const Variant& params, const std::string&, const std::string&) {
  try {
    fiscal::Nfe(fiscal::ReadKey(params)).Run();
  } catch (const std::exception& e) {
    tickets::log_failure("ImpDANFE_NFE", e);
  }
}

}  // namespace imp
