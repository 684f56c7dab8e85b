#pragma once

#include <random>
#include <string>
#include <vector>

namespace vorn::testing {

// Member names of random texts; with escaped spellings, names that read the
// same are spelled differently ("k" and "\u006b"), and escapes and UTF-8
// decide their order.
enum class Names { plain, escaped };

// A random well-formed text: strings full of escapes and UTF-8, numbers of
// every form, members that repeat, at any depth.
inline std::string random_json(std::mt19937& random, Names names = Names::plain, int depth = 0) {
  static const std::vector<std::string> plain_names = {"k", "k", "x"};
  static const std::vector<std::string> escaped_names = {"k",   "x",        "\\u006b", "\\u00e9", "\xc3\xa9", "k\\\"",
                                                         "\\/", "a\\u0000", "",        "kk",      "\\u006bk"};
  const auto& name_list = names == Names::plain ? plain_names : escaped_names;
  static const std::vector<std::string> numbers = {"0", "-1", "1.5", "1e5", "-0.0e-3", "123456789012345678901", "2E+2"};
  static const std::vector<std::string> pieces = {"a",    "\xc3\xa9", "\\n",           "\\u00e9", "\\ud83d\\ude00",
                                                  "\\\"", "\\/",      "\\u0000",       "xyz",     "\xe2\x82\xac",
                                                  "\\\\", "\\t",      "\\uD834\\uDD1E"};
  auto string = [&] {
    std::string text = "\"";
    for (std::size_t i = random() % 5; i > 0; --i) text += pieces[random() % pieces.size()];
    return text + "\"";
  };
  switch (random() % (depth > 3 ? 4 : 6)) {
    case 0: return numbers[random() % numbers.size()];
    case 1: return random() % 2 ? "true" : "null";
    case 4: {
      std::string text = "[";
      for (std::size_t i = random() % 4; i > 0; --i) text += random_json(random, names, depth + 1) + (i > 1 ? "," : "");
      return text + "]";
    }
    case 5: {
      std::string text = "{";
      for (std::size_t i = random() % 4; i > 0; --i) {
        text += "\"" + name_list[random() % name_list.size()] + "\" : " + random_json(random, names, depth + 1) +
                (i > 1 ? "," : "");
      }
      return text + "}";
    }
    default: return string();
  }
}

}  // namespace vorn::testing
