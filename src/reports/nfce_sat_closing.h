// The cash-out report of a till that issues NFC-e or CF-e SAT documents ("RELATORIO DE SAIDA NUMERARIO -
// SANGRIA"): what left the drawer by payment type and in vouchers against the sales, credit top-ups and
// order advances of the opening, and the surplus or shortage; printed through the device operations.
#pragma once

#include <string>

#include "platform/variant.h"

namespace imp {

struct NFCeSATClosing {
  Variant movFecha, sangria, vendasCaixa, operadorSup, movTot, saidas;  // data packets (null: empty)
  std::string model, port, filial, caixa;
  double abertura = 0;  // the opening of the register
};

// Holds the job lock from its first to its last step; every failure is logged and ends the report. Always
// false: the host does not learn whether the report printed.
bool ImpRelFechNFCeSAT(const NFCeSATClosing& args);

// The report's text for the model (the bytes FormataTX_DLL receives); imp::Error when a query or the host's
// consumer service fails.
std::string NFCeSATClosingText(const NFCeSATClosing& args);

}  // namespace imp
