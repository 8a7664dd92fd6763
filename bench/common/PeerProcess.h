// Comparisons with a peer that runs in a process of its own (a Python library, or a
// library that reads its settings once per process), timed so that machine load weighs
// on both sides alike: each repetition times ours, then starts a child that times the
// peer once (a fixed small batch) and prints "<name> <seconds>" lines, alternating; the
// comparison takes the medians of both sides over the repetitions.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/RatioReporter.h"

extern char** environ;

namespace tv_bench {

// Runs `argv` (argv[0] a path) with `env` ("NAME=value") added to this program's
// environment and collects its standard output; its standard error passes through.
// False when it could not start or did not exit with status 0.
inline bool RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::string* out) {
  out->clear();
  std::vector<std::string> envText(env);
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);  // the first entry of a name wins
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::fflush(stdout);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out->append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  if (started != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The "<name> <seconds>" lines of a child's output (other lines are skipped).
inline std::map<std::string, double> ParseTimes(const std::string& text) {
  std::map<std::string, double> times;
  std::istringstream lines(text);
  std::string line, name;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    double s = 0.0;
    if (words >> name >> s) times[name] = s;
  }
  return times;
}

// Seconds per call of `fn` over a batch of `batch` calls after one call not timed.
template <class Fn>
double TimeBatch(int batch, Fn&& fn) {
  fn();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < batch; ++i) fn();
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  return d.count() / batch;
}

// The times of the repetitions by side ("ours ..." or the peer's name).
class InterleavedTimes {
 public:
  void Add(const std::string& name, double seconds) { samples_[name].push_back(seconds); }

  // Median seconds of the named side, 0 when it has no time.
  double Median(const std::string& name) const {
    auto it = samples_.find(name);
    return it == samples_.end() ? 0.0 : RatioReporter::MedianOf(it->second);
  }

  std::size_t Count(const std::string& name) const {
    auto it = samples_.find(name);
    return it == samples_.end() ? 0 : it->second.size();
  }

  // Prints "ratio ours/peer <label>: ours <t> ms, peer <t> ms, ratio <r>" from the two
  // medians (with the number of repetitions) and returns the ratio, 0 when a side has no time.
  double PrintRatio(const std::string& label, const std::string& ours,
                    const std::string& peer) const {
    RatioReporter r;
    r.AddSeconds(ours, Median(ours));
    r.AddSeconds(peer, Median(peer));
    const std::size_t n = std::min(Count(ours), Count(peer));
    return r.PrintRatio(label + " (medians of " + std::to_string(n) + " interleaved repetitions)",
                        ours, peer);
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
};

// The number of repetitions: "--reps=N" on the command line, else `fallback`.
inline int Repetitions(int argc, char** argv, int fallback) {
  for (int i = 1; i < argc; ++i)
    if (std::string a = argv[i]; a.rfind("--reps=", 0) == 0) return std::max(1, std::stoi(a.substr(7)));
  return fallback;
}

}  // namespace tv_bench
