#include "member_sink.hpp"

namespace vorn::bench {

json::Json& MemberSink::member(json::Json& object, std::string_view name) {
  auto& members = object.get_ref<json::Json::object_t&>();
  auto [slot, fresh] = members.try_emplace(std::string(name));
  if (!fresh) out_.repeated.push_back({path(), slot->first});
  last_name_ = &slot->first;
  return slot->second;
}

// The steps to the object being filled, leaving out the top value.
std::vector<std::string> MemberSink::path() const {
  std::vector<std::string> steps;
  for (const Step& step : steps_) steps.push_back(step.member ? *step.member : std::to_string(step.index));
  return steps;
}

}  // namespace vorn::bench
