// The products sold in the current opening of the register, or on its day: quantities and amounts per
// product in name order, then the totals of the products, surcharges, discounts and sales.
#pragma once

#include <string>
#include <string_view>

#include "platform/variant.h"

namespace imp {

// `produtos`: one row per product (CDPRODUTO, NMPRODUTO, QTPRODVEND, VRPRODUTO, VRACRE, VRDESC, VRTOTAL);
// `parametros`: the closing parameters (DTABERTURACAIXA, stIdPaisIntegra, stNrSerieECF, the printers);
// `dia` "S" for the report of the day. "" when no printer is configured, the packet has no row or the report
// failed (logged). Holds the job lock.
std::string RelProduto_Padrao(const Variant& produtos, const Variant& parametros, std::string_view dia);

}  // namespace imp
