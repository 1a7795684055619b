// The Brazilian (and Chilean) end-of-shift report of one register: the Z reduction when it closes, the partial report
// ("X") while it stays open, and the whole-day report at the final closing of the day.
#pragma once

#include <string>
#include <string_view>

#include "platform/variant.h"

namespace imp {

// `parametros`: the closing parameters (CDFILIAL, CDCAIXA, DTABERTURACAIXA, stImpRedZLeituX, NRNAOFISCAL, the
// fiscal-system switches and the printers); `vendas` is not read; `tipo` "FINAL" reports the whole day. The
// finished text, or "" when no printer is configured or the report failed (logged). Holds the job lock.
std::string ReducaoZ_Brasil(const Variant& parametros, const Variant& vendas, std::string_view tipo);

// The same report with the Chilean texts ("RUT: " in place of CNPJ and IE, Spanish labels, every amount as a
// plain number); "D\xCDA" is one Windows-1252 byte. Holds the job lock.
std::string ReducaoZ_Chile(const Variant& parametros, const Variant& vendas, std::string_view tipo);

}  // namespace imp
