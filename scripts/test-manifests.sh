#!/bin/bash
# test-manifests.sh: the Homebrew formula and the Scoop manifest that make-manifests.sh
# writes for a release origin: the formula passes `ruby -c` and, evaluated against a
# stand-in of Homebrew's formula methods, gives the URLs and SHA-256 of checksums.txt for
# each platform, installs `vantyx` and its completions and tests --version; the manifest
# is JSON with the version, the Windows zip's URL and hash, `bin`, and checkver and
# autoupdate on the origin.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in ruby python3; do
    command -v "$tool" >/dev/null || { echo "test-manifests: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-manifests-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
check() { # check <what> <command...>
    local what=$1
    shift
    if out=$("$@" 2>&1); then
        echo "test-manifests: ok: $what"
        passes=$((passes + 1))
    else
        echo "test-manifests: FAIL: $what: $out" >&2
        failures=$((failures + 1))
    fi
}

# dist <dir> <archives...>: a release origin holding those archives (random bytes) and
# their checksums.txt, with lines for other files around them.
dist() {
    local dir=$1
    shift
    mkdir -p "$dir"
    for a in "$@"; do head -c 4096 /dev/urandom >"$dir/$a"; done
    {
        printf '%064d  install.sh\n' 0
        (cd "$dir" && sha256sum "$@")
        printf '%064d  vantyx_26.04.6_amd64.deb\n' 0
    } >"$dir/checksums.txt"
}
dist "$work/full" vantyx_linux_amd64.tar.gz vantyx_darwin_all.tar.gz vantyx_windows_amd64.zip
dist "$work/nodarwin" vantyx_linux_amd64.tar.gz vantyx_windows_amd64.zip
origin=https://releases.example.test/cli

# The formula evaluated with stand-ins of the methods it calls; prints what it declared.
cat >"$work/formula.rb" <<'EOF'
class Formula
  @@seen = {}
  def self.seen; @@seen; end
  def self.desc(s); @@seen[:desc] = s; end
  def self.homepage(s); @@seen[:homepage] = s; end
  def self.version(s = nil); s ? @@seen[:version] = s : @@seen[:version]; end
  def self.on_macos; @@os = :macos; yield; end
  def self.on_linux; @@os = :linux; yield; end
  def self.on_intel; yield; end
  def self.url(s); (@@seen[:urls] ||= {})[@@os] = s; end
  def self.sha256(s); (@@seen[:sha256] ||= {})[@@os] = s; end
  def self.test(&block); @@seen[:test] = block; end
  class Path
    def initialize(p); @p = p; end
    def /(o); Path.new("#{@p}/#{o}"); end
    def to_s; @p; end
  end
  def bin
    b = Object.new
    def b.install(*files); (Formula.seen[:installed] ||= []).concat(files); end
    def b./(o); Path.new("BIN/#{o}"); end
    def b.to_s; "BIN"; end
    b
  end
  def version; Formula.seen[:version]; end
  def generate_completions_from_executable(exe, *args); Formula.seen[:completions] = [exe.to_s, *args]; end
  def shell_output(cmd); Formula.seen[:ran] = cmd; "vantyx version vantyx #{version} (abc, now)\n"; end
  def assert_match(want, got); Formula.seen[:asserted] = want; raise "no match" unless got.include?(want); end
end
load ARGV[0]
f = Vantyx.new
f.install
f.instance_eval(&Formula.seen[:test])
s = Formula.seen
puts [s[:version], s[:urls][:macos].to_s, s[:sha256][:macos].to_s, s[:urls][:linux], s[:sha256][:linux],
      s[:installed].join(","), s[:completions].join(" "), s[:ran], s[:asserted], s[:desc], s[:homepage]].join("\n")
EOF

# formula <dist> <darwin sha or ""> : the formula's fields are those of the release.
formula() {
    local d=$1 darwin_sha=$2
    local linux_sha
    linux_sha=$(awk '$2 == "vantyx_linux_amd64.tar.gz" { print $1 }' "$d/checksums.txt")
    local want="26.04.6
${darwin_sha:+$origin/vantyx_darwin_all.tar.gz}
$darwin_sha
$origin/vantyx_linux_amd64.tar.gz
$linux_sha
vantyx
BIN/vantyx completion
BIN/vantyx --version
vantyx version vantyx 26.04.6
Command-line client of the Vantyx application hosting platform
https://vantyx.dev"
    local got
    got=$(ruby "$work/formula.rb" "$d/vantyx.rb")
    if [ "$got" != "$want" ]; then
        diff <(printf '%s\n' "$want") <(printf '%s\n' "$got")
        return 1
    fi
}

manifest() {
    python3 - "$1" "$origin" <<'EOF'
import json, re, sys
d, origin = sys.argv[1], sys.argv[2]
m = json.load(open(d + "/vantyx.json"))
sums = dict(reversed(l.split()) for l in open(d + "/checksums.txt"))
zip_url = origin + "/vantyx_windows_amd64.zip"
want = {
    ("version",): "26.04.6",
    ("architecture", "64bit", "url"): zip_url,
    ("architecture", "64bit", "hash"): sums["vantyx_windows_amd64.zip"],
    ("bin",): "vantyx.exe",
    ("checkver", "url"): origin + "/version.txt",
    ("autoupdate", "architecture", "64bit", "url"): zip_url,
    ("autoupdate", "architecture", "64bit", "hash", "url"): origin + "/checksums.txt",
    ("homepage",): "https://vantyx.dev",
}
for path, value in want.items():
    got = m
    for k in path:
        got = got[k]
    assert got == value, f"{'.'.join(path)}: {got!r}, want {value!r}"
for v in ["26.04.6", "26.05.1-rc1"]:
    assert re.match(m["checkver"]["regex"], v + "\n").group(1) == v, v
assert m["description"]
EOF
}

"$here/make-manifests.sh" "$work/full" 26.04.6 "$origin/" >/dev/null
"$here/make-manifests.sh" "$work/nodarwin" 26.04.6 "$origin" >/dev/null
for d in full nodarwin; do
    check "$d: ruby -c vantyx.rb" ruby -c "$work/$d/vantyx.rb"
    check "$d: the manifest's fields" manifest "$work/$d"
done
check "the formula with the darwin archive" formula "$work/full" \
    "$(awk '$2 == "vantyx_darwin_all.tar.gz" { print $1 }' "$work/full/checksums.txt")"
check "the formula without a darwin archive" formula "$work/nodarwin" ""

# A release without its Windows zip, or a version that is no version, is refused.
dist "$work/nozip" vantyx_linux_amd64.tar.gz
fails() { ! "$@"; }
check "a release without the Windows zip is refused" \
    fails "$here/make-manifests.sh" "$work/nozip" 26.04.6 "$origin"
check "a version with a quote is refused" \
    fails "$here/make-manifests.sh" "$work/full" '1"; system("x")' "$origin"

echo "test-manifests: $passes passed, $failures failed"
[ "$failures" = 0 ]
