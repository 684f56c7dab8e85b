/*
 * Starts child processes with their output on pipes, and translates between signal names and
 * numbers. spawn_child opens two pipes, has SpawnSetup describe what the child does before it runs
 * the program, builds the argument and environment arrays and spawns. Every failure on the way
 * closes the pipe ends opened so far. On success the caller owns the two read ends and has to reap
 * the child.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <utility>

extern char** environ;

namespace vorn::tanir_standin {

namespace {

constexpr std::array<std::pair<std::string_view, int>, 10> signal_names{{
    {"SIGTERM", SIGTERM},
    {"SIGINT", SIGINT},
    {"SIGHUP", SIGHUP},
    {"SIGQUIT", SIGQUIT},
    {"SIGKILL", SIGKILL},
    {"SIGUSR1", SIGUSR1},
    {"SIGUSR2", SIGUSR2},
    {"SIGABRT", SIGABRT},
    {"SIGSEGV", SIGSEGV},
    {"SIGPIPE", SIGPIPE},
}};

// Environment entries: ours, with `env` overriding and adding.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // The name is the part before the equals sign. An inherited entry whose name is in env is
    // dropped here, so the child does not see it twice.
    if (!env.contains(std::string(text.substr(0, text.find('='))))) entries.emplace_back(text);
  }
  for (const auto& [key, value] : env) entries.push_back(key + "=" + value);
  return entries;
}

// Builds the null-terminated array that the spawn call expects. The pointers lead into the strings
// of texts, which must stay alive and unchanged while the array is used.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Owns the spawn attributes and file actions for one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  // A copy would lead to the same actions and attributes being destroyed twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard streams wired, every other descriptor closed, signals as new.
  int prepare(int stdout_fd, int stderr_fd, const std::optional<std::string>& dir) {
    // The child carries out these actions in the order added. The pipe ends must be copied to 1
    // and 2 before everything from 3 up is closed, and the copies lose the close-on-exec flag.
    if (int e = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) return e;
    if (int e = posix_spawn_file_actions_adddup2(&actions_, stdout_fd, 1)) return e;
    if (int e = posix_spawn_file_actions_adddup2(&actions_, stderr_fd, 2)) return e;
    // The runtime's sockets are not close-on-exec; a child must not keep ours open.
    if (int e = posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return e;
    if (dir) {
      // Runs in the child, so this process keeps its own directory.
      if (int e = posix_spawn_file_actions_addchdir_np(&actions_, dir->c_str())) return e;
    }
    // Ignored signals and the signal mask are inherited across exec. Without this reset, the child
    // could start with a stop signal ignored or blocked.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    // Its own process group, so that a stop reaches its children too and a
    // Ctrl-C meant for us is not delivered to it directly.
    posix_spawnattr_setpgroup(&attributes_, 0);
    // The group, default signals and mask set above take effect only through these flags.
    return posix_spawnattr_setflags(&attributes_,
                                    POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

// Both ends are stored before fcntl can fail, so the caller can close them. Only the read end is
// non-blocking; the child writes to an ordinary blocking pipe.
int open_pipe(Pipe& pipe) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe.read_end = fds[0];
  pipe.write_end = fds[1];
  return fcntl(pipe.read_end, F_SETFL, O_NONBLOCK) == 0 ? 0 : errno;
}

// Setting the descriptor to -1 makes a second call harmless, and an end that was never opened is
// skipped.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view command_line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < command_line.size()) {
    auto begin = command_line.find_first_not_of(" \t", at);
    if (begin == command_line.npos) break;
    // For the last word the search finds no blank and gives npos, which min cuts to the length. In
    // "sleep  5" the words are bytes 0 to 5 and 7 to 8.
    auto end = std::min(command_line.find_first_of(" \t", begin), command_line.size());
    words.emplace_back(command_line.substr(begin, end - begin));
    at = end;
  }
  return words;
}

Expected<SpawnedChild, Failure> spawn_child(const std::vector<std::string>& argv,
                                            const std::map<std::string, std::string>& env,
                                            const std::optional<std::string>& dir) {
  if (argv.empty()) return fail("empty command line");
  Pipe out;
  Pipe err;
  // Takes the error as an argument because the posix_spawn functions return it rather than set
  // errno.
  auto abandon = [&](int error) -> Expected<SpawnedChild, Failure> {
    for (int* fd : {&out.read_end, &out.write_end, &err.read_end, &err.write_end}) close_fd(*fd);
    return fail_errno("cannot start " + argv.front(), error);
  };
  if (int e = open_pipe(out)) return abandon(e);
  if (int e = open_pipe(err)) return abandon(e);
  SpawnSetup setup;
  if (int e = setup.prepare(out.write_end, err.write_end, dir)) return abandon(e);

  // Copied because the spawn call takes pointers to non-const characters.
  std::vector<std::string> args = argv;
  auto environment = child_environment(env);
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(environment);
  pid_t pid = -1;
  if (int e = posix_spawnp(&pid, args.front().c_str(), setup.actions(), setup.attributes(), arg_pointers.data(),
                           env_pointers.data())) {
    return abandon(e);
  }
  // The child has its own copies now. If ours stayed open, reading the pipes would never reach end
  // of file.
  close_fd(out.write_end);
  close_fd(err.write_end);
  return SpawnedChild{pid, out.read_end, err.read_end};
}

std::optional<int> signal_number(std::string_view name) {
  int number = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  // The whole text must be a number in range: "15" gives 15, while "15x", "0" and "-1" go on to
  // the names and match none.
  if (error == std::errc() && end == name.data() + name.size() && number > 0 && number < NSIG) return number;
  for (const auto& [known, value] : signal_names) {
    // Each known name starts with SIG, so dropping three characters lets "TERM" match as well.
    // Case matters.
    if (name == known || name == known.substr(3)) return value;
  }
  return std::nullopt;
}

std::string signal_name(int number) {
  for (const auto& [known, value] : signal_names) {
    if (value == number) return std::string(known);
  }
  // On Linux, 28 is not in the table and becomes "SIG28".
  return "SIG" + std::to_string(number);
}

}  // namespace vorn::tanir_standin
