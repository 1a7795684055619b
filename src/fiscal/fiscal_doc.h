// What the Brazilian fiscal printouts share: the sale named by the job's fiscal header, the item lines and
// their sums, the consumer identification and the non-fiscal tail printed behind the fiscal part (account
// block, loyalty lines, call number, campaign QR codes, cut), the category QR and the per-item vouchers.
// Everything prints through the device operations, in buffer B with the printer's line terminator T.
#pragma once

#include <string>
#include <string_view>

#include "module/data_module.h"
#include "platform/dataset.h"
#include "platform/variant.h"

namespace imp::fiscal {

// The fiscal header of a print job (built by the job dispatch): the sale and how it is printed.
struct SaleKey {
  std::string branch, till, sale;  // CDFILIAL, CDCAIXA, NRSEQVENDA
  std::string reprint;             // IDREIMPRNFCE: "S" for a reprint
  std::string callNumber;          // SENHACUPOM
  double dayConsumption = 0;       // VRTOTCONSUMODIA (read, not printed)
  std::string ibptFederal, ibptState;
  std::string danfeTill;  // the till whose third printer prints the document
  std::string frontEnd;   // STSISTEMAPRIN: TAA, ZEL, EVB, POS, CMD, APC
  db::Params keys() const { return {{"P_CDFILIAL", branch}, {"P_CDCAIXA", till}, {"P_NRSEQVENDA", sale}}; }
};
// Missing elements read as empty; the reprint flag as "N".
SaleKey ReadKey(const Variant& header);

// The access key in 11 groups of 4 digits separated by single blanks (what the key holds beyond 44 digits is
// printed after the last group).
std::string KeyGroups(std::string_view key);
// A front end that prepares a category QR (kiosk, counter, POS, order pad and app front ends).
bool CategoryFrontEnd(std::string_view frontEnd);
// The Unix time (seconds) of today's date at 16:40:00 by the module clock.
std::string CategoryQrTime();

// The common run of one fiscal printout on model M at port P.
class FiscalDocument {
 public:
  FiscalDocument(const SaleKey& key, std::string routine);
  virtual ~FiscalDocument() = default;

 protected:
  // ---- output ----
  void line(std::string_view s) {
    B_ += s;
    B_ += T_;
  }
  void centred(std::string_view s);
  void rule();
  void money_line(std::string_view label, double value);  // PadR(label, W/2) + PadL(value, W/2)
  void send();                                            // FormataTX_DLL(M, B) and B emptied
  // The approximate tax burden (the job's federal and state texts) and the law it follows, centred.
  void TaxLines();

  // ---- printer ----
  // The third printer of `till` (adqImprDanfe) through the printer choice of "VENDA_NFCe": M, P and T.
  void ChoosePrinter(const std::string& till);

  // ---- data ----
  // Runs a catalogue query of the sale into `ds`.
  void load(ClientDataSet& ds, std::string_view query, const db::Params& params);
  std::string sv(std::string_view field) const;  // a text of the sale row, as printed
  std::string sk(std::string_view field) const;  // a value of the sale row, as stored
  double sn(std::string_view field) const;
  std::string date_time(std::string_view field) const;  // a date-time of the sale row in the host's short formats

  // ---- items and payments ----
  // The item rows in B: numbered ("001 ") for the NFC-e, without the number for the NF-e. Fills PD, PA, PF and
  // the row count.
  void ItemLines(bool numbered);
  // Unit price and total of the current item row (fee, ordinary or promotion item); adds to PD and PA.
  void ItemAmounts(double& unit, double& total, bool& ordinary);
  // Reads the payment rows: the change, the consumer-account total, the TEF NSU and the change's tender.
  void ReadPayments();

  // ---- consumer identification ----
  // The consumer's document and name lines (CPF/CNPJ rules); `cnpjCaption`, `cpfCaption` as the document
  // prints them. Empty when the consumer is not identified.
  struct Consumer {
    bool identified = false;
    std::string document, name;
  };
  Consumer IdentifyConsumer(std::string_view companyCaption, std::string_view cnpjCaption, std::string_view cpfCaption);

  // ---- non-fiscal tail, cut and close ----
  void Tail(ClientDataSet& params);
  void CallNumber();
  void CutAndClose();
  void CategoryQr();
  void ItemVouchers();
  void ChangeVoucher();

  // The category QR payload (DANFE form) when the till prepares one; "" otherwise.
  std::string PrepareCategoryQr(std::string_view enabledBy);

  const SaleKey k_;
  const std::string routine_;
  TrdmImpressoras& rdm_;
  std::string M_, P_, T_ = "\n";
  int W_ = 64;
  std::string B_;
  int copy_ = 1;

  ClientDataSet sale_, items_, payments_, consumer_, cancelled_;
  double PD_ = 0, PA_ = 0, PF_ = 0;
  int itemRows_ = 0;
  double change_ = 0, accountTotal_ = 0;
  std::string nsu_, changeTender_;
  bool tef_ = false;
  std::string categoryQr_;
  bool payrollByDay_ = false;     // IDCONSUBDESFOL "S": a fractional item charges its complement once
  bool plainCallNumber_ = false;  // the call number only as bold text (the management copy)
};

}  // namespace imp::fiscal
