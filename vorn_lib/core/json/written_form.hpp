#pragma once

#include <string>
#include <string_view>

#include "core/failure.hpp"

// The writer's form of values taken from their text, without reading them
// into a tree: what a proxy that passes values on writes where their bytes
// are not already that form.
namespace vorn::json {

// Whether an escape, as the scanner reports it (\n, \u00e9, a surrogate
// pair), is the one the writer writes for the character.
bool is_written_escape(std::string_view raw);

// A number token that the writer writes as it stands without reading it: an
// integer of fewer than 19 digits that is not -0.
bool is_plain_integer(std::string_view token);

// Appends what the writer writes for the number a token reads as; false when
// it overflows a double.
bool append_written_number(std::string& out, std::string_view token);

// Appends the text of a string whose bytes between the quotes are `raw`,
// escapes decoded. `raw` must stand between its quotes in a text the scanner
// accepted.
void append_decoded(std::string& out, std::string_view raw);

// Appends what the writer writes for the value of `text`, one JSON text,
// from its bytes in one scan: strings and numbers rewritten where their
// bytes differ, whitespace left out, the members of each object sorted by
// name, of repeated names the last kept. A text the scanner refuses leaves
// `out` unspecified.
Outcome append_in_written_form(std::string& out, std::string_view text);

}  // namespace vorn::json
