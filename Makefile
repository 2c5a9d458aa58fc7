# make run   — install what is missing, build release, start Zelmor on demo data
# make test  — install what is missing, build dev (sanitizers), run every test
# make test-stress — the whole suite under load, three rounds (scripts/test-stress.sh)
# make bench — build release, run every benchmark
.PHONY: deps run test test-stress bench build-dev build-release clean format format-check

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_NOHASHDIR := 1
export CCACHE_MAXSIZE ?= 5G

JOBS ?= $(shell nproc)

deps:
	@./scripts/install-deps.sh

build-dev: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS)

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target zelmor

run: build-release
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
		./build/release/src/zelmor --demo-data; \
	else \
		xvfb-run -a -s "-screen 0 1920x1080x24" ./build/release/src/zelmor --demo-data; \
	fi

test: build-dev
	@./scripts/check-layers.sh
	@./scripts/check-focus-calls.sh
	@./scripts/check-local-names.sh build/dev
	@cd build/dev && ctest --output-on-failure --no-label-summary -j $(JOBS) $(CTEST_ARGS)

test-stress: build-dev
	@CTEST_ARGS="$(CTEST_ARGS)" ./scripts/test-stress.sh

bench: deps
	@cmake --preset release -DZELMOR_BUILD_BENCH=ON >/dev/null
	@cmake --build --preset release -j $(JOBS) --target run_benchmarks

clean:
	rm -rf build

format:
	@./scripts/format.sh

format-check: deps
	@./scripts/format.sh --check
