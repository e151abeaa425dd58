# make run  - install what is missing, build, start Vontre
# make test - install what is missing, build, run every test: the Linux tests,
#             then the Windows build's unit tests under Wine
BUILD ?= build
WINDOWS_BUILD ?= $(BUILD)/windows
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps web build run test clean windows windows-test cross-build wine-test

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
	@$(MAKE) --no-print-directory wine-test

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
	@cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
