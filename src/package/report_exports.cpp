// Exported cash closing and the report routines it calls.
#include <string>

#include "imp00000.h"
#include "package/frame.h"
#include "package/jobs.h"
#include "platform/abi_variant.h"
#include "reports/cash_closing.h"
#include "reports/reducaoz_brasil.h"

using namespace imp;

namespace {

Variant arg(const imp_variant* v) {
  return v ? abi::from_abi(*v) : Variant();
}

void cash_closing(const imp_variant* items, int32_t count) {
  package::guarded_void("FechaCaixa_Reducaoz", [&] {
    if (count < 4 || !items) {
      package::refuse_job_array("FechaCaixa_Reducaoz", count < 0 || !items ? 0 : static_cast<std::size_t>(count), 4);
      return;
    }
    imp::FechaCaixa_Reducaoz(package::job_array(items, count));
  });
}

}  // namespace

extern "C" {

IMP_API void FechaCaixa_Reducaoz(const imp_variant* items, int32_t count, imp_variant*) {
  cash_closing(items, count);
}
IMP_API void Cli_imp00000_FechaCaixa_Reducaoz(const imp_variant* items, int32_t count, imp_variant*) {
  cash_closing(items, count);
}

IMP_API char* Cli_imp00000_TrdmImpressoras_FechaCaixa_Padrao(const imp_variant* fechamento,
                                                             const imp_variant* parametros, const char* supervisor) {
  return package::text_under_cs("FechaCaixa_Padrao", [&] {
    return imp::FechaCaixa_Padrao(arg(fechamento), arg(parametros), abi::text_arg(supervisor));
  });
}

IMP_API char* Cli_imp00000_TrdmImpressoras_ReducaoZ_Brasil(const imp_variant* parametros, const imp_variant* vendas,
                                                           const char* tipo) {
  return package::text_under_cs(
      "ReducaoZ_Brasil", [&] { return imp::ReducaoZ_Brasil(arg(parametros), arg(vendas), abi::text_arg(tipo)); });
}

}  // extern "C"
