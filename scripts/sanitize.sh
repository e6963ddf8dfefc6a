#!/usr/bin/env bash
# Builds and tests under the sanitizers: the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (but the package's install, which tests the package
# and not the code, and takes minutes on two cores), and the tests that run the threaded host (the
# window, the terminal, signals, the real clock) with ThreadSanitizer in build-tsan/.
#
#   scripts/sanitize.sh [asan|tsan]...      (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan)
jobs=$(nproc)
here=$PWD

# Every report ends the program that met it with a failing status, so the test that ran it fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/lsan.supp:print_suppressions=0}
# atexit_sleep_ms=0: the window test times how fast the program ends once its window is closed.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:atexit_sleep_ms=0:suppressions=$here/scripts/tsan.supp}

for stage in "${stages[@]}"; do
  case $stage in
    asan)
      echo "sanitize: ASan + UBSan build of the whole suite in build-asan/" >&2
      BUILD_DIR=${ASAN_BUILD_DIR:-build-asan} scripts/build.sh -DINTRO_SANITIZE=ON -DINTRO_BENCH=OFF -DINTRO_WEB_TESTS=OFF
      (cd "${ASAN_BUILD_DIR:-build-asan}" && ctest --output-on-failure -j "$jobs" -E '^package_test$')
      ;;
    tsan)
      echo "sanitize: TSan build of the threaded host's tests in build-tsan/" >&2
      BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan} scripts/build.sh -DINTRO_TSAN=ON -DINTRO_BENCH=OFF -DINTRO_WEB_TESTS=OFF
      # The script tests: they start the application, whose window, run, signals and
      # terminal are threads of their own; and the transport, whose commands come from other threads.
      (cd "${TSAN_BUILD_DIR:-build-tsan}" &&
        ctest --output-on-failure -j "$jobs" -R '^(window_test|terminal_test|robustness_test|error_matrix_test|Transport\..*)$')
      ;;
    *)
      echo "sanitize: no stage '$stage' (asan, tsan)" >&2
      exit 2
      ;;
  esac
done
