# Entry points: `make run` builds and starts the engine, `make test` builds and
# runs every test, `make sanitize` runs the unit tests under sanitizers (and
# the Syzygy end-to-end tests, long tablebase paths among them, under the
# address sanitizer, the threaded ones under the thread sanitizer),
# `make perft` measures move generation speed (perft 6, median of five runs),
# `make install` copies the engine to $(DESTDIR)$(PREFIX)/bin, `make engine`
# builds the engine without the tests,
# `make speed OLD=<commit>` compares search speed and node counts against an
# older commit (ROUNDS and DEPTH optional).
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
PACKAGES := cmake g++ libgtest-dev python3 libgaviotatb-dev gaviotatb libfathom-dev fathom

.PHONY: all build engine run test sanitize perft speed install clean deps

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
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages; run: sudo apt-get install$$missing"; exit 1; \
	  fi; \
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

run: build
	@$(BUILD)/zelvatra

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZELVATRA_SANITIZE=address,undefined >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -L unit -j $(JOBS)
	@cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -R 'e2e_test_syzygy$$'
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DZELVATRA_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && ctest --output-on-failure -L unit -j $(JOBS)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R 'e2e_test_(threads|go)$$' -j $(JOBS)

perft: build
	@tools/perft_bench.sh $(BUILD)/zelvatra

install: build
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 755 $(BUILD)/zelvatra $(DESTDIR)$(PREFIX)/bin/zelvatra

OLD ?= HEAD
ROUNDS ?= 10
DEPTH ?= 12
speed: build
	@python3 tools/speed_bench.py $(OLD) --new $(BUILD)/zelvatra --build-dir $(BUILD) --rounds $(ROUNDS) --depth $(DEPTH) --jobs 4

clean:
	rm -rf $(BUILD) build-asan build-tsan
