# Velmora: `make test` builds with sanitizers and runs every test;
# `make run` builds and starts the application.
BUILD_DIR ?= build
RUN_BUILD_DIR ?= build-run
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: test run deps configure build bench clean

deps:
	@tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON; \
	fi
	@ln -sf $(BUILD_DIR)/compile_commands.json compile_commands.json

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: deps
	@echo "The Velmora application is not built yet: only the computational core exists so far." >&2
	@exit 1

bench: deps
	@if [ ! -f $(RUN_BUILD_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(RUN_BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release; \
	fi
	cmake --build $(RUN_BUILD_DIR) -j $(JOBS)
	@for b in $(RUN_BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR) $(RUN_BUILD_DIR) compile_commands.json

# libFuzzer targets (clang, in build-fuzz/): `make fuzz` runs each for
# FUZZ_SECONDS; `make fuzz-smoke` is the short pass of CI.
FUZZ_SECONDS ?= 60
.PHONY: fuzz fuzz-smoke
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz.sh

fuzz-smoke:
	tools/fuzz-smoke.sh
