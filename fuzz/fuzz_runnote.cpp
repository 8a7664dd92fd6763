// The note a run that rewrites a set's event files keeps (NAME.RUN): the bytes read as a
// note; one that reads is said as at an opening (its files looked for in the scratch
// folder, where none of them is), asked for the recordings two of its files hold, and
// written again, which must read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "aecore/document/RunJournal.h"
#include "fuzz/fuzz_support.h"

namespace {

// The file name a path ends in.
std::string Base(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = tv_fuzz::Write(data, size, "SET.RUN");
  RunJournal j;
  std::string damage;
  if (!RJ_Read(path, &j, &damage)) return 0;
  // What was read is what a run writes: written again, it reads back.
  std::string reason;
  const std::string again = tv_fuzz::Dir() + "again.RUN";
  if (RJ_Write(again, j, &reason)) {
    RunJournal back;
    if (!RJ_Read(again, &back)) __builtin_trap();
    if (back.entries.size() != j.entries.size() || back.first != j.first ||
        back.done != j.done || back.sent != j.sent)
      __builtin_trap();
  }
  tv_fuzz::Remove("again.RUN");
  // The note's paths point anywhere the bytes say: the account reads the headers of the files
  // it names, so they are laid in the scratch folder, which holds none of them.
  j.folder = tv_fuzz::Dir() + "set";
  for (RunJournal::Entry& e : j.entries) e.source = tv_fuzz::Dir() + "in/" + Base(e.source);
  bool unresolved = false;
  std::vector<std::string> leftovers;
  (void)RJ_Account(j, &unresolved, &leftovers);
  (void)RJ_RecordingsTwice(j);
  (void)RJ_TargetPath(j, j.first);
  return 0;
}
