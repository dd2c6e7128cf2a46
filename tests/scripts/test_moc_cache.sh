#!/usr/bin/env bash
# The moc cache: a second run of the same header reuses moc's result (from
# another clone too) and writes exactly what moc wrote; an edit of the
# header or of any header it includes runs moc again; a failing moc fails.
#
#   test_moc_cache.sh <cmake/moc_cache.py> <moc>
set -uo pipefail
wrapper="$1" moc="$2"
command -v python3 >/dev/null || { echo "[  SKIPPED ] python3 is not installed"; exit 77; }

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
export KELVARA_MOC_CACHE_DIR="$scratch/cache"

# moc that counts its runs.
counting_moc="$scratch/moc"
printf '#!/bin/sh\necho run >> "%s/runs"\nexec "%s" "$@"\n' "$scratch" "$moc" > "$counting_moc"
chmod +x "$counting_moc"
runs() { [ -f "$scratch/runs" ] && wc -l < "$scratch/runs" || echo 0; }

make_clone() {
  local root="$1"
  mkdir -p "$root/src" "$root/build/gen"
  printf '#pragma once\n#include "base.h"\nclass Widget : public Base {\n  Q_OBJECT\npublic:\nsignals:\n  void changed(int);\n};\n' > "$root/src/widget.h"
  printf '#pragma once\n#include <QObject>\nclass Base : public QObject {\n  Q_OBJECT\n};\n' > "$root/src/base.h"
}
# run_moc <clone>: moc of widget.h the way the build runs it.
run_moc() {
  local root="$1"
  (cd "$root/build" && python3 "$wrapper" "$counting_moc" "$root" "$root/build" \
     -I"$root/src" -I/usr/include/x86_64-linux-gnu/qt6 -I/usr/include/x86_64-linux-gnu/qt6/QtCore \
     --output-dep-file -o "$root/build/gen/moc_widget.cpp" "$root/src/widget.h")
}

make_clone "$scratch/one"
run_moc "$scratch/one" || fail "the first run failed"
[ "$(runs)" = 1 ] || fail "moc ran $(runs) times on the first run"
cp "$scratch/one/build/gen/moc_widget.cpp" "$scratch/first.cpp"
cp "$scratch/one/build/gen/moc_widget.cpp.d" "$scratch/first.d"
grep -q 'Widget::changed' "$scratch/first.cpp" || fail "moc's output lacks the signal"

rm -f "$scratch/one/build/gen/"*
run_moc "$scratch/one" || fail "the second run failed"
[ "$(runs)" = 1 ] || fail "an unchanged header ran moc again"
cmp -s "$scratch/first.cpp" "$scratch/one/build/gen/moc_widget.cpp" || fail "the reused output differs from moc's"
cmp -s "$scratch/first.d" "$scratch/one/build/gen/moc_widget.cpp.d" || fail "the reused dependency file differs from moc's"

# Another clone in another folder reuses it, with its own paths.
make_clone "$scratch/two"
run_moc "$scratch/two" || fail "the run in another clone failed"
[ "$(runs)" = 1 ] || fail "another clone ran moc again"
grep -q "$scratch/two/src/widget.h" "$scratch/two/build/gen/moc_widget.cpp.d" || fail "the dependency file does not name the clone's own header"
grep -q "$scratch/one/" "$scratch/two/build/gen/moc_widget.cpp.d" && fail "the dependency file names the first clone"

# An edit of an included header runs moc again, and so does one of the header.
printf '\n// edited\n' >> "$scratch/one/src/base.h"
run_moc "$scratch/one" || fail "the run after editing base.h failed"
[ "$(runs)" = 2 ] || fail "editing an included header did not run moc again"
sed -i 's/changed(int)/changed(double)/' "$scratch/one/src/widget.h"
run_moc "$scratch/one" || fail "the run after editing widget.h failed"
[ "$(runs)" = 3 ] || fail "editing the header did not run moc again"
grep -q 'changed(double)\|double' "$scratch/one/build/gen/moc_widget.cpp" || fail "the output is not the edited header's"

# A header moc refuses fails the run, and nothing is kept for it.
printf '#pragma once\n#include "base.h"\nclass Widget : public Base {\n  Q_OBJECT\npublic:\n  Q_PROPERTY(int x READ)\n};\n' > "$scratch/one/src/widget.h"
run_moc "$scratch/one" 2>/dev/null && fail "a header moc refuses did not fail"
run_moc "$scratch/one" 2>/dev/null && fail "a header moc refuses passed the second time"
[ "$(runs)" = 5 ] || fail "a refused header was served from the cache"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "moc cache: all checks passed"
