#!/usr/bin/env bash
# Ten-minute soak: runs the idle soak test (the one ctest runs for 30 s under
# the `soak` label) for VORNSIM_SOAK_SECONDS, 600 unless set, and fails when
# the program's memory, descriptors or threads grew or its log holds anything
# but whole draws. Builds the test preset first, or uses the build in
# VORNSIM_BUILD_DIR as it is; needs tmux. Further arguments go to the test.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VORNSIM_BUILD_DIR:-build}  # the test preset's binaryDir

if [[ -z ${VORNSIM_BUILD_DIR:-} ]]; then
  cmake --preset test
  cmake --build --preset test --target vornsim_soak_tests
fi
VORNSIM_SOAK_SECONDS=${VORNSIM_SOAK_SECONDS:-600} \
  "$build_dir/tests/e2e/vornsim_soak_tests" --gtest_filter='Soak.*' "$@"
