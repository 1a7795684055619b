// The host of the cash-closing tests: the demo restaurant's closed day of till 001 (2026-12-08) on the reference
// host, LPT1 as a capture file, FechaCaixa_Reducaoz and the report exports that return their text.
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ticket_host.h"

namespace imp::test::closing {

namespace fs = std::filesystem;
using nlohmann::json;

inline json station() {
  return merged(brasil(), {{"CDOPERADORLOGIN", "0008"},
                           {"NMOPERADORLOGIN", "Carlos Pereira"},
                           {"DSRECARGAESPECIAL", "RECARGA DE CREDITO"}});
}

// The closing parameters of till 001's closed day; `changes` replace fields.
inline std::string parametros(const json& changes = json::object()) {
  json row = {{"stIdPaisIntegra", ""},
              {"stImpFechaCaixa", "S"},
              {"stImpRelProduto", "N"},
              {"stImpRedZLeituX", "Z"},
              {"NRNAOFISCAL", "001"},
              {"SISTEMAZELNFCE", false},
              {"SISTEMAZELSAT", false},
              {"stIdTipoImpNF1", "13"},
              {"stCdPortImpNF1", "LPT1"},
              {"stIdVendImpNF1", "T"},
              {"stIdTipoImpNF2", "4"},
              {"stCdPortImpNF2", "LPT2"},
              {"stIdVendImpNF2", "T"},
              {"CDFILIAL", "0001"},
              {"CDCAIXA", "001"},
              {"DTABERTURACAIXA", "2026-12-08T08:00:00"},
              {"CDTPSANGRIA", "01"},
              {"NMTPSANGRIA", "Depósito bancário"},
              {"DSSANGRIA", "Depósito no banco da esquina, envelope 12"}};
  row = merged(row, changes);
  json fields = json::array();
  for (auto it = row.begin(); it != row.end(); ++it) {
    const char* type = it.value().is_boolean() ? "boolean" : it.key() == "DTABERTURACAIXA" ? "datetime" : "string";
    fields.push_back({{"name", it.key()}, {"type", type}});
  }
  return json{{"fields", fields}, {"rows", {row}}}.dump();
}

// The amounts the cashier counted and declared: a row declared 0 is left out, a long name is cut.
inline std::string fechamento() {
  json rows =
      json::array({{{"NMTIPORECE", "Dinheiro"}, {"VRFECHADIG", 1234.5}, {"VRFECHAINF", 1200}},
                   {{"NMTIPORECE", "Cartão de crédito Visa Internacional"}, {"VRFECHADIG", 33}, {"VRFECHAINF", 33}},
                   {{"NMTIPORECE", "Pix"}, {"VRFECHADIG", 5}, {"VRFECHAINF", 0}}});
  return json{{"fields",
               {{{"name", "NMTIPORECE"}, {"type", "string"}, {"size", 40}},
                {{"name", "VRFECHADIG"}, {"type", "float"}},
                {{"name", "VRFECHAINF"}, {"type", "float"}}}},
              {"rows", rows}}
      .dump();
}

class Closing : public TicketHost {
 public:
  explicit Closing(fs::path cases = fs::path(IMP_SOURCE_DIR) / "tests" / "package" / "closing")
      : cases_(std::move(cases)) {}

 protected:
  void setup(const std::string& name, const std::string& sql = "", const json& st = station()) {
    prepare(name, st, brazilian_format(), sql);
  }
  // FechaCaixa_Reducaoz with the closing kind; `count` elements of the array.
  void close(const std::string& tipo, const std::string& params, std::size_t count = 6) {
    const imp_variant sold = products.empty() ? null() : packet(products);
    std::vector<imp_variant> job = {packet(fechamento()), sold, sold, packet(params), text(tipo), text("Marta Lima")};
    job.resize(count);
    lib.fn<JobFn>("FechaCaixa_Reducaoz")(job.data(), static_cast<int32_t>(job.size()), nullptr);
  }
  std::string padrao(const std::string& params) {
    const imp_variant f = packet(fechamento()), p = packet(params);
    return take_text(lib.fn<char* (*)(const imp_variant*, const imp_variant*, const char*)>(
        "Cli_imp00000_TrdmImpressoras_FechaCaixa_Padrao")(&f, &p, "Marta Lima"));
  }
  std::string reducao(const std::string& params, const char* tipo = "") {
    const imp_variant p = packet(params), v = null();
    return take_text(lib.fn<char* (*)(const imp_variant*, const imp_variant*, const char*)>(
        "Cli_imp00000_TrdmImpressoras_ReducaoZ_Brasil")(&p, &v, tipo));
  }
  void set_dll(bool on) {
    imp_variant v = boolean(on);
    lib.fn<int32_t (*)(const char*, const imp_variant*)>("imp_global_set")("boUtilizaDLL", &v);
  }
  void expect_case(const std::string& name) {
    expect_same_files(cases_ / name, folder / "printers", cases_.filename().string() + "_actual", name);
  }
  // A report export that takes the closing parameters only.
  std::string report(const char* routine, const std::string& params) {
    const imp_variant p = packet(params);
    return take_text(lib.fn<char* (*)(const imp_variant*)>(routine)(&p));
  }

  std::string products;  // the Vendas and VendasAber packets of the closing ("": null)

 private:
  fs::path cases_;
};

// The width of a text: its longest line of dashes.
inline std::size_t widest(const std::string& s) {
  std::size_t w = 0;
  for (const std::string& l : lines_of(s))
    if (!l.empty() && l.find_first_not_of('-') == std::string::npos) w = std::max(w, l.size());
  return w;
}

// What follows the last software maker's line, its centring blanks taken off.
inline std::string after_maker(const std::string& s) {
  const std::string maker = "Velmora Sistemas - www.velmora.com.br";
  const std::size_t at = s.rfind(maker);
  if (at == std::string::npos) return "<no maker line>";
  const std::string rest = s.substr(at + maker.size());
  return rest.substr(std::min(rest.find_first_not_of(' '), rest.size()));
}

}  // namespace imp::test::closing
