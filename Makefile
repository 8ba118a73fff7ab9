# Thin wrapper over CMake for the two everyday commands:
#   make demo   build, make a demo BBS under build/demo and run the program in it
#   make test   build and run every test, plain and under ASan + UBSan

BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: all deps build demo test unit-test asan-test clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@$(BUILD)/demo_bbs make $(BUILD)/demo
	@cd $(BUILD)/demo && ../mirvak; status=$$?; \
	  printf '\n[mirvak ended with exit status %s]\n' "$$status"
	@$(BUILD)/demo_bbs show $(BUILD)/demo

test: unit-test asan-test

unit-test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

asan-test: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMIRVAK_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
