#!/usr/bin/python3
"""The peer of bench_kvtable: numpy's loadtxt and savetxt on the KV table the program
wrote, and on the very values it holds.

    /usr/bin/python3 numpy_kvtable.py check <table.kv0> <head lines> <rows> <values.f64> <folder>
    /usr/bin/python3 numpy_kvtable.py time <table.kv0> <head lines> <rows> <values.f64> <folder>

<values.f64> holds the table's values as float64, row after row. loadtxt reads the rows
past the table's head lines; savetxt writes the values with "%f" per value, space
between, as the table writer does, into <folder>/numpy.txt.

"time" runs each once untimed, then once timed, and prints "loadtxt <seconds>" and
"savetxt <seconds>". The program starts it once per repetition, between its own timings.

"check" writes what loadtxt read to <folder>/loadtxt.f64 (float64, row after row) and
leaves savetxt's text in <folder>/numpy.txt.
"""
import os
import sys
import time

import numpy as np


def timed(fn):
    fn()
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def main():
    mode, path, head, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    values_path, folder = sys.argv[5], sys.argv[6]
    values = np.fromfile(values_path, dtype=np.float64).reshape(rows, -1)
    out = os.path.join(folder, "numpy.txt")
    load = lambda: np.loadtxt(path, skiprows=head, max_rows=rows)
    save = lambda: np.savetxt(out, values, fmt="%f", delimiter=" ")
    if mode == "time":
        print("loadtxt %.9f" % timed(load), flush=True)
        print("savetxt %.9f" % timed(save), flush=True)
    else:
        load().astype(np.float64).tofile(os.path.join(folder, "loadtxt.f64"))
        save()


if __name__ == "__main__":
    main()
