#!/bin/sh
# After a failed CTest run: the telling lines of each failed test's output
# (assertions, sanitizer reports with the frames in our code, uncaught
# exceptions, Qt's fatal messages), short enough to stay in the tail of a log.
# Usage: tools/test-failure-digest.sh BUILD_DIR
set -u
dir=${1:-build}/Testing/Temporary
[ -r "$dir/LastTestsFailed.log" ] && [ -r "$dir/LastTest.log" ] || exit 0
echo
echo "== what the failed tests printed =="
cut -d: -f2- "$dir/LastTestsFailed.log" | while IFS= read -r name; do
  echo "-- $name"
  awk -v name="$name" '
    index($0, "Testing: " name) && $0 ~ ("Testing: " name "$") { inside = 1; next }
    inside && /<end of output>/ { exit }
    inside {
      if ($0 ~ /(Failure|Expected|Which is|Value of|Actual|ERROR: |SUMMARY: |runtime error|Uncaught exception|terminate called|what\(\):|QFATAL|qFatal|Timeout|Segmentation|Aborted|Tracer caught|fatal error)/) { print; shown++ }
      else if ($0 ~ /^ *#[0-9]+ 0x/ && $0 !~ /\/usr\/(lib|include)|libc\.so|libstdc|libQt|sanitizer_common|asan_/ && frames < 12) { print; frames++; shown++ }
      if (shown >= 40) exit
    }' "$dir/LastTest.log"
done
