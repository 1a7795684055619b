// The cash voucher for a sale's change.
#include "fiscal/fiscal.h"
#include "platform/cp1252.h"
#include "platform/log.h"

namespace imp {

void ImpRepiqueNFCeSat(double, std::string_view, std::string_view) {
  log::LogErroImpNaoFiscal("ImpRepiqueNFCeSat: rotina não disponível"_cp);
}

}  // namespace imp
