#!/usr/bin/env python3
"""Which failed test entries of the last ctest run failed only because LeakSanitizer's own
tracer crashed as the program exited ("LeakSanitizer has encountered a fatal error") after
every case had passed.

Usage: lsan-crash-only.py TESTING_TEMPORARY_FOLDER

Reads LastTestsFailed.log (the failed entries) and LastTest.log (each entry's output) in
that folder and prints the names of those entries, one a line. Exits with 0 when every
failed entry is one of them (and there is at least one), 1 otherwise, naming on stderr
the entries that failed for another reason: a failed case, a sanitizer finding, a hang
cut off by its time-out, an abort. Only the crash-only entries may be run again; an entry
that failed otherwise fails the run whatever a second run would do.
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


def crash_only(output):
    if output is None or CRASH not in output or FINDINGS.search(output):
        return False
    # A test program's cases all ran and passed before the crash: its summary says so.
    if "[ RUN      ]" in output or "[==========]" in output:
        return "[  PASSED  ]" in output
    return True


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = sys.argv[1]
    try:
        failed = failed_entries(folder)
        shown = outputs(folder)
    except OSError as e:
        sys.stderr.write(f"lsan-crash-only: {e}\n")
        return 1
    rerun, other = [], []
    for name in failed:
        (rerun if crash_only(shown.get(name)) else other).append(name)
    for name in rerun:
        print(name)
    if other:
        sys.stderr.write("failed for another reason than the tracer's crash: " +
                         ", ".join(other) + "\n")
    return 0 if rerun and not other else 1


if __name__ == "__main__":
    sys.exit(main())
