#!/bin/sh
# Builds the libFuzzer targets (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS_EACH seconds (default
# 30) on one core, starting from its seed corpus in tests/fuzz/corpus/<target>.
# The committed corpus is never modified: each run works on a copy in
# build/fuzz/corpus, which keeps what earlier runs learnt. A crash, sanitizer
# report, hang or broken invariant leaves its reproducer in
# build/fuzz/findings/<run>/<target>/ and makes the script exit non-zero.
# Replay one with: build/fuzz/fuzzers/<target> <reproducer>
set -eu
cd "$(dirname "$0")/.."

SECONDS_EACH="${1:-30}"
case "$SECONDS_EACH" in
  ''|*[!0-9]*|0) echo "usage: $0 [SECONDS_EACH]  (a whole number of seconds, at least 1)" >&2; exit 2 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

FUZZERS=build/fuzz/fuzzers
WORK_CORPUS=build/fuzz/corpus
RUN="$(date -u +%Y%m%dT%H%M%SZ)"
FINDINGS="build/fuzz/findings/$RUN"
LOGS="build/fuzz/logs/$RUN"
mkdir -p "$WORK_CORPUS" "$FINDINGS" "$LOGS"

failed=""
for target in "$FUZZERS"/fuzz_*; do
  name="$(basename "$target")"
  # A copy of the seeds on top of what earlier runs found.
  mkdir -p "$WORK_CORPUS/$name" "$FINDINGS/$name"
  if [ -d "tests/fuzz/corpus/$name" ]; then
    cp -R "tests/fuzz/corpus/$name/." "$WORK_CORPUS/$name/"
  fi
  echo "== $name: ${SECONDS_EACH}s"
  if "$target" "$WORK_CORPUS/$name" \
      -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$FINDINGS/$name/" >"$LOGS/$name.log" 2>&1; then
    grep -E '^Done ' "$LOGS/$name.log" | tail -1 || true
  else
    echo "!! $name found a fault; log: $LOGS/$name.log"
    grep -E 'Invariant broken|ERROR: |SUMMARY: |runtime error' "$LOGS/$name.log" | head -5 || true
    failed="$failed $name"
  fi
done

if [ -n "$failed" ]; then
  echo
  echo "Findings (reproducers kept in $FINDINGS):"
  for name in $failed; do
    for reproducer in "$FINDINGS/$name"/crash-* "$FINDINGS/$name"/leak-* "$FINDINGS/$name"/timeout-* \
                      "$FINDINGS/$name"/oom-*; do
      [ -f "$reproducer" ] || continue
      echo "$reproducer"
      # Its bytes too, so a run on a machine that is gone can still be replayed.
      head -c 512 "$reproducer" | od -A d -c | sed 's/^/    /'
    done
  done
  exit 1
fi
rmdir "$FINDINGS"/* "$FINDINGS" 2>/dev/null || true
echo "No findings."
