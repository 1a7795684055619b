// Exported Brazilian fiscal printouts.
#include <string>

#include "fiscal/fiscal.h"
#include "imp00000.h"
#include "package/frame.h"
#include "platform/abi_variant.h"

using namespace imp;

namespace {

std::string t(const char* s) {
  return std::string(abi::text_arg(s));
}

Variant arg(const imp_variant* v) {
  return v ? abi::from_abi(*v) : Variant();
}

using package::under_cs_void;

void extract_array(const char* entry, const imp_variant* items, int32_t count, bool management) {
  under_cs_void(entry, [&] {
    const VariantArray values = package::job_array(items, count);
    if (management)
      imp::Imp_Extrato_SAT_Ger(values);
    else
      imp::Imp_Extrato_SAT_Canc(values);
  });
}

}  // namespace

extern "C" {

IMP_API void Cli_imp00000_ImpDANFE_NFCe(const imp_variant* params, const char* kind, const char* text) {
  under_cs_void("ImpDANFE_NFCe", [&] { imp::ImpDANFE_NFCe(arg(params), t(kind), t(text)); });
}
IMP_API void Cli_imp00000_ImpDANFE_NFE(const imp_variant* params, const char* kind, const char* text) {
  under_cs_void("ImpDANFE_NFE", [&] { imp::ImpDANFE_NFE(arg(params), t(kind), t(text)); });
}
IMP_API void Cli_imp00000_ImpExtrato_SAT(const imp_variant* params, const char* text) {
  under_cs_void("ImpExtrato_SAT", [&] { imp::ImpExtrato_SAT(arg(params), t(text)); });
}
IMP_API void Cli_imp00000_ImpExtrato_SAT_Canc(void) {
  under_cs_void("ImpExtrato_SAT_Canc", [] { imp::ImpExtrato_SAT_Canc(); });
}
IMP_API void Imp_Extrato_SAT_Canc(const imp_variant* items, int32_t count, imp_variant*) {
  extract_array("Imp_Extrato_SAT_Canc", items, count, false);
}
IMP_API void Cli_imp00000_Imp_Extrato_SAT_Canc(const imp_variant* items, int32_t count, imp_variant*) {
  extract_array("Imp_Extrato_SAT_Canc", items, count, false);
}
IMP_API void Imp_Extrato_SAT_Ger(const imp_variant* items, int32_t count, imp_variant*) {
  extract_array("Imp_Extrato_SAT_Ger", items, count, true);
}
IMP_API void Cli_imp00000_Imp_Extrato_SAT_Ger(const imp_variant* items, int32_t count, imp_variant*) {
  extract_array("Imp_Extrato_SAT_Ger", items, count, true);
}

}  // extern "C"
