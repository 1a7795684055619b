/*
 * Turns the embedded query files into Query records and runs them against a connection. all()
 * parses every entry of embedded() once, on its first call, into a static vector that get()
 * searches by exact name; a malformed file throws from that first call, and a later call parses
 * again. run() checks the declared parameters, executes the text for the connection's dialect,
 * renames repeated column names and applies the declared field types.
 */
#include "module/catalogue.h"

#include <cctype>
#include <sstream>
#include <string>

#include "platform/cp1252.h"
#include "platform/error.h"

namespace imp::catalogue {
namespace {

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Type names match only in lower case as written; any other name throws an error naming the query.
FieldType type_named(const std::string& t, std::string_view query) {
  if (t == "string") return FieldType::String;
  if (t == "float") return FieldType::Float;
  if (t == "integer") return FieldType::Integer;
  if (t == "boolean") return FieldType::Boolean;
  if (t == "datetime") return FieldType::DateTime;
  throw Error("Catálogo de consultas: tipo desconhecido '"_cp + t + "' em " + std::string(query));
}

}  // namespace

const std::string& Query::text(db::Dialect d) const {
  const std::string* t = nullptr;
  switch (d) {
    case db::Dialect::MSSQL: t = &mssql; break;
    case db::Dialect::Oracle: t = &oracle; break;
    case db::Dialect::SQLite: t = &sqlite; break;
  }
  // parse refuses a file missing any of the three texts, so an empty text here comes only from a
  // Query built elsewhere.
  if (t->empty()) throw Error("Consulta " + name + " sem texto para " + db::DialectName(d));
  return *t;
}

Query parse(std::string_view name, std::string_view file) {
  Query q;
  q.name = std::string(name);
  std::string* section = nullptr;
  std::istringstream in{std::string(file)};
  std::string line;
  auto fail = [&](const std::string& why) -> void { throw Error("Catálogo de consultas: "_cp + q.name + ": " + why); };
  while (std::getline(in, line)) {
    std::string t = trim(line);
    // A "--" line that is no marker falls through: inside a section it stays in the SQL text,
    // before any section it is an error.
    if (t.rfind("--", 0) == 0) {
      std::string marker = trim(std::string_view(t).substr(2));
      if (marker == "mssql") {
        section = &q.mssql;
        continue;
      }
      if (marker == "oracle") {
        section = &q.oracle;
        continue;
      }
      if (marker == "sqlite") {
        section = &q.sqlite;
        continue;
      }
      // The params and fields markers count wherever they appear, even inside a section, and never
      // join the SQL text.
      if (marker.rfind("params:", 0) == 0) {
        std::istringstream ps(marker.substr(7));
        std::string p;
        while (ps >> p) q.params.push_back(p);
        continue;
      }
      if (marker.rfind("fields:", 0) == 0) {
        std::string rest = marker.substr(7);
        std::size_t start = 0;
        // Each ";"-separated declaration is "name type [size]", the size 0 when absent: "CDSITUCRT
        // string 1; VRSALDO float" gives CDSITUCRT String 1 and VRSALDO Float 0.
        while (start <= rest.size()) {
          std::size_t semi = rest.find(';', start);
          std::string decl =
              trim(std::string_view(rest).substr(start, semi == std::string::npos ? std::string::npos : semi - start));
          if (!decl.empty()) {
            std::istringstream ds(decl);
            FieldDecl f{};
            std::string type;
            ds >> f.name >> type;
            f.type = type_named(type, q.name);
            f.size = 0;
            ds >> f.size;
            q.fields.push_back(f);
          }
          if (semi == std::string::npos) break;
          start = semi + 1;
        }
        continue;
      }
    }
    if (!section) {
      if (!t.empty()) fail("texto fora de uma seção (-- mssql, -- oracle, -- sqlite)"_cp);
      continue;
    }
    // Lines join with "\n" and keep their own indentation; blank lines before a section's first
    // text add nothing.
    if (!section->empty()) section->push_back('\n');
    section->append(line);
  }
  for (std::string* s : {&q.mssql, &q.oracle, &q.sqlite}) *s = trim(*s);
  if (q.mssql.empty() || q.oracle.empty() || q.sqlite.empty()) fail("faltam textos (mssql, oracle e sqlite)");
  // The SQL texts are UTF-8 in the files and Windows-1252 inside the module.
  for (std::string* s : {&q.mssql, &q.oracle, &q.sqlite}) *s = cp1252::from_utf8_lossy(*s);
  return q;
}

const std::vector<Query>& all() {
  static const std::vector<Query> queries = [] {
    std::vector<Query> v;
    for (const auto& e : embedded()) v.push_back(parse(e.name, e.text));
    return v;
  }();
  return queries;
}

const Query& get(std::string_view name) {
  for (const auto& q : all())
    if (q.name == name) return q;
  throw Error("Consulta desconhecida: " + std::string(name));
}

db::ResultSet run(db::Connection& connection, const Query& query, const db::Params& params) {
  for (const auto& want : query.params) {
    bool given = false;
    // Parameter names compare without regard to case, and parameters beyond the declared ones are
    // allowed.
    for (const auto& p : params) given = given || upper(p.name) == upper(want);
    if (!given) throw Error("Consulta " + query.name + ": parâmetro "_cp + want + " sem valor");
  }
  db::ResultSet rs = connection.query(query.text(connection.dialect()), params);
  // A column whose name an earlier column of the result already has is the host's NAME_1, NAME_2 ...
  for (std::size_t c = 1; c < rs.fields.size(); ++c) {
    auto taken = [&](const std::string& name) {
      for (std::size_t k = 0; k < c; ++k)
        if (upper(rs.fields[k].name) == upper(name)) return true;
      return false;
    };
    if (!taken(rs.fields[c].name)) continue;
    const std::string base = rs.fields[c].name;
    // Each repeat gets the first free suffix: columns A, a, A become A, a_1, A_2, since "A_1"
    // already matches "a_1".
    for (int n = 1; taken(rs.fields[c].name); ++n) rs.fields[c].name = base + "_" + std::to_string(n);
  }
  // Types are declared after the renaming, so a declaration names a column as the result finally
  // calls it.
  for (const auto& f : query.fields) rs.declare(f.name, f.type, f.size);
  return rs;
}

}  // namespace imp::catalogue
