/*
 * Checks where the UI's own socket and the books server's socket are looked for, given HOME and
 * USERPROFILE. The two paths follow different rules, so each row sets both variables and states
 * both results.
 */
#include "core/socket_paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace vorn {
namespace {

using vorn::testing::ScopedEnv;

// Copied into a string at once, since getpwuid() returns storage that a later call may overwrite.
std::string account_home() { return getpwuid(getuid())->pw_dir; }

struct Case {
  std::optional<std::string> home;
  std::optional<std::string> userprofile;
  std::string ui_directory;
  std::string books;  // "@account" stands for the account database's home
};

TEST(SocketPaths, FollowTheirOwnHomeRules) {
  const std::string not_utf8 = "/home/\xff";
  // The UI path takes HOME, then USERPROFILE, then /tmp; an empty HOME counts as set and gives a
  // relative path, one that is not UTF-8 counts as unset. The books path ignores USERPROFILE,
  // turns to the account's home when HOME is unset or empty, and replaces a bad byte by U+FFFD.
  const Case cases[] = {
      {"/home/u", std::nullopt, "/home/u/vorn/var/sockets", "/home/u/vorn/var/sockets/vorn_books_server.sock"},
      {"/home/u/", std::nullopt, "/home/u/vorn/var/sockets", "/home/u/vorn/var/sockets/vorn_books_server.sock"},
      {std::nullopt, std::nullopt, "/tmp/vorn/var/sockets", "@account"},
      {"", std::nullopt, "vorn/var/sockets", "@account"},
      {"", "/win/profile", "vorn/var/sockets", "@account"},
      {std::nullopt, "/win/profile", "/win/profile/vorn/var/sockets", "@account"},
      {not_utf8, "/win/profile", "/win/profile/vorn/var/sockets",
       "/home/\xEF\xBF\xBD/vorn/var/sockets/vorn_books_server.sock"},
      {not_utf8, std::nullopt, "/tmp/vorn/var/sockets", "/home/\xEF\xBF\xBD/vorn/var/sockets/vorn_books_server.sock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home.value_or("<unset>") + " / " + c.userprofile.value_or("<unset>"));
    ScopedEnv home("HOME", c.home);
    ScopedEnv profile("USERPROFILE", c.userprofile);
    auto ui = ui_socket_path();
    EXPECT_EQ(ui.directory, c.ui_directory);
    EXPECT_EQ(ui.path, c.ui_directory + "/vorn_books_ui.sock");
    std::string books = c.books == "@account" ? account_home() + "/vorn/var/sockets/vorn_books_server.sock" : c.books;
    EXPECT_EQ(default_books_socket_path(), books);
  }
}

}  // namespace
}  // namespace vorn
