#!/usr/bin/python3
"""Times an independent CIF reader (gemmi.cif.read_string) on the texts that
the CIF benchmark writes, for comparison with the benchmark's own figures.
Development time only; run it on the same core as the benchmark:

    mkdir -p /tmp/cif-texts
    VELMORA_CIF_BENCH_TEXTS=/tmp/cif-texts taskset -c 6 build-bench/bench/bench_CIFImport
    taskset -c 6 /usr/bin/python3 tools/time_cif_texts.py /tmp/cif-texts

Prints, for each text, the CPU time of one reading in ms: the median and the
least of the repetitions, each repetition long enough to be timed well.
"""
import glob
import os
import statistics
import sys
import time

import gemmi


def time_reading(text, seconds=0.3, repetitions=5):
    per_reading = []
    for _ in range(repetitions):
        count = 0
        start = time.process_time()
        while True:
            gemmi.cif.read_string(text)
            count += 1
            used = time.process_time() - start
            if used >= seconds:
                break
        per_reading.append(1000.0 * used / count)
    return statistics.median(per_reading), min(per_reading)


def main(folder):
    for path in sorted(glob.glob(os.path.join(folder, "*.cif"))):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        median, least = time_reading(text)
        name = os.path.basename(path)[:-4].replace("_", " ")
        print(f"{name:48s} {median:9.3f} ms (least {least:.3f}), {len(text)} bytes")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/tmp/cif-texts")
