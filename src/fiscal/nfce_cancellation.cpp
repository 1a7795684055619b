// The receipt of a cancelled NFC-e: the outlet, the cancelled note's number, key and items, the cancellation's
// protocol (or the contingency notice), in 34 to 48 fixed columns on the till's printer.
#include <exception>
#include <mutex>

#include "fiscal/fiscal.h"
#include "host/consiste.h"
#include "module/data_module.h"
#include "module/globals.h"
#include "output/device_ops.h"
#include "output/print_path.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/rtl.h"
#include "tickets/ticket_parts.h"

namespace imp {
namespace {

using tickets::dado;
using tickets::RowReader;

// An unassigned argument reads as an empty string, so a missing model or port arrives as "" and
// not as an error.
std::string text_at(const VariantArray& a, std::size_t i) {
  return a[i].is_unassigned() ? std::string() : a[i].to_text();
}

// The column count depends on the model and on whether the device library is in use. For example,
// model "17" gets 34 columns with the library and 42 without, "36" gets 48 or 42, "19" always gets
// 42, and every other model gets 48.
int cancellation_width(const std::string& model) {
  const bool library = globals::boUtilizaDLL.load();
  if (model == "17") return library ? 34 : 42;
  if (model == "36") return library ? 48 : 42;
  if (model == "19") return 42;
  return 48;
}

// The date-time of a packet field in the short formats, whatever type the packet gave it.
std::string packet_date_time(ClientDataSet& ds, std::string_view field) {
  // A closed or empty packet, an absent field or a null value all give "". A DateTime field is
  // formatted directly, and any other type goes through dado as text.
  if (!ds.Active() || ds.IsEmpty()) return {};
  Field* f = ds.FindField(field);
  if (!f || f->IsNull()) return {};
  if (f->DataType() == FieldType::DateTime) return DateTimeToStr(f->AsDateTime());
  return dado(f->AsString());
}

// The arguments are read by position: 0 model, 1 port, 3 branch, 6 note number, 10 coupon packet
// and 11 contingency flag. nullopt means nothing was attempted (no port, or the port probe
// failed). false means the port did not open or the text was not formatted, and true means both
// succeeded.
std::optional<bool> cancellation_receipt(const VariantArray& a) {
  const std::string model = text_at(a, 0), port = text_at(a, 1);
  if (port.empty()) {
    log::LogErroImpNaoFiscal("setNFCeCancelado: porta da impressora não informada"_cp);
    return std::nullopt;
  }
  // Only a short port name (LPT1, COM2) is probed: "USB" and printer addresses are reached through the
  // printer's own library, never as a port of their own.
  if (model != "22" && port != "USB" && port.size() <= 4 && AbrePortaDireta(port) < 1) {
    log::LogErroImpNaoFiscal("setNFCeCancelado: porta " + port + " não abriu; nada impresso"_cp);
    return std::nullopt;
  }
  TrdmImpressoras& rdm = EnsureDataModule();
  const int W = cancellation_width(model);
  const std::string branch = text_at(a, 3), number = text_at(a, 6);
  // An unassigned contingency element counts as false, so the receipt then prints the cancellation
  // protocol.
  const bool contingency = !a[11].is_unassigned() && a[11].to_bool();

  ClientDataSet& coupon = rdm.cds("cdsCupom");
  tickets::load_packet(coupon, a[10], "cdsCupom");
  // The reader reads whichever row the coupon is on, so every header field depends on the First()
  // calls around it.
  const RowReader c(coupon);
  const db::ResultSet outlet = rdm.Open("adqDadosFilial", {{"P_CDFILIAL", branch}});
  auto o = [&](const char* f) { return dado(tickets::first_text(outlet, f)); };

  std::string t;
  auto line = [&](const std::string& s) { (t += s) += "\r\n"; };
  auto centred = [&](const std::string& s) { line(Centraliza(s, W)); };
  auto rule = [&] { line(Replicate('-', W)); };
  centred(o("NMRAZSOCFILI"));
  centred("CNPJ: " + o("NRINSJURFILI") + "   " + "IE: " + o("CDINSCESTA"));
  centred(o("DSENDEFILI") + ", " + o("NRENDEFILISEP"));
  centred(o("NMBAIRFILI") + " - " + o("NMMUNICIPIO") + " - " + o("SGESTADO"));
  rule();
  centred("Nota Fiscal Eletronica para Consumidor Final");
  centred("CANCELAMENTO DE VENDA");
  line("");
  coupon.First();
  centred("Numero " + dado(number) + " Serie " + c.text("CDSERIENFCE"));
  // In contingency there is no cancellation protocol date, so the emission line shows the current
  // clock time instead.
  centred("Emissao " + (contingency ? DateTimeToStr(clock::Now()) : packet_date_time(coupon, "DTHRPROTOCOCANC")));
  line("");
  centred("CHAVE DE ACESSO");
  centred(c.text("NRACESSONFCE"));
  rule();
  line("");

  double products = 0, discounts = 0, surcharges = 0;
  // Each coupon row is one item. Its total is quantity times price, e.g. 2 X 12.50 gives 25.00
  // right-aligned in 13 columns. Discounts and surcharges are summed apart from the products.
  for (coupon.First(); !coupon.Eof(); coupon.Next()) {
    const double quantity = c.number("QTPRODCOMVEN"), price = c.number("VRPRECCOMVEN");
    line(TamFixo(c.text("NMPRODUTO"), 21) + "  " + FormatFloat("0", quantity) + " X " + FormatFloat("#,#00.00", price) +
         "   " + PadL(FormatFloat("#,#00.00", quantity * price), 13));
    products += quantity * price;
    discounts += c.number("VRDESITVEND");
    surcharges += c.number("VRACRITVEND");
  }
  // Rewinding matters because the protocol number below is read through the same reader and must
  // come from the first row, not from past the end.
  coupon.First();
  // For example, products 25.00, surcharges 2.50 and discounts 5.00 give a total of 22.50.
  const double total = products + surcharges - discounts;
  rule();
  if (surcharges > 0) line("ACRÉSCIMO: "_cp + PadL(FormatFloat("#,#00.00", surcharges), 34));
  if (discounts > 0) line("DESCONTO: " + PadL(FormatFloat("#,#00.00", discounts), 34));
  line("TOTAL S/.: " + PadL(FormatFloat("#,#00.00", total), 34));
  rule();
  line("");
  if (contingency) {
    centred("Cancelamento realizado em modo Contingência"_cp);
    centred("Sem Protocolo de Autorizacao");
  } else {
    centred("Evento registrado e vinculado a NFC-e");
    centred("Protocolo de Autorizacao: " + c.text("NRPROTOCOLOCANC"));
  }
  // Feed lines before the cut: 14 for model "34" and 7 for every other model.
  t += Replicate("\r\n", model == "34" ? 14 : 7);
  // Accents are stripped from the whole text once it is built, so the accented captions also print
  // without them.
  t = RemoveAcentos(t);

  // Reset, open, format, cut and close run in this order even when opening fails. Only the results
  // of opening and formatting decide the return value.
  ResetImpressora(model, port);
  const int opened = IniciaPorta_DLL(model, port);
  const int formatted = FormataTX_DLL(model, t, 1, 0, 0, 0, 0);
  AcionaGuilhotina_DLL(model, 0);
  FechaPorta_DLL(model, port);
  if (opened < 1 || formatted < 1) {
    log::LogErroImpNaoFiscal("setNFCeCancelado: comprovante não impresso na porta "_cp + port);
    return false;
  }
  return true;
}

}  // namespace

// The global lock is held for the whole call. A refused argument count returns nullopt before the
// data module is touched. An exception is logged and becomes false, and after the attempt the open
// spans and the data module are released whatever the outcome.
std::optional<bool> setNFCeCancelado(const VariantArray& args) {
  std::unique_lock<std::recursive_mutex> lock = globals::lock_cs();
  if (fiscal::Refused("setNFCeCancelado", args.size(), 12)) return std::nullopt;
  std::optional<bool> printed;
  try {
    printed = cancellation_receipt(args);
  } catch (const std::exception& e) {
    tickets::log_failure("setNFCeCancelado", e);
    printed = false;
  }
  ReleaseOpenSpans();
  FreeDataModule();
  return printed;
}

}  // namespace imp
