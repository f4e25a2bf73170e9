#!/bin/sh
# startup.sh <build dir>: times process start-up of vantyx beside two baselines:
# an empty C++ program, and an empty C++ program linked against the same libraries
# vantyx could have linked (libcurl, yaml-cpp, libarchive).
# Goal: `vantyx --version` and `vantyx --help` within 2x of the empty program.
set -eu
build=${1:-build-release}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '#include <iostream>\nint main() { std::cout << ""; return 0; }\n' > "$work/empty.cpp"
g++ -O2 -o "$work/empty-cxx" "$work/empty.cpp"
cat > "$work/linked.cpp" <<'CPP'
#include <curl/curl.h>
#include <yaml-cpp/yaml.h>
#include <archive.h>
#include <iostream>
int main(int argc, char**) {
    // Referenced but never called: the libraries are loaded, not used.
    if (argc > 100) { curl_easy_init(); YAML::Load(""); archive_read_new(); }
    std::cout << "";
    return 0;
}
CPP
g++ -O2 -o "$work/linked-cxx" "$work/linked.cpp" -Wl,--no-as-needed -lcurl -lyaml-cpp -larchive

# status with no configuration and no link file anywhere above the working directory.
export HOME="$work/home" VANTYX_CONFIG="$work/home/config.yml"
mkdir -p "$work/home" "$work/cwd"
cd "$work/cwd"
vantyx=$(cd "$here/.." && pwd)/$build/vantyx
case $build in /*) vantyx=$build/vantyx ;; esac

echo "ld.so objects: vantyx $(LD_TRACE_LOADED_OBJECTS=1 "$vantyx" | wc -l), empty $(LD_TRACE_LOADED_OBJECTS=1 "$work/empty-cxx" | wc -l), linked $(LD_TRACE_LOADED_OBJECTS=1 "$work/linked-cxx" | wc -l)"
hyperfine -N --warmup 50 --runs "${RUNS:-500}" \
    -n empty-c++ "$work/empty-cxx" \
    -n empty-c++-linked "$work/linked-cxx" \
    -n "vantyx --version" "$vantyx --version" \
    -n "vantyx --help" "$vantyx --help" \
    -n "vantyx status" "$vantyx status" \
    --export-markdown "${BENCH_OUT:-/dev/null}"
