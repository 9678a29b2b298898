#!/usr/bin/env bash
# clang-tidy (.clang-tidy: bugprone, performance, concurrency) over every source of the libraries (findings
# fail) and every other C/C++ source changed since the merge base with main (tests, executables, benchmarks:
# findings listed for review); headers are checked through the sources that include them.
#   scripts/tidy.sh [BUILD_DIR]     (default build/asan; needs its compile_commands.json, i.e. a configured build)
# KOR_TIDY_BASE names the base to compare with (default: origin/main, else main; none found: libraries only).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json (configure first)" >&2; exit 2; }

# The libraries' folders: everything the build compiles there is checked and must be clean.
library_dirs='^(platform|sdk|util|launchers|adapters|mockapp|framework)/'
changed=()
base=${KOR_TIDY_BASE:-}
if [ -z "$base" ]; then
  for b in origin/main main; do
    if git rev-parse -q --verify "$b^{commit}" >/dev/null; then base=$b; break; fi
  done
fi
if [ -n "$base" ] && mb=$(git merge-base HEAD "$base" 2>/dev/null); then
  mapfile -t changed < <(git diff --name-only --diff-filter=d "$mb" -- '*.cpp' '*.c')
fi
# Only sources the build compiles (tests included); the rest has no flags to check with.
in_db() {
  python3 -c '
import json, os, sys
db = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for line in sys.stdin:
    f = line.strip()
    if f and os.path.realpath(f) in db:
        print(f)
' "$build/compile_commands.json"
}
mapfile -t core_files < <(python3 -c '
import json, os, sys
for e in json.load(open(sys.argv[1])):
    print(os.path.relpath(os.path.realpath(os.path.join(e["directory"], e["file"])), os.getcwd()))
' "$build/compile_commands.json" | grep -E "$library_dirs" | sort -u)
mapfile -t other_files < <(printf '%s\n' "${changed[@]}" | sort -u | grep -v -E "$library_dirs" | in_db)
echo "tidy: ${#core_files[@]} library files (findings fail), ${#other_files[@]} other changed files (findings listed for review; base ${base:-none})"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The compile commands may carry GCC-only warning options, unknown to clang, and -Werror, which would turn
# clang's complaint about RapidJSON's iterator operators (see .clang-tidy) into an error. Counts of the warnings clang-tidy
# suppressed (those of system headers, checks turned off) are noise. clang's -Wmissing-braces fires on the Lua
# binding's argument pack, a nested aggregate filled by brace elision on purpose.
tidy_run() {
  xargs -r -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option \
    --extra-arg=-Wno-ambiguous-reversed-operator --extra-arg=-Wno-missing-braces "$@" >"$log" 2>&1
}
rc=0
printf '%s\n' "${core_files[@]}" | tidy_run || rc=$?
grep -v -E '^[0-9]+ warnings? generated\.$' "$log" || true
if [ ${#other_files[@]} -gt 0 ]; then
  printf '%s\n' "${other_files[@]}" | tidy_run --warnings-as-errors=-* || true
  grep -v -E '^[0-9]+ warnings? generated\.$' "$log" | grep -E ': (warning|error): ' || true
fi
[ "$rc" -eq 0 ] && echo "tidy: library files clean"
exit "$rc"
