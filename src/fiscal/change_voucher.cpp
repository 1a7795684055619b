// The cash voucher ("Contra Vale") for a sale's change given in a voucher tender: the outlet from the host's
// parameters, the voucher's value three times, on the fiscal printer.
#include <exception>

#include "fiscal/fiscal.h"
#include "host/consiste.h"
#include "host/parameters.h"
#include "output/bitmap_page.h"
#include "output/device_ops.h"
#include "output/print_path.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/rtl.h"
#include "tickets/ticket_parts.h"

namespace imp {

namespace fiscal {
int ReceiptWidth(std::string_view model) {
  if (model == "17") return 34;
  if (model == "19") return 42;
  return 48;
}

bool Refused(std::string_view routine, std::size_t count, std::size_t needed) {
  if (count >= needed) return false;
  log::LogErroImpNaoFiscal(std::string(routine) + ": lista de dados com " + std::to_string(count) +
                           " elemento(s); são necessários "_cp + std::to_string(needed) + ". Impressão recusada."_cp);
  return true;
}
}  // namespace fiscal

void ImpRepiqueNFCeSat(double change, std::string_view model, std::string_view port) {
  bool opened = false;
  try {
    const host::Parameters params = host::Parameters::Load();
    auto p = [&](const char* f) { return params.IsEmpty() ? std::string() : tickets::dado(params.AsString(f)); };
    const int W = fiscal::ReceiptWidth(model);
    std::string t;
    auto line = [&](const std::string& s) { (t += s) += "\n"; };
    auto centred = [&](const std::string& s) { line(Centraliza(s, W)); };
    const std::string value = FormatFloat("#00.00", change);
    centred(p("NMRAZSOCFILI"));
    centred("CNPJ: " + p("CDINSJUREMPR") + "   " + "IE: " + p("CDINSCESTAEMPR"));
    centred(p("DSENDEFILI"));
    centred(p("NMBAIRFILI") + " - " + p("NMMUNICIPIOFILI") + " - " + p("SGESTADOFILI"));
    line(Replicate('-', W));
    centred("COMPROVANTE NÃO-FISCAL"_cp);
    // The three values end in one column: each caption is padded to the same 43 characters.
    line("001 - " + PadR("Contra Vale", 37) + value);
    line(std::string(17, ' ') + std::string(30, '_'));
    line("TOTAL " + PadR("R$", 37) + value);
    line("Dinheiro" + std::string(35, ' ') + value);
    t += "\r\n\r\n";

    ResetImpressora(model, port);
    opened = IniciaPorta_DLL(model, port) > 0;
    FormataTX_DLL(model, t, 2, 0, 0, 0, 0);
    AcionaGuilhotina_DLL(model, 0);
    FechaPorta_DLL(model, port);
    opened = false;
    StopAndPrintBitMap();
  } catch (const std::exception& e) {
    if (opened) FechaPorta_DLL(model, port);
    tickets::log_failure("ImpRepiqueNFCeSat", e);
  }
}

}  // namespace imp
