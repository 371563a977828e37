# Set-up, build and test entry points. See README.md.

PYTHON    := /usr/bin/python3
BUILD_DIR ?= build
JOBS      ?= $(shell nproc)
SUDO      := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

PYTEST_PATH = $(CURDIR)/$(BUILD_DIR)/python:$(CURDIR)/python:$(CURDIR)/$(BUILD_DIR)/tests/python

.PHONY: all deps build install demo test test-cpp test-python bench sanitize clean \
        test-client-sanitizers test-client-tsan test-client-asan

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PYTHON)
	cmake --build $(BUILD_DIR) -j$(JOBS)

# Installs the module and the tessel package into /usr/bin/python3's
# site-packages (/usr/local/lib/python3.X/dist-packages) and the client
# library with its header under /usr/local.
install: build
	$(SUDO) cmake --install $(BUILD_DIR)
	$(SUDO) ldconfig

demo: install
	cd / && $(PYTHON) $(CURDIR)/examples/demo.py

# Every test in the Release build, then the client library under
# ThreadSanitizer and everything under AddressSanitizer with UBSan.
test: build test-cpp test-python test-client-tsan sanitize

test-cpp:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

# What test-python runs; the sanitizer run narrows it.
PYTEST_TESTS = $(CURDIR)/tests/python
PYTEST_ARGS  =

# pytest exits with 5 when it collects nothing; that is not a failure.
test-python:
	cd $(BUILD_DIR) && TESSEL_BUILD_DIR=$(CURDIR)/$(BUILD_DIR) PYTHONPATH=$(PYTEST_PATH) $(PYTHON) -m pytest -q -p no:cacheprovider $(PYTEST_ARGS) $(PYTEST_TESTS); \
	  status=$$?; [ $$status -eq 0 ] || [ $$status -eq 5 ]

# The compiled benchmarks, then the Python ones against the build tree.
bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -e "$$b" ] || continue; [ -x "$$b" ] && "$$b" || exit 1; done
	@for s in bench/*.py; do [ -e "$$s" ] || continue; PYTHONPATH=$(PYTEST_PATH) $(PYTHON) "$$s" || exit 1; done

# AddressSanitizer and UndefinedBehaviorSanitizer over every test (the tests
# that wait out the real 20-second countdowns run in the Release build only). The
# interpreter is not built with ASan, so its runtime is preloaded, with
# libstdc++ so that ASan can intercept C++ throws. The tests of graphs edited
# while a backend reads them run again with PYTHONMALLOC=malloc, which sends
# Python objects through malloc, so that ASan sees a freed list or value read
# by the module. (Not the whole suite: python-igraph 0.10.2 itself reads a
# freed copy of every mode it is given as text, e.g. in EdgeSeq.select.)
ASAN_PRELOAD = $(shell gcc -print-file-name=libasan.so) $(shell gcc -print-file-name=libstdc++.so)
sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_SANITIZE=address \
	      -DTESSEL_BUILD_BENCH=OFF -DPython_EXECUTABLE=$(PYTHON)
	cmake --build build-asan -j$(JOBS)
	ctest --test-dir build-asan -LE slow --output-on-failure -j$(JOBS)
	$(MAKE) test-python BUILD_DIR=build-asan PYTEST_ARGS='-m "not slow"' \
	    PYTHON="env LD_PRELOAD='$(ASAN_PRELOAD)' ASAN_OPTIONS=detect_leaks=0 $(PYTHON)"
	$(MAKE) test-python BUILD_DIR=build-asan PYTEST_TESTS=$(CURDIR)/tests/python/test_graph_edited_during_execute.py \
	    PYTHON="env LD_PRELOAD='$(ASAN_PRELOAD)' ASAN_OPTIONS=detect_leaks=0 PYTHONMALLOC=malloc $(PYTHON)"

# The client library and its tests under ThreadSanitizer, and under
# AddressSanitizer with UBSan: only the library and its tests are built. The
# test of the real 20-second countdown (label client-slow) runs in the plain
# build only.
CLIENT_SANITIZER_TARGETS = TesselInterface client_tests client_internal_tests client_exit_test
client-sanitizer-run = \
	cmake -S . -B $(2) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_SANITIZE=$(1) \
	      -DTESSEL_BUILD_MODULE=OFF -DTESSEL_BUILD_BENCH=OFF && \
	cmake --build $(2) -j$(JOBS) --target $(CLIENT_SANITIZER_TARGETS) && \
	ctest --test-dir $(2) -L client -LE slow --output-on-failure -j$(JOBS)

test-client-sanitizers: test-client-tsan test-client-asan

test-client-tsan: deps
	$(call client-sanitizer-run,thread,build-tsan)

test-client-asan: deps
	$(call client-sanitizer-run,address,build-asan-client)

clean:
	rm -rf build build-asan build-tsan build-asan-client
