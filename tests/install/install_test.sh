#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it the ways the README
# shows, with nothing from the build tree: a C program through pkg-config, the
# same program through find_package(Qorvex), and `import qorvex.core`.
#   install_test.sh BUILD_DIR SOURCE_DIR SIMSERVER LIB_SUBDIR PYTHON_SUBDIR
set -euo pipefail
build=$1 source=$2 simserver=$3 libdir=$4 pythondir=$5
source "$source/scripts/lib/simserver.sh"

work=$(mktemp -d)
cleanup() { simserver_stop; rm -rf "$work"; }
trap cleanup EXIT
prefix=$work/prefix
example=$source/examples/c/server_version.c
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }

# The library with its soname chain, the headers and the package files.
lib=$prefix/$libdir
[ -f "$lib/libqorvex.so.0.1.0" ] && [ ! -L "$lib/libqorvex.so.0.1.0" ] || fail "no libqorvex.so.0.1.0"
[ "$(readlink "$lib/libqorvex.so.0")" = libqorvex.so.0.1.0 ] || fail "libqorvex.so.0 is not a link to the library"
[ "$(readlink "$lib/libqorvex.so")" = libqorvex.so.0 ] || fail "libqorvex.so is not a link to the soname"
# Outputs are taken whole before matching: `cmd | grep -q` fails under
# pipefail whenever grep stops reading before cmd has written everything.
headers=$(objdump -p "$lib/libqorvex.so.0.1.0")
grep -Eq 'SONAME +libqorvex\.so\.0$' <<< "$headers" || fail "soname is not libqorvex.so.0"
for h in qxapi.h records.h result_codes.h; do
  [ -f "$prefix/include/qorvex/$h" ] || fail "header $h not installed"
done
# Installed text files point into the prefix, never back into the build.
if grep -rlF -e "$build" -e "$source" "$lib/pkgconfig" "$lib/cmake"; then
  fail "installed package files name the build or source tree"
fi

simserver_start "$simserver"
expect="data server version "
check_run() {  # PROGRAM: runs against the server and must load the installed library
  local out
  out=$(LD_LIBRARY_PATH="$lib" "$1" 127.0.0.1 "$SIMSERVER_PORT") || fail "$1 failed"
  [[ $out == "$expect"* ]] || fail "$1 printed: $out"
  local libraries
  libraries=$(LD_LIBRARY_PATH="$lib" ldd "$1")
  grep -qF "libqorvex.so.0 => $lib/libqorvex.so.0 " <<< "$libraries" || fail "$1 does not load the installed library"
}

# C through pkg-config: the README's compile line.
export PKG_CONFIG_PATH=$lib/pkgconfig
[ "$(pkg-config --modversion qorvex)" = 0.1.0 ] || fail "pkg-config version"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/server_version" "$example" $(pkg-config --cflags --libs qorvex)
check_run "$work/server_version"

# The README's C poll loop: a second's worth of samples, none missing.
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/demod_poll" "$source/examples/c/demod_poll.c" $(pkg-config --cflags --libs qorvex)
polled=$(LD_LIBRARY_PATH="$lib" "$work/demod_poll" 127.0.0.1 "$SIMSERVER_PORT") || fail "demod_poll failed"
[[ $polled =~ ^([0-9]+)\ samples\ of\ /dev2345/demods/0/sample,\ 0\ gaps$ ]] && (( BASH_REMATCH[1] >= 1000 )) ||
  fail "demod_poll printed: $polled"

# C through the CMake package.
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DQORVEX_EXAMPLE="$example" > "$work/consumer.log" || { cat "$work/consumer.log"; fail "consumer configure"; }
cmake --build "$work/consumer" > "$work/consumer-build.log" || { cat "$work/consumer-build.log"; fail "consumer build"; }
check_run "$work/consumer/server_version"

# Python from the prefix's package directory, away from the source tree.
loaded=$(cd "$work" && PYTHONPATH="$prefix/$pythondir" /usr/bin/python3 -c '
import qorvex.core
print(qorvex.core.__file__)')
[[ $loaded == "$prefix/$pythondir/qorvex/"* ]] || fail "qorvex.core loaded from $loaded"

echo "install test: the C programs (pkg-config and CMake package) and the Python import work from $prefix"
