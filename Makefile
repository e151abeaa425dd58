# make run  - install what is missing, build, start Vontre
# make test - install what is missing, build, run every test: the suite, then
#             the C++ tests under the sanitizers, the fuzz targets, and the
#             Windows build's unit tests under Wine
BUILD ?= build
WINDOWS_BUILD ?= $(BUILD)/windows
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 30
# UBSan reports are fatal through -fno-sanitize-recover; these add the stacks.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

.PHONY: all deps web build run test sanitize fuzz clean windows windows-test cross-build wine-test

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
	@$(MAKE) --no-print-directory sanitize fuzz wine-test

# The C++ unit and integration tests (label "unit") built with AddressSanitizer
# and UndefinedBehaviorSanitizer in a build directory of their own.
sanitize: web
	@cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Sanitize $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-asan --target vontre_unit_tests -j $(JOBS)
	@cd $(BUILD)-asan && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -L unit

# Each fuzz target for FUZZ_SECONDS from its corpus, JOBS at a time.
fuzz: deps
	@tests/fuzz/run $(BUILD)-fuzz $(JOBS) $(FUZZ_SECONDS)

# The Windows program and its unit tests, cross-compiled with mingw-w64 (it
# embeds web/dist with the native build's tool, so it comes after `build`).
windows: build
	@$(MAKE) --no-print-directory cross-build

windows-test: build
	@$(MAKE) --no-print-directory wine-test

cross-build:
	@deps="$$(scripts/build-windows-deps)" && \
	  cmake -S . -B $(WINDOWS_BUILD) -G Ninja --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake \
	    -DVONTRE_WINDOWS_DEPS="$$deps" -DVONTRE_HOST_EMBED_TOOL=$(abspath $(BUILD))/bin/vontre_embed_web_assets >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The tests named wine_*, in a Wine prefix of the Windows build directory.
wine-test: cross-build
	@cd $(WINDOWS_BUILD) && status=0 && ctest --output-on-failure -j $(JOBS) || status=$$?; \
	  WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wine-prefix $(CURDIR)/scripts/wine-run --stop; exit $$status

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
