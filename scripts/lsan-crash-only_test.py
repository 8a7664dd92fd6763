#!/usr/bin/env python3
"""The choice of entries that test.sh runs again after LeakSanitizer's tracer crashed, on
the logs of a real ctest run: a small project whose entries pass, crash only in the tracer
after every case passed, fail a case and then crash in the tracer, hang until their
time-out, abort, print the tracer's line and then hang or abort, or report a leak. Only the tracer-only entries are chosen, and any other
failure makes the choice fail.

Usage: lsan-crash-only_test.py SCRATCH_FOLDER (ctest must be on PATH)
"""
import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
script = os.path.join(here, "lsan-crash-only.py")
scratch = os.path.abspath(sys.argv[1])
crash = "==1==LeakSanitizer has encountered a fatal error."
entries = {
    "passes": "echo '[==========] 3 tests ran.'; echo '[  PASSED  ] 3 tests.'",
    "tracer_crash": f"echo '[ RUN      ] A.B'; echo '[  PASSED  ] 2 tests.'; echo '{crash}'; exit 1",
    "tracer_crash_script": f"echo 'main window shown'; echo '{crash}'; exit 1",
    "failed_case": f"echo '[  FAILED  ] A.B'; echo '{crash}'; exit 1",
    "hangs": "echo '[ RUN      ] A.B'; sleep 20",
    "aborts": "kill -ABRT $$",
    "cut_short": f"echo '[ RUN      ] A.B'; echo '{crash}'; exit 1",
    "crash_then_hangs": f"echo 'main window shown'; echo '{crash}'; sleep 20",
    "crash_then_aborts": f"echo '[  PASSED  ] 2 tests.'; echo '{crash}'; kill -ABRT $$",
    "leaks": f"echo '[  PASSED  ] 1 test.'; echo '==2==ERROR: LeakSanitizer: detected memory leaks'; echo '{crash}'; exit 1",
}


def run(names):
    project = os.path.join(scratch, "project")
    shutil.rmtree(project, ignore_errors=True)
    os.makedirs(project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.25)\nproject(p NONE)\nenable_testing()\n")
        for n in names:
            command = entries[n].replace("\\", "\\\\").replace('"', '\\"')
            f.write(f'add_test(NAME {n} COMMAND sh -c "{command}")\n')
            f.write(f"set_tests_properties({n} PROPERTIES TIMEOUT 2)\n")
    build = os.path.join(project, "build")
    subprocess.run(["cmake", "-S", project, "-B", build], check=True, capture_output=True)
    ctest = subprocess.run(["ctest", "-j", "4"], cwd=build, capture_output=True, text=True)
    said = os.path.join(build, "ctest-output.txt")
    with open(said, "w") as f:
        f.write(ctest.stdout + ctest.stderr)
    chosen = subprocess.run([sys.executable, script, os.path.join(build, "Testing", "Temporary"),
                             said], capture_output=True, text=True)
    return chosen.returncode, sorted(chosen.stdout.split())


failures = 0


def expect(names, code, chosen):
    global failures
    got = run(names)
    if got != (code, sorted(chosen)):
        failures += 1
        print(f"FAIL {names}: got {got}, want {(code, sorted(chosen))}")


# Only tracer crashes: those entries are chosen, the run may go on.
expect(["passes", "tracer_crash", "tracer_crash_script"], 0,
       ["tracer_crash", "tracer_crash_script"])
# A tracer crash beside an entry that failed for another reason: the run fails.
for other in ["failed_case", "hangs", "aborts", "cut_short", "leaks", "crash_then_hangs",
              "crash_then_aborts"]:
    expect(["passes", "tracer_crash", other], 1, ["tracer_crash"])
# Nothing failed at all: nothing to run again, and no reason to go on as after a crash.
expect(["passes"], 1, [])
print("lsan-crash-only: %s" % ("failed" if failures else "every case as expected"))
sys.exit(1 if failures else 0)
