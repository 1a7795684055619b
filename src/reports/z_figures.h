// The figures of a register's end-of-shift report: sales, cancellations, discounts, surcharges, credit top-ups,
// change fund, taxes and payments received, for the current opening of the register or for the whole day of
// that opening. They are the same whatever language the report prints in.
#pragma once

#include <string>
#include <vector>

#include "module/data_module.h"

namespace imp::reports {

struct ZFigures {
  std::string operador, nmOperador;
  int transactions = 0;                    // completed sales plus credit top-ups
  std::string firstTicket = "0000000000";  // the lowest and highest ticket number of the period
  std::string lastTicket = "0000000000";
  double gross = 0;           // G: items truncated per item plus surcharges, cancelled sales and items included
  double cancelledSales = 0;  // C2
  int cancelledCount = 0;     // N2
  double cancelledItems = 0;  // C3
  double discounts = 0;       // D
  double surcharges = 0;      // A
  double credit = 0;          // CP: top-ups less cancelled top-ups
  double advances = 0;        // AE: advances on orders
  double startTotal = 0;      // T0: the grand total at the start of the day (whole day only)
  double changeFund = 0;
  struct Tender {
    std::string name;
    double value = 0, change = 0;
  };
  std::vector<Tender> creditByTender;  // VRCREDITO in `value`
  std::vector<Tender> payments;        // VALOR_TOTAL and VRTROCO
  struct Tax {
    std::string abbreviation;
    double rate = 0, base = 0, value = 0;
  };
  std::vector<Tax> taxes;  // whole day only

  double net() const { return gross - discounts - cancelledSales - cancelledItems; }
};

struct ZPeriod {
  std::string filial, caixa;
  double opening = 0;        // O: the opening time of the register
  bool wholeDay = false;     // the day of O instead of the opening
  std::string specialTopUp;  // the label of top-ups booked as cash entries; empty matches none
};

// Runs the report's queries; imp::Error on a database failure.
ZFigures ComputeZFigures(TrdmImpressoras& rdm, const ZPeriod& period);

}  // namespace imp::reports
