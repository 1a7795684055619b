// The cash closing: a withdrawal ("sangria") or the closing of the register prints, on one printer, the
// withdrawal receipt, the end-of-shift report of the outlet's country and the product report, as the closing
// parameters ask.
#pragma once

#include <string>
#include <string_view>

#include "platform/variant.h"

namespace imp {

// The closing's array: [0] Fechamento (NMTIPORECE, VRFECHADIG, VRFECHAINF per payment type), [1] Vendas,
// [2] VendasAber, [3] Parametros, [4] Tipo ("SANGRIA", "FINAL" or an intermediate closing), [5] Supervisor;
// [4] and [5] may be missing. Holds the job lock for the whole closing; every failure is logged.
void FechaCaixa_Reducaoz(const VariantArray& args);

// The withdrawal receipt: the copy kept in the drawer, three line feeds, the voucher that goes with the money.
// "" when no printer is configured or the receipt failed (logged). Holds the job lock.
std::string FechaCaixa_Padrao(const Variant& fechamento, const Variant& parametros, std::string_view supervisor);

}  // namespace imp
