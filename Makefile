# Entry points: `make run` builds the engine alone and starts it, `make test` builds and
# runs every test, `make sanitize` runs the unit tests under sanitizers (and
# the Syzygy end-to-end tests, long tablebase paths among them, under the
# address sanitizer, the threaded ones under the thread sanitizer),
# `make perft` measures move generation speed (perft 6, median of five runs),
# `make install` copies the engine to $(DESTDIR)$(BINDIR), `make engine`
# builds the engine without the tests, `make deb` builds the Debian package
# beside the checkout and `make deb-test` installs, runs and removes it,
# `make speed OLD=<commit>` compares search speed and node counts against an
# older commit (ROUNDS and DEPTH optional), `make windows` cross-builds the
# 64-bit Windows engine $(WINDOWS_BUILD)/zelvatra.exe, `make arm64` the
# static 64-bit ARM Linux engine $(ARM64_BUILD)/zelvatra.
#
# The Release build in $(BUILD) is optimised with a profile of the engine's
# own benchmark: an instrumented build in $(BUILD)/pgo/gen runs `bench` once
# (about ten seconds), again whenever a source has changed, and $(BUILD)
# compiles with the counts it wrote. PGO=0 builds without a profile.
BUILD ?= build
PGO ?= 1
PGO_GEN = $(abspath $(BUILD))/pgo/gen
PGO_DATA = $(abspath $(BUILD))/pgo/profile
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
BINDIR ?= $(PREFIX)/bin
PACKAGES := cmake g++ libgtest-dev python3 libgaviotatb-dev gaviotatb libfathom-dev fathom
# The Windows build: Debian's MinGW-w64 cross compiler and zlib, and Wine to
# run its tests. Without them `make test` skips the Windows part.
WINDOWS_BUILD ?= build-windows
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
WINEPREFIX := $(abspath $(WINDOWS_BUILD))/wine
export WINEPREFIX
# The 64-bit ARM build: Debian's aarch64 cross compiler, and qemu-user to run
# its tests. Without them `make test` skips the ARM part, and so does an ARM
# machine, whose own build is the ARM one.
ARM64_BUILD ?= build-arm64
ARM64_PACKAGES := g++-aarch64-linux-gnu qemu-user
HOST_ARCH := $(shell uname -m)

# Installs the packages named in $$missing when run as root, or names them
# in one line and fails.
INSTALL_MISSING = if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages; run: sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

.PHONY: all build engine run test sanitize perft speed install clean deps windows-deps windows windows-test \
	deb-deps deb deb-test arm64-deps arm64 arm64-test

all: build

deps:
	@missing=""; \
	command -v cmake >/dev/null 2>&1 || missing="$$missing cmake"; \
	command -v g++ >/dev/null 2>&1 || missing="$$missing g++"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	command -v python3 >/dev/null 2>&1 || missing="$$missing python3"; \
	[ -f /usr/include/gtb-probe.h ] || missing="$$missing libgaviotatb-dev"; \
	[ -d /usr/share/gaviotatb/gtb4 ] || missing="$$missing gaviotatb"; \
	[ -f /usr/include/tbprobe.h ] || missing="$$missing libfathom-dev"; \
	[ -x /usr/games/fathom ] || missing="$$missing fathom"; \
	$(INSTALL_MISSING)

# Installs the Windows tools when run as root; never fails, since the rest of
# the build does without them.
windows-deps:
	@missing=""; \
	command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing="$$missing g++-mingw-w64-x86-64-posix"; \
	[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || missing="$$missing libz-mingw-w64-dev"; \
	command -v wine >/dev/null 2>&1 || missing="$$missing wine"; \
	[ -x /usr/lib/wine/wine64 ] || missing="$$missing wine64"; \
	if [ -n "$$missing" ] && [ "$$(id -u)" = 0 ]; then \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || true; \
	fi

WINDOWS_TOOLS_PRESENT = command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && \
	[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] && command -v wine >/dev/null 2>&1 && [ -x /usr/lib/wine/wine64 ]

# Installs the ARM tools when run as root; never fails, as windows-deps.
arm64-deps:
	@missing=""; \
	command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || missing="$$missing g++-aarch64-linux-gnu"; \
	command -v qemu-aarch64 >/dev/null 2>&1 || missing="$$missing qemu-user"; \
	if [ -n "$$missing" ] && [ "$$(id -u)" = 0 ]; then \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || true; \
	fi

ARM64_TOOLS_PRESENT = command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 && command -v qemu-aarch64 >/dev/null 2>&1
ARM64_TOOLCHAIN = -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/aarch64-linux-gnu.cmake)

# Statically linked, so that it runs on any 64-bit ARM Linux as it is. It is
# built without a profile: training one under the emulator would cost CI
# minutes, and the profile changes speed only, never a result. Its tests
# compare its node counts with the engine of $(BUILD).
arm64: arm64-deps
	@$(ARM64_TOOLS_PRESENT) || { echo "make arm64 needs the packages: $(ARM64_PACKAGES)"; exit 1; }
	@[ -f $(ARM64_BUILD)/CMakeCache.txt ] || cmake -S . -B $(ARM64_BUILD) $(ARM64_TOOLCHAIN) -DZELVATRA_STATIC=ON >/dev/null
	@cmake -S . -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=Release -DZELVATRA_STATIC=ON \
	  -DZELVATRA_LINUX_ENGINE=$(abspath $(BUILD))/zelvatra >/dev/null
	@cmake --build $(ARM64_BUILD) -j $(JOBS) --target zelvatra

# The unit tests, the end-to-end tests and the node counts, under qemu.
arm64-test: build arm64-deps
	@if [ "$(HOST_ARCH)" = aarch64 ]; then \
	  echo "ARM tests skipped: this machine is ARM, and the tests of $(BUILD) are its own"; \
	elif ! $(ARM64_TOOLS_PRESENT); then \
	  echo "ARM tests skipped: the packages $(ARM64_PACKAGES) are not installed"; \
	else \
	  $(MAKE) --no-print-directory arm64 && \
	  cmake --build $(ARM64_BUILD) -j $(JOBS) && \
	  cd $(ARM64_BUILD) && ctest --output-on-failure -j $(JOBS); \
	fi

# The Windows build configures with the Linux engine beside it, whose bench
# node count its test compares with. As on Linux it is optimised with a
# profile of `bench`, trained under Wine (PGO=0 builds without).
WINDOWS_PGO_GEN = $(abspath $(WINDOWS_BUILD))/pgo/gen
WINDOWS_PGO_DATA = $(abspath $(WINDOWS_BUILD))/pgo/profile
WINDOWS_TOOLCHAIN = -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake)
# Wine runs without address randomisation (tools/wine_run.sh says why).
WINE_PREFIX_READY = [ -f $(WINEPREFIX)/system.reg ] || WINEDEBUG=-all DISPLAY= setarch "$$(uname -m)" -R wineboot -i >/dev/null 2>&1

windows: windows-deps
	@$(WINDOWS_TOOLS_PRESENT) || { echo "make windows needs the packages: $(WINDOWS_PACKAGES)"; exit 1; }
ifeq ($(PGO),1)
	@[ -f $(WINDOWS_PGO_GEN)/CMakeCache.txt ] || cmake -S . -B $(WINDOWS_PGO_GEN) $(WINDOWS_TOOLCHAIN) >/dev/null
	@cmake -S . -B $(WINDOWS_PGO_GEN) -DCMAKE_BUILD_TYPE=Release -DZELVATRA_PGO_GENERATE=$(WINDOWS_PGO_DATA) >/dev/null
	@cmake --build $(WINDOWS_PGO_GEN) --target zelvatra -j $(JOBS)
	@if [ ! -f $(WINDOWS_PGO_DATA)/trained ] || [ $(WINDOWS_PGO_GEN)/zelvatra.exe -nt $(WINDOWS_PGO_DATA)/trained ]; then \
	  echo "Training the Windows profile: bench with the instrumented engine under Wine"; \
	  $(WINE_PREFIX_READY); \
	  rm -rf $(WINDOWS_PGO_DATA) && mkdir -p $(WINDOWS_PGO_DATA) && \
	  (cd $(WINDOWS_PGO_DATA) && $(CURDIR)/tools/wine_run.sh $(WINDOWS_PGO_GEN)/zelvatra.exe bench </dev/null >/dev/null 2>bench.log) && \
	  touch $(WINDOWS_PGO_DATA)/trained || { echo "training failed; see $(WINDOWS_PGO_DATA)/bench.log"; exit 1; }; \
	fi
	@[ -f $(WINDOWS_BUILD)/CMakeCache.txt ] || cmake -S . -B $(WINDOWS_BUILD) $(WINDOWS_TOOLCHAIN) >/dev/null
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release -DZELVATRA_PGO_USE=$(WINDOWS_PGO_DATA) \
	  -DZELVATRA_LINUX_ENGINE=$(abspath $(BUILD))/zelvatra >/dev/null
else
	@[ -f $(WINDOWS_BUILD)/CMakeCache.txt ] || cmake -S . -B $(WINDOWS_BUILD) $(WINDOWS_TOOLCHAIN) >/dev/null
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release -DZELVATRA_PGO_USE= \
	  -DZELVATRA_LINUX_ENGINE=$(abspath $(BUILD))/zelvatra >/dev/null
endif
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target zelvatra

# The unit tests, the end-to-end tests and the bench node count, under Wine:
# one wineserver for the whole run (each start then costs milliseconds), in
# a prefix of the build's own, created once (some seconds).
windows-test: build windows-deps
	@if ! $(WINDOWS_TOOLS_PRESENT); then \
	  echo "Windows tests skipped: the packages $(WINDOWS_PACKAGES) are not installed"; \
	else \
	  $(MAKE) --no-print-directory windows && \
	  cmake --build $(WINDOWS_BUILD) -j $(JOBS) && \
	  { $(WINE_PREFIX_READY); } && \
	  { WINEDEBUG=-all wineserver -p10 2>/dev/null || true; } && \
	  cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS); \
	fi

# `make engine` builds the engine alone, as the speed comparison does.
build: BUILD_TARGET =
engine: BUILD_TARGET = --target zelvatra
build engine: deps
ifeq ($(PGO),1)
	@cmake -S . -B $(PGO_GEN) -DCMAKE_BUILD_TYPE=Release -DZELVATRA_PGO_GENERATE=$(PGO_DATA) >/dev/null
	@cmake --build $(PGO_GEN) --target zelvatra -j $(JOBS)
	@if [ ! -f $(PGO_DATA)/trained ] || [ $(PGO_GEN)/zelvatra -nt $(PGO_DATA)/trained ]; then \
	  echo "Training the profile: bench with the instrumented engine"; \
	  rm -rf $(PGO_DATA) && mkdir -p $(PGO_DATA) && \
	  (cd $(PGO_DATA) && $(PGO_GEN)/zelvatra bench </dev/null >/dev/null 2>bench.log) && \
	  touch $(PGO_DATA)/trained || { echo "training failed; see $(PGO_DATA)/bench.log"; exit 1; }; \
	fi
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZELVATRA_PGO_USE=$(PGO_DATA) >/dev/null
else
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZELVATRA_PGO_USE= >/dev/null
endif
	@cmake --build $(BUILD) -j $(JOBS) $(BUILD_TARGET)

# The engine alone, its build quiet (the log is kept, and shown when the
# build fails), so that the engine's banner is the first line to read.
run:
	@mkdir -p $(BUILD)
	@echo "Building the engine (the first build takes a few minutes; log: $(BUILD)/run-build.log)"
	@$(MAKE) --no-print-directory engine >$(BUILD)/run-build.log 2>&1 || { cat $(BUILD)/run-build.log; exit 1; }
	@$(BUILD)/zelvatra

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory windows-test
	@$(MAKE) --no-print-directory arm64-test

sanitize: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZELVATRA_SANITIZE=address,undefined >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -L unit -j $(JOBS)
	@cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -R 'e2e_test_syzygy$$'
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DZELVATRA_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && ctest --output-on-failure -L unit -j $(JOBS)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R 'e2e_test_(threads|go|go_mate)$$' -j $(JOBS)

perft: build
	@tools/perft_bench.sh $(BUILD)/zelvatra

install: build
	install -d $(DESTDIR)$(BINDIR)
	install -m 755 $(BUILD)/zelvatra $(DESTDIR)$(BINDIR)/zelvatra

# The Debian package, built as Debian builds its own: debian/rules compiles a
# portable engine with the profile of `bench`, in obj-*, and runs the Linux
# suite (DEB_BUILD_OPTIONS=nocheck skips it). dpkg-buildpackage leaves the
# package in the checkout's parent folder; lintian must find no error in it.
DEB_PACKAGES := debhelper dpkg-dev lintian
DEB_VERSION := $(shell head -n 1 debian/changelog | cut -d '(' -f 2 | cut -d ')' -f 1)
DEB_ARCH := $(shell dpkg --print-architecture 2>/dev/null || echo amd64)
DEB_FILE := $(abspath ..)/zelvatra_$(DEB_VERSION)_$(DEB_ARCH).deb

deb-deps:
	@missing=""; \
	command -v dh >/dev/null 2>&1 || missing="$$missing debhelper"; \
	command -v dpkg-buildpackage >/dev/null 2>&1 || missing="$$missing dpkg-dev"; \
	command -v lintian >/dev/null 2>&1 || missing="$$missing lintian"; \
	$(INSTALL_MISSING)

deb: deps deb-deps
	@grep -q 'ProductVersion = "$(DEB_VERSION) ' shell/uci.h || \
	  { echo "debian/changelog's version $(DEB_VERSION) is not the engine's (shell/uci.h)"; exit 1; }
	dpkg-buildpackage -b -us -uc -j$(JOBS)
	lintian --fail-on error $(abspath ..)/zelvatra_$(DEB_VERSION)_$(DEB_ARCH).changes
	@echo "Built $(DEB_FILE)"

# Installs the package (built without its tests if missing), checks the
# engine, its bench count and its man page, removes it and checks that no
# file of it is left. As root; not part of `make test`.
deb-test:
	@[ -f $(DEB_FILE) ] || DEB_BUILD_OPTIONS=nocheck $(MAKE) --no-print-directory deb
	@tools/deb_test.sh $(DEB_FILE)

OLD ?= HEAD
ROUNDS ?= 10
DEPTH ?= 12
speed: build
	@python3 tools/speed_bench.py $(OLD) --new $(BUILD)/zelvatra --build-dir $(BUILD) --rounds $(ROUNDS) --depth $(DEPTH) --jobs 4

clean:
	rm -rf $(BUILD) build-asan build-tsan $(WINDOWS_BUILD) $(ARM64_BUILD)
	[ ! -x debian/rules ] || ! command -v dh >/dev/null 2>&1 || debian/rules clean
