#!/usr/bin/env bash
# Mutation check, run by hand (not in CI): breaks one core line at a time, builds the debug preset's test
# program that covers it, runs the test meant to catch it and restores the file. Each mutation must make its
# test fail; the script exits non-zero when one survives, does not apply or does not build.
#
#   scripts/mutation_check.sh            every mutation
#   scripts/mutation_check.sh NAME...    only those (names below)
#
# The file is restored from a copy taken before the edit, also on Ctrl-C; the programs are rebuilt from the
# restored sources at the end, so build/debug is left as it was.
set -uo pipefail
cd "$(dirname "$0")/.."

# name, file, sed expression that breaks the line, test program, test that catches it (gtest filter)
MUTATIONS=(
    "parent-unlink" "platform/engine/Engine.cpp"
    '/std::erase(parent->children_, go->transform_);/d'
    "test_engine" "HierarchyTest.DestroyedChildLeavesItsParent"

    "context-id-increment" "sdk/IDGenerator.h"
    's/return ++mCurId;/return mCurId;/'
    "test_sdk" "CommandChannel.EveryOperationSendsItsCommand"

    "callback-removal" "sdk/KorFSTMG.cpp"
    '/mCtxIdActonMap.erase(it);/d'
    "test_sdk" "CommandChannel.AnswersReachTheirCallbackOnce"

    "json-trailing-content" "platform/engine/JsonModel.cpp"
    's/doc_.Parse<rapidjson::kParseDefaultFlags>(/doc_.Parse<rapidjson::kParseStopWhenDoneFlag>(/'
    "test_sdk" "Cases/JsonModelBadInput.RaisesAClearError/trailing"

    "framer-length-check" "util/KorSocketFramer.h"
    '/if (count - pos - kHeaderSize < payloadSize) break;/d'
    "test_util" "KorSocketFramer.SplitsStreamsWhateverTheChunking"

    "fixed-step-accumulator" "platform/engine/Engine.cpp"
    '/s.accumulator -= s.fixedDelta;/d'
    "test_engine" "LifecycleTest.FixedStepsFollowAccumulatedTime"
)

backup=""
target=""
restore() {
    if [ -n "$backup" ] && [ -f "$backup" ]; then
        cp "$backup" "$target"  # a fresh mtime: the next build recompiles from the restored file
        rm -f "$backup"
        backup=""
    fi
}
trap 'restore; exit 130' INT TERM
trap restore EXIT

[ -f build/debug/build.ninja ] || cmake --preset debug >/dev/null

failed=0
programs=()
for ((i = 0; i < ${#MUTATIONS[@]}; i += 5)); do
    name=${MUTATIONS[i]} file=${MUTATIONS[i + 1]} expr=${MUTATIONS[i + 2]}
    program=${MUTATIONS[i + 3]} filter=${MUTATIONS[i + 4]}
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
    programs+=("$program")
    target=$file
    backup=$(mktemp)
    cp "$file" "$backup"
    sed -i "$expr" "$file"
    if cmp -s "$file" "$backup"; then
        echo "$name: NOT APPLIED ($file no longer has the line)"
        failed=1
        restore
        continue
    fi
    if ! cmake --build --preset debug --target "$program" >/tmp/mutation_check_build.log 2>&1; then
        echo "$name: DOES NOT BUILD (see /tmp/mutation_check_build.log)"
        failed=1
        restore
        continue
    fi
    # Bounded in time and memory: a broken line may loop or read without end.
    if (ulimit -v 8000000 && timeout 300 "build/debug/tests/$program" --gtest_filter="$filter") \
        >/tmp/mutation_check_run.log 2>&1; then
        echo "$name: SURVIVED ($program $filter passes)"
        failed=1
    else
        echo "$name: caught by $program $filter"
        grep -m 3 -E "Failure|Expected|Which is|AddressSanitizer|Segmentation" /tmp/mutation_check_run.log | sed 's/^/    /'
        cp /tmp/mutation_check_run.log "/tmp/mutation_check_$name.log"
    fi
    restore
done

if [ ${#programs[@]} -gt 0 ]; then
    mapfile -t unique < <(printf '%s\n' "${programs[@]}" | sort -u)
    cmake --build --preset debug --target "${unique[@]}" >/tmp/mutation_check_build.log 2>&1 ||
        { echo "rebuild from the restored sources failed (see /tmp/mutation_check_build.log)"; failed=1; }
fi
exit $failed
