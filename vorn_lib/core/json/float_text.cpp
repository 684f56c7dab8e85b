#include "core/json/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vorn::json {

namespace {

// Where the decimal point may stand for the fixed form (0.0001 up to below
// 1e15): the layout the value type's own writer has always used.
constexpr int fixed_min_point = -3;
constexpr int fixed_max_point = 15;

// The shortest significant digits of a finite positive double, and where the
// decimal point stands relative to them: value = 0.<digits> x 10^point.
struct Decimal {
  char digits[20];
  int count = 0;
  int point = 0;
};

Decimal shortest_decimal(double value) {
  char text[32];
  // Scientific form gives the shortest round-trip digits as d.ddde±x.
  auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  std::string_view written(text, static_cast<std::size_t>(end - text));
  auto e = written.find('e');
  Decimal decimal;
  for (char c : written.substr(0, e)) {
    if (c != '.') decimal.digits[decimal.count++] = c;
  }
  int exponent = 0;
  auto sign = written.substr(e + 1, 1) == "-" ? -1 : 1;
  std::from_chars(written.data() + e + 2, end, exponent);
  decimal.point = sign * exponent + 1;
  return decimal;
}

void append_zeros(std::string& out, int count) { out.append(static_cast<std::size_t>(count), '0'); }

void append_decimal(std::string& out, const Decimal& d) {
  std::string_view digits(d.digits, static_cast<std::size_t>(d.count));
  if (d.count <= d.point && d.point <= fixed_max_point) {
    out.append(digits);
    append_zeros(out, d.point - d.count);
    out += ".0";
  } else if (0 < d.point && d.point <= fixed_max_point) {
    out.append(digits.substr(0, static_cast<std::size_t>(d.point))).append(".").append(digits.substr(d.point));
  } else if (fixed_min_point <= d.point && d.point <= 0) {
    out += "0.";
    append_zeros(out, -d.point);
    out.append(digits);
  } else {
    out += digits.front();
    if (d.count > 1) out.append(".").append(digits.substr(1));
    out += 'e';
    char exponent[8];
    out.append(exponent, std::to_chars(exponent, exponent + sizeof exponent, d.point - 1).ptr);
  }
}

}  // namespace

void append_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += "0.0";
    return;
  }
  append_decimal(out, shortest_decimal(std::fabs(value)));
}

}  // namespace vorn::json
