/*
 * Reads a service definition from JSON into the typed structure, section by section. One
 * SectionReader per section copies the members it is asked for, and all of them share a single
 * Outcome. Once that holds a failure, later reads do nothing, so the caller gets the first problem
 * found. Members that are absent or null leave the structure's defaults in place.
 */
#include "definition_reader.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "child_process.hpp"

namespace vorn::tanir_standin {

namespace {

using Json = nlohmann::json;

// Reads the members of one section; the first failure is kept.
class SectionReader {
 public:
  SectionReader(const Json& root, const char* section, Outcome& read) : section_name_(section), read_(read) {
    auto found = root.find(section);
    // With section_ left null, every member counts as absent: optional ones keep their defaults
    // and required ones fail.
    if (found == root.end() || found->is_null()) return;
    if (found->is_object()) {
      section_ = &*found;
    } else {
      complain(section_name_, "an object");
    }
  }

  void text(const char* name, std::string& out, bool required = false) {
    const Json* value = member(name, required);
    if (value == nullptr) return;
    if (value->is_string()) {
      out = value->get<std::string>();
    } else {
      complain(name, "a string");
    }
  }

  // Sets out only when the member is present, so an absent directory stays distinct from an empty
  // one.
  void text(const char* name, std::optional<std::string>& out) {
    std::string value;
    if (member(name, false) == nullptr) return;
    text(name, value);
    out = std::move(value);
  }

  template <class Unsigned>
  void number(const char* name, Unsigned& out) {
    const Json* value = member(name, false);
    if (value == nullptr) return;
    // The parser stores whole numbers without a minus sign as unsigned, so -1 and 5.0 are refused.
    // The range is checked before the cast could cut the value: a 32-bit member takes 4294967295
    // but not 4294967296.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::numeric_limits<Unsigned>::max()) {
      out = static_cast<Unsigned>(value->get<std::uint64_t>());
    } else {
      complain(name, "an unsigned integer in range");
    }
  }

  void text_map(const char* name, std::map<std::string, std::string>& out) {
    const Json* value = member(name, false);
    if (value == nullptr) return;
    // One entry that is not a string fails the whole definition, so the entries already copied are
    // never returned.
    if (!value->is_object()) return complain(name, "an object of strings");
    for (const auto& [key, text] : value->items()) {
      if (!text.is_string()) return complain(name, "an object of strings");
      out[key] = text.get<std::string>();
    }
  }

  void restart_policy(const char* name, tanir::RestartPolicy& out) {
    std::string value;
    if (member(name, false) == nullptr) return;
    text(name, value);
    for (auto policy : {tanir::RestartPolicy::Always, tanir::RestartPolicy::OnFailure, tanir::RestartPolicy::Never}) {
      if (value == tanir::to_text(policy)) {
        out = policy;
        return;
      }
    }
    // Also reached when the value was no string: the text stays empty and matches no policy, but
    // complain keeps the earlier message.
    complain(name, "\"always\", \"on-failure\" or \"never\"");
  }

 private:
  // Returns null for an absent or null member and after any earlier failure, which is how the
  // readers above come to skip their work.
  const Json* member(const char* name, bool required) {
    if (!read_) return nullptr;
    const Json* value = nullptr;
    if (section_ != nullptr) {
      auto found = section_->find(name);
      if (found != section_->end() && !found->is_null()) value = &*found;
    }
    if (value == nullptr && required) read_ = fail(std::string(section_name_) + "." + name + " is required");
    return value;
  }

  void complain(const char* name, const char* expected) {
    if (read_) read_ = fail(std::string(section_name_) + "." + name + " must be " + expected);
  }

  // Only the pointer is kept, so the name must outlive the reader; string literals do.
  const char* section_name_;
  const Json* section_ = nullptr;
  // Shared with the other sections' readers and owned by read_definition.
  Outcome& read_;
};

}  // namespace

Expected<tanir::ServiceDefinition, Failure> read_definition(const Json& value) {
  if (!value.is_object()) return fail("the definition must be an object");
  tanir::ServiceDefinition definition;
  // Declared before the readers, as each holds a reference to it.
  Outcome read;

  SectionReader service(value, "service", read);
  service.text("name", definition.service.name, true);
  service.text("exec", definition.service.exec, true);
  service.text("dir", definition.service.dir);
  service.text_map("env", definition.service.env);

  SectionReader lifecycle(value, "lifecycle", read);
  lifecycle.restart_policy("restart", definition.lifecycle.restart);
  lifecycle.number("restart_delay_ms", definition.lifecycle.restart_delay_ms);
  lifecycle.number("max_restarts", definition.lifecycle.max_restarts);
  lifecycle.number("stop_timeout_ms", definition.lifecycle.stop_timeout_ms);
  lifecycle.text("stop_signal", definition.lifecycle.stop_signal);

  SectionReader logging(value, "logging", read);
  logging.number("buffer_lines", definition.logging.buffer_lines);

  // Checked only if all reads succeeded, so an earlier failure is not hidden. A default signal
  // goes through the same check, and the definition keeps the text, not the number.
  if (read && !signal_number(definition.lifecycle.stop_signal)) {
    return fail("lifecycle.stop_signal names no signal: " + definition.lifecycle.stop_signal);
  }
  if (!read) return unexpected(std::move(read).error());
  return definition;
}

}  // namespace vorn::tanir_standin
