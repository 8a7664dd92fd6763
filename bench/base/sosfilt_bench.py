#!/usr/bin/python3
"""The peer of bench_base_filter: scipy.signal.sosfilt on the record and with the very
sections the program wrote into <folder>.

    /usr/bin/python3 bench/base/sosfilt_bench.py check <folder>
    /usr/bin/python3 bench/base/sosfilt_bench.py time <folder> <batch>

Reads <folder>/record.f32 (channels x samples float32, one line "channels samples" in
record.txt) and takes every <name>.sos (rows b0 b1 b2 a0 a1 a2); each channel is filtered
forward in float64, sosfilt's default.

"time" filters the record once untimed, then <batch> times, and prints
"<name> <seconds>" per filter: the seconds of one pass. The program starts it once per
repetition, between its own timings.

"check" writes the output as float64 to <name>.out and, from <name>.chain (first line
"gain <g>", then the sections without the gain), <name>.chain.out: the sections one after
another, each output rounded to float32 as our filters store their samples, then the
gain, rounded to float32.
"""
import glob
import os
import sys
import time

import numpy as np
from scipy import signal


def record(folder):
    with open(os.path.join(folder, "record.txt")) as f:
        channels, samples = (int(v) for v in f.read().split())
    x = np.fromfile(os.path.join(folder, "record.f32"), dtype=np.float32).reshape(channels, samples)
    return x.astype(np.float64)


def filters(folder):
    for path in sorted(glob.glob(os.path.join(folder, "*.sos"))):
        yield os.path.splitext(os.path.basename(path))[0], np.loadtxt(path, ndmin=2)


def time_passes(folder, batch):
    x = record(folder)
    for name, sos in filters(folder):
        signal.sosfilt(sos, x, axis=-1)
        t0 = time.perf_counter()
        for _ in range(batch):
            signal.sosfilt(sos, x, axis=-1)
        print(f"{name} {(time.perf_counter() - t0) / batch:.9f}", flush=True)


def write_outputs(folder):
    x = record(folder)
    for name, sos in filters(folder):
        signal.sosfilt(sos, x, axis=-1).tofile(os.path.join(folder, name + ".out"))
        chain = os.path.join(folder, name + ".chain")
        if os.path.exists(chain):
            with open(chain) as f:
                gain = float(f.readline().split()[1])
            z = x
            for section in np.loadtxt(chain, skiprows=1, ndmin=2):
                z = signal.sosfilt(section[np.newaxis, :], z, axis=-1)
                z = z.astype(np.float32).astype(np.float64)
            z = (z * gain).astype(np.float32).astype(np.float64)
            z.tofile(os.path.join(folder, name + ".chain.out"))


def main():
    if sys.argv[1] == "time":
        time_passes(sys.argv[2], int(sys.argv[3]))
    else:
        write_outputs(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
