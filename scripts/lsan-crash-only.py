#!/usr/bin/env python3
"""Which failed test entries of the last ctest run failed only because LeakSanitizer's own
tracer crashed as the program exited ("LeakSanitizer has encountered a fatal error") after
every case had passed.

Usage: lsan-crash-only.py TESTING_TEMPORARY_FOLDER CTEST_OUTPUT

Reads LastTestsFailed.log (the failed entries) and LastTest.log (each entry's output) in
that folder, and ctest's own output of the same run (a file), and prints the names of
those entries, one a line. Exits with 0 when every failed entry is one of them (and there
is at least one), 1 otherwise, naming on stderr the entries that failed for another
reason: a failed case, a sanitizer finding, a hang cut off by its time-out, an abort.
Only the crash-only entries may be run again; an entry that failed otherwise fails the
run whatever a second run would do.

LastTest.log holds no mark of a time-out or an abort (an entry that printed the tracer's
line and then hung or aborted reads there just like a crash-only one); ctest's own list
of failed entries names how each ended, and only an entry that ended by a plain failing
exit status ("Failed") can be a tracer crash, which exits so.
"""
import os
import re
import sys

CRASH = "LeakSanitizer has encountered a fatal error"
# Any of these in an entry's output is a failure of its own.
FINDINGS = re.compile(
    r"\[  FAILED  \]|ERROR: (Address|Leak)Sanitizer|runtime error:|"
    r"SUMMARY: (Address|Undefined)|\*\*\*Timeout|\*\*\*Exception")


def failed_entries(folder):
    names = []
    with open(os.path.join(folder, "LastTestsFailed.log"), errors="replace") as f:
        for line in f:
            line = line.strip()
            if ":" in line:
                names.append(line.split(":", 1)[1])
    return names


def outputs(folder):
    """Each entry's output as LastTest.log holds it, by entry name."""
    with open(os.path.join(folder, "LastTest.log"), errors="replace") as f:
        text = f.read()
    found = {}
    header = re.compile(r"^\d+/\d+ Testing: (.+)$", re.M)
    starts = list(header.finditer(text))
    for i, m in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(text)
        block = text[m.end():end]
        begin = block.find("Output:\n")
        stop = block.find("<end of output>")
        found[m.group(1).strip()] = block[begin:stop] if begin >= 0 and stop >= 0 else None
    return found


def endings(path):
    """How each failed entry ended, by name, from ctest's closing list in its own output
    ("  12 - name (Timeout)")."""
    with open(path, errors="replace") as f:
        text = f.read()
    found = {}
    closing = text.rfind("The following tests FAILED:")
    if closing < 0:
        return found
    for m in re.finditer(r"^\s*\d+ - (.+) \(([^()]*)\)\s*$", text[closing:], re.M):
        found[m.group(1).strip()] = m.group(2).strip()
    return found


def crash_only(output, ending):
    # The tracer's crash ends the program with a failing exit status; a time-out, a signal
    # or any other end is a failure of its own, whatever the output says.
    if ending != "Failed":
        return False
    if output is None or CRASH not in output or FINDINGS.search(output):
        return False
    # A test program's cases all ran and passed before the crash: its summary says so.
    if "[ RUN      ]" in output or "[==========]" in output:
        return "[  PASSED  ]" in output
    return True


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    folder = sys.argv[1]
    try:
        failed = failed_entries(folder)
        shown = outputs(folder)
        ended = endings(sys.argv[2])
    except OSError as e:
        sys.stderr.write(f"lsan-crash-only: {e}\n")
        return 1
    rerun, other = [], []
    for name in failed:
        (rerun if crash_only(shown.get(name), ended.get(name)) else other).append(name)
    for name in rerun:
        print(name)
    if other:
        sys.stderr.write("failed for another reason than the tracer's crash: " +
                         ", ".join(other) + "\n")
    return 0 if rerun and not other else 1


if __name__ == "__main__":
    sys.exit(main())
