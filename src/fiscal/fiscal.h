// The Brazilian fiscal printouts of a transmitted sale: the NFC-e DANFE, the CF-e SAT extract (sale,
// cancellation and management copy) and the simplified NF-e DANFE. Each reads the sale from the database,
// prints through the device operations on the till's fiscal printer and logs what fails; none raises.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/variant.h"

namespace imp {

// `params`: the job's fiscal header (branch, till, sale, reprint flag, call number, day's consumption, the
// approximate federal and state taxes, QR text, the DANFE's till, front end).
void ImpDANFE_NFCe(const Variant& params, const std::string& kind, const std::string& text);
void ImpDANFE_NFE(const Variant& params, const std::string& kind, const std::string& text);
void ImpExtrato_SAT(const Variant& params, const std::string& text);
// The job kind "EXTRATO_SAT_CANC": the data module made ready and freed again; nothing printed.
void ImpExtrato_SAT_Canc();
// The cancellation extract (at least 11 values) and the management copy of a sale (at least 15 values).
void Imp_Extrato_SAT_Canc(const VariantArray& values);
void Imp_Extrato_SAT_Ger(const VariantArray& values);

// The cash voucher for the change of a sale (the change, the printer's model and port).
void ImpRepiqueNFCeSat(double change, std::string_view model, std::string_view port);

// The printouts of other electronic documents, from the job's fiscal header: the Paraguayan KuDE, the sale
// receipt of a Brazilian NFS-e and the Chilean boleta (whose header needs at least 3 values).
void ImpDANFE_Signature(const Variant& params);
void ImpCompNFiscalNFSe(const Variant& params);
void ImpDANFE_Febos(const Variant& params, const std::string& kind, const std::string& text);

// The receipt of a cancelled NFC-e from the host's 12 values (fewer are refused). Holds the job lock
// throughout. True once the printer took the receipt, false when it failed; nothing when nothing was printed
// (no port, a port that does not open, a refused array).
std::optional<bool> setNFCeCancelado(const VariantArray& args);

// The credit-sale receipt of an NFC-e/SAT till.
struct CreditSale {
  std::string model;
  Variant products, balance, families;  // data packets: cdsProdCred, cdsSaldCred, cdsFamiliaSaldo
  double amount = 0;
  std::string callNumber, limitFlag, clientName, clientCode, consumerName, registration;
  double subsidisedPrice = 0, complement = 0, dayLimit = 0;
  std::string consumerCode, port;
};
void ImpCompVenCredNFCeSAT(const CreditSale& sale);

namespace fiscal {
// The outlet's CNPJ in its mask: 12.345.678/0001-95 (a shorter text gives what it has).
std::string CnpjMask(std::string_view digits);
// The SAT extract's line width by model; `management` leaves out 17, 34, 36 and 53.
int SatWidth(std::string_view model, bool management = false);
// The SAT serial as 3+3+3 digits joined by ".".
std::string SatSerial(std::string_view serial);
// The width of the short receipts by model: 34 for 17, 42 for 19, 48 for the others.
int ReceiptWidth(std::string_view model);
// Logs and answers true when a routine's array has fewer than `needed` values.
bool Refused(std::string_view routine, std::size_t count, std::size_t needed);
// The check of the SAT category QR: the last 11 characters of `text` folded (value * 16 + character code,
// wrapping at 64 bits), written as a signed 64-bit number, its first 6 characters.
std::string SatCategoryCheck(std::string_view text);
}  // namespace fiscal

}  // namespace imp
