/*
 * Gathers what every report needs before its own figures. Prelude takes the register from the host
 * parameter record when that record names a branch, and otherwise from the two dataset files plus
 * the adqGetCx query. It then copies the host's fiscal switches into the globals and loads the
 * closing parameters into cdsParametros. When NRNAOFISCAL is "000", the parameters overwrite those
 * switches, so the parameters win. ChooseReportPrinter reads the same globals, so it only sees the
 * right printer after Prelude has run. The Field and Column helpers give "" or 0 for a missing
 * field, column, row or null instead of failing.
 */
#include "reports/report_prelude.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/consiste.h"
#include "host/parameters.h"
#include "module/globals.h"
#include "output/models.h"
#include "output/printer_choice.h"
#include "platform/cp1252.h"
#include "platform/hostdir.h"
#include "platform/log.h"
#include "platform/packet.h"
#include "platform/rtl.h"

namespace imp::reports {
namespace {

// Unassigned is false. The texts "S"/"s" are true, and "N"/"n"/"" are false. Any other value goes
// to the variant's own boolean conversion, and a std::exception from that conversion also yields
// false.
bool flag_of(const Variant& v) {
  if (v.is_unassigned()) return false;
  if (v.type() == Variant::Type::Text) {
    const std::string& t = v.text();
    if (t == "S" || t == "s") return true;
    if (t == "N" || t == "n" || t.empty()) return false;
  }
  try {
    return v.to_bool();
  } catch (const std::exception&) {
    return false;
  }
}

// A file below the host folder that exists, or nothing.
bool existing_file(std::string_view windows_path, std::filesystem::path& path) {
  // The error_code overload of is_regular_file returns false for a missing or unreadable path
  // instead of throwing.
  path = hostdir::resolve(windows_path);
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// A terminal without host parameters: the register of \Quivane.cds as the database knows it (its last closed
// shift), and the operator of \Dados\Cadastros\ControleAcess.cds.
void register_from_files(TrdmImpressoras& rdm, Register& r) {
  std::filesystem::path path;
  // Only the file's first row is used: its branch and register codes key adqGetCx, and every
  // register field below comes from that query's first row.
  if (existing_file("\\Quivane.cds", path)) {
    ClientDataSet& quivane = rdm.cds("cdsQuivane");
    quivane.LoadFromFile(path);
    quivane.First();
    const db::ResultSet cx = rdm.Open(
        "adqGetCx", {{"P_CDFILIAL", FieldText(quivane, "CDFILIAL")}, {"P_CDCAIXA", FieldText(quivane, "CDCAIXA")}});
    auto text = [&](const char* f) { return cx.first(f).to_text(); };
    r.filial = text("CDFILIAL");
    r.caixa = text("CDCAIXA");
    r.nmCaixa = text("NMCAIXA");
    r.nmFilial = text("NMRAZSOCFILI");
    // On this path both name fields hold NMRAZSOCFILI. Loja, impCompCupVen, town, state and series
    // number stay empty, while tpEmissaoZel is filled only here.
    r.nmRazSocFili = r.nmFilial;
    r.nmRazSocEmpr = text("NMRAZSOCEMPR");
    r.nrInsJurEmpr = text("NRINSJUREMPR");
    r.tpEmissaoZel = text("IDTPEMISSAOZEL");
    r.tipo1 = text("IDTIPOIMPNF");
    r.porta1 = text("CDPORTAIMPNF");
    r.vend1 = text("IDTPVENDIMPNF1");
    r.tipo2 = text("IDTIPOIMPNF2");
    r.porta2 = text("CDPORTAIMPNF2");
    r.vend2 = text("IDTPVENDIMPNF2");
    r.pais = text("IDPAISINTEGRA");
  }
  // The operator file is read whether or not the register file existed; an absent file leaves its
  // fields empty.
  if (existing_file("\\Dados\\Cadastros\\ControleAcess.cds", path)) {
    ClientDataSet& access = rdm.cds("cdsControleAcess");
    access.LoadFromFile(path);
    access.First();
    r.operador = FieldText(access, "CDOPERADOR");
    r.nmOperador = FieldText(access, "NMOPERADOR");
  }
}

}  // namespace

std::string FieldText(ClientDataSet& ds, std::string_view field) {
  // A closed or empty dataset returns before FindField, so an empty packet loaded by
  // LoadOptionalPacket reads as "" everywhere.
  if (!ds.Active() || ds.IsEmpty()) return {};
  Field* f = ds.FindField(field);
  return f ? f->AsString() : std::string();
}

double FieldNumber(ClientDataSet& ds, std::string_view field) {
  if (!ds.Active() || ds.IsEmpty()) return 0;
  Field* f = ds.FindField(field);
  // A null field gives 0 rather than being passed to AsFloat.
  return f && !f->IsNull() ? f->AsFloat() : 0;
}

bool FieldFlag(ClientDataSet& ds, std::string_view field) {
  if (!ds.Active() || ds.IsEmpty()) return false;
  Field* f = ds.FindField(field);
  return f && flag_of(f->AsVariant());
}

// Filter and index are cleared first so that settings left on the shared dataset from an earlier
// use cannot hide or reorder rows of the new packet.
void LoadOptionalPacket(ClientDataSet& ds, const Variant& packet, std::string_view what) {
  ds.SetFiltered(false);
  ds.SetFilter("");
  ds.SetIndexName("");
  if (packet.is_unassigned()) {
    ds.Close();
    ds.ClearFieldDefs();
    ds.CreateDataSet();
    return;
  }
  ds.LoadFromPacket(PacketJson(packet, what));
  ds.First();
}

void SwitchesFromHost() {
  const host::Parameters p = host::Parameters::Load();
  // Without a host record the globals keep whatever values they already held.
  if (p.IsEmpty()) return;
  globals::Rev_boSistemaZelNFCe.store(p.AsFlag("SISTEMAZELNFCE"));
  globals::stIdTipoImpNF3.set(p.AsString("IDTIPOIMPNF3"));
  globals::stCdPortImpNF3.set(p.AsString("CDPORTIMPNF3"));
  globals::stIdVendImpNF3.set(p.AsString("IDTPVENDIMPNF3"));
  globals::boSistemaZelSat.store(p.AsFlag("SISTEMAZELSAT"));
  globals::stIdExtConsCentral.set(p.AsString("IDEXTCONSCENTRAL"));
}

void SwitchesFromParameters(ClientDataSet& parametros) {
  globals::Rev_boSistemaZelNFCe.store(FieldFlag(parametros, "SISTEMAZELNFCE"));
  globals::boSistemaZelSat.store(FieldFlag(parametros, "SISTEMAZELSAT"));
  globals::stIdTipoImpNF3.set(FieldText(parametros, "stIdTipoImpNF3"));
  globals::stCdPortImpNF3.set(FieldText(parametros, "stCdPortImpNF3"));
  globals::stIdVendImpNF3.set(FieldText(parametros, "stIdVendImpNF3"));
}

Register Prelude(TrdmImpressoras& rdm, const Variant& parametros) {
  Register r;
  const host::Parameters p = host::Parameters::Load();
  // The host record is used only when it names a branch; a record with an empty CDFILIAL falls
  // back to the files.
  if (!p.IsEmpty() && !p.AsString("CDFILIAL").empty()) {
    r.filial = p.AsString("CDFILIAL");
    r.nmFilial = p.AsString("NMFILIAL");
    r.loja = p.AsString("CDLOJA");
    r.caixa = p.AsString("CDCAIXA");
    r.nmCaixa = p.AsString("NMCAIXA");
    r.operador = p.AsString("CDOPERADORLOGIN");
    r.nmOperador = p.AsString("NMOPERADORLOGIN");
    r.tipo1 = p.AsString("IDTIPOIMPNF1");
    r.porta1 = p.AsString("CDPORTIMPNF1");
    r.vend1 = p.AsString("IDTPVENDIMPNF1");
    r.tipo2 = p.AsString("IDTIPOIMPNF2");
    r.porta2 = p.AsString("CDPORTIMPNF2");
    r.vend2 = p.AsString("IDTPVENDIMPNF2");
    r.pais = p.AsString("IDPAISINTEGRA");
    r.impCompCupVen = p.AsString("IDIMPCOMPCUPVEN");
    r.nmRazSocEmpr = p.AsString("NMRAZSOCEMPR");
    r.nmRazSocFili = p.AsString("NMRAZSOCFILI");
    r.nrInsJurEmpr = p.AsString("NRINSJUREMPR");
    r.nmMunicipioFili = p.AsString("NMMUNICIPIOFILI");
    r.sgEstadoFili = p.AsString("SGESTADOFILI");
    r.nrSerieEcf = p.AsString("NRSERIEECF");
  } else {
    register_from_files(rdm, r);
  }
  // The host switches are set first so that a "000" packet can overwrite them. stIdExtConsCentral
  // is set only by the host, so it survives that overwrite.
  SwitchesFromHost();
  ClientDataSet& cds = rdm.cds("cdsParametros");
  LoadOptionalPacket(cds, parametros, "cdsParametros");
  // The match is exact: an absent field reads as "" and leaves the host switches in place.
  if (FieldText(cds, "NRNAOFISCAL") == "000") SwitchesFromParameters(cds);
  return r;
}

int32_t ReceiptWidth(const std::string& model, int32_t columns) {
  const int code = models::code_of(model);
  // For example, code 17 with boUtilizaDLL on gives 54, while code 17 with it off falls through to
  // the printer's columns.
  if (models::one_of(code, {17, 36}) && globals::boUtilizaDLL.load()) return 54;
  if (code == 19) return 42;
  if (code == 33) return 48;
  return columns;
}

ReportPrinter ChooseReportPrinter(std::string_view kind, ClientDataSet& parametros) {
  // The third printer is chosen when either the NFC-e or the SAT switch is on, so this depends on
  // the globals Prelude set.
  return ChooseReportPrinter(kind, parametros, globals::Rev_boSistemaZelNFCe.load() || globals::boSistemaZelSat.load());
}

ReportPrinter ChooseReportPrinter(std::string_view kind, ClientDataSet& parametros, bool thirdPrinter) {
  ReportPrinter p;
  if (thirdPrinter) {
    // The globals are read once into locals. After the call, model and port are overwritten with
    // the third printer's own values, whatever DefineParametrosImpressora wrote there.
    const std::string model = globals::stIdTipoImpNF3, port = globals::stCdPortImpNF3, types = globals::stIdVendImpNF3;
    DefineParametrosImpressora(kind, p.columns, p.lineFeed, p.closing, p.model, p.port, model, "", port, "", types, "",
                               "");
    p.model = model;
    p.port = port;
  } else {
    auto f = [&](const char* name) { return FieldText(parametros, name); };
    // Both printers' model, port and sale-type fields from cdsParametros are passed, and
    // DefineParametrosImpressora writes the chosen printer's properties into p.
    DefineParametrosImpressora(kind, p.columns, p.lineFeed, p.closing, p.model, p.port, f("stIdTipoImpNF1"),
                               f("stIdTipoImpNF2"), f("stCdPortImpNF1"), f("stCdPortImpNF2"), f("stIdVendImpNF1"),
                               f("stIdVendImpNF2"), "");
  }
  return p;
}

std::string ColumnText(const db::ResultSet& rs, const std::vector<Variant>& row, const char* field) {
  // The search is linear and case-insensitive, and the first matching column wins; row is indexed
  // by the same position as rs.fields.
  for (std::size_t c = 0; c < rs.fields.size(); ++c)
    if (CompareText(rs.fields[c].name, field, true) == 0)
      return row[c].is_unassigned() ? std::string() : row[c].to_text();
  return {};
}

double ColumnNumber(const db::ResultSet& rs, const std::vector<Variant>& row, const char* field) {
  for (std::size_t c = 0; c < rs.fields.size(); ++c)
    if (CompareText(rs.fields[c].name, field, true) == 0) return row[c].is_unassigned() ? 0 : row[c].to_double();
  return 0;
}

double DateOf(const Variant& v) {
  if (v.is_unassigned()) return 0;
  if (v.type() == Variant::Type::Text) {
    std::string iso = v.text();
    // A text such as "yyyy-mm-dd hh:mm:ss" gets a 'T' at index 10 so ParseIsoDateTime accepts it;
    // an unparsable text gives 0.
    if (iso.size() > 10 && iso[10] == ' ') iso[10] = 'T';
    return ParseIsoDateTime(iso).value_or(0);
  }
  return v.to_double();
}

std::string DayText(double dt) {
  const DateTimeParts d = DecodeDateTime(dt);
  char buf[16];
  // The modulo keeps each part to its field width, so the text is at most 10 characters and fits
  // the buffer.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day % 100, d.month % 100, d.year % 10000);
  return buf;
}

std::vector<std::string> OutletLines(const db::ResultSet& outlet, int width) {
  // Every field is passed through cp1252::printable before the lines are joined and centred.
  auto f = [&](const char* name) { return cp1252::printable(outlet.first(name).to_text()); };
  return {Centraliza(f("NMRAZSOCFILI"), width),
          Centraliza("CNPJ: " + f("NRINSJURFILI") + "   " + "IE: " + f("CDINSCESTA"), width),
          Centraliza(f("DSENDEFILI") + ", " + f("NRENDEFILISEP"), width),
          Centraliza(f("NMBAIRFILI") + " - " + f("NMMUNICIPIO") + " - " + f("SGESTADO"), width)};
}

}  // namespace imp::reports
