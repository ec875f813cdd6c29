#!/usr/bin/env bash
# Proves the installed suite as its users get it: builds the release tree
# build/pkg of what installs (no tests, no benchmarks), installs it into a
# fresh prefix, builds and runs the Contacts example (examples/) and a small
# program on the server layer against that prefix alone, makes the Debian
# package with cpack, checks its dependencies
# and contents, installs it with dpkg, runs xdb and the example built on the
# installed package, and removes the package again whatever happens.
#
# PKG_BUILD names the build tree (default build/pkg); JOBS the parallel
# compile jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${PKG_BUILD:-build/pkg}
jobs=${JOBS:-2}
package=quorveldb
work=$(mktemp -d /tmp/qdb-package-check.XXXXXX)
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
installed_deb=false

cleanup() {
  # Later builds must never find an installed copy of the suite.
  if $installed_deb || dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    $sudo_cmd dpkg -r "$package" >/dev/null || echo "package-check: dpkg -r $package failed" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "package-check: $*" >&2
  exit 1
}
step() { echo "package-check: $*"; }
started=$(date +%s)
# Qt wants a private runtime folder; the temporary one is removed with $work.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# An installed copy left by an earlier, killed run would hide what this one
# proves.
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  step "removing a $package package left installed"
  $sudo_cmd dpkg -r "$package" >/dev/null
fi

# ---- the release tree of what installs ----
step "building $build (release, install targets only)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQDB_TESTS=OFF >/dev/null
if command -v flock >/dev/null 2>&1; then
  flock /tmp/qdb-build.lock cmake --build "$build" -j"$jobs"
else
  cmake --build "$build" -j"$jobs"
fi

# ---- install into a fresh prefix ----
prefix=$work/prefix
step "installing into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/xdb bin/quorvel-app bin/quorvel-explorer \
         include/quorveldb/storage/StorageEngine.h include/quorveldb/controls/UQuorvelDBEdit.h \
         include/quorveldb/grid/UQuorvelDBGrid.h include/quorveldb/editor/UStdFdEditor.h \
         include/quorveldb/server/ServerStores.h lib/libqdb_server.a \
         lib/libqdb_components.a lib/cmake/QuorvelDB/QuorvelDBConfig.cmake \
         lib/cmake/QuorvelDB/QuorvelDBConfigVersion.cmake lib/cmake/QuorvelDB/QuorvelDBTargets.cmake; do
  [ -e "$prefix/$f" ] || fail "the install lacks $f"
done
# Nothing of the source or build tree may leak into the package's paths.
if grep -rl -e "$root" "$prefix/lib/cmake" >/dev/null; then
  fail "the installed CMake package names the source or build tree"
fi

# The example reads its table back: fields and records as created on the
# first start, the same again on the second, and the fields editor's form
# (a resource of the installed library) drawn.
run_example() {
  local program=$1 dir=$2
  local table=$dir/Contacts.XDB out
  rm -f "$table"
  out=$(QT_QPA_PLATFORM=offscreen "$program" --data "$table" --render-png "$dir/first.png")
  echo "  $out"
  [ "$out" = "contacts: $table: 4 fields, 2 records" ] || fail "the example's first start read: $out"
  out=$(QT_QPA_PLATFORM=offscreen "$program" --data "$table" --render-png "$dir/main.png" \
        --render-fields-png "$dir/fields.png")
  [ "$out" = "contacts: $table: 4 fields, 2 records" ] || fail "the example's second start read: $out"
  for png in first main fields; do
    [ "$(head -c 8 "$dir/$png.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
      fail "the example drew no PNG into $dir/$png.png"
  done
}

# ---- the example against the prefix, not the build tree ----
step "building the example against $prefix"
cmake -S examples -B "$work/example" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
found=$(sed -n 's/^QuorvelDB_DIR:PATH=//p' "$work/example/CMakeCache.txt")
[ "$found" = "$prefix/lib/cmake/QuorvelDB" ] || fail "the example found the package at '$found', not in $prefix"
cmake --build "$work/example" -j"$jobs" >/dev/null
run_example "$work/example/contacts" "$work/example"

# ---- the server layer against the prefix: QuorvelDB::server links libpq ----
step "building a program on QuorvelDB::server against $prefix"
probe=$work/server-probe
mkdir -p "$probe"
cat >"$probe/CMakeLists.txt" <<'EOF_CMAKE'
cmake_minimum_required(VERSION 3.25)
project(ServerProbe LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(QuorvelDB REQUIRED)
add_executable(server_probe main.cpp)
target_link_libraries(server_probe PRIVATE QuorvelDB::server)
EOF_CMAKE
cat >"$probe/main.cpp" <<'EOF_CPP'
// Opens the table its argument names (a data file or a server location)
// through the engine that reaches both, and prints its number of records or
// the engine's reason.
#include <iostream>

#include "engine/Brevix_TLB.h"
#include "server/ServerStores.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  qdb::RegisterServerStorageEngine();
  auto table = qdb::CoFileDataSet::Create();
  table->SetAccessFile(std::string(argv[1]));
  if (!table->Open().AsBoolean()) {
    std::cout << "refused: " << table->GetLastError().AsString() << "\n";
    return 1;
  }
  std::cout << table->GetRecordCount().AsInteger() << " records\n";
  return 0;
}
EOF_CPP
cmake -S "$probe" -B "$probe/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
found=$(sed -n 's/^QuorvelDB_DIR:PATH=//p' "$probe/build/CMakeCache.txt")
[ "$found" = "$prefix/lib/cmake/QuorvelDB" ] || fail "the server program found the package at '$found', not in $prefix"
cmake --build "$probe/build" >/dev/null
"$prefix/bin/xdb" sample "$work/probe.XDB" >/dev/null
out=$("$probe/build/server_probe" "$work/probe.XDB") || fail "the server layer's engine did not open a data file: $out"
[ "$out" = "12 records" ] || fail "the server layer's engine read the sample data file as: $out"
# With no server behind the socket named, the client library answers why.
out=$("$probe/build/server_probe" "postgresql:///none?host=$work/no-server#T") &&
  fail "a location with no server behind it was opened"
echo "  $out"
case "$out" in
  *"Cannot connect to the server of 'postgresql:///none?host=$work/no-server#T'"*"No such file or directory"*) ;;
  *) fail "the server layer did not reach the client library: $out" ;;
esac

# ---- the Debian package ----
step "making the Debian package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/${package}_*.deb | head -1)
[ -f "$deb" ] || fail "cpack made no .deb"
info=$(dpkg-deb -I "$deb")
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 libpq5 libstdc++6 libc6; do
  case ", $depends," in
    *", $dep ("* | *", $dep,"*) ;;
    *) fail "the package does not depend on $dep" ;;
  esac
done
echo "$info" | grep -q "Package: $package" || fail "the package is not named $package"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/xdb ./usr/bin/quorvel-app ./usr/bin/quorvel-explorer \
         ./usr/include/quorveldb/storage/StorageEngine.h ./usr/include/quorveldb/controls/UQuorvelDataSource.h \
         ./usr/include/quorveldb/server/ServerStores.h ./usr/lib/libqdb_server.a \
         ./usr/lib/libqdb_components.a ./usr/lib/cmake/QuorvelDB/QuorvelDBConfig.cmake \
         ./usr/lib/cmake/QuorvelDB/QuorvelDBTargets.cmake ./usr/share/doc/$package/examples/CMakeLists.txt \
         ./usr/share/doc/$package/examples/forms/TfContacts.qfm; do
  echo "$contents" | grep -qx -- "$f" || fail "the package lacks $f"
done

# ---- install it, run from it, remove it (trap) ----
step "installing $(basename "$deb")"
installed_deb=true
$sudo_cmd dpkg -i "$deb" >/dev/null
version=$(/usr/bin/xdb --version) || fail "the installed xdb --version failed"
echo "  xdb --version: $version"
[ "$version" = "xdb $(dpkg-deb -f "$deb" Version)" ] || fail "xdb --version does not name the package's version"
/usr/bin/xdb sample "$work/SystemMenu.XDB" >/dev/null
QT_QPA_PLATFORM=offscreen /usr/bin/quorvel-app --data "$work/SystemMenu.XDB" --render-png "$work/app.png"
QT_QPA_PLATFORM=offscreen /usr/bin/quorvel-explorer "$work/SystemMenu.XDB" --render-png "$work/explorer.png"
step "building the example the package holds against the installed package"
cmake -S /usr/share/doc/$package/examples -B "$work/example-deb" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
found=$(sed -n 's/^QuorvelDB_DIR:PATH=//p' "$work/example-deb/CMakeCache.txt")
[ "$found" = "/usr/lib/cmake/QuorvelDB" ] || fail "the example found the package at '$found', not in /usr"
cmake --build "$work/example-deb" -j"$jobs" >/dev/null
run_example "$work/example-deb/contacts" "$work/example-deb"

step "passed in $(( $(date +%s) - started )) s"
