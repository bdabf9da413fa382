#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs each for SECONDS seconds, from the seeds fuzz/make_seeds.py writes and
# what earlier runs found (build-fuzz/fuzz-corpus/). Exits non-zero when any target fails; the
# input it failed on is left in build-fuzz/fuzz-findings/<target>/ (copy it, made small with
# -minimize_crash, into fuzz/regressions/<target>/ once the fault is mended).
#   scripts/fuzz.sh SECONDS [FOLDER]   FOLDER: more ZIP files to start zip_edit from (read only)
set -euo pipefail
seconds=${1:?usage: scripts/fuzz.sh SECONDS [ZIP_FOLDER]}
extra_zips=${2:-}
cd "$(dirname "$0")/.."
targets=(zip_edit command_line key_decoder list_match dos_name elf_build_id)
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

build_log=$(mktemp)
if ! { CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDEKLUTR_FUZZ=ON \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build-fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}"
     } >"$build_log" 2>&1; then
  cat "$build_log"
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"

seeds=build-fuzz/fuzz-seeds
rm -rf "$seeds"
python3 fuzz/make_seeds.py "$seeds"

failed=()
for target in "${targets[@]}"; do
  corpus=build-fuzz/fuzz-corpus/$target
  findings=build-fuzz/fuzz-findings/$target
  log=build-fuzz/fuzz-$target.log
  mkdir -p "$corpus" "$findings"
  inputs=("$corpus" "$seeds/$target")
  [ -d fuzz/regressions/$target ] && inputs+=("fuzz/regressions/$target")
  [ "$target" = zip_edit ] && [ -n "$extra_zips" ] && inputs+=("$extra_zips")
  options=()
  [ -f fuzz/$target.dict ] && options+=("-dict=fuzz/$target.dict")
  status=0
  ASAN_OPTIONS=detect_leaks=1 build-fuzz/bin/fuzz_"$target" "${options[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" \
    "${inputs[@]}" >"$log" 2>&1 || status=$?
  summary=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "== $target: FAILED (exit $status), input in $findings/; log $log"
    grep -E 'ERROR|invariant failed|SUMMARY' "$log" | head -n 5 || true
  else
    echo "== $target: ${seconds}s, no finding: $summary"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing failed: ${failed[*]}"; exit 1; }
