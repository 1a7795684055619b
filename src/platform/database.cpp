/*
 * Opens database connections from a connection string and turns query results into typed result
 * sets. DialectOf and connect read the scheme before the first colon. An "sqlite:" string opens a
 * read-only SqliteConnection here, and connect hands every other string to OdbcTargetOf and
 * connect_odbc. SqliteConnection::query converts SQL and text between CP1252 and UTF-8 and binds
 * named parameters by case-insensitive name. It infers each column's FieldType from its declared
 * type or its values, then converts every cell with convert_to. A ResultSet keeps column c of
 * every row matching fields[c]; declare retypes a column afterwards, and packet encodes the rows
 * for a ClientDataSet.
 */
#include "platform/database.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <mutex>

#include "platform/cp1252.h"
#include "platform/decimal.h"
#include "platform/error.h"
#include "platform/hostdir.h"
#include "platform/packet.h"
#include "platform/rtl.h"
#include "platform/sqlite_functions.h"

namespace imp::db {

// The switch covers the three dialects. Any other value falls through to "?".
const char* DialectName(Dialect d) {
  switch (d) {
    case Dialect::MSSQL: return "mssql";
    case Dialect::Oracle: return "oracle";
    case Dialect::SQLite: return "sqlite";
  }
  return "?";
}

namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}
std::string upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Splits at the first colon: the lower-cased part before it is the scheme and the rest is the
// target. For example, "SQLite:/data/x.db" gives {"sqlite", "/data/x.db"}. With no colon the
// scheme is empty and the whole string is the target.
std::pair<std::string, std::string> split_scheme(std::string_view cs) {
  auto colon = cs.find(':');
  if (colon == std::string_view::npos) return {"", std::string(cs)};
  return {lower(cs.substr(0, colon)), std::string(cs.substr(colon + 1))};
}

}  // namespace

// A known scheme decides at once. An empty or unknown scheme other than "odbc" is read as an OLE
// DB string whose provider may name the dialect. "odbc:" strings, and anything still undecided,
// throw with the password masked.
Dialect DialectOf(std::string_view connection) {
  auto scheme = split_scheme(connection).first;
  if (scheme == "sqlite") return Dialect::SQLite;
  if (scheme == "oracle") return Dialect::Oracle;
  if (scheme == "mssql" || scheme == "sqlserver") return Dialect::MSSQL;
  if (scheme != "odbc") {
    const OdbcTarget t = OdbcTargetOf(connection, {});  // an OLE DB string: its provider
    if (t.dialect) return *t.dialect;
  }
  throw Error("Conexão sem dialeto conhecido (sqlite:, mssql:, oracle:, Provider=...): "_cp + MaskPassword(connection));
}

// ---- result sets ----

namespace {

// Coerces one cell to a field type, and an unassigned cell becomes null. A string longer than a
// positive size is cut, so "ABCDEF" with size 4 becomes "ABCD", and an empty string becomes null.
// DateTime text is parsed as ISO first and falls back to the Variant's own conversion.
Variant convert_to(const Variant& v, FieldType type, int size) {
  if (v.is_unassigned()) return Variant::null();
  switch (type) {
    case FieldType::String: {
      std::string s = v.to_text();
      if (size > 0 && static_cast<int>(s.size()) > size) s.resize(static_cast<std::size_t>(size));
      return s.empty() ? Variant::null() : Variant(s);
    }
    case FieldType::Float: return Variant(v.to_double());
    case FieldType::Integer: return Variant(v.to_int());
    case FieldType::Boolean: return Variant(v.to_bool());
    case FieldType::DateTime:
      if (v.is_text()) {
        if (auto d = ParseIsoDateTime(v.text())) return Variant::date_time(*d);
      }
      return Variant::date_time(v.to_date_time());
  }
  return v;
}

// DateTime travels in the packet as its double, the same as Float, and an unassigned cell becomes
// monostate.
FieldValue to_field_value(const Variant& v, const FieldDef& f) {
  if (v.is_unassigned()) return std::monostate{};
  switch (f.type) {
    case FieldType::String: return v.to_text();
    case FieldType::Float:
    case FieldType::DateTime: return v.to_double();
    case FieldType::Integer: return v.to_int();
    case FieldType::Boolean: return v.to_bool();
  }
  return std::monostate{};
}

}  // namespace

// Finds the field with CompareText (third argument true) and returns that column of the first row.
// With no rows or no such field it returns an unassigned Variant.
Variant ResultSet::first(std::string_view field) const {
  if (rows.empty()) return {};
  for (std::size_t c = 0; c < fields.size(); ++c)
    if (CompareText(fields[c].name, field, true) == 0) return rows.front()[c];
  return {};
}

// A missing field or an empty result reads as 0.
double ResultSet::first_number(std::string_view field) const {
  const Variant v = first(field);
  return v.is_unassigned() ? 0 : v.to_double();
}

// Matches names case-insensitively through upper, and only the first match changes. It sets the
// type and size, then reconverts that column in every row. A name that matches no field throws.
void ResultSet::declare(std::string_view field, FieldType type, int size) {
  for (std::size_t c = 0; c < fields.size(); ++c) {
    if (upper(fields[c].name) != upper(field)) continue;
    fields[c].type = type;
    fields[c].size = size;
    for (auto& row : rows) row[c] = convert_to(row[c], type, size);
    return;
  }
  throw Error("Campo " + std::string(field) + " ausente no resultado da consulta");
}

// All values are built first, then pointers to each finished row are taken. values is not touched
// again, so the pointers stay valid while EncodePacket reads them.
std::string ResultSet::packet() const {
  std::vector<std::vector<FieldValue>> values;
  values.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<FieldValue> r;
    r.reserve(row.size());
    for (std::size_t c = 0; c < row.size(); ++c) r.push_back(to_field_value(row[c], fields[c]));
    values.push_back(std::move(r));
  }
  std::vector<const std::vector<FieldValue>*> ptrs;
  ptrs.reserve(values.size());
  for (const auto& r : values) ptrs.push_back(&r);
  return EncodePacket(fields, ptrs);
}

void ResultSet::load_into(ClientDataSet& ds) const {
  ds.LoadFromPacket(packet());
}

// ---- SQLite ----

namespace {

// Checks substrings in a fixed order: CHAR or TEXT, then DATE or TIME, then INT, then BOOL, else
// Float. Size is read after the first parenthesis but kept only for String and Boolean. For
// example, "VARCHAR(30)" gives String with size 30, "DATETIME" gives DateTime with size 0, and a
// null decl gives String with size 0.
FieldType type_of_decl(const char* decl, int& size) {
  size = 0;
  if (!decl) return FieldType::String;
  std::string d = upper(decl);
  auto paren = d.find('(');
  if (paren != std::string::npos) size = std::atoi(d.c_str() + paren + 1);
  if (d.find("CHAR") != std::string::npos || d.find("TEXT") != std::string::npos) return FieldType::String;
  if (d.find("DATE") != std::string::npos || d.find("TIME") != std::string::npos) {
    size = 0;
    return FieldType::DateTime;
  }
  if (d.find("INT") != std::string::npos) {
    size = 0;
    return FieldType::Integer;
  }
  if (d.find("BOOL") != std::string::npos) return FieldType::Boolean;
  size = 0;
  return FieldType::Float;  // REAL, FLOAT, NUMERIC, DECIMAL, MONEY
}

class SqliteConnection : public Connection {
 public:
  // An empty target, or one not starting with '/', is resolved through hostdir::resolve. The
  // existence and folder checks run before opening so that their messages name the path.
  explicit SqliteConnection(const std::string& target) {
    path_ = target.empty() || target[0] != '/' ? hostdir::resolve(target) : std::filesystem::path(target);
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec))
      throw Error("Banco de dados não encontrado: "_cp + cp1252::from_utf8_lossy(path_.string()));
    if (std::filesystem::is_directory(path_, ec))
      throw Error("Banco de dados inválido (é uma pasta): "_cp + cp1252::from_utf8_lossy(path_.string()));
    try {
      // Read-only and never created: a missing database is an error, not a new empty one.
      int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
      if (rc != SQLITE_OK) fail("não foi possível abrir o banco de dados"_cp);
      // A locked database is retried for up to 5000 ms before a statement fails as busy.
      sqlite3_busy_timeout(db_, 5000);
      if (sqlite_functions::register_all(db_) != SQLITE_OK) fail("não foi possível registrar as funções"_cp);
      // Touch the schema now, so a file that is not a database fails here and not halfway through a job.
      if (sqlite3_exec(db_, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("banco de dados inválido"_cp);
    } catch (...) {
      sqlite3_close(db_);  // the destructor does not run for a half-built connection
      db_ = nullptr;
      throw;
    }
  }
  ~SqliteConnection() override { sqlite3_close(db_); }

  Dialect dialect() const override { return Dialect::SQLite; }
  std::string description() const override { return "sqlite:" + path_.string(); }

  // mutex_ serialises every query on this handle, which was opened with SQLITE_OPEN_NOMUTEX.
  ResultSet query(std::string_view sql, const Params& params) override {
    std::lock_guard lk(mutex_);
    sqlite3_stmt* st = nullptr;
    std::string text = cp1252::to_utf8(sql);
    if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &st, nullptr) != SQLITE_OK)
      fail("erro na consulta");
    // Finalises the statement on every exit, including the throws from parameter binding and from
    // fail.
    struct Finalize {
      sqlite3_stmt* s;
      ~Finalize() { sqlite3_finalize(s); }
    } guard{st};
    int n = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= n; ++i) {
      const char* pname = sqlite3_bind_parameter_name(st, i);
      if (!pname) throw Error("Consulta com parâmetro sem nome"_cp);
      // pname + 1 skips the parameter's prefix character. When several Params share a name, the
      // last one wins.
      std::string want = upper(pname + 1);
      const Param* p = nullptr;
      for (const auto& q : params)
        if (upper(q.name) == want) p = &q;
      if (!p) throw Error("Parâmetro sem valor: "_cp + std::string(pname));
      bind(st, i, p->value);
    }
    ResultSet rs;
    int cols = sqlite3_column_count(st);
    // typed marks a column whose type is settled; decltypes marks one typed by its declaration. An
    // expression column starts with both false.
    std::vector<bool> typed(static_cast<std::size_t>(cols)), decltypes(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) {
      int size = 0;
      const char* decl = sqlite3_column_decltype(st, c);
      FieldType t = type_of_decl(decl, size);
      rs.fields.push_back(FieldDef{sqlite3_column_name(st, c), t, size});
      typed[static_cast<std::size_t>(c)] = decl != nullptr;
      decltypes[static_cast<std::size_t>(c)] = decl != nullptr;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<Variant> row;
      row.reserve(static_cast<std::size_t>(cols));
      for (int c = 0; c < cols; ++c) {
        auto& f = rs.fields[static_cast<std::size_t>(c)];
        Variant v = read(st, c);
        // The first non-null value of an expression column fixes its type: Int gives Integer,
        // another number gives Float, and anything else gives String.
        if (!typed[static_cast<std::size_t>(c)] && !v.is_unassigned()) {
          // An expression column takes the type of its first value.
          f.type = v.type() == Variant::Type::Int ? FieldType::Integer
                   : v.is_number()                ? FieldType::Float
                                                  : FieldType::String;
          typed[static_cast<std::size_t>(c)] = true;
        } else if (f.type == FieldType::Integer && !decltypes[static_cast<std::size_t>(c)] &&
                   v.type() == Variant::Type::Double) {
          // A sum of whole amounts first, then one with cents (SQLite keeps 22.00 as 22): the column holds
          // amounts, and no later value is rounded to a whole one.
          f.type = FieldType::Float;
        }
        row.push_back(std::move(v));
      }
      rs.rows.push_back(std::move(row));
    }
    // Any step result other than SQLITE_DONE throws, and the rows already read are discarded.
    if (rc != SQLITE_DONE) fail("erro na consulta");
    // Conversion runs only after every row is read. A column that switched from Integer to Float
    // therefore converts its earlier whole values as Float too.
    for (std::size_t c = 0; c < rs.fields.size(); ++c)
      for (auto& row : rs.rows) row[c] = convert_to(row[c], rs.fields[c].type, rs.fields[c].size);
    return rs;
  }

 private:
  // With no handle the SQLite message cannot be read, so "out of memory" is used. The path is
  // appended to every message.
  [[noreturn]] void fail(const std::string& what) {
    std::string msg = cp1252::from_utf8_lossy(db_ ? sqlite3_errmsg(db_) : "out of memory");
    throw Error(what + ": "_cp + msg + " (" + cp1252::from_utf8_lossy(path_.string()) + ")");
  }

  static void bind(sqlite3_stmt* st, int i, const Variant& v) {
    switch (v.type()) {
      case Variant::Type::Empty:
      case Variant::Type::Null: sqlite3_bind_null(st, i); break;
      case Variant::Type::Bool: sqlite3_bind_int(st, i, v.to_bool() ? 1 : 0); break;
      case Variant::Type::Int: sqlite3_bind_int(st, i, v.to_int()); break;
      case Variant::Type::Double: sqlite3_bind_double(st, i, v.to_double()); break;
      case Variant::Type::DateTime: {
        std::string iso = FormatIsoDateTime(v.to_double());
        // Position 10, the separator between the date and the time in the ISO text, becomes a
        // space, so the bound text uses SQLite's usual date-time form.
        iso[10] = ' ';
        sqlite3_bind_text(st, i, iso.c_str(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
        break;
      }
      case Variant::Type::Text: {
        std::string u = cp1252::to_utf8(v.text());
        sqlite3_bind_text(st, i, u.c_str(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
        break;
      }
      case Variant::Type::Bytes:
      case Variant::Type::Array: throw Error("Parâmetro de tipo não suportado"_cp);
    }
  }

  // An INTEGER outside the int32 range comes back as a Double, so 3000000000 reads as 3e9. Text
  // and blobs are read through column_text as CP1252, and a null pointer reads as empty text.
  static Variant read(sqlite3_stmt* st, int c) {
    switch (sqlite3_column_type(st, c)) {
      case SQLITE_NULL: return Variant::null();
      case SQLITE_INTEGER: {
        auto v = sqlite3_column_int64(st, c);
        if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
        return Variant(static_cast<double>(v));
      }
      case SQLITE_FLOAT: return Variant(sqlite3_column_double(st, c));
      default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        int len = sqlite3_column_bytes(st, c);
        return Variant(cp1252::from_utf8_lossy(std::string_view(p ? p : "", static_cast<std::size_t>(len))));
      }
    }
  }

  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

// Only the "sqlite" scheme is opened here. mssql, oracle and all other strings go through
// OdbcTargetOf and connect_odbc.
std::unique_ptr<Connection> connect(std::string_view connection_string, const ConnectOptions& options) {
  auto [scheme, target] = split_scheme(connection_string);
  if (scheme == "sqlite") return std::make_unique<SqliteConnection>(target);
  return connect_odbc(OdbcTargetOf(connection_string, options), options);
}

}  // namespace imp::db
