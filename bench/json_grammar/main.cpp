// Times each candidate JSON grammar on the panel's kinds of text and checks
// the behaviours the program relies on. Run pinned to one core, e.g.
//   taskset -c 3 build-rel/bench/json_grammar/bench_json_grammar 15
// (the number of runs whose median is given; 21 when left out).
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boost_probes.hpp"
#include "candidates.hpp"
#include "checks.hpp"
#include "inputs.hpp"
#include "plain_scan_probe.hpp"
#include "simdjson_readers.hpp"
#include "timing.hpp"

namespace vorn::bench {

namespace {

// A column of the times table: its head and the call to time. The call returns a number drawn from
// its result.
struct Column {
  std::string name;
  std::function<std::size_t(const std::string&)> call;
};

// Below a million nanoseconds the time is shown in microseconds: 1234 gives "1.23 µs" and 2500000
// gives "2.500 ms".
std::string shown(double ns) {
  char text[32];
  if (ns < 1e6) {
    std::snprintf(text, sizeof text, "%.2f µs", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.3f ms", ns / 1e6);
  }
  return text;
}

// Ends a table's head: the line under the names of `columns` columns.
void print_rule(std::size_t columns) {
  std::printf("\n");
  for (std::size_t i = 0; i < columns; ++i) std::printf("|---");
  std::printf("|\n");
}

// Wraps each reader so that it returns a size, or 0 when it refuses the text. The function pointer
// is copied into the closure, so the columns don't depend on the candidates vector.
std::vector<Column> reader_columns(const std::vector<Candidate>& candidates) {
  std::vector<Column> columns;
  for (const Candidate& candidate : candidates) {
    Reader read = candidate.read;
    columns.push_back({candidate.name, [read](const std::string& text) -> std::size_t {
                         auto parsed = read(text);
                         return parsed ? parsed->value.size() : 0;
                       }});
  }
  return columns;
}

// The parts of the work, timed alone beside the full readers. These calls build no JSON value, so
// they belong in the times table but not among the candidates.
std::vector<Column> probe_columns() {
  return {
      {"Boost, events ignored", [](const std::string& text) { return probe_boost_events(text).bytes; }},
      {"Boost, strings gathered", [](const std::string& text) { return probe_boost_strings(text, false).bytes; }},
      {"Boost, strings gathered into reserved",
       [](const std::string& text) { return probe_boost_strings(text, true).bytes; }},
      {"scanner, one plain-run pass", [](const std::string& text) { return probe_plain_scan(text); }},
  };
}

// Every column timed on every input, the runs of all columns interleaved so
// that a slow spell of the machine falls on all alike.
void print_times(const std::vector<Input>& inputs, const std::vector<Column>& columns, int runs) {
  std::printf("| input | bytes |");
  for (const Column& column : columns) std::printf(" %s |", column.name.c_str());
  print_rule(columns.size() + 2);
  for (const Input& input : inputs) {
    std::vector<Timer> timers;
    // The closures hold references to the input and to an element of columns; both outlive the
    // timers, which are made afresh for each input.
    for (const Column& column : columns) timers.emplace_back([&] { return column.call(input.text); });
    std::vector<std::vector<double>> times(columns.size());
    for (int run = 0; run < runs; ++run) {
      // One run of every column comes before the second run of the first, and times[i] gathers
      // those of column i.
      for (std::size_t i = 0; i < columns.size(); ++i) times[i].push_back(timers[i].run_once());
    }
    std::printf("| %s | %zu |", input.name.c_str(), input.text.size());
    for (auto& column_times : times) {
      // Needs at least one run, which main's lower bound of 5 ensures.
      double fastest = *std::min_element(column_times.begin(), column_times.end());
      std::printf(" %s (%s) |", shown(median(column_times)).c_str(), shown(fastest).c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
}

// Each candidate must build today's value from every input, or its time says nothing.
bool same_values(const std::vector<Input>& inputs, const std::vector<Candidate>& candidates) {
  // A mismatch doesn't end the loops, so one pass reports every candidate and input that differ.
  bool same = true;
  for (const Input& input : inputs) {
    auto expected = candidates.front().read(input.text);
    for (const Candidate& candidate : candidates) {
      auto got = candidate.read(input.text);
      // Repeats are compared by number only; their names and paths are covered by the
      // repeated-members case of run_checks.
      if (!got || got->value != expected->value || got->repeated.size() != expected->repeated.size()) {
        std::printf("MISMATCH: %s on %s: %s\n", candidate.name.c_str(), input.name.c_str(),
                    got ? "another value" : got.error().message.c_str());
        same = false;
      }
    }
  }
  return same;
}

// Shows how often the parser splits strings. One handed over whole adds to the strings but not to
// the calls, so a low first number means few pieces to join.
void print_string_parts(const std::vector<Input>& inputs) {
  std::printf("\n| input | Boost on_string_part/on_key_part calls | strings |\n|---|---|---|\n");
  for (const Input& input : inputs) {
    ProbeCount count = probe_boost_events(input.text);
    std::printf("| %s | %zu | %zu |\n", input.name.c_str(), count.string_parts, count.strings);
  }
}

// Prints one row a behaviour, with the cells in the same candidate order as the head.
void print_checks(const std::vector<Candidate>& candidates) {
  std::printf("\n| behaviour |");
  for (const Candidate& candidate : candidates) std::printf(" %s |", candidate.name.c_str());
  print_rule(candidates.size() + 1);
  for (const CheckRow& row : run_checks(candidates)) {
    std::printf("| %s |", row.behaviour.c_str());
    for (const std::string& verdict : row.verdicts) std::printf(" %s |", verdict.c_str());
    std::printf("\n");
  }
}

}  // namespace

// Prints the tables in order and returns the process's exit code: 1 when the candidates disagree
// on an input, else 0.
int run(int runs) {
  cpu_set_t cpus;
  // Process 0 means the caller. The printed count shows whether the run was pinned: under taskset
  // with one core it is 1.
  sched_getaffinity(0, sizeof cpus, &cpus);
  std::printf("cores allowed: %d; median of %d runs of about 5 ms each; each cell is median (fastest)\n",
              CPU_COUNT(&cpus), runs);
#if defined(VORN_BENCH_SIMDJSON)
  std::printf("simdjson kernels: %s\n", simdjson_kernels().c_str());
#endif
  std::printf("\n");
  std::vector<Input> inputs = make_inputs();
  // The qualifier is needed, because the new variable already hides the function of the same name
  // in its own initialiser.
  std::vector<Candidate> candidates = bench::candidates();
  // Comes before any timing, so readers that build different values are never set side by side in
  // a table.
  if (!same_values(inputs, candidates)) return 1;
  std::vector<Column> columns = reader_columns(candidates);
  // The temporary vector lives until the loop ends, so its columns can be moved out.
  for (Column& probe : probe_columns()) columns.push_back(std::move(probe));
  print_times(inputs, columns, runs);
  print_string_parts(inputs);
  print_checks(candidates);
  return 0;
}

}  // namespace vorn::bench

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, which the next line lifts to 5 like any smaller
  // count: "15" gives 15 runs, "3" gives 5.
  int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  return vorn::bench::run(runs < 5 ? 5 : runs);
}
