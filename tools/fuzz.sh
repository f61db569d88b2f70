#!/bin/sh
# Builds the libFuzzer targets (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on one core, starting from its seed
# corpus in tests/fuzz/corpus/<target>. The committed corpus is never
# modified. A crash, sanitizer report, hang or broken invariant leaves its
# reproducer in build/fuzz/findings/<run>/<target>/ and makes the script exit
# non-zero. Replay one with: build/fuzz/fuzzers/<target> <reproducer>
#
#   tools/fuzz.sh [SECONDS_EACH]  explores: fresh random seeds, SECONDS_EACH
#                                 seconds a target (default 30), on a copy of
#                                 the seeds in build/fuzz/corpus that keeps what
#                                 earlier runs learnt. Run by hand; a finding
#                                 goes into the corpus with its fix.
#   tools/fuzz.sh --fixed         the test command's step: a fixed seed and a
#                                 fixed number of runs a target, from the
#                                 committed seeds alone, so every run of it
#                                 does the same and only a change can fail it.
set -eu
cd "$(dirname "$0")/.."

# Runs a target in the fixed step: about ten seconds' worth on this machine
# (2 cores), measured with the target's committed seeds.
fixed_runs() {
  case "$1" in
    fuzz_settings_file) echo 5000 ;;
    fuzz_safe_extract) echo 8000 ;;
    fuzz_streamed_copy) echo 800 ;;
    fuzz_signed_membership) echo 2000 ;;
    fuzz_ranged_plan|fuzz_settings_ini) echo 30000 ;;
    fuzz_character_records) echo 80000 ;;
    fuzz_member_destination) echo 45000 ;;
    fuzz_release_extension) echo 90000 ;;
    fuzz_chunk_table) echo 80000 ;;
    fuzz_chunk_plan) echo 30000 ;;
    fuzz_chunk_inflater) echo 4000 ;;
    *) echo 200000 ;;
  esac
}
FIXED_SEED=20261217

MODE=explore
SECONDS_EACH=30
case "${1:-}" in
  --fixed) MODE=fixed ;;
  '') ;;
  *[!0-9]*|0) echo "usage: $0 [SECONDS_EACH | --fixed]  (SECONDS_EACH: a whole number of seconds, at least 1)" >&2; exit 2 ;;
  *) SECONDS_EACH=$1 ;;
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
  mkdir -p "$FINDINGS/$name"
  if [ "$MODE" = fixed ]; then
    # The committed seeds alone, in a folder of this run's own.
    corpus="$LOGS/corpus/$name"
    mkdir -p "$corpus"
    limits="-seed=$FIXED_SEED -runs=$(fixed_runs "$name")"
    echo "== $name: $(fixed_runs "$name") runs, seed $FIXED_SEED"
  else
    # A copy of the seeds on top of what earlier runs found.
    corpus="$WORK_CORPUS/$name"
    mkdir -p "$corpus"
    limits="-max_total_time=$SECONDS_EACH"
    echo "== $name: ${SECONDS_EACH}s"
  fi
  if [ -d "tests/fuzz/corpus/$name" ]; then
    cp -R "tests/fuzz/corpus/$name/." "$corpus/"
  fi
  # shellcheck disable=SC2086
  if "$target" "$corpus" $limits -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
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
