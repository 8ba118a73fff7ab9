# Thin wrapper over CMake for the two everyday commands:
#   make demo   build mirvak, make a demo BBS under build/demo (laid out as a DOS emulator
#               keeps it) and run the program in its main folder
#   make test   build and run every test, plain and under ASan + UBSan; as root
#               also the Debian package's install-and-remove test
#   make bench  build mirvak as it ships and print its benchmark table
#   make package  build the Debian packages mirvak and mirvak-dbgsym in $(BUILD)
#   make fuzz   build the fuzz targets with clang and fuzz each for FUZZ_SECONDS

BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
PACKAGE_TEST_BUILD ?= build-package
BENCH_RUNS ?= 51
# Beyond the build's own packages: the tracers the benchmark reads, and
# dpkg-shlibdeps for the package's dependencies and file for cpack
# (tools/package-test.sh adds man-db and lintian).
BENCH_PACKAGES = strace valgrind
PACKAGE_PACKAGES = dpkg-dev file
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc)

# The nested makes of the CMake builds would name every folder they enter
# and leave; the warnings and each stage's summary are what a reader wants.
MAKEFLAGS += --no-print-directory

.PHONY: all deps build demo test unit-test asan-test package-test bench package fuzz fuzz-ci clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program and the demo's tree maker: the tests are not needed to
# try it, and their build would bury what the demo says.
demo: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target mirvak demo_bbs >$(BUILD)/demo-build.log || \
	  { cat $(BUILD)/demo-build.log; exit 1; }
	@$(BUILD)/demo_bbs make $(BUILD)/demo
	@printf '%s\n' "" \
	  "mirvak now runs in the demo BBS's main folder, $(BUILD)/demo/drive_c/rg." \
	  "It waits for one line: type a message and press Enter to send it to the" \
	  "demo's active nodes (1, 3 and 4). Enter on the empty field, or Ctrl-C," \
	  "leaves without sending."
	@if [ -t 0 ]; then printf 'Press Enter to start. '; read -r _; fi
	@cd $(BUILD)/demo/drive_c/rg && ../../../mirvak; status=$$?; \
	  printf '\n[mirvak ended with exit status %s]\n' "$$status"
	@$(BUILD)/demo_bbs show $(BUILD)/demo

test: unit-test asan-test fuzz-ci package-test

unit-test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

asan-test: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMIRVAK_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# It lints, installs and removes the packages, so only as root, and never over
# a mirvak the machine has installed for real.
package-test: unit-test asan-test
	@if [ "$$(id -u)" -ne 0 ]; then \
	  echo "package test skipped: it installs the package, run make test as root"; \
	elif dpkg-query -W -f='$${Status}' mirvak mirvak-dbgsym 2>/dev/null | grep -q 'ok installed'; then \
	  echo "package test skipped: mirvak is installed on this machine (dpkg -r mirvak-dbgsym mirvak first)"; \
	else \
	  BUILD=$(PACKAGE_TEST_BUILD) bash tools/package-test.sh; \
	fi

bench: deps
	@tools/install-deps.sh $(BENCH_PACKAGES)
	@cmake -S bench -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) >$(BENCH_BUILD)/build.log || \
	  { cat $(BENCH_BUILD)/build.log; exit 1; }
	@$(BENCH_BUILD)/bench_driver --mirvak $(BENCH_BUILD)/mirvak/mirvak \
	  --floor $(BENCH_BUILD)/floor --work $(BENCH_BUILD)/work --runs $(BENCH_RUNS)

package: build
	@tools/install-deps.sh $(PACKAGE_PACKAGES)
	@cd $(BUILD) && cpack -G DEB

# Every target over its checked-in corpus, then FUZZ_SECONDS of fuzzing,
# under ASan + UBSan; fails on any crash.
fuzz:
	@FUZZ_BUILD=$(FUZZ_BUILD) fuzz/run $(FUZZ_SECONDS)

# The same with a short bound, for CI.
fuzz-ci:
	@FUZZ_BUILD=$(FUZZ_BUILD) fuzz/run 10

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(PACKAGE_TEST_BUILD) $(FUZZ_BUILD)
