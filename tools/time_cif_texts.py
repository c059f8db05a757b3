#!/usr/bin/python3
"""Times an independent CIF reader on the texts that the CIF benchmark writes,
for comparison with the benchmark's own figures: gemmi.cif.read_string alone,
and followed by gemmi.make_small_structure_from_block on every block (text to
structures, as the benchmark reads it).
Development time only; run it on the same core as the benchmark:

    mkdir -p /tmp/cif-texts
    VELMORA_CIF_BENCH_TEXTS=/tmp/cif-texts taskset -c 6 build-bench/bench/bench_CIFImport
    taskset -c 6 /usr/bin/python3 tools/time_cif_texts.py /tmp/cif-texts

Prints, for each text, the CPU time of one reading in ms: the median of the
repetitions (and the least of the full readings), each repetition long enough to be timed well.
"""
import glob
import os
import statistics
import sys
import time

import gemmi


def parse(text):
    gemmi.cif.read_string(text)


def parse_and_build(text):
    for block in gemmi.cif.read_string(text):
        gemmi.make_small_structure_from_block(block)


def time_reading(text, read, seconds=0.3, repetitions=5):
    per_reading = []
    for _ in range(repetitions):
        count = 0
        start = time.process_time()
        while True:
            read(text)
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
        name = os.path.basename(path)[:-4].replace("_", " ")
        parsed, _ = time_reading(text, parse)
        built, least = time_reading(text, parse_and_build)
        print(f"{name:56s} parse {parsed:8.3f} ms, parse+build {built:8.3f} ms "
              f"(least {least:.3f}), {len(text)} bytes")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/tmp/cif-texts")
