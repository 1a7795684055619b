// The end-of-shift reports of the outlets outside Brazil: the Z reduction and X reading of Peru and Mexico
// (one layout), the Z and X reports of the United States layout, the Colombian report and the Colombian
// payments of the opening. Each returns its finished text ("" when no printer is configured or the report
// failed, which is logged) and holds the job lock while it runs.
#pragma once

#include <string>

#include "platform/variant.h"

namespace imp {

// `parametros`: the closing parameters (stIdPaisIntegra, stImpRedZLeituX "Z" or "X", DTABERTURACAIXA,
// CDFILIAL, CDCAIXA, NRNAOFISCAL, the fiscal-system switches and the printers).
std::string ReducaoZ_Peru(const Variant& parametros);
std::string ReducaoZ_Mexico(const Variant& parametros);
std::string ReducaoZ_Americano(const Variant& parametros);
std::string LeituraX_Americano(const Variant& parametros);
// The "Z" consumes the register's next Z-reduction number.
std::string ReducaoZ_Colombia(const Variant& parametros);
// The payments received in the current opening; `vendasAber` is not read.
std::string RelFormPgtoAber(const Variant& vendasAber, const Variant& parametros);

}  // namespace imp
