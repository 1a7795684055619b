// Printouts of electronic documents other than the NFC-e and the SAT: the graphic representation (KuDE) of a
// Paraguayan electronic invoice, the sale receipt that goes with a Brazilian service invoice (NFS-e) and the
// Chilean electronic boleta. Each reads its sale, prints on the till's third printer through the device
// operations and logs what fails.
#include <cmath>
#include <exception>

#include "fiscal/fiscal.h"
#include "fiscal/fiscal_doc.h"
#include "host/consiste.h"
#include "module/captions.h"
#include "module/globals.h"
#include "output/bitmap_page.h"
#include "output/device_ops.h"
#include "output/fiscal_width.h"
#include "output/print_path.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/rtl.h"
#include "tickets/ticket_parts.h"

namespace imp {
namespace fiscal {
namespace {

void Log(std::string_view s) {
  log::LogErroImpNaoFiscal(s);
}

// This is true when the model equals one of the listed codes; an empty list always gives false.
bool is(std::string_view model, std::initializer_list<const char*> codes) {
  for (const char* c : codes)
    if (model == c) return true;
  return false;
}

// The sale is printed on the third printer of the header's printer till, else of the sale's till.
std::string PrinterTill(const SaleKey& k) {
  return k.danfeTill.empty() ? k.till : k.danfeTill;
}

// One run of a document: INICIO and TERMINATE around it; a failure closes the port the run opened and is
// logged under the routine's name.
class OtherDocument : public FiscalDocument {
 public:
  // When no failure name is given, failures are logged under the routine's own name.
  OtherDocument(const SaleKey& key, const char* routine, const char* failure = nullptr)
      : FiscalDocument(key, routine), failure_(failure ? failure : routine) {}

  // INICIO and TERMINATE bracket the run whether Print completes or throws a std::exception. The
  // port is closed in the handler only when Open ran without a matching Close.
  void Run() {
    Log("INICIO " + routine_);
    try {
      Print();
    } catch (const std::exception& e) {
      if (open_) FechaPorta_DLL(M_, P_);
      tickets::log_failure(failure_, e);
    }
    Log("TERMINATE " + routine_);
  }

 protected:
  virtual void Print() = 0;

  // An empty sale is only logged; the document still prints, with empty texts wherever the sale
  // row is read.
  void LoadSale(const char* query) {
    load(sale_, query, k_.keys());
    if (sale_.IsEmpty()) {
      Log("");
      Log(std::string("A query com os dados da venda nao retornou dados. ") + query + " is Empty");
      Log("");
    }
  }
  // open_ tells Run's handler whether a failure left the port open.
  void Open() {
    IniciaPorta_DLL(M_, P_);
    open_ = true;
  }
  void Close() {
    FechaPorta_DLL(M_, P_);
    open_ = false;
  }

  const std::string failure_;
  bool open_ = false;
};

// ---- Paraguayan KuDE ------------------------------------------------------------------------------------------

class Kude : public OtherDocument {
 public:
  explicit Kude(const SaleKey& key) : OtherDocument(key, "ImpDANFE_Signature") {}

 private:
  // The printer choice must come before the width, since FiscalWidth reads M_. The whole body is
  // built in B_ before the port opens, then the body, the QR and the footer are sent in that
  // order.
  void Print() override {
    LoadSale("adqVendaSignature");
    ChoosePrinter(PrinterTill(k_));
    W_ = FiscalWidth(M_);
    load(payments_, "adqValoresNFCeSAT", k_.keys());
    // For example, a width of 48 gives fifth 9 and third 16, so three columns of 16 fill the line.
    const int fifth = W_ / 5, third = W_ / 3;
    const TMessages& m = imp::msgPadrao();

    sale_.First();
    centred("KUDE de Factura Electronica");
    centred(sv("NMRAZSOCFILI"));
    centred("RUC: " + sv("CDINSCESTA"));
    line("Actividad Economica: RESTAURANTES Y PARRILLADAS");
    line("C MATRIZ: " + sv("DSENDEIEST") + " N " + sv("NRENDEFILISEP"));
    line("Sucursal: " + sv("NMFILIAL"));
    line("Tel: " + sv("NRTELEFILI"));
    centred("TIMBRADO: " + sv("NRTIMBRESIGNA"));
    centred("Inicio Vigencia: " + date_time("DTTIMBRESIGNA"));
    // The note prints from its third character, at most seven characters. For example, "001234567"
    // gives "1234567", and a note of two characters or fewer prints nothing after the last dash.
    const std::string note = sv("NRNOTAFISCALCE");
    centred("FACTURA ELECTRONICA: " + sv("CDLOJA") + "-" + sv("CDCAIXA") + "-" +
            (note.size() > 2 ? note.substr(2, 7) : std::string()));
    centred("COND VENTA: CONTADO");
    centred("Fecha y Hora: " + date_time("DTEMISSAONFCE"));
    rule();
    const std::string ruc = sv("NRINSCRCONS"), name = sv("NMCONSVEND");
    // An empty RUC prints "X". An empty name, or either generic consumer name, prints "SIN
    // NOMBRE".
    line("RUC     : " + (ruc.empty() ? std::string("X") : ruc));
    line("Cliente : " +
         (name.empty() || name == "CONSUMIDOR FINAL" || name == "CONSUMIDOR" ? std::string("SIN NOMBRE") : name));
    rule();
    // Five columns do not fit one line: the quantity and the description, then the amounts and the rate.
    line(PadR("Cant", fifth) + PadR("Descripcion", fifth));
    line(PadR("P.U.", third) + PadR("P.T.", third) + PadR("Tasa%", third));
    rule();

    double base10 = 0, base5 = 0, exempt = 0, tax10 = 0, tax5 = 0;
    tickets::RowReader r(sale_);
    // Each item takes two lines. The first holds the quantity with three decimals, then the
    // description behind a "|", cut to W minus fifth characters. The second holds unit, total and
    // rate. Only IDTPIMPOSFIS "T" with rate 10 or 5 counts as taxed; every other row, including
    // "T" at another rate, is exempt. For example, 2 × 15,000 at 10 adds 30,000 to base10.
    for (sale_.First(); !sale_.Eof(); sale_.Next()) {
      const double quantity = r.number("QTPRODVEND"), unit = r.number("VRUNITVEND");
      const double total = quantity * unit, rate = r.number("VRPEALPRODIT");
      line(
          PadR(FormatFloat("#0.000", quantity), fifth) +
          PadR(
              std::string("|").append(r.text("NMPRODUTO")).substr(0, static_cast<std::size_t>(std::max(0, W_ - fifth))),
              fifth));
      line(PadR(FormatFloat("###,##0", unit), third) + PadR(FormatFloat("###,##0", total), third) +
           PadR(FloatToStr(rate), third));
      if (r.key("IDTPIMPOSFIS") == "T" && rate == 10) {
        base10 += total;
        tax10 += r.number("VRIMPOSTO");
      } else if (r.key("IDTPIMPOSFIS") == "T" && rate == 5) {
        base5 += total;
        tax5 += r.number("VRIMPOSTO");
      } else {
        exempt += total;
      }
    }
    // The sale is rewound so that the later sv calls read the first row and not past the end.
    sale_.First();

    tickets::RowReader v(payments_);
    // The amount due comes from the first payment row alone: VRTOTITEM plus VRTOTACRE minus
    // VRTOTDESC.
    payments_.First();
    rule();
    line("TOTAL A PAGAR EN GS: " +
         FormatFloat("###,##0", v.number("VRTOTITEM") + v.number("VRTOTACRE") - v.number("VRTOTDESC")));
    rule();
    line("Total Grav. 10% : " + FormatFloat("###,##0", base10));
    line("Total Grav. 5%  : " + FormatFloat("###,##0", base5));
    line("Total Exenta    : " + FormatFloat("###,##0", exempt));
    rule();
    line("Liquidacion del I.V.A.");
    line("10% : " + FormatFloat("###,##0.00", tax10));
    line("5%  : " + FormatFloat("###,##0.00", tax5));
    line("Total I.V.A. : " + FormatFloat("###,##0.00", tax10 + tax5));
    rule();

    line("Pagos:");
    double change = 0;
    // Rows with IDTIPOMOVIVE "S" are summed as change and left out of the tender list. The sum
    // prints as CAMBIO only when it is positive.
    for (payments_.First(); !payments_.Eof(); payments_.Next()) {
      if (v.key("IDTIPOMOVIVE") == "S") {
        change += v.number("VRMOVIVEND");
        continue;
      }
      line(PadR(v.text("NMTIPORECE"), third) + Centraliza(":", third) +
           PadL(FormatFloat("###,##0", v.number("VRMOVIVEND")), third));
    }
    if (change > 0) line(PadR("CAMBIO", third) + Centraliza(":", third) + PadL(FormatFloat("###,##0", change), third));

    const std::string cdc = KeyGroups(sv("NRACESSONFCE"));
    line("Cajero: " + sv("NMOPERADOR"));
    line("Caja: " + tickets::dado(k_.till) + " Vta: " + sv("NRSEQVENDA"));
    line("Impreso: " + DateTimeToStr(clock::Now()));
    line(cdc);
    rule();
    line("Consulte la validez de esta Factura Electronica con el numero de CDC impreso abajo en:");
    line(m.Msg("CONSULTA_KUDE"));
    line("CDC: " + cdc);
    line("ESTE DOCUMENTO ES UNA REPRESENTACION GRAFICA DE UN DOCUMENTO ELECTRONICO (XML)");

    // A model-specific control prefix is put ahead of the text, plus a trailing sequence for
    // models 18, 30, 53 and 54. For 17 and 36 the prefix depends on library use, and other models
    // get none.
    if (is(M_, {"18", "30", "53", "54"}))
      B_.insert(0, "\x1b\x33\x10").append("\x1b\x32");
    else if (is(M_, {"17", "36"}) && globals::boUtilizaDLL.load())
      B_ = "\x1b\x33\x0a" + B_;
    else if (is(M_, {"17", "36"}))
      B_ = "\x1bM1" + B_;
    // send empties B_ after formatting, so the QR prints between the body and a freshly built
    // footer.
    Open();
    send();
    ConfCodBarras_DLL(M_, 60, 1, 2, 0, 174);
    // The QR uses the stored value (sk), not the printed form of the field.
    ImprimeQRCode_DLL(M_, sk("DSQRCODENFCE"), "");
    rule();
    centred("*** GRACIAS POR SU COMPRA ***");
    line("ORIGINAL: CLIENTE");
    line("DUPLICADO: ARCHIVO TRIBUTARIO");
    send();
    AcionaGuilhotina_DLL(M_, 0);
    Close();
  }
};

// ---- NFS-e sale receipt ---------------------------------------------------------------------------------------

class NfseReceipt : public OtherDocument {
 public:
  explicit NfseReceipt(const SaleKey& key) : OtherDocument(key, "ImpCompNFiscalNFSe") {}

 private:
  void Print() override {
    LoadSale("adqVendaNFSe");
    ChoosePrinter(PrinterTill(k_));
    W_ = FiscalWidth(M_, false);
    load(items_, "adqItensNFCeSAT", k_.keys());
    load(consumer_, "adqConsumidorNFCe", k_.keys());
    const db::ResultSet outlet = rdm_.Open("adqDadosFilial", {{"P_CDFILIAL", k_.branch}});
    auto o = [&](const char* f) { return tickets::dado(tickets::first_text(outlet, f)); };
    const TMessages& m = imp::msgPadrao();
    // The description takes 60% of the width and each number column 20%, truncated. For example,
    // width 48 gives 28 and 9, leaving two columns unused.
    const int first = static_cast<int>(std::trunc(W_ * 0.6)), other = static_cast<int>(std::trunc(W_ * 0.2));

    centred("COMPROVANTE DE VENDA");
    centred("SEM VALOR FISCAL");
    rule();
    centred(o("NMRAZSOCFILI"));
    centred(o("DSENDEFILI") + ", " + o("NRENDEFILISEP"));
    centred(o("NMBAIRFILI") + " - " + o("NMMUNICIPIO") + " - " + o("SGESTADO"));
    centred("CNPJ: " + o("NRINSJURFILI") + "   " + "IE: " + o("CDINSCESTA"));
    rule();
    centred("RECIBO Nº "_cp + sv("NRNOTAFISCALCE") + "  EMISSÃO: "_cp + date_time("DTEMISSAONFCE"));

    line(PadR("Descrição dos Serviços"_cp, first) + PadL("Qtde", other) + PadL("Vr.Tot", other));
    tickets::RowReader r(items_);
    double quantities = 0, values = 0;
    for (items_.First(); !items_.Eof(); items_.Next()) {
      const double quantity = r.number("QTPRODVEND");
      const std::string product = r.key("CDPRODUTO");
      // The service fee is the item's surcharge; any other item is its line total with its own adjustments.
      const double value = !product.empty() && product == r.key("CDPRODTAXASERV")
                               ? r.number("VRTOTACRE")
                               : Trunc2(quantity * (r.number("VRUNITVEND") + r.number("VRUNITVENDCL"))) +
                                     r.number("VRTOTACRE") - r.number("VRTOTDESC");
      line(TamFixo(r.text("NMPRODUTO"), first) + PadL(FormatFloat("#0.00", quantity), other) +
           PadL(FormatFloat("#0.00", value), other));
      // The quantity total includes the fee row's quantity along with the services.
      quantities += quantity;
      values += value;
    }
    line("");
    line(PadL("Totais", first) + PadL(FormatFloat("#0.00", quantities), other) +
         PadL(FormatFloat("#0.00", values), other));
    rule();

    centred("DADOS DO CONSUMIDOR");
    tickets::RowReader c(consumer_);
    // The consumer block prints only when a registration or a consumer code exists. The name falls
    // back from NMCONSVEND to NMCONSUMIDOR to "CONSUMIDOR FINAL", and the document falls back to
    // NRCPFRESPCON.
    if (!c.key("NRINSCRCONS").empty() || !c.key("CDCONSUMIDOR").empty()) {
      const std::string name = !c.key("NMCONSVEND").empty()     ? c.text("NMCONSVEND")
                               : !c.key("NMCONSUMIDOR").empty() ? c.text("NMCONSUMIDOR")
                                                                : std::string("CONSUMIDOR FINAL");
      const std::string document = c.key("NRINSCRCONS").empty() ? c.key("NRCPFRESPCON") : c.key("NRINSCRCONS");
      line("Nome: " + name);
      line("CNPJ/CPF: " + tickets::dado(rdm_.formataCPFCNPJ(document)));
    }
    rule();
    const std::string site = m.Msg("SITE_NFSE");
    centred(m.Msg("CONSULTA_NFSE"));
    centred(site);
    // The first part is formatted straight from B_ and then followed by the QR of the site
    // message. B_ is cleared only afterwards, so the branch and till lines start a new buffer.
    Open();
    FormataTX_DLL(M_, B_, 2, 0, 0, 0, 0);
    ConfCodBarras_DLL(M_, 60, 1, 2, 0, 174);
    ImprimeQRCode_DLL(M_, site, "");

    B_.clear();
    line("FILIAL: " + sv("CDFILIAL") + "-" + sv("NMFILIAL"));
    line("CAIXA : " + sv("CDCAIXA") + "-" + sv("NMCAIXA"));
    // Closing feed lines: 4 for models 30 and 43, then 11 when the auxiliary SAT printer is "34"
    // (checked before the remaining models), 1 for 41 and 44, 5 for 42 and 45, and 3 otherwise.
    int closing = 3;
    if (is(M_, {"30", "43"}))
      closing = 4;
    else if (globals::stImpressoraAuxSat == "34")
      closing = 11;
    else if (is(M_, {"41", "44"}))
      closing = 1;
    else if (is(M_, {"42", "45"}))
      closing = 5;
    B_ += Replicate(T_, closing);
    FormataTX_DLL(M_, B_, 2, 0, 0, 0, 0);
    B_.clear();
    AcionaGuilhotina_DLL(M_, 0);
    Close();
  }
};

// ---- Chilean boleta -------------------------------------------------------------------------------------------

class Boleta : public OtherDocument {
 public:
  // A failure is logged under the name of the NFC-e DANFE.
  explicit Boleta(const SaleKey& key) : OtherDocument(key, "ImpDANFE_Febos", "ImpDANFE_NFCe") {}

 private:
  // The boleta is built in its own 50-column text ended by "\n", not in B_ with T_.
  // StopAndPrintBitMap runs only after the port has been cut and closed.
  void Print() override {
    LoadSale("adqBoletaFebos");
    ChoosePrinter(PrinterTill(k_));
    constexpr int W = 50;
    std::string t;
    auto put = [&](const std::string& s) { (t += s) += "\n"; };
    put(PadR(sv("NMRAZSOCFILI"), W));
    put(PadR(sv("NMEMPRESA"), W));
    put(PadR("RUT " + sv("CDINSCMUNI"), W));
    put(Centraliza("Boleta Autorizada ante SII", W));
    put(Replicate('-', W));
    // The note number is padded to 20 columns after the emission date.
    put(date_time("DTEMISSAONFCE") + " BOLETA " + PadR(sv("NRNOTAFISCALCE"), 20));
    put(Replicate('-', W));
    ResetImpressora(M_, P_);
    Open();
    // Four blank lines are added so the text clears the cutter before the cut.
    t += "\n\n\n\n";
    FormataTX_DLL(M_, t, 2, 0, 0, 0, 0);
    AcionaGuilhotina_DLL(M_, 0);
    Close();
    StopAndPrintBitMap();
  }
};

}  // namespace
}  // namespace fiscal

// The header goes straight to ReadKey with no argument-count check, unlike ImpDANFE_Febos.
void ImpDANFE_Signature(const Variant& params) {
  fiscal::Kude(fiscal::ReadKey(params)).Run();
}

void ImpCompNFiscalNFSe(const Variant& params) {
  fiscal::NfseReceipt(fiscal::ReadKey(params)).Run();
}

// A header that is not an array counts as having no elements before it is checked against the
// required 3. When the header is refused, nothing is read or printed.
void ImpDANFE_Febos(const Variant& params, const std::string&, const std::string&) {
  const std::size_t count = params.type() == Variant::Type::Array ? params.items().size() : 0;
  if (fiscal::Refused("ImpDANFE_Febos", count, 3)) return;
  fiscal::Boleta(fiscal::ReadKey(params)).Run();
}

}  // namespace imp
