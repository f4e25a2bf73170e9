#!/bin/sh
# make-manifests.sh <dist dir> <version> <release origin URL>: writes, beside the archives
# of a release, what a Homebrew tap and a Scoop bucket publish:
#   vantyx.rb    a Homebrew formula: the darwin archive (once the release has one) and the
#                Linux one, with their SHA-256 from checksums.txt; installs `vantyx`, the
#                completions it writes itself, and tests `vantyx --version`
#   vantyx.json  a Scoop manifest for vantyx_windows_amd64.zip, with checkver and
#                autoupdate reading version.txt and checksums.txt of the origin
set -eu
usage="usage: make-manifests.sh <dist dir> <version> <origin URL>"
dist=${1:?$usage}
version=${2:?$usage}
origin=${3:?$usage}
while [ "${origin%/}" != "$origin" ]; do origin=${origin%/}; done

die() {
    echo "make-manifests: $*" >&2
    exit 1
}
# Both end up inside Ruby and JSON strings: only characters that need no escaping there.
case $version in
    '' | *[!A-Za-z0-9._+-]*) die "unexpected characters in the version: $version" ;;
esac
case $origin in
    http://?* | https://?*) ;;
    *) die "the origin must be an http:// or https:// URL: $origin" ;;
esac
case $origin in
    *[!A-Za-z0-9._~:/?@+,\;=%-]*) die "unexpected characters in the origin URL: $origin" ;;
esac
[ -f "$dist/checksums.txt" ] || die "$dist/checksums.txt is missing"

# sha <archive>: its SHA-256 as checksums.txt gives it; empty when it lists none.
sha() {
    awk -v f="$1" '($2 == f || $2 == "*" f) && length($1) == 64 { print tolower($1); exit }' \
        "$dist/checksums.txt"
}
linux=$(sha vantyx_linux_amd64.tar.gz)
darwin=$(sha vantyx_darwin_all.tar.gz)
windows=$(sha vantyx_windows_amd64.zip)
[ -n "$linux" ] || die "checksums.txt lists no vantyx_linux_amd64.tar.gz"
[ -n "$windows" ] || die "checksums.txt lists no vantyx_windows_amd64.zip"

rb=$dist/vantyx.rb.tmp
{
    cat <<EOF
# Homebrew formula of vantyx $version, written with the release. A tap publishes it as
# Formula/vantyx.rb; the archives' URLs name no version, so each release replaces it.
class Vantyx < Formula
  desc "Command-line client of the Vantyx application hosting platform"
  homepage "https://vantyx.dev"
  version "$version"

EOF
    if [ -n "$darwin" ]; then
        cat <<EOF
  on_macos do
    url "$origin/vantyx_darwin_all.tar.gz"
    sha256 "$darwin"
  end

EOF
    fi
    cat <<EOF
  on_linux do
    on_intel do
      url "$origin/vantyx_linux_amd64.tar.gz"
      sha256 "$linux"
    end
  end

  def install
    bin.install "vantyx"
    generate_completions_from_executable(bin/"vantyx", "completion")
  end

  test do
    assert_match "vantyx version vantyx #{version}", shell_output("#{bin}/vantyx --version")
  end
end
EOF
} >"$rb"
mv "$rb" "$dist/vantyx.rb"

json=$dist/vantyx.json.tmp
cat >"$json" <<EOF
{
    "version": "$version",
    "description": "Command-line client of the Vantyx application hosting platform",
    "homepage": "https://vantyx.dev",
    "license": "Proprietary",
    "architecture": {
        "64bit": {
            "url": "$origin/vantyx_windows_amd64.zip",
            "hash": "$windows"
        }
    },
    "bin": "vantyx.exe",
    "checkver": {
        "url": "$origin/version.txt",
        "regex": "^([\\\\w.+-]+)"
    },
    "autoupdate": {
        "architecture": {
            "64bit": {
                "url": "$origin/vantyx_windows_amd64.zip",
                "hash": {
                    "url": "$origin/checksums.txt"
                }
            }
        }
    }
}
EOF
mv "$json" "$dist/vantyx.json"
echo "$dist/vantyx.rb, $dist/vantyx.json"
