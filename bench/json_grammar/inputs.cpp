/*
 * Builds the texts to time from fixed patterns, with no randomness, so that every run reads the
 * same bytes. Each finished text passes through padded, which gives it the spare room that readers
 * are promised.
 */
#include "inputs.hpp"

#include <string_view>

namespace vorn::bench {

namespace {

constexpr std::size_t padding = 64;
constexpr std::size_t two_mib = 2 * 1024 * 1024;

// The text must be moved from here on: a move hands over the buffer with its spare room, while a
// copy may allocate only what the characters need.
Input padded(std::string name, std::string text) {
  text.reserve(text.size() + padding);
  return {std::move(name), std::move(text)};
}

std::string books_answer() {
  std::string text = R"({"jsonrpc":"2.0","id":7,"result":{"books":[)";
  // The size is tested before each book, so the last one may carry the text past 1900 bytes.
  for (int i = 0; text.size() < 1900; ++i) {
    if (i) text += ',';
    std::string n = std::to_string(i);
    text += R"({"id":)" + n + R"(,"title":"Récits du livre )" + n + R"(","authors":["Anne Lévêque","Tom Ng"],)" +
            R"("year":)" + std::to_string(1990 + i) + R"(,"rating":4.)" + n +
            R"(,"available":true,"tags":["prose","fr"]})";
  }
  return text + R"(],"total":12,"next":null}})";
}

// A call whose one parameter is a 2 MiB string, with `escape` after every
// `every` plain bytes (none when `every` is 0).
std::string long_string_call(std::size_t every, std::string_view escape) {
  std::string text = R"({"jsonrpc":"2.0","id":1,"method":"documents.put","params":{"text":")";
  std::size_t start = text.size();
  while (text.size() - start < two_mib) {
    text += static_cast<char>('a' + (text.size() % 26));
    // With every at 1024 and a 2-byte escape the period is 1026, so escapes go in after 1024
    // bytes, 2050 and so on. Testing every first also avoids a remainder by zero when both are
    // empty. Escapes count towards the 2 MiB as written, not as decoded.
    if (every && (text.size() - start) % (every + escape.size()) == every) text += escape;
  }
  return text + R"("}})";
}

// The numbers grow with the index: record 2 has id 2 and size 74.
std::string records(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    std::string n = std::to_string(i);
    text += R"({"id":)" + n + R"(,"name":"record )" + n + R"(","size":)" + std::to_string(i * 37) +
            R"(,"ok":true,"ratio":0.25,"parent":null})";
  }
  return text + "]";
}

}  // namespace

std::vector<Input> make_inputs() {
  std::vector<Input> inputs;
  inputs.push_back(padded("small call", R"({"jsonrpc":"2.0","id":101,"method":"libraries.list","params":{}})"));
  inputs.push_back(padded("books answer", books_answer()));
  inputs.push_back(padded("2 MiB plain string", long_string_call(0, "")));
  inputs.push_back(padded("2 MiB string, \\n every KiB", long_string_call(1024, "\\n")));
  inputs.push_back(padded("2 MiB string, surrogate pair every KiB", long_string_call(1024, "\\ud83d\\ude00")));
  inputs.push_back(padded("5,000 records of 6 members", records(5000)));
  return inputs;
}

}  // namespace vorn::bench
