#!/usr/bin/env bash
# Builds the program and cleans a fresh copy of the sample drive in examples/: a copy of the
# program is configured with /i to find its list and comment files in the drive's root, then
# /a walks the drive. In a terminal you watch the walk; the log is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
echo "== Building (build/)"
build_log=$(mktemp)
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build -j"$(nproc)" --target deklutr dos-command; } >"$build_log" 2>&1; then
  cat "$build_log"
  exit 1
fi
rm -f "$build_log"

work=$(mktemp -d "${TMPDIR:-/tmp}/deklutr-demo.XXXXXX")
cp -r examples/drive "$work/drive"
cp examples/DEKLUTR.LST examples/DEKLUTR.CMT "$work/drive/"
# The setting lives in the executable itself, so the demo configures a copy of it.
mkdir "$work/bin"
# -P keeps pkzip and nobadge links to dos-command, the one executable of the three.
cp -P build/bin/deklutr build/bin/dos-command build/bin/pkzip build/bin/nobadge "$work/bin/"
export DEKLUTR_DRIVE_D="$work/drive"
cd "$work"

echo "== Configuring the copy: the list and comment files are in the root (D:\\) of the drive"
# Y: change it; D:\ and Enter: the directory; Y: the entry is correct.
printf 'Yd:\\\rY' | "$work/bin/deklutr" /i >/dev/null
echo "== Cleaning drive D: ($work/drive)"
status=0
"$work/bin/deklutr" /a d: || status=$?
echo "== Exit code $status. The log D:\\DEKLUTR.FLS now holds:"
cat "$work/drive/DEKLUTR.FLS"
echo "== The cleaned drive is left in $work/drive"
exit "$status"
