#!/bin/sh
# The short fuzz pass of CI: builds the libFuzzer targets, runs every input
# of each seed corpus (a crash found once stays found) and fuzzes each target
# for a few seconds, under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${FUZZ_SMOKE_SECONDS:-5} exec tools/fuzz.sh
