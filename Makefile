# The two commands a user needs: `make run` and `make test`.
BUILD_DIR := build
JOBS ?= $(shell nproc)

# Sanitizer settings for every test run; noise from system libraries is listed,
# with a reason per entry, in tests/sanitizers/ (one file per sanitizer, as each reads its own).
# No strict string checks here: with them every strspn in GTK's style sheet parser measures
# the rest of the sheet, which costs each start of the program about 2 s of a core. The fuzz
# targets, which run no GTK, keep them.
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:suppressions=$(CURDIR)/tests/sanitizers/asan.supp \
           LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
           UBSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1

.PHONY: deps run-deps build release run test unit pages e2e bench bench-desktop fuzz clean

deps:
	@scripts/install-deps

build: deps
	@cmake --preset dev >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The program a user runs: optimised, in its own folder, so switching between
# `make run` and `make test` rebuilds neither.
RELEASE_DIR := build-release

RELEASE_TARGETS := zephlin fish-tank-sim zephlin-pack

# Installs only what building and running need; `make test` adds the test packages.
run-deps:
	@echo "make run: installing what is missing to build and run the program (scripts/install-deps --run)"
	@scripts/install-deps --run

release: run-deps
	@echo "make run: configuring the optimised build in $(RELEASE_DIR)/"
	@cmake --preset release >/dev/null
	@echo "make run: building $(RELEASE_TARGETS) in $(RELEASE_DIR)/"
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target $(RELEASE_TARGETS)

run: release
	@echo "make run: starting $(RELEASE_DIR)/zephlin (the tools: $(RELEASE_DIR)/fish-tank-sim, $(RELEASE_DIR)/zephlin-pack)"
	$(RELEASE_DIR)/zephlin

unit: build
	cd $(BUILD_DIR) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 300

# Page test files run side by side, a browser each: twice as many as the cores, as a page test
# spends much of its time waiting on its browser rather than computing; at most eight.
PAGE_JOBS ?= $(shell echo $$(( $(JOBS) * 2 < 8 ? $(JOBS) * 2 : 8 )))

# In a network namespace of their own where one can be had: one page test runs the program, whose
# loopback ports another run on the machine may hold.
pages: build
	$(SAN_ENV) tests/lib/own-network.sh node --test --test-concurrency=$(PAGE_JOBS) tests/pages/

# End-to-end test files run side by side too, each in a network namespace of its own, as the
# program listens on fixed loopback ports; where no namespace can be had, one after another.
# At most two at once: each runs an X server, the sanitizer build and its web engine, and
# their real-time waits are sized for two side by side.
E2E_JOBS ?= $(shell echo $$(( $(JOBS) < 2 ? $(JOBS) : 2 )))
e2e: build
	$(SAN_ENV) ZEPHLIN_BIN=$(CURDIR)/$(BUILD_DIR)/zephlin node tests/lib/run-apart.mjs --jobs $(E2E_JOBS) tests/e2e/*.test.mjs

test: unit pages e2e

bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build build-bench -j $(JOBS)
	build-bench/zephlin_bench

# libFuzzer targets built with clang 16; each runs FUZZ_SECONDS (default 600) on its own
# core, side by side. `make test` only replays their seeds.
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build build-fuzz --target zephlin_fuzzers -j $(JOBS)
	fuzz/run.sh $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) build-bench build-fuzz

# The visible cat's cost next to other desktop pets (installs them; `make test` does not need them).
bench-desktop: deps
	@DEBIAN_FRONTEND=noninteractive apt-get install -y -qq oneko xpenguins screenkey >/dev/null
	@cmake --preset bench >/dev/null
	@cmake --build build-bench -j $(JOBS) --target zephlin
	bench/desktop.sh -o bench/RESULTS.md.new
