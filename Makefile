# The README's commands. Every target installs what is missing first.
SHELL := /bin/bash
JOBS ?= 2
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# The compiler cache lives outside the clone and is shared by every clone on this machine; paths
# below the clone are hashed relative to it, so a fresh clone elsewhere still hits.
export CCACHE_DIR ?= $(HOME)/.cache/brevault-ccache
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE ?= 8G
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null; git ls-files --others --exclude-standard '*.cpp' '*.h' 2>/dev/null)

.PHONY: deps frontend configure build build-tests run demo test test-unit test-integration test-asan test-frontend test-e2e probe-fixtures test-probes probe-long format format-check bench
.PHONY: fuzz-build fuzz test-fuzz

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

# The readers of outside input under libFuzzer (clang 16, ASan and UBSan): a build of its own that
# compiles only the reader files. `make fuzz` runs each target FUZZ_SECONDS on new inputs and
# prints its executions per second and any finding; the tests run each over its stored corpus
# (tests/fuzz/corpus/<target>) plus a few seconds of new inputs.
fuzz-build: deps
	cmake -S tests/fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	bash tests/fuzz/run.sh $(FUZZ_BUILD) explore $(FUZZ_SECONDS)

test-fuzz: fuzz-build
	bash tests/fuzz/run.sh $(FUZZ_BUILD) check 3

test-frontend: build-tests
	@bash scripts/test-frontend.sh

test-e2e: build-tests
	@bash scripts/test-e2e.sh

# The program killed (SIGKILL) at random moments of every long operation, one kill each, and a
# short soak of one service process (as root, for the virtual stick). `make probe-long` runs ten
# kills each and the full soak (30 flashes and verifications, 200 saves, 20 chats).
PROBE_ISO_DIR = $(BUILD)/test-fixtures/windows-iso
probe-fixtures: build-tests
	sh tests/fixtures/make_windows_iso.sh $(PROBE_ISO_DIR)

test-probes: probe-fixtures
	python3 tests/probes/kill_probe.py --count 1 $(BUILD)/brevault $(PROBE_ISO_DIR)/windows.iso
	python3 tests/probes/soak.py --flashes 3 --saves 20 --chats 2 $(BUILD)/brevault \
	  $(PROBE_ISO_DIR)/windows.iso

probe-long: probe-fixtures
	python3 tests/probes/kill_probe.py --count 10 $(BUILD)/brevault $(PROBE_ISO_DIR)/windows.iso
	python3 tests/probes/soak.py $(BUILD)/brevault $(PROBE_ISO_DIR)/windows.iso

test: format-check test-unit test-integration test-asan test-fuzz test-frontend test-e2e test-probes
	@echo "all tests passed"

bench: build
	@bash bench/run.sh
