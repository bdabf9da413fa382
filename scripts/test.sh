#!/usr/bin/env bash
# Builds everything and runs every test: the plain build (unit and end-to-end tests), the
# corpus check where the shared archives are at hand, the AddressSanitizer +
# UndefinedBehaviorSanitizer build (unit tests), then a short run of every
# fuzz target (DKL_FUZZ_SECONDS each, 10 unless set; 0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
python3 scripts/check_layers.py
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEKLUTR_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# Archives from other projects' test suites, kept outside this one: every tool on every archive,
# no byte changed that the edit must not change.
corpus=${DKL_ZIP_CORPUS:-../shared/zip-corpus}
if [ -d "$corpus" ]; then
  python3 bench/corpus_check.py "$corpus"
else
  echo "corpus check skipped: no folder $corpus (set DKL_ZIP_CORPUS)"
fi
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DDEKLUTR_SANITIZE=ON \
  -DDEKLUTR_BUILD_TESTS=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -L unit
fuzz_seconds=${DKL_FUZZ_SECONDS:-10}
if [ "$fuzz_seconds" -gt 0 ]; then
  scripts/fuzz.sh "$fuzz_seconds"
fi
