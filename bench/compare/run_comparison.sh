#!/usr/bin/env bash
# Builds vornsim, the references and pty_measure, then runs the comparison
# and prints its Markdown tables on standard output (progress and build
# output go to standard error). Takes about six minutes a round with the
# defaults (three terminal types, 5 s idle windows): half an hour for
# --rounds 5.
#
#   bench/compare/run_comparison.sh [--build-dir DIR] [pty_measure options]
#
# --build-dir configures the test preset into DIR instead of build/;
# other options (--rounds, --idle-seconds, --short-runs, --terms) go to
# pty_measure. The programs, in the order of the table's columns: vornsim,
# ncurses drawing only, ncurses also writing vornsim's log, the one-thread
# floor, the three-thread floor (vornsim's design at its least; it and
# vornsim have the About screen).
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=build
if [[ ${1:-} == --build-dir ]]; then
  build_dir=${2:?--build-dir needs a directory}
  shift 2
fi

targets=(vornsim pty_measure ncurses_reference ncurses_reference_log floor_reference
  floor3_reference)
if [[ $build_dir == build ]]; then
  cmake --preset test >&2
  cmake --build --preset test --target "${targets[@]}" >&2
else
  cmake --preset test -B "$build_dir" >&2
  cmake --build "$build_dir" --target "${targets[@]}" >&2
fi

compare=$build_dir/bench/compare
exec "$compare/pty_measure" --labels vornsim,ncurses,ncurses+log,floor,floor3 \
  --about vornsim,floor3 "$@" \
  "$build_dir/vornsim" "$compare/ncurses_reference" "$compare/ncurses_reference_log" \
  "$compare/floor_reference" "$compare/floor3_reference"
