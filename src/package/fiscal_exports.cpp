// Exported Brazilian fiscal printouts.
#include <optional>
#include <string>

#include "fiscal/fiscal.h"
#include "imp00000.h"
#include "output/device_ops.h"
#include "package/frame.h"
#include "platform/abi_variant.h"

using namespace imp;

namespace {

std::string t(const char* s) {
  return std::string(abi::text_arg(s));
}

// A null pointer gives a default Variant instead of being read.
Variant arg(const imp_variant* v) {
  return v ? abi::from_abi(*v) : Variant();
}

using imp::ReleaseOpenSpans;
using package::under_cs_void;

// Both array entries convert the host items with job_array inside the under_cs_void call;
// management picks the management copy, otherwise the cancellation extract.
void extract_array(const char* entry, const imp_variant* items, int32_t count, bool management) {
  under_cs_void(entry, [&] {
    const VariantArray values = package::job_array(items, count);
    if (management)
      imp::Imp_Extrato_SAT_Ger(values);
    else
      imp::Imp_Extrato_SAT_Canc(values);
  });
}

// When guarded returns its fallback nullopt, result is left untouched; a value is written only
// into a non-null result, which is cleared first.
void nfce_cancelled(const imp_variant* items, int32_t count, imp_variant* result) {
  const std::optional<bool> printed = package::guarded<std::optional<bool>>(
      "setNFCeCancelado", std::nullopt, [&] { return imp::setNFCeCancelado(package::job_array(items, count)); });
  if (printed && result) {
    abi::clear(result);
    abi::to_abi(Variant(*printed), result);
  }
}

// ReleaseOpenSpans runs after the voucher inside the guarded call, as in the signature, NFSe,
// Febos and credit-sale entries; ImpDANFE_NFCe, ImpDANFE_NFE and ImpExtrato_SAT do not call it.
void change_voucher(double change, const char* model, const char* port) {
  under_cs_void("ImpRepiqueNFCeSat", [&] {
    imp::ImpRepiqueNFCeSat(change, t(model), t(port));
    ReleaseOpenSpans();
  });
}

// Copies each argument into a CreditSale field by field, texts through t and variants through arg;
// the last text argument is ignored.
void credit_sale(const char* model, const imp_variant* products, const imp_variant* balance,
                 const imp_variant* families, double amount, const char* call, const char* limit_flag,
                 const char* client_name, const char* client_code, const char* consumer_name, const char* registration,
                 double subsidised, double complement, double day_limit, const char* consumer_code, const char* port,
                 const char*) {
  under_cs_void("ImpCompVenCredNFCeSAT", [&] {
    imp::CreditSale s;
    s.model = t(model);
    s.products = arg(products);
    s.balance = arg(balance);
    s.families = arg(families);
    s.amount = amount;
    s.callNumber = t(call);
    s.limitFlag = t(limit_flag);
    s.clientName = t(client_name);
    s.clientCode = t(client_code);
    s.consumerName = t(consumer_name);
    s.registration = t(registration);
    s.subsidisedPrice = subsidised;
    s.complement = complement;
    s.dayLimit = day_limit;
    s.consumerCode = t(consumer_code);
    s.port = t(port);
    imp::ImpCompVenCredNFCeSAT(s);
    ReleaseOpenSpans();
  });
}

}  // namespace

extern "C" {

// Each export converts its arguments with arg and t and runs the matching imp routine under
// under_cs_void with the routine's name.
IMP_API void Cli_imp00000_ImpDANFE_NFCe(const imp_variant* params, const char* kind, const char* text) {
  under_cs_void("ImpDANFE_NFCe", [&] { imp::ImpDANFE_NFCe(arg(params), t(kind), t(text)); });
}
IMP_API void Cli_imp00000_ImpDANFE_NFE(const imp_variant* params, const char* kind, const char* text) {
  under_cs_void("ImpDANFE_NFE", [&] { imp::ImpDANFE_NFE(arg(params), t(kind), t(text)); });
}
IMP_API void Cli_imp00000_ImpDANFE_Signature(const imp_variant* params) {
  under_cs_void("ImpDANFE_Signature", [&] {
    imp::ImpDANFE_Signature(arg(params));
    ReleaseOpenSpans();
  });
}
IMP_API void Cli_imp00000_ImpCompNFiscalNFSe(const imp_variant* params) {
  under_cs_void("ImpCompNFiscalNFSe", [&] {
    imp::ImpCompNFiscalNFSe(arg(params));
    ReleaseOpenSpans();
  });
}
IMP_API void Cli_imp00000_ImpDANFE_Febos(const imp_variant* params, const char* kind, const char* text) {
  under_cs_void("ImpDANFE_Febos", [&] {
    imp::ImpDANFE_Febos(arg(params), t(kind), t(text));
    ReleaseOpenSpans();
  });
}
IMP_API void Cli_imp00000_ImpExtrato_SAT(const imp_variant* params, const char* text) {
  under_cs_void("ImpExtrato_SAT", [&] { imp::ImpExtrato_SAT(arg(params), t(text)); });
}
// Takes no arguments; the routine it calls only opens and frees the data module.
IMP_API void Cli_imp00000_ImpExtrato_SAT_Canc(void) {
  under_cs_void("ImpExtrato_SAT_Canc", [] { imp::ImpExtrato_SAT_Canc(); });
}
// The plain and Cli_imp00000_ names of each entry share one helper and behave alike; the third
// argument is ignored.
IMP_API void Imp_Extrato_SAT_Canc(const imp_variant* items, int32_t count, imp_variant*) {
  extract_array("Imp_Extrato_SAT_Canc", items, count, false);
}
IMP_API void Cli_imp00000_Imp_Extrato_SAT_Canc(const imp_variant* items, int32_t count, imp_variant*) {
  extract_array("Imp_Extrato_SAT_Canc", items, count, false);
}
// Both management entries reach extract_array with management set and the entry name
// "Imp_Extrato_SAT_Ger".
IMP_API void Imp_Extrato_SAT_Ger(const imp_variant* items, int32_t count, imp_variant*) {
  extract_array("Imp_Extrato_SAT_Ger", items, count, true);
}
IMP_API void Cli_imp00000_Imp_Extrato_SAT_Ger(const imp_variant* items, int32_t count, imp_variant*) {
  extract_array("Imp_Extrato_SAT_Ger", items, count, true);
}

// result may be null; nfce_cancelled then writes nothing.
IMP_API void setNFCeCancelado(const imp_variant* items, int32_t count, imp_variant* result) {
  nfce_cancelled(items, count, result);
}
IMP_API void Cli_imp00000_setNFCeCancelado(const imp_variant* items, int32_t count, imp_variant* result) {
  nfce_cancelled(items, count, result);
}
IMP_API void ImpRepiqueNFCeSat(double change, const char* model, const char* port) {
  change_voucher(change, model, port);
}
IMP_API void Cli_imp00000_ImpRepiqueNFCeSat(double change, const char* model, const char* port) {
  change_voucher(change, model, port);
}
// The final unused text is passed along, but credit_sale drops it.
IMP_API void ImpCompVenCredNFCeSAT(const char* model, const imp_variant* products, const imp_variant* balance,
                                   const imp_variant* families, double amount, const char* call, const char* limit_flag,
                                   const char* client_name, const char* client_code, const char* consumer_name,
                                   const char* registration, double subsidised, double complement, double day_limit,
                                   const char* consumer_code, const char* port, const char* unused) {
  credit_sale(model, products, balance, families, amount, call, limit_flag, client_name, client_code, consumer_name,
              registration, subsidised, complement, day_limit, consumer_code, port, unused);
}
IMP_API void Cli_imp00000_ImpCompVenCredNFCeSAT(const char* model, const imp_variant* products,
                                                const imp_variant* balance, const imp_variant* families, double amount,
                                                const char* call, const char* limit_flag, const char* client_name,
                                                const char* client_code, const char* consumer_name,
                                                const char* registration, double subsidised, double complement,
                                                double day_limit, const char* consumer_code, const char* port,
                                                const char* unused) {
  credit_sale(model, products, balance, families, amount, call, limit_flag, client_name, client_code, consumer_name,
              registration, subsidised, complement, day_limit, consumer_code, port, unused);
}

}  // extern "C"
