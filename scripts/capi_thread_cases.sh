#!/bin/sh
# Runs every generated pair of C calls on one handle and a sample of triples.
# usage: scripts/capi_thread_cases.sh [build dir] [seed] [triples]
set -e
build=${1:-build}
seed=${2:-$(date +%s)}
triples=${3:-2000}
cmake --build "$build" --target qorvex_capi_thread_cases_test simserver
exec "$build/src/api/c/qorvex_capi_thread_cases_test" "$build/tools/simserver/simserver" all "$seed" "$triples"
