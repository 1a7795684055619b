// The functions the sqlite texts of the query catalogue call beside SQLite's own, registered on every SQLite
// connection the module opens itself and, through the loadable extension imp_sqlite (db/sqlite_ext/), on
// connections a SQLite ODBC driver opens (its LoadExt option), so both paths run the same texts.
//
// Included after <sqlite3.h> by the embedded backend and after <sqlite3ext.h> by the extension, whose macros
// then route each sqlite3_* call through the loader's table.
#pragma once

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/decimal.h"

namespace imp::sqlite_functions {

// SQL Server's ROUND(x, n, 1) truncates; TRUNCDEC(x, n) does the same on the decimal value of x.
inline void truncdec(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  int places = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
  sqlite3_result_double(ctx, decimal::truncate(sqlite3_value_double(argv[0]), places));
}

// ---- UTF-8 text, one code point at a time ----
namespace utf8 {

// The code point at `p` (below `end`), advancing `p`; a malformed byte reads as itself.
inline unsigned next(const unsigned char*& p, const unsigned char* end) {
  const unsigned c = *p++;
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (more == 0 || end - p < more) return c;
  unsigned cp = c & (0x3Fu >> more);
  for (int i = 0; i < more; ++i) {
    if ((p[i] & 0xC0) != 0x80) return c;
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  p += more;
  return cp;
}

inline void append(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace utf8

// The capital of a letter of the Windows-1252 repertoire, as SQL Server's UPPER gives it under a Latin-1
// collation: accented letters keep their accent ("ação" -> "AÇÃO"); ß and µ have no capital there.
inline unsigned upper_letter(unsigned cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;                                  // ÿ -> Ÿ
  if (cp == 0x161 || cp == 0x153 || cp == 0x17E) return cp - 1;  // š œ ž
  return cp;
}

// The letter a case- and accent-insensitive comparison sees: the capital without its accent ("ã", "Á" -> "A").
inline unsigned plain_letter(unsigned cp) {
  cp = upper_letter(cp);
  if (cp < 0xC0) return cp;
  static const char kPlain[] = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTS";  // U+00C0 .. U+00DF
  if (cp <= 0xDF)
    return cp == 0xD7 || cp == 0xC6 || cp == 0xDE || cp == 0xDF ? cp : static_cast<unsigned char>(kPlain[cp - 0xC0]);
  if (cp == 0x160) return 'S';
  if (cp == 0x17D) return 'Z';
  if (cp == 0x178) return 'Y';
  return cp;
}

// UPPER(text): SQLite's own folds only ASCII letters.
inline void upper(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* p = sqlite3_value_text(argv[0]);
  const auto* end = p + sqlite3_value_bytes(argv[0]);
  std::string out;
  while (p < end) utf8::append(out, upper_letter(utf8::next(p, end)));
  sqlite3_result_text(ctx, out.c_str(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// Collation CI_AI: case- and accent-insensitive, so "josé", "JOSE" and "José" are equal and accented letters
// sort beside their plain letters ("Açaí" between "Abacaxi" and "Acerola"), as the host's SQL Server orders
// names.
inline int compare_ci_ai(void*, int na, const void* a, int nb, const void* b) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  const auto* pe = p + na;
  const auto* qe = q + nb;
  while (p < pe && q < qe) {
    const unsigned x = plain_letter(utf8::next(p, pe)), y = plain_letter(utf8::next(q, qe));
    if (x != y) return x < y ? -1 : 1;
  }
  return p < pe ? 1 : q < qe ? -1 : 0;
}

// GETDATE(): the module's clock as the stored date-times read ("YYYY-MM-DD hh:mm:ss"): IMP_NOW when it holds
// an ISO date-time, else the local time.
inline void getdate(sqlite3_context* ctx, int, sqlite3_value**) {
  char text[20] = {};
  const char* fixed = std::getenv("IMP_NOW");
  static const char kShape[] = "dddd-dd-ddTdd:dd:dd";
  bool iso = fixed != nullptr && std::strlen(fixed) >= 19;
  for (int i = 0; iso && i < 19; ++i)
    iso = kShape[i] == 'd'   ? fixed[i] >= '0' && fixed[i] <= '9'
          : kShape[i] == 'T' ? fixed[i] == 'T' || fixed[i] == ' '
                             : fixed[i] == kShape[i];
  if (iso) {
    std::memcpy(text, fixed, 19);
    text[10] = ' ';
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  }
  sqlite3_result_text(ctx, text, 19, SQLITE_TRANSIENT);
}

// Registers every function and the collation on `db`; SQLITE_OK or the first failure.
inline int register_all(sqlite3* db) {
  int rc = sqlite3_create_function(db, "TRUNCDEC", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, truncdec, nullptr,
                                   nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function(db, "UPPER", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, upper, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function(db, "GETDATE", 0, SQLITE_UTF8, nullptr, getdate, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_collation(db, "CI_AI", SQLITE_UTF8, nullptr, compare_ci_ai);
  return rc;
}

}  // namespace imp::sqlite_functions
