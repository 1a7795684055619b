// What every cash-register report does before its own figures: the register it is for (from the host's
// parameter record or, on a terminal without one, from \Quivane.cds and \Dados\Cadastros\ControleAcess.cds),
// the fiscal-system switches copied into the globals, the closing parameters loaded into cdsParametros, and
// the printer the report goes to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module/data_module.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/variant.h"

namespace imp::reports {

// The register, its operator and its printers as the prelude found them (empty texts when nothing says).
struct Register {
  std::string filial, nmFilial, loja, caixa, nmCaixa, operador, nmOperador, pais, impCompCupVen;
  std::string tipo1, porta1, vend1, tipo2, porta2, vend2;
  // The company and outlet names, the company's tax id, town and state, the fiscal printer's series number;
  // the register's fiscal system ("FNC" NFC-e, "SAT") when it came from the database.
  std::string nmRazSocEmpr, nmRazSocFili, nrInsJurEmpr, nmMunicipioFili, sgEstadoFili, nrSerieEcf, tpEmissaoZel;
};

// Reads the register, copies the switches of the host record into the globals and loads `parametros` into
// cdsParametros (a null or empty packet leaves it empty); when its NRNAOFISCAL is "000" the switches come
// from it instead.
Register Prelude(TrdmImpressoras& rdm, const Variant& parametros);

// The host record's fiscal-system switches and third printer into the globals (nothing when it has none).
void SwitchesFromHost();
// The same switches from the closing parameters (fields SISTEMAZELNFCE, SISTEMAZELSAT, stIdTipoImpNF3,
// stCdPortImpNF3, stIdVendImpNF3).
void SwitchesFromParameters(ClientDataSet& parametros);

// The width of a closing receipt or product report: the printer's columns, except the SI300 models through
// their library (54) and the models whose receipt has a width of its own (19: 42, 33: 48).
int32_t ReceiptWidth(const std::string& model, int32_t columns);

// Loads a packet handed in as a variant into `ds`; null, empty or unassigned gives an empty dataset.
void LoadOptionalPacket(ClientDataSet& ds, const Variant& packet, std::string_view what);

// The printer of a report: the third printer of a fiscal till (NFC-e or SAT), else printer 1 or 2 of the
// closing parameters, with its model's properties.
struct ReportPrinter {
  int32_t columns = 48;
  std::string lineFeed = "\n", closing, model, port;
};
ReportPrinter ChooseReportPrinter(std::string_view kind, ClientDataSet& parametros);
// The same with the choice made by the caller: the third printer when `thirdPrinter`.
ReportPrinter ChooseReportPrinter(std::string_view kind, ClientDataSet& parametros, bool thirdPrinter);

// The current row's value of a field ("" / 0 when the dataset lacks the field or has no row).
std::string FieldText(ClientDataSet& ds, std::string_view field);
double FieldNumber(ClientDataSet& ds, std::string_view field);
// A switch that may be a boolean or a text ("S", "True", non-zero).
bool FieldFlag(ClientDataSet& ds, std::string_view field);

// A value of one row of a query result by column name ("" / 0 for no such column or a null).
std::string ColumnText(const db::ResultSet& rs, const std::vector<Variant>& row, const char* field);
double ColumnNumber(const db::ResultSet& rs, const std::vector<Variant>& row, const char* field);

// A date-time read from a query or a dataset: a date-time or number as it is, an ISO text parsed (a column
// that SQLite hands over as text), anything else 0.
double DateOf(const Variant& v);

// The day of a date-time as "dd/mm/yyyy", whatever the host's short date form.
std::string DayText(double dt);

// The four centred outlet lines of a report head (name, CNPJ and IE, address, district - city - state), from
// adqDadosFilial, without their line ends.
std::vector<std::string> OutletLines(const db::ResultSet& outlet, int width);

}  // namespace imp::reports
