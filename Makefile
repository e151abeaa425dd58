# make run  - install what is missing, build, start Vontre
# make test - install what is missing, build, run every test: the suite, then
#             the C++ tests under the sanitizers and the fuzz targets
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 30
# UBSan reports are fatal through -fno-sanitize-recover; these add the stacks.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

.PHONY: all deps web build run test sanitize fuzz clean

all: build

deps:
	@scripts/install-deps

web: deps
	@if [ -f web/package.json ]; then npm --prefix web run --silent build; fi

build: web
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/vontre_desktop

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory sanitize fuzz

# The C++ unit and integration tests (label "unit") built with AddressSanitizer
# and UndefinedBehaviorSanitizer in a build directory of their own.
sanitize: web
	@cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Sanitize $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-asan --target vontre_unit_tests -j $(JOBS)
	@cd $(BUILD)-asan && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -L unit

# Each fuzz target for FUZZ_SECONDS from its corpus, JOBS at a time.
fuzz: deps
	@tests/fuzz/run $(BUILD)-fuzz $(JOBS) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
