#!/bin/sh
# Times CI as a fresh machine runs it: .ci/run in a fresh clone of a commit,
# with the compiler cache off, on the given cores, and prints how long each
# part took and how loaded the machine was.
#   tools/time-ci.sh [commit]          (default HEAD: committed work only)
#   CI_CORES=6,7    cores to run on (a taskset list)
#   CI_JOBS=2       parallel jobs (JOBS of .ci/run)
#   CI_SCRATCH=/tmp where the scratch folder is made; it stays, with ci.log
set -eu
top=$(git rev-parse --show-toplevel)
rev=$(git -C "$top" rev-parse "${1:-HEAD}")
cores=${CI_CORES:-6,7}
jobs=${CI_JOBS:-2}
scratch=$(mktemp -d "${CI_SCRATCH:-${TMPDIR:-/tmp}}/velmora-ci-XXXXXX")
git clone -q --no-checkout "$top" "$scratch/velmora"
git -C "$scratch/velmora" checkout -q "$rev"
cd "$scratch/velmora"
log="$scratch/ci.log"
# The machine's load (1-minute average over all cores) every 30 s.
(while :; do echo "$(date +%s) $(cut -d' ' -f1 /proc/loadavg)" >>"$scratch/load.log"; sleep 30; done) &
sampler=$!
echo "time-ci: $(git log -1 --format='%h %s' | cut -c1-72)"
echo "time-ci: in $scratch, cores $cores, JOBS=$jobs, compiler cache off"
start=$(date +%s)
set +e
(CCACHE_DISABLE=1 JOBS=$jobs taskset -c "$cores" .ci/run 2>&1; echo "exit status $?") |
    while IFS= read -r line; do echo "$(date +%s) $line"; done >"$log"
set -e
kill "$sampler"
end=$(date +%s)
status=$(tail -n 1 "$log" | sed 's/^[0-9]* exit status //')

# Times of the first line at or after a time that matches a pattern.
at() { awk -v from="$1" -v re="$2" '$1 >= from && $0 ~ re { print $1; exit }' "$log"; }
mins() { awk -v s="$1" 'BEGIN { printf "%d:%02d", s / 60, s % 60 }'; }
part() { [ -n "$2" ] && [ -n "$3" ] && printf '  %-22s %s\n' "$1" "$(mins $(($3 - $2)))"; }
fuzz=$(at "$start" ' ci: fuzz smoke$')
races=$(at "$start" ' ci: race tests$')
tests=$(at "$start" ' Test project ')
fuzzruns=$(at "${fuzz:-$end}" ' fuzz: [0-9]+ targets')
racetests=$(at "${races:-$end}" ' Test project ')
echo "time-ci: exit status $status, total $(mins $((end - start)))"
part "build" "$start" "$tests" || true
part "tests" "$tests" "${fuzz:-$end}" || true
part "fuzz build" "$fuzz" "$fuzzruns" || true
part "fuzz runs" "$fuzzruns" "${races:-$end}" || true
part "race tests: build" "$races" "$racetests" || true
part "race tests: run" "$racetests" "$end" || true
awk '{ s += $2; n++; if ($2 > m) m = $2 } END { if (n) printf "  machine load: mean %.1f, peak %.1f (1-minute load average of all cores)\n", s / n, m }' \
    "$scratch/load.log"
[ "$status" = 0 ]
