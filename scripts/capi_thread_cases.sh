#!/bin/sh
# Runs every generated pair of C calls on one handle and a sample of triples.
# usage: scripts/capi_thread_cases.sh [build dir] [seed] [triples]
set -e
build=${1:-build}
seed=${2:-$(date +%s)}
triples=${3:-2000}
cmake --build "$build" --target qorvex_capi_thread_cases_test simserver
# Module saves write below a stand-in home, not the user's.
QORVEX_TEST_HOME=$(cd "$build" && pwd)/src/api/c/test-home
export QORVEX_TEST_HOME
exec "$build/src/api/c/qorvex_capi_thread_cases_test" "$build/tools/simserver/simserver" all "$seed" "$triples"
