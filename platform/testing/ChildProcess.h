#pragma once
// Waiting for a forked child in tests that kill a run part-way (at a writer's rename) and
// then look at what it left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plat::testing {

// The child's exit code; -1 when it did not end within `seconds` (it is then killed) or
// ended by a signal.
inline int WaitForChild(pid_t child, int seconds = 60) {
  int status = 0;
  pid_t done = 0;
  for (int waited = 0; waited < seconds * 10 && (done = ::waitpid(child, &status, WNOHANG)) == 0;
       ++waited)
    ::usleep(100000);
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plat::testing
