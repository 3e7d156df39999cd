# The README's commands. Every target installs what is missing first.
SHELL := /bin/bash
JOBS ?= 2
BUILD ?= build
ASAN_BUILD ?= build-asan
# The compiler cache lives outside the clone and is shared by every clone on this machine; paths
# below the clone are hashed relative to it, so a fresh clone elsewhere still hits.
export CCACHE_DIR ?= $(HOME)/.cache/brevault-ccache
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE ?= 8G
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null; git ls-files --others --exclude-standard '*.cpp' '*.h' 2>/dev/null)

.PHONY: deps frontend configure build build-tests run demo test test-unit test-integration test-asan test-frontend test-e2e format format-check bench

deps:
	@bash scripts/install-deps.sh

frontend: deps
	@bash scripts/build-frontend.sh

# The tests drive this build, so it carries the test hooks (e.g. the end-to-end tests point the
# updater at a feed they serve on 127.0.0.1). A build to ship is configured without them.
# Line tables (-g1) are enough for backtraces and cost a third less to compile than full
# debug information.
configure: deps frontend
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVAULT_TEST_HOOKS=ON \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# What the tests run: the program and the test programs; the benchmarks are left to `make bench`.
build-tests: configure
	cmake --build $(BUILD) -j $(JOBS) --target brevault unit_tests integration_tests tls_tests

run: build
	./$(BUILD)/brevault

# A sample ISO and a virtual USB stick in a temporary data home (the stick needs root).
demo: build
	$(if $(filter 0,$(shell id -u)),,sudo) ./$(BUILD)/brevault --demo

format:
	clang-format -i $(CXX_SOURCES)

format-check: deps
	@clang-format --dry-run --Werror $(CXX_SOURCES) && echo "format: ok"

test-unit: build-tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The carried 7-Zip and wimlib on fixture images, the program itself serving its UI, and (as
# root) whole flashes to virtual USB sticks, one of them booted under UEFI firmware in QEMU.
test-integration: build-tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L integration

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer. Only the core
# and its unit tests are built; the Windows programs come from the main build when it has them.
test-asan: deps
	prebuilt=$(CURDIR)/$(BUILD)/windows/bin; \
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
	  -DBREVAULT_SANITIZE=ON -DBREVAULT_UNIT_TESTS_ONLY=ON \
	  $$([[ -f $$prebuilt/deployer.exe ]] && echo -DBREVAULT_PREBUILT_WINDOWS_BIN_DIR=$$prebuilt)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target unit_tests
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -L unit

test-frontend: build-tests
	@bash scripts/test-frontend.sh

test-e2e: build-tests
	@bash scripts/test-e2e.sh

test: format-check test-unit test-integration test-asan test-frontend test-e2e
	@echo "all tests passed"

bench: build
	@bash bench/run.sh
