// Exported cash closing and the report routines it calls.
#include <string>

#include "imp00000.h"
#include "package/frame.h"
#include "package/jobs.h"
#include "platform/abi_variant.h"
#include "reports/cash_closing.h"
#include "reports/country_reports.h"
#include "reports/nfce_sat_closing.h"
#include "reports/product_report.h"
#include "reports/reducaoz_brasil.h"

using namespace imp;

namespace {

// Turns a possibly null ABI variant pointer into a Variant. A null pointer gives a
// default-constructed Variant and is never dereferenced, so a caller may pass null for any variant
// argument below.
Variant arg(const imp_variant* v) {
  return v ? abi::from_abi(*v) : Variant();
}

// Shared body of both FechaCaixa_Reducaoz exports. The job array must be non-null and hold at
// least four items. Otherwise refuse_job_array gets the size it saw and the minimum of 4, and the
// closing never runs.
void cash_closing(const imp_variant* items, int32_t count) {
  package::guarded_void("FechaCaixa_Reducaoz", [&] {
    if (count < 4 || !items) {
      package::refuse_job_array("FechaCaixa_Reducaoz", count < 0 || !items ? 0 : static_cast<std::size_t>(count), 4);
      return;
    }
    // Reached only with a non-null array of four or more items. It runs inside guarded_void under
    // the name "FechaCaixa_Reducaoz".
    imp::FechaCaixa_Reducaoz(package::job_array(items, count));
  });
}

// Shared body of both ImpRelFechNFCeSAT exports. It gathers six variants, four texts and the
// opening amount into one NFCeSATClosing and runs the report inside guarded, with 0 passed as the
// default result. A report that returns true maps to 1 and false to 0.
int32_t nfce_sat_closing(const imp_variant* movFecha, const imp_variant* sangria, const imp_variant* vendasCaixa,
                         const imp_variant* operadorSup, const imp_variant* movTot, const imp_variant* saidas,
                         const char* model, const char* port, const char* filial, const char* caixa, double abertura) {
  return package::guarded<int32_t>("ImpRelFechNFCeSAT", 0, [&] {
    NFCeSATClosing a;
    a.movFecha = arg(movFecha);
    a.sangria = arg(sangria);
    a.vendasCaixa = arg(vendasCaixa);
    a.operadorSup = arg(operadorSup);
    a.movTot = arg(movTot);
    a.saidas = arg(saidas);
    a.model = abi::text_arg(model);
    a.port = abi::text_arg(port);
    a.filial = abi::text_arg(filial);
    a.caixa = abi::text_arg(caixa);
    a.abertura = abertura;
    return imp::ImpRelFechNFCeSAT(a) ? 1 : 0;
  });
}

}  // namespace

extern "C" {

// The seventh and eighth variant parameters are unnamed and never forwarded. Every other argument
// passes through in the same order.
IMP_API int32_t ImpRelFechNFCeSAT(const imp_variant* mov_fecha, const imp_variant* sangria,
                                  const imp_variant* vendas_caixa, const imp_variant* operador_sup,
                                  const imp_variant* mov_tot, const imp_variant* saidas, const imp_variant*,
                                  const imp_variant*, const char* model, const char* port, const char* filial,
                                  const char* caixa, double abertura) {
  return nfce_sat_closing(mov_fecha, sangria, vendas_caixa, operador_sup, mov_tot, saidas, model, port, filial, caixa,
                          abertura);
}
// Behaves the same as ImpRelFechNFCeSAT under the prefixed export name, and its seventh and eighth
// variants are dropped in the same way.
IMP_API int32_t Cli_imp00000_ImpRelFechNFCeSAT(const imp_variant* mov_fecha, const imp_variant* sangria,
                                               const imp_variant* vendas_caixa, const imp_variant* operador_sup,
                                               const imp_variant* mov_tot, const imp_variant* saidas,
                                               const imp_variant*, const imp_variant*, const char* model,
                                               const char* port, const char* filial, const char* caixa,
                                               double abertura) {
  return nfce_sat_closing(mov_fecha, sangria, vendas_caixa, operador_sup, mov_tot, saidas, model, port, filial, caixa,
                          abertura);
}

// The third variant parameter is unnamed and unused. Both export names reach the same
// cash_closing, so they share its four-item minimum.
IMP_API void FechaCaixa_Reducaoz(const imp_variant* items, int32_t count, imp_variant*) {
  cash_closing(items, count);
}
IMP_API void Cli_imp00000_FechaCaixa_Reducaoz(const imp_variant* items, int32_t count, imp_variant*) {
  cash_closing(items, count);
}

// The TrdmImpressoras exports below share one pattern. Variant arguments go through arg, text
// through abi::text_arg, and the report routine runs inside text_under_cs under its own name. The
// char* that text_under_cs returns is handed straight back to the caller.
IMP_API char* Cli_imp00000_TrdmImpressoras_FechaCaixa_Padrao(const imp_variant* fechamento,
                                                             const imp_variant* parametros, const char* supervisor) {
  return package::text_under_cs("FechaCaixa_Padrao", [&] {
    return imp::FechaCaixa_Padrao(arg(fechamento), arg(parametros), abi::text_arg(supervisor));
  });
}

// Brasil and Chile take the same three inputs, in the order parameters, sales, then a type text.
IMP_API char* Cli_imp00000_TrdmImpressoras_ReducaoZ_Brasil(const imp_variant* parametros, const imp_variant* vendas,
                                                           const char* tipo) {
  return package::text_under_cs(
      "ReducaoZ_Brasil", [&] { return imp::ReducaoZ_Brasil(arg(parametros), arg(vendas), abi::text_arg(tipo)); });
}

IMP_API char* Cli_imp00000_TrdmImpressoras_ReducaoZ_Chile(const imp_variant* parametros, const imp_variant* vendas,
                                                          const char* tipo) {
  return package::text_under_cs("ReducaoZ_Chile",
                                [&] { return imp::ReducaoZ_Chile(arg(parametros), arg(vendas), abi::text_arg(tipo)); });
}

// Peru, Mexico, Americano (both reports) and Colombia take only the parameters variant.
IMP_API char* Cli_imp00000_TrdmImpressoras_ReducaoZ_Peru(const imp_variant* parametros) {
  return package::text_under_cs("ReducaoZ_Peru", [&] { return imp::ReducaoZ_Peru(arg(parametros)); });
}

IMP_API char* Cli_imp00000_TrdmImpressoras_ReducaoZ_Mexico(const imp_variant* parametros) {
  return package::text_under_cs("ReducaoZ_Mexico", [&] { return imp::ReducaoZ_Mexico(arg(parametros)); });
}

IMP_API char* Cli_imp00000_TrdmImpressoras_ReducaoZ_Americano(const imp_variant* parametros) {
  return package::text_under_cs("ReducaoZ_Americano", [&] { return imp::ReducaoZ_Americano(arg(parametros)); });
}

IMP_API char* Cli_imp00000_TrdmImpressoras_LeituraX_Americano(const imp_variant* parametros) {
  return package::text_under_cs("LeituraX_Americano", [&] { return imp::LeituraX_Americano(arg(parametros)); });
}

IMP_API char* Cli_imp00000_TrdmImpressoras_ReducaoZ_Colombia(const imp_variant* parametros) {
  return package::text_under_cs("ReducaoZ_Colombia", [&] { return imp::ReducaoZ_Colombia(arg(parametros)); });
}

// The open sales come first and the parameters second, which is the reverse of the order used by
// the reports above.
IMP_API char* Cli_imp00000_TrdmImpressoras_RelFormPgtoAber(const imp_variant* vendasAber,
                                                           const imp_variant* parametros) {
  return package::text_under_cs("RelFormPgtoAber",
                                [&] { return imp::RelFormPgtoAber(arg(vendasAber), arg(parametros)); });
}

// The day arrives as text and is passed on unparsed, after the products and parameters.
IMP_API char* Cli_imp00000_TrdmImpressoras_RelProduto_Padrao(const imp_variant* produtos, const imp_variant* parametros,
                                                             const char* dia) {
  return package::text_under_cs(
      "RelProduto_Padrao", [&] { return imp::RelProduto_Padrao(arg(produtos), arg(parametros), abi::text_arg(dia)); });
}

}  // extern "C"
