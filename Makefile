# Front door of the build. `make` builds build/vantyx; `make check` builds and runs the
# unit, in-process and Linux end-to-end tests (the inner loop); `make test` installs what
# is missing and runs every test, the static release and the Windows build included;
# `make demo` tours the client against the local platform sandbox.

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
TSAN_BUILD ?= build-tsan
REL_BUILD  ?= build-release
DIST_BUILD ?= build-dist
STATIC_BUILD ?= build-static
# Where the static libraries of the releases are fetched and built, each from the newest
# source package Debian serves. Kept across runs and clones (like ccache's cache): each
# library is rebuilt only when that version, the libraries it probes or build-static-deps.sh
# change, and a lock keeps two builds apart.
DEPS_BUILD ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/vantyx/build-deps
# The Debian 12 root that the .deb is installed into by its test (debootstrap's packages
# and the finished root, as tarballs), kept the same way.
DEBROOT_CACHE ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/vantyx/debootstrap
STATIC_PREFIX = $(abspath $(DEPS_BUILD))/prefix
# vantyx.exe, cross-compiled with MinGW-w64 against the Windows libraries of the same cache.
WIN_BUILD  ?= build-windows
WIN_E2E_BUILD ?= build-windows-e2e
WIN_TEST_BUILD ?= build-windows-tests
DIST_WIN_BUILD ?= build-dist-windows
WIN_TOOLCHAIN = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
WIN_PREFIX = $(abspath $(DEPS_BUILD))/windows/prefix
# The universal macOS vantyx (x86_64 + arm64), built with the Zig toolchain installed into the
# same cache; and the same program built by that toolchain for Linux, whose tests stand in
# for the macOS ones (no Mach-O file runs here).
DARWIN_BUILD ?= build-darwin
DIST_DARWIN_BUILD ?= build-dist-darwin
ZIG_LINUX_BUILD ?= build-zig-linux
FUZZ_BUILD ?= build-fuzz
FUZZ_FAST_BUILD ?= build-fuzz-fast
FUZZ_TIME  ?= 60
FUZZ_EXECS ?=
FUZZ_TARGETS ?=
FUZZ_JOBS  ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
CTEST_ARGS ?= --output-on-failure
VERSION    ?= dev
# Compiler warnings fail the test builds (VANTYX_WERROR); a plain `make` only reports them.
WERROR     := -DVANTYX_WERROR=ON
CHECK_JOBS ?= $(shell nproc)
# What `make format` formats and `make format-check` (run by CI) checks.
FORMAT_FILES = $(shell find src sandbox tests bench fuzz -name '*.cpp' -o -name '*.h')
TSAN_TARGETS := base_test sys_test ui_test net_test api_test auth_test updater_test cmd_test sandbox_test

# Compile through ccache when it is there: the normal, sanitizer and fuzz trees then
# recompile only what changed since any earlier run on the machine, from any clone.
ifneq ($(shell command -v ccache 2>/dev/null),)
export CMAKE_CXX_COMPILER_LAUNCHER ?= ccache
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
endif

.PHONY: all build deps man install-sh test-deb release-extras release-versions test-sbom static-deps windows-deps windows darwin-deps darwin zig-linux-deps test-zig-linux check test test-static test-windows bench-windows test-sanitize test-tsan fuzz fuzz-build fuzz-fast demo bench release check-reproducible format format-check clean clean-deps

all: build

deps:
	./scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target vantyx

# The manual pages, made from the command tree by a program of the build, in $(BUILD)/man
# (vantyx.1, vantyx-apps.1, ...), each checked to render without a groff warning.
man: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target man
	./scripts/check-man.sh $(BUILD)/man

# Every library of the release executable (OpenSSL, zlib, c-ares, libcurl, libarchive,
# yaml-cpp, libsodium) from the newest of Debian's source packages.
static-deps: deps
	./scripts/build-static-deps.sh $(DEPS_BUILD)

# The same libraries for Windows (libcurl on Schannel, libarchive, yaml-cpp), and vantyx.exe
# linked with them and the static MinGW runtimes.
windows-deps: deps
	./scripts/build-static-deps.sh $(DEPS_BUILD) windows

windows: windows-deps
	cmake -S . -B $(WIN_BUILD) $(CMAKE_GEN) $(WIN_TOOLCHAIN) -DVANTYX_TESTS=OFF -DVANTYX_STATIC_DEPS=$(WIN_PREFIX)
	cmake --build $(WIN_BUILD) --target vantyx

# The libraries of both macOS slices, and vantyx for macOS 11.0 and newer: each slice and
# the universal file of the two, checked as a release is (scripts/check-darwin.sh).
darwin-deps: deps
	./scripts/build-static-deps.sh $(DEPS_BUILD) darwin-x86_64
	./scripts/build-static-deps.sh $(DEPS_BUILD) darwin-arm64

darwin: darwin-deps
	./scripts/build-darwin.sh $(DARWIN_BUILD) $(DEPS_BUILD)
	./scripts/check-darwin.sh $(DARWIN_BUILD)

# The stand-in for the macOS tests: vantyx, its libraries, the unit tests, the sandbox and
# the end-to-end suite, all built by the Zig toolchain (clang 16, libc++ 16) for x86_64
# Linux and run here.
zig-linux-deps: deps
	./scripts/build-static-deps.sh $(DEPS_BUILD) zig-linux

test-zig-linux: zig-linux-deps
	./scripts/test-zig-linux.sh $(ZIG_LINUX_BUILD) $(DEPS_BUILD)

# vantyx.exe under Wine: the unit tests built for Windows, then the end-to-end suite with a
# numbered build carrying test release keys (so that the update notice shows and upgrades
# are signed) against the sandbox of the development build, its output compared with the
# Linux build's.
test-windows: windows-deps
	./scripts/test-windows.sh $(WIN_TEST_BUILD) $(DEPS_BUILD)
	./scripts/test-release-keys.sh $(WIN_E2E_BUILD)/test-release-keys
	cmake -S . -B $(WIN_E2E_BUILD) $(CMAKE_GEN) $(WIN_TOOLCHAIN) -DVANTYX_TESTS=OFF -DVANTYX_STATIC_DEPS=$(WIN_PREFIX) \
		-DVANTYX_VERSION=26.04.6 $(WERROR) -DVANTYX_RELEASE_KEYS=$(abspath $(WIN_E2E_BUILD))/test-release-keys/keys
	cmake --build $(WIN_E2E_BUILD) --target vantyx
	cmake --build $(BUILD) --target vantyx vantyx-sandbox
	./scripts/e2e-windows.sh $(WIN_E2E_BUILD)/vantyx.exe $(BUILD)/sandbox/vantyx-sandbox $(BUILD)/vantyx \
		$(WIN_E2E_BUILD)/test-release-keys/release.key
	./scripts/test-signing.sh $(WIN_E2E_BUILD)/vantyx.exe

# The unit and in-process tests side by side, then the end-to-end suite on its own (its
# time limits are measured against a real process and a real sandbox).
check: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) $(WERROR)
	cmake --build $(BUILD)
	cd $(BUILD) && ctest $(CTEST_ARGS) -LE e2e -j$(CHECK_JOBS)
	cd $(BUILD) && ctest $(CTEST_ARGS) -L e2e

test: check
	$(MAKE) test-static
	$(MAKE) test-deb
	$(MAKE) test-windows
	$(MAKE) test-zig-linux
	$(MAKE) darwin

# The release executable as released (fully static, numbered, carrying test release keys),
# checked for portability and run in an empty root file system against the sandbox of the
# development build.
test-static: static-deps
	./scripts/test-release-keys.sh $(STATIC_BUILD)/test-release-keys
	cmake -S . -B $(STATIC_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVANTYX_TESTS=OFF $(WERROR) \
		-DCMAKE_CXX_FLAGS=-g1 -DVANTYX_VERSION=26.04.6 -DVANTYX_STATIC_DEPS=$(STATIC_PREFIX) \
		-DVANTYX_RELEASE_KEYS=$(abspath $(STATIC_BUILD))/test-release-keys/keys
	cmake --build $(STATIC_BUILD) --target vantyx
	./scripts/check-portable.sh $(STATIC_BUILD)/vantyx
	cmake --build $(BUILD) --target vantyx vantyx-sandbox
	./scripts/e2e-static.sh $(STATIC_BUILD)/vantyx $(BUILD)/sandbox/vantyx-sandbox $(BUILD)/vantyx \
		$(STATIC_BUILD)/test-release-keys/release.key

# The .deb of the numbered static executable, checked by lintian and installed for real in
# a Debian 12 root made by debootstrap (cached in DEBROOT_CACHE; about 25 s the first
# time, under a second after): man pages, bash completion, the upgrade left to dpkg, dpkg -r.
test-deb: static-deps $(BUILD)/build.ninja
	cmake -S . -B $(STATIC_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVANTYX_TESTS=OFF \
		-DCMAKE_CXX_FLAGS=-g1 -DVANTYX_VERSION=26.04.6 -DVANTYX_STATIC_DEPS=$(STATIC_PREFIX)
	cmake --build $(STATIC_BUILD) --target vantyx man
	./scripts/build-deb.sh $(STATIC_BUILD)/vantyx $(STATIC_BUILD)/man 26.04.6 $(STATIC_BUILD)/deb
	cmake --build $(BUILD) --target vantyx-sandbox
	./scripts/test-deb.sh $(STATIC_BUILD)/deb/vantyx_26.04.6_amd64.deb $(BUILD)/sandbox/vantyx-sandbox \
		$(DEBROOT_CACHE)

# Address and undefined-behaviour sanitizers over the whole suite.
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVANTYX_SANITIZE=address,undefined $(WERROR)
	cmake --build $(SAN_BUILD)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest $(CTEST_ARGS)

# Thread sanitizer over the modules that run threads (spinner, contexts, interrupts, HTTP,
# the update check and the commands that follow, wait or log in).
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVANTYX_SANITIZE=thread $(WERROR)
	cmake --build $(TSAN_BUILD) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest $(CTEST_ARGS) -L threads

# Each fuzz target under AFL++ for FUZZ_TIME seconds, or about FUZZ_EXECS executions
# (FUZZ_TARGETS to pick some), built with the address and undefined-behaviour sanitizers
# and GCC's block coverage, FUZZ_JOBS compiles at a time. Crashes and leaks land in
# fuzz/<target>/regressions; the corpus grown is kept for the next run.
# fuzz-fast: the same runs on a build without sanitizers (several times the executions a
# second), the corpus then replayed on the sanitized build.
FUZZ_CONFIGURE = cmake -S . $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTYX_TESTS=OFF \
	-DVANTYX_FUZZ_AFL=ON -DCMAKE_PROJECT_INCLUDE=$(CURDIR)/fuzz/coverage.cmake
FUZZ_ENV = FUZZ_TIME=$(FUZZ_TIME) FUZZ_EXECS=$(FUZZ_EXECS)

fuzz-build:
	./scripts/install-deps.sh fuzz
	$(FUZZ_CONFIGURE) -B $(FUZZ_BUILD) -DVANTYX_SANITIZE=address,undefined
	cmake --build $(FUZZ_BUILD) -j$(FUZZ_JOBS) --target fuzz_targets

fuzz: fuzz-build
	$(FUZZ_ENV) ./scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_TARGETS)

fuzz-fast: fuzz-build
	$(FUZZ_CONFIGURE) -B $(FUZZ_FAST_BUILD) -DVANTYX_SANITIZE=
	cmake --build $(FUZZ_FAST_BUILD) -j$(FUZZ_JOBS) --target fuzz_targets
	$(FUZZ_ENV) FUZZ_REPLAY=$(FUZZ_BUILD) ./scripts/fuzz.sh $(FUZZ_FAST_BUILD) $(FUZZ_TARGETS)

demo: deps build
	cmake --build $(BUILD) --target vantyx-sandbox
	./scripts/demo.sh $(BUILD)

bench: deps static-deps
	cmake -S . -B $(REL_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVANTYX_TESTS=OFF \
		-DVANTYX_STATIC_DEPS=$(STATIC_PREFIX)
	cmake --build $(REL_BUILD) --target vantyx vantyx-sandbox
	./bench/run.sh $(REL_BUILD)
	./bench/env_import.sh $(REL_BUILD)
	python3 bench/follow.py $(REL_BUILD)
	./bench/apps_list.sh $(REL_BUILD)
	./bench/big_page.sh $(REL_BUILD)

# vantyx.exe under Wine beside the Linux release: start-up against an empty MinGW program,
# whoami over HTTP and TLS.
bench-windows: deps static-deps windows
	cmake -S . -B $(REL_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVANTYX_TESTS=OFF \
		-DVANTYX_STATIC_DEPS=$(STATIC_PREFIX)
	cmake --build $(REL_BUILD) --target vantyx vantyx-sandbox
	./bench/windows.sh $(WIN_BUILD) $(REL_BUILD)

# make release VERSION=26.04.6: the release executables with the build strings set, packed
# under dist/ as a release origin: vantyx_linux_amd64.tar.gz (fully static: libcurl,
# libarchive, OpenSSL, c-ares, zlib, yaml-cpp and libsodium built from Debian's sources,
# and the C and C++ runtimes linked in), vantyx_windows_amd64.zip (vantyx.exe: libcurl on
# Schannel, libarchive, zlib, yaml-cpp, libsodium and the MinGW runtimes linked in),
# vantyx_darwin_all.tar.gz (the universal
# macOS vantyx, checked by scripts/check-darwin.sh), version.txt and one checksums.txt
# (fails when an archive is under the 1 MiB that upgrade accepts). WINDOWS_SIGN_P12=<file> (with
# WINDOWS_SIGN_PASSWORD_FILE=<file> when the key has a password) signs vantyx.exe with
# Authenticode before it is packed; without it the release is unsigned. The Linux
# executable keeps its symbols and line tables (-g1): crash reports can be read.
#
# It first prints every linked library with its Debian version and fails when one is
# older than the newest Debian serves (scripts/check-lib-versions.sh). It ends with
# dist/sbom.cdx.json, the CycloneDX bill of materials of every file and executable, listed
# in checksums.txt (scripts/make-sbom.py) and checked by scripts/test-sbom.sh.
#
# RELEASE_KEYS=<file> (minisign public keys, one a line) are the keys the executables trust
# to sign a release's checksums.txt; without it they check checksums.txt alone.
# RELEASE_SIGNING_KEY=<minisign secret key> (RELEASE_SIGNING_PASSWORD_FILE=<file> when it
# has a password) writes dist/checksums.txt.minisig, trusted comment "vantyx $(VERSION)".
#
# The same commit gives the same files, byte for byte, from any clone at any time (see
# scripts/check-reproducible.sh): the build date is the commit's, the clone's path is mapped
# out of the objects, the PE header has no time stamp and the archives' metadata is fixed.
RELEASE_KEYS ?=
RELEASE_SIGNING_KEY ?=
RELEASE_SIGNING_PASSWORD_FILE ?=
# RELEASE_PUBLIC_KEY=<file.pub> (the .pub of RELEASE_SIGNING_KEY, as `minisign -G` writes it)
# is built into dist/install.sh, which then checks the signature where minisign is installed.
RELEASE_PUBLIC_KEY ?=
RELEASE_STRINGS = -DVANTYX_VERSION=$(VERSION) -DVANTYX_COMMIT=$(RELEASE_COMMIT) -DVANTYX_DATE=$(RELEASE_DATE) \
	-DVANTYX_RELEASE_KEYS=$(if $(RELEASE_KEYS),$(abspath $(RELEASE_KEYS)))
# The clone's path and the cache's (the libraries' headers) are mapped out of the objects.
RELEASE_FLAGS = -ffile-prefix-map=$(CURDIR)=. -ffile-prefix-map=$(abspath $(DEPS_BUILD))=/vantyx-deps
release: RELEASE_COMMIT := $(shell git rev-parse --short HEAD 2>/dev/null || echo none)
release: RELEASE_EPOCH := $(shell git log -1 --format=%ct 2>/dev/null || echo 315532800)
release: RELEASE_DATE := $(shell date -u -d @$(RELEASE_EPOCH) +%Y-%m-%dT%H:%M:%SZ)
release: deps static-deps windows-deps darwin-deps
	@case "$(VERSION)" in dev|"") echo "make release needs VERSION=x.y.z" >&2; exit 1;; esac
	$(MAKE) release-versions
	@if [ -z "$(RELEASE_KEYS)" ]; then echo "make release: no RELEASE_KEYS: the executables will check checksums.txt without a signature" >&2; fi
	cmake -S . -B $(DIST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVANTYX_TESTS=OFF \
		"-DCMAKE_CXX_FLAGS=-g1 $(RELEASE_FLAGS)" -DVANTYX_STATIC_DEPS=$(STATIC_PREFIX) $(RELEASE_STRINGS)
	cmake --build $(DIST_BUILD) --target vantyx
	./scripts/check-portable.sh $(DIST_BUILD)/vantyx
	cmake -S . -B $(DIST_WIN_BUILD) $(CMAKE_GEN) $(WIN_TOOLCHAIN) -DVANTYX_TESTS=OFF -DVANTYX_STATIC_DEPS=$(WIN_PREFIX) \
		"-DCMAKE_CXX_FLAGS=$(RELEASE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-insert-timestamp $(RELEASE_STRINGS)
	cmake --build $(DIST_WIN_BUILD) --target vantyx
	if [ -n "$(WINDOWS_SIGN_P12)" ]; then SOURCE_DATE_EPOCH=$(RELEASE_EPOCH) \
		./scripts/sign-windows.sh $(DIST_WIN_BUILD)/vantyx.exe "$(WINDOWS_SIGN_P12)" "$(WINDOWS_SIGN_PASSWORD_FILE)"; fi
	SOURCE_DATE_EPOCH=$(RELEASE_EPOCH) ./scripts/build-darwin.sh $(DIST_DARWIN_BUILD) $(DEPS_BUILD) \
		"-DCMAKE_CXX_FLAGS=$(RELEASE_FLAGS)" $(RELEASE_STRINGS)
	./scripts/check-darwin.sh $(DIST_DARWIN_BUILD)
	SOURCE_DATE_EPOCH=$(RELEASE_EPOCH) ./scripts/package.sh $(DIST_BUILD) dist $(VERSION) $(DIST_WIN_BUILD)/vantyx.exe \
		$(DIST_DARWIN_BUILD)/vantyx
	SOURCE_DATE_EPOCH=$(RELEASE_EPOCH) $(MAKE) release-extras VERSION=$(VERSION) \
		MINISIGN_PUBLIC_KEY=$(if $(RELEASE_PUBLIC_KEY),$(abspath $(RELEASE_PUBLIC_KEY)))
	SOURCE_DATE_EPOCH=$(RELEASE_EPOCH) ./scripts/make-sbom.py dist $(VERSION) $(DEPS_BUILD)
	./scripts/test-sbom.sh dist $(dir $(abspath $(DEPS_BUILD)))
	if [ -n "$(RELEASE_SIGNING_KEY)" ]; then ./scripts/sign-release.sh dist $(VERSION) "$(RELEASE_SIGNING_KEY)" \
		"$(RELEASE_KEYS)" "$(RELEASE_SIGNING_PASSWORD_FILE)"; \
	else echo "make release: no RELEASE_SIGNING_KEY: dist/checksums.txt is not signed" >&2; fi

# The libraries of the release executables with their Debian versions; fails when one is
# older than the newest Debian serves.
release-versions:
	./scripts/check-lib-versions.sh $(DEPS_BUILD) linux windows darwin-x86_64 darwin-arm64

# The bill of materials of the release in dist/ (after make release).
test-sbom:
	./scripts/test-sbom.sh dist $(dir $(abspath $(DEPS_BUILD)))

# Two releases of the checked-out commit, from clones at different paths, times, time zones
# and umasks, without ccache, compared file by file (see the script).
check-reproducible: deps
	./scripts/check-reproducible.sh $(if $(filter-out dev,$(VERSION)),$(VERSION))

# dist/install.sh: the install script with the release origin built in (RELEASE_URL), and
# the minisign public key of a signed release (MINISIGN_PUBLIC_KEY=<file>, the .pub that
# `minisign -G` writes; without it the script checks no signature).
RELEASE_URL ?= https://releases.vantyx.dev
MINISIGN_PUBLIC_KEY ?=
install-sh:
	mkdir -p dist
	./scripts/make-install-sh.sh dist/install.sh $(RELEASE_URL) $(MINISIGN_PUBLIC_KEY)

# After `make release`: the .deb, install.sh, the Homebrew formula and the Scoop manifest
# beside the archives in dist/, all in checksums.txt (scripts/package-extras.sh), from the
# release executable and its man pages. RELEASE_URL and MINISIGN_PUBLIC_KEY as for
# install-sh.
release-extras:
	@case "$(VERSION)" in dev|"") echo "make release-extras needs VERSION=x.y.z" >&2; exit 1;; esac
	cmake --build $(DIST_BUILD) --target man
	./scripts/package-extras.sh $(DIST_BUILD) dist $(VERSION) $(RELEASE_URL) $(MINISIGN_PUBLIC_KEY)

format:
	clang-format -i $(FORMAT_FILES)

# Fails on any file that `make format` would change.
format-check: deps
	@clang-format --dry-run -Werror $(FORMAT_FILES)
	@echo "format-check: $(words $(FORMAT_FILES)) files, all formatted"

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(REL_BUILD) $(DIST_BUILD) $(STATIC_BUILD) $(WIN_BUILD) $(WIN_E2E_BUILD) $(WIN_TEST_BUILD) $(DIST_WIN_BUILD) $(DARWIN_BUILD) $(DIST_DARWIN_BUILD) $(ZIG_LINUX_BUILD) $(FUZZ_BUILD) $(FUZZ_FAST_BUILD) dist

# The cache of static libraries is shared by every clone on the machine.
clean-deps:
	rm -rf $(DEPS_BUILD)
