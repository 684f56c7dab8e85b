/*
 * Pins the JSON that a ServiceDefinition turns into. The tests fill a definition, pass it through
 * to_json and compare the text, or a few single values, with literals. Because dump() writes
 * members in the order the object holds them, these literals fix member order as well as values.
 * The first test goes one step further and compares a whole encoded request.
 */
#include "openrpc_client/service_definition.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/openrpc/transport/json_rpc.hpp"

namespace vorn::tanir {
namespace {

// The request `start` sends first, for an executable at /usr/local/bin/vorn_books_ui.
constexpr const char* own_registration =
    R"({"jsonrpc":"2.0","method":"service.set","params":[{"service":{"name":"vorn_books_ui",)"
    R"("exec":"/usr/local/bin/vorn_books_ui serve","dir":null,"oneshot":false,"env":{},"status":"start",)"
    R"("class":"user","critical":false,"ports":[],"kill_others":false,"process_filters":[]},)"
    R"("dependencies":{"after":[],"requires":[],"wants":[],"conflicts":[]},)"
    R"("lifecycle":{"restart":"on-failure","restart_delay_ms":1000,"restart_delay_max_ms":300000,)"
    R"("max_restarts":10,"stability_period_ms":30000,"start_timeout_ms":30000,"stop_timeout_ms":10000,)"
    R"("stop_signal":"SIGTERM"},"health":null,"logging":{"buffer_lines":1000,"file":null,"forward":null}}],"id":1})";

// Compares the request as one string, so a moved member, an added space or a changed default fails
// here. Only a name and an executable go in; values such as restart_delay_ms 1000 come from the
// definition that own_service_definition returns.
TEST(ServiceDefinition, OwnRegistrationRequestIsExact) {
  auto definition = own_service_definition("vorn_books_ui", "/usr/local/bin/vorn_books_ui");
  // The params are a one-element array around the definition object, and the final 1 is the
  // request id, written as the last member.
  auto request = openrpc::encode_request("service.set", nlohmann::ordered_json::array({to_json(definition)}), 1);
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, own_registration);
}

TEST(ServiceDefinition, ExecIsThePathAndServeUnquoted) {
  struct Case {
    std::string executable;
    std::string exec;
  };
  // Path and serve are joined by one space, without quotes even when the path itself holds a
  // space. Bytes that are not UTF-8 are replaced one by one: FF FE becomes two U+FFFD characters
  // (EF BF BD twice), while the valid pair C3 A9 stays as it is.
  const Case cases[] = {
      {"/usr/local/bin/vorn_books_ui", "/usr/local/bin/vorn_books_ui serve"},
      {"/opt/my tools/vorn_books_ui", "/opt/my tools/vorn_books_ui serve"},
      {"/opt/\xff\xfe/vorn_books_ui", "/opt/\xEF\xBF\xBD\xEF\xBF\xBD/vorn_books_ui serve"},
      {"/opt/caf\xc3\xa9/vorn_books_ui", "/opt/caf\xc3\xa9/vorn_books_ui serve"},
      {"unknown", "unknown serve"},
  };
  for (const auto& c : cases) {
    auto definition = own_service_definition("vorn_books_ui", c.executable);
    EXPECT_EQ(definition.service.exec, c.exec);
    EXPECT_EQ(to_json(definition)["service"]["exec"].get<std::string>(), c.exec);
  }
}

TEST(ServiceDefinition, HealthChecksNameTheirKindFirst) {
  CheckTiming timing{.interval_ms = 5000, .timeout_ms = 1000, .retries = 3, .start_period_ms = 0};
  struct Case {
    HealthCheck check;
    std::string json;
  };
  // Only the http kind has expect_status, placed between target and the timing members. A
  // start_period_ms of 0 is still written, and quotes inside a command come out escaped.
  const Case cases[] = {
      {TcpHealthCheck{"T", timing},
       R"({"type":"tcp","target":"T","interval_ms":5000,"timeout_ms":1000,"retries":3,"start_period_ms":0})"},
      {ExecHealthCheck{"/bin/check \"x\"", timing},
       R"({"type":"exec","target":"/bin/check \"x\"","interval_ms":5000,"timeout_ms":1000,"retries":3,)"
       R"("start_period_ms":0})"},
      {HttpHealthCheck{"http://localhost/health", 204, timing},
       R"({"type":"http","target":"http://localhost/health","expect_status":204,"interval_ms":5000,)"
       R"("timeout_ms":1000,"retries":3,"start_period_ms":0})"},
  };
  for (const auto& c : cases) {
    ServiceDefinition definition;
    definition.health = c.check;
    EXPECT_EQ(to_json(definition)["health"].dump(), c.json);
  }
}

// 18446744073709551615 is 2^64-1, which neither a signed 64-bit integer nor a double can hold
// exactly, so a detour through either type would change the text.
TEST(ServiceDefinition, WidestValuesAreWrittenAsPlainIntegers) {
  constexpr auto u16 = std::numeric_limits<std::uint16_t>::max();
  constexpr auto u32 = std::numeric_limits<std::uint32_t>::max();
  constexpr auto u64 = std::numeric_limits<std::uint64_t>::max();
  ServiceDefinition definition;
  definition.service.ports = {0, u16};
  // Filled by position, so the values must follow the members' declared order: the u32 is
  // max_restarts, the fourth member in the text below.
  definition.lifecycle = {RestartPolicy::Always, u64, u64, u32, u64, u64, u64, "SIGKILL"};
  definition.health = HttpHealthCheck{"h", u16, {u64, u64, u32, u64}};
  definition.logging.buffer_lines = u64;
  auto json = to_json(definition);
  EXPECT_EQ(json["service"]["ports"].dump(), "[0,65535]");
  EXPECT_EQ(json["lifecycle"].dump(),
            R"({"restart":"always","restart_delay_ms":18446744073709551615,)"
            R"("restart_delay_max_ms":18446744073709551615,"max_restarts":4294967295,)"
            R"("stability_period_ms":18446744073709551615,"start_timeout_ms":18446744073709551615,)"
            R"("stop_timeout_ms":18446744073709551615,"stop_signal":"SIGKILL"})");
  EXPECT_EQ(json["health"].dump(),
            R"({"type":"http","target":"h","expect_status":65535,"interval_ms":18446744073709551615,)"
            R"("timeout_ms":18446744073709551615,"retries":4294967295,"start_period_ms":18446744073709551615})");
  EXPECT_EQ(json["logging"]["buffer_lines"].dump(), "18446744073709551615");
}

TEST(ServiceDefinition, EveryOtherMemberIsWrittenWithItsValue) {
  ServiceDefinition definition;
  // Designated initializers must follow declaration order, so reordering the struct's members
  // breaks this block. env is given as B then A but is written A then B.
  definition.service = {.name = "s",
                        .exec = "e",
                        .dir = "/srv",
                        .oneshot = true,
                        .env = {{"B", "2"}, {"A", "1\t"}},
                        .status = DesiredStatus::Ignore,
                        .class_ = ServiceClass::System,
                        .critical = true,
                        .ports = {80},
                        .kill_others = true,
                        .process_filters = {"f"}};
  // A different letter in each list makes two swapped lists show up in the text.
  definition.dependencies = {{"a"}, {"r"}, {"w"}, {"c"}};
  definition.lifecycle.restart = RestartPolicy::Never;
  definition.logging = {7, "/var/log/s", "journal"};
  auto json = to_json(definition);
  EXPECT_EQ(json["service"].dump(),
            R"({"name":"s","exec":"e","dir":"/srv","oneshot":true,"env":{"A":"1\t","B":"2"},"status":"ignore",)"
            R"("class":"system","critical":true,"ports":[80],"kill_others":true,"process_filters":["f"]})");
  EXPECT_EQ(json["dependencies"].dump(), R"({"after":["a"],"requires":["r"],"wants":["w"],"conflicts":["c"]})");
  EXPECT_EQ(json["lifecycle"]["restart"], "never");
  EXPECT_EQ(json["logging"].dump(), R"({"buffer_lines":7,"file":"/var/log/s","forward":"journal"})");

  // The remaining status value: start is covered by the registration request and ignore by the
  // block above.
  definition.service.status = DesiredStatus::Stop;
  EXPECT_EQ(to_json(definition)["service"]["status"], "stop");
}

}  // namespace
}  // namespace vorn::tanir
