// A report's text as it is built line by line: each line ends with the model's line-feed text, the outlet
// lines of a head with a plain line feed; label-value lines carry the value right-aligned in what is left of
// the width.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "host/consiste.h"
#include "platform/rtl.h"

namespace imp::reports {

// Texts joined in order: one buffer instead of a chain of `"x" + s + …` temporaries.
inline std::string Join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

class ReportText {
 public:
  ReportText(int width, std::string lf) : W_(width), lf_(std::move(lf)) {}
  void head(std::string_view s) { (text_ += s) += '\n'; }
  void line(std::string_view s) { (text_ += s) += lf_; }
  void feeds(int n) { text_ += Replicate(lf_, n); }
  void centred(std::string_view s) { line(Centraliza(s, W_)); }
  void dashes() { line(Replicate('-', W_)); }
  void blank() { line(Replicate(' ', W_)); }
  void value(std::string_view label, std::string_view v) {
    line(std::string(label) + TamFixoR(v, W_ - static_cast<int>(label.size())));
  }
  void amount(std::string_view label, double v) { value(label, FormatFloat("#,##0.00", v)); }
  void money(std::string_view label, double v) { value(label, FormatCurrency(v, 2)); }
  void last(std::string_view s) { text_ += s; }
  int W() const { return W_; }
  const std::string& lf() const { return lf_; }
  std::string& str() { return text_; }

 private:
  int W_;
  std::string lf_;
  std::string text_;
};

}  // namespace imp::reports
