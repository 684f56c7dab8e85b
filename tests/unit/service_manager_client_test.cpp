/*
 * Checks the client side of the service manager in three steps: where its socket is looked for,
 * how results become records, and how a call travels over a socket. The record tests go through
 * decode(), which parses a text and hands the value and its repeated top-level members to the
 * record's from_result. The last two tests set TANIR_SOCKET first and then run a coroutine on a
 * local io_context, because connect_service_manager takes no path and finds the socket through the
 * environment.
 */
#include "openrpc_client/service_manager_client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "openrpc_client/socket_path.hpp"
#include "support/fake_peer.hpp"
#include "support/scoped_env.hpp"

namespace vorn::tanir {
namespace {

using EnvOverride = vorn::testing::ScopedEnv;

TEST(ServiceManagerSocketPath, FollowsTanirSocketThenHome) {
  struct Case {
    std::optional<std::string> tanir_socket;
    std::optional<std::string> home;
    std::string path;
  };
  // A set TANIR_SOCKET wins and is used verbatim, even when empty. If it is unset or not UTF-8,
  // HOME is tried under the same rule, and /tmp comes last. The fixed tail is simply appended, so
  // "/home/u/" gives a double slash and an empty HOME gives a path from the root.
  const Case cases[] = {
      {"/run/t.sock", "/home/u", "/run/t.sock"},
      {"relative/~/$HOME.sock", "/home/u", "relative/~/$HOME.sock"},  // nothing expanded
      {"", "/home/u", ""},
      {"/run/\xff.sock", "/home/u", "/home/u/vorn/var/sockets/tanir_server.sock"},
      {std::nullopt, "/home/u", "/home/u/vorn/var/sockets/tanir_server.sock"},
      {std::nullopt, "/home/u/", "/home/u//vorn/var/sockets/tanir_server.sock"},
      {std::nullopt, "", "/vorn/var/sockets/tanir_server.sock"},
      {std::nullopt, "/home/\xff", "/tmp/vorn/var/sockets/tanir_server.sock"},
      {std::nullopt, std::nullopt, "/tmp/vorn/var/sockets/tanir_server.sock"},
  };
  for (const auto& c : cases) {
    EnvOverride tanir("TANIR_SOCKET", c.tanir_socket);
    EnvOverride home("HOME", c.home);
    EXPECT_EQ(service_manager_socket_path(), c.path)
        << "TANIR_SOCKET=" << c.tanir_socket.value_or("(unset)") << " HOME=" << c.home.value_or("(unset)");
  }
}

// Decodes `text` the way the transport does: parsed, repeated members noted.
template <class R>
Expected<R, Failure> decode(const std::string& text) {
  // A parsed JSON object keeps one value per name, so a repeat can't be seen in the value itself;
  // the parser reports repeats beside it.
  auto parsed = openrpc::parse_json(text);
  EXPECT_TRUE(parsed) << text;
  RepeatedMembers repeated;
  for (const auto& member : parsed->repeated) {
    // An empty object_path marks a member of the outermost object, and those are the record's own
    // fields.
    if (member.object_path.empty()) repeated.insert(member.name);
  }
  return R::from_result(parsed->value, repeated);
}

TEST(ServiceRecords, StatusDecodesPresentAndAbsentMembers) {
  auto full = decode<ServiceStatusOutput>(
      R"({"name":"n","state":"exited","pid":7,"exit_code":-3,"restarts":2,"error":"e","extra":[1]})");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->name, "n");
  EXPECT_EQ(full->state, "exited");
  EXPECT_EQ(full->pid, 7);
  EXPECT_EQ(full->exit_code, -3);
  EXPECT_EQ(full->restarts, 2);
  EXPECT_EQ(full->error, "e");

  // For an optional member, null and absence mean the same: no value.
  for (const char* text : {R"({"name":"n","state":"s","pid":null})", R"({"name":"n","state":"s"})"}) {
    auto sparse = decode<ServiceStatusOutput>(text);
    ASSERT_TRUE(sparse) << text << ": " << sparse.error().message;
    EXPECT_FALSE(sparse->pid);
    EXPECT_FALSE(sparse->exit_code);
    EXPECT_FALSE(sparse->error);
  }

  // Both ends of the signed 64-bit range must survive; one more than the upper end is refused in
  // the next test.
  auto limits = decode<ServiceStatusOutput>(
      R"({"name":"n","state":"s","pid":9223372036854775807,"exit_code":-9223372036854775808})");
  ASSERT_TRUE(limits) << limits.error().message;
  EXPECT_EQ(limits->pid, INT64_MAX);
  EXPECT_EQ(limits->exit_code, INT64_MIN);
}

TEST(ServiceRecords, StatusRefusesWhatDoesNotFit) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A floating point number is refused for an integer even when it is whole, as 1.0 is, and the
  // message rewrites its exponent: 1e-07 reads 1e-7 and 1E+21 reads 1e21. 9223372036854775808 is
  // 2^63, one past the largest i64, hence "invalid value" and not "invalid type". An array must
  // have exactly six elements, so five and seven both fail, and a null in the last place fails
  // because that place is state, which is required.
  const Case cases[] = {
      {R"({"name":"n"})", "missing field `state`"},
      {R"({"name":"n","state":null})", "invalid type: null, expected a string"},
      {R"({"name":"n","state":"s","pid":12.5})", "invalid type: floating point `12.5`, expected i64"},
      {R"({"name":"n","state":"s","pid":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"name":"n","state":"s","pid":1e-07})", "invalid type: floating point `1e-7`, expected i64"},
      {R"({"name":"n","state":"s","pid":1E+21})", "invalid type: floating point `1e21`, expected i64"},
      {R"({"name":"n","state":"s","pid":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"name":"n","state":"s","pid":"7"})", "invalid type: string \"7\", expected i64"},
      {R"({"name":"n","state":"s","pid":1,"pid":2})", "duplicate field `pid`"},
      {R"({"name":5,"state":"s"})", "invalid type: integer `5`, expected a string"},
      {R"("running")", "invalid type: string \"running\", expected struct ServiceStatusOutput"},
      {R"([null,null,"n",null,null])", "invalid length 5, expected struct ServiceStatusOutput with 6 elements"},
      {R"([null,null,"n",null,null,"s",1])", "invalid length 7, expected struct ServiceStatusOutput with 6 elements"},
      {R"([null,null,"n",null,null,null])", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto decoded = decode<ServiceStatusOutput>(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().message, c.error) << c.text;
  }
}

// Here the position decides, not the name: error, exit_code, name, pid, restarts, state. Moving a
// field in that order changes what an array answer means.
TEST(ServiceRecords, ArrayFormTakesMembersInDeclaredOrder) {
  auto status = decode<ServiceStatusOutput>(R"(["boom",1,"n",null,4,"failed"])");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->error, "boom");
  EXPECT_EQ(status->exit_code, 1);
  EXPECT_EQ(status->name, "n");
  EXPECT_FALSE(status->pid);
  EXPECT_EQ(status->restarts, 4);
  EXPECT_EQ(status->state, "failed");

  auto set = decode<ServiceSetOutput>(R"(["n","/p",["w"]])");
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->path, "/p");
  EXPECT_EQ(set->warnings, std::vector<std::string>{"w"});
  // One element fills the single field ok. The value false still decodes, while zero or two
  // elements have the wrong length.
  EXPECT_TRUE(decode<ServiceStartOutput>("[false]"));
  EXPECT_FALSE(decode<ServiceStartOutput>("[]"));
  EXPECT_FALSE(decode<ServiceStopOutput>("[true,true]"));
}

// An answer of false is a decoded result, not a failure, so a caller has to look at ok itself.
TEST(ServiceRecords, OkIsRequiredButItsValueIsData) {
  auto refused = decode<ServiceStartOutput>(R"({"ok":false})");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(decode<ServiceStartOutput>("{}").error().message, "missing field `ok`");
  EXPECT_EQ(decode<ServiceStopOutput>(R"({"ok":"yes"})").error().message,
            R"(invalid type: string "yes", expected a boolean)");
  // A repeat is refused even when both values agree.
  EXPECT_EQ(decode<ServiceStopOutput>(R"({"ok":true,"ok":true})").error().message, "duplicate field `ok`");
}

TEST(ServiceRecords, ListsHoldOnlyTexts) {
  auto logs = decode<LogsGetOutput>(R"({"logs":["b","a","b"]})");
  ASSERT_TRUE(logs);
  EXPECT_EQ(logs->logs, (std::vector<std::string>{"b", "a", "b"}));
  // One element of the wrong type fails the whole list; nothing is skipped or converted.
  EXPECT_EQ(decode<LogsGetOutput>(R"({"logs":["a",1]})").error().message,
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(decode<LogsGetOutput>(R"({"logs":null})").error().message, "invalid type: null, expected a sequence");
  EXPECT_EQ(decode<LogsGetOutput>(R"({})").error().message, "missing field `logs`");

  // Unlike logs above, warnings may be null or absent, as may path. A null inside the list is
  // still refused.
  auto set = decode<ServiceSetOutput>(R"({"name":"n","warnings":null})");
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->path);
  EXPECT_FALSE(set->warnings);
  EXPECT_FALSE(decode<ServiceSetOutput>(R"({"name":"n","warnings":[null]})"));
}

// Counterpart of the duplicate pid case above: here the repeat lies under extra, so decode()
// leaves it out of the set, and extra itself is a member the record ignores.
TEST(ServiceRecords, RepeatedMembersElsewhereDoNotCount) {
  // A repeat inside a nested value is not a repeat of the record's members.
  auto status = decode<ServiceStatusOutput>(R"({"name":"n","state":"s","extra":{"pid":1,"pid":2}})");
  EXPECT_TRUE(status) << status.error().message;
}

// Fields without a value are left out rather than written as null. A field that holds 0 does have
// a value, so restarts appears in the full record but not in the sparse one.
TEST(ServiceRecords, StatusIsWrittenInMemberOrder) {
  ServiceStatusOutput sparse{.name = "vorn_books_ui", .pid = 4242, .state = "running"};
  EXPECT_EQ(to_json_text(sparse), R"({"name":"vorn_books_ui","pid":4242,"state":"running"})");
  EXPECT_EQ(to_indented_json_text(sparse),
            "{\n  \"name\": \"vorn_books_ui\",\n  \"pid\": 4242,\n  \"state\": \"running\"\n}");

  ServiceStatusOutput full{
      .error = "said \"no\"\n", .exit_code = -1, .name = "n", .pid = 1, .restarts = 0, .state = "failed"};
  EXPECT_EQ(to_json_text(full),
            R"({"error":"said \"no\"\n","exit_code":-1,"name":"n","pid":1,"restarts":0,"state":"failed"})");
}

// An absent value leaves no null in its place, so the values after it move up: a count without a
// name becomes the first and only param.
TEST(ServiceManagerClient, LogsParamsLeaveAbsentValuesOut) {
  EXPECT_EQ(logs_get_params("vorn_books_ui", 20).dump(), R"(["vorn_books_ui",20])");
  EXPECT_EQ(logs_get_params("vorn_books_ui", std::nullopt).dump(), R"(["vorn_books_ui"])");
  EXPECT_EQ(logs_get_params(std::nullopt, -5).dump(), "[-5]");
  EXPECT_EQ(logs_get_params(std::nullopt, std::nullopt).dump(), "[]");
}

TEST(ServiceManagerClient, ConnectFailureNamesTheSocket) {
  const std::string path = "/tmp/vb-no-such-dir/tanir.sock";
  EnvOverride tanir("TANIR_SOCKET", path);
  net::io_context io;
  std::optional<Expected<ServiceManagerClient, Failure>> outcome;
  // The coroutine reaches its captures through this closure, so the closure needs a name and must
  // live until io.run() returns.
  auto attempt = [&]() -> task<void> { outcome.emplace(co_await connect_service_manager()); };
  net::co_spawn(io, attempt(), net::detached);
  io.run();
  // detached drops an exception thrown by the coroutine; it would show here as an outcome that was
  // never filled.
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  // The path appears twice because the client puts its own prefix before the complete text of the
  // transport's error.
  EXPECT_EQ(outcome->error().message, "Failed to connect to tanir at " + path +
                                          ": Connection error: Failed to connect to " + path +
                                          ": No such file or directory");
}

// Against a tanir on a real socket: positional params go out, and an answer
// behind an interim head decodes into the record.
TEST(ServiceManagerClient, StatusCallOverTheSocket) {
  vorn::testing::FakePeer tanir;
  std::string result = R"({"jsonrpc":"2.0","id":1,"result":{"name":"svc","state":"running","pid":7}})";
  tanir.script(vorn::testing::answer_with("HTTP/1.1 100 Continue\r\n\r\n" +
                                          vorn::testing::http_answer("HTTP/1.1 200 OK", result)));
  EnvOverride socket("TANIR_SOCKET", tanir.path());
  net::io_context io;
  std::optional<RpcResult<ServiceStatusOutput>> status;
  auto ask = [&]() -> task<void> {
    auto client = co_await connect_service_manager();
    // When connecting fails, status stays empty, and the first assertion below reports that apart
    // from a failed call.
    if (client) status.emplace(co_await client->service_status("svc"));
  };
  net::co_spawn(io, ask(), net::detached);
  io.run();
  ASSERT_TRUE(status) << "no client";
  ASSERT_TRUE(*status) << status->error().text();
  EXPECT_EQ((*status)->state, "running");
  EXPECT_EQ((*status)->pid, 7);
  // Exactly one body is expected: connecting sends no request of its own, and the client's first
  // call has id 1.
  EXPECT_EQ(tanir.bodies(),
            std::vector<std::string>{R"({"jsonrpc":"2.0","method":"service.status","params":["svc"],"id":1})"});
}

}  // namespace
}  // namespace vorn::tanir
