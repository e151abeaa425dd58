# make run  - install what is missing, build, start Vontre
# make test - install what is missing, build, run every test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps web build run test clean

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

clean:
	rm -rf $(BUILD)
