#!/usr/bin/env bash
# Builds vornsim, the ncurses reference and pty_measure, then runs the
# comparison and prints its Markdown table on standard output (progress and
# build output go to standard error). Takes about four minutes.
#
#   bench/compare/run_comparison.sh [--build-dir DIR] [pty_measure options]
#
# --build-dir configures the default preset into DIR instead of build/;
# other options (--rounds, --idle-seconds, --short-runs) go to pty_measure.
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=build
if [[ ${1:-} == --build-dir ]]; then
  build_dir=${2:?--build-dir needs a directory}
  shift 2
fi

targets=(vornsim pty_measure ncurses_reference)
if [[ $build_dir == build ]]; then
  cmake --preset default >&2
  cmake --build --preset default --target "${targets[@]}" >&2
else
  cmake --preset default -B "$build_dir" >&2
  cmake --build "$build_dir" --target "${targets[@]}" >&2
fi

exec "$build_dir/bench/compare/pty_measure" "$@" \
  "$build_dir/vornsim" "$build_dir/bench/compare/ncurses_reference"
