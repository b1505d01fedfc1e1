#!/usr/bin/env bash
# Installs what the tests need (scripts/setup.sh test), builds, and runs
# every test.
#   scripts/test.sh            the normal build
#   scripts/test.sh asan       the same tests with Address- and UB-Sanitizer
#   scripts/test.sh tsan       the threaded tests with ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
kind="${1:-debug}"
jobs="$(nproc)"
case "$kind" in
  debug) scripts/build.sh debug -DCMAKE_BUILD_TYPE=Debug ;;
  asan)  scripts/build.sh asan -DCMAKE_BUILD_TYPE=Debug -DRW_SANITIZE=ON ;;
  tsan)
    # The thread-heavy kits: threads, locks, loopers, messengers, the
    # launch channel and the inspector server, storage, the volume's
    # watcher and crawl.
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRW_TSAN=ON >/dev/null
    ninja -C build/tsan test_kernel test_app test_storage test_support test_volume
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
    for t in support kernel storage app volume; do
      echo "-- test_$t under ThreadSanitizer"
      "build/tsan/tests/test_$t" --gtest_brief=1
    done
    exit 0
    ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"
# Sanitized programs run slower and heavier: half as many at once keeps
# their waits well inside their bounds on a busy machine.
if [ "$kind" = asan ]; then
  jobs=$(( jobs > 3 ? jobs / 2 : jobs ))
fi
ctest --test-dir "build/$kind" --output-on-failure -j "$jobs" ${RW_CTEST_ARGS:-}
