# Velmora. `make` builds, `make test` builds with sanitizers and runs every
# test, `make run` builds and starts the application, `make bench` builds the
# benchmarks optimised and runs them. CONTRIBUTING.md describes the options.
#
#   BUILD_DIR=build          build folder of `make` and `make test`
#   VELMORA_SANITIZE=ON      ON/address (ASan + UBSan), thread (TSan) or OFF
#   VELMORA_APP=ON           the application and its tests (needs Qt 6); OFF: the layers below only
#   VELMORA_BENCH=COMPILE    benchmarks in BUILD_DIR: COMPILE (sources compiled as a check), ON (programs), OFF
#   BUILD_TYPE=Debug         CMake build type of BUILD_DIR
#   TEST=regex               `make test` and `make test-tsan` run only the tests whose names match
#   FILTER=regex             `make bench` runs only the benchmarks whose names match
#   BENCH_BUILD_DIR=build-bench
#   RUN_BUILD_DIR=build-run   optimised build folder of `make run`
#   TSAN_BUILD_DIR=build-tsan-races   build folder of `make test-tsan`
#   TSAN_FOLDERS=platform;phaseid     test folders that `make test-tsan` builds and runs
#   ARGS="files…"           files that `make run` opens
#   PREFIX=/usr/local        where `make install` puts Velmora (DESTDIR is honoured)
#   INSTALL_BUILD_DIR=build-install   optimised build folder of `make install`
#   JOBS=<cores>             parallel compile and test jobs
BUILD_DIR ?= build
BENCH_BUILD_DIR ?= build-bench
RUN_BUILD_DIR ?= build-run
INSTALL_BUILD_DIR ?= build-install
PREFIX ?= /usr/local
TSAN_BUILD_DIR ?= build-tsan-races
TSAN_FOLDERS ?= platform;phaseid
VELMORA_SANITIZE ?= ON
VELMORA_APP ?= ON
VELMORA_BENCH ?= COMPILE
BUILD_TYPE ?= Debug
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
TEST ?=
FILTER ?=

# The generator is chosen when a build folder is first configured; later runs
# keep the one in its cache.
NINJA := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
generator = $(if $(wildcard $(1)/CMakeCache.txt),,$(NINJA))

.DEFAULT_GOAL := build
.PHONY: build test test-tsan run deps configure bench clean install

deps:
	@tools/install-deps.sh

# Runs cmake every time with the options asked for (cheap when nothing
# changed), so that a build folder configured otherwise is brought in line.
configure: deps
	@cmake -S . -B $(BUILD_DIR) $(call generator,$(BUILD_DIR)) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DVELMORA_SANITIZE=$(VELMORA_SANITIZE) -DVELMORA_APP=$(VELMORA_APP) -DVELMORA_BENCH=$(VELMORA_BENCH) \
	  -DVELMORA_TEST_FOLDERS= >/dev/null
	@ln -sf $(BUILD_DIR)/compile_commands.json compile_commands.json

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(if $(TEST),-R '$(TEST)') \
	  || { $(CURDIR)/tools/test-failure-digest.sh .; exit 1; }

# The race tests under ThreadSanitizer: only the test folders of the threaded
# code (the thread pool, the phase database's snapshots) and the layers they
# link, in a folder of their own, with line tables as debug information.
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD_DIR) $(call generator,$(TSAN_BUILD_DIR)) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DVELMORA_SANITIZE=thread -DVELMORA_APP=OFF -DVELMORA_BENCH=OFF \
	  '-DVELMORA_TEST_FOLDERS=$(TSAN_FOLDERS)' >/dev/null
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target test_programs
	cd $(TSAN_BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L '^($(subst ;,|,$(TSAN_FOLDERS)))$$' \
	  $(if $(TEST),-R '$(TEST)') || { $(CURDIR)/tools/test-failure-digest.sh .; exit 1; }

run: deps
	@cmake -S . -B $(RUN_BUILD_DIR) $(call generator,$(RUN_BUILD_DIR)) -DCMAKE_BUILD_TYPE=Release \
	  -DVELMORA_SANITIZE=OFF -DVELMORA_APP=ON -DVELMORA_BENCH=OFF >/dev/null
	cmake --build $(RUN_BUILD_DIR) -j $(JOBS) --target velmora
	exec $(RUN_BUILD_DIR)/velmora $(ARGS)

# The application, the thumbnailer and preview programs, the resources and
# the desktop's files (entry, icon, file types, thumbnailer entry), optimised,
# under PREFIX; the programs read the resources where they are installed.
# DESTDIR stages the whole tree under another folder, as packagers do.
install: deps
	@cmake -S . -B $(INSTALL_BUILD_DIR) $(call generator,$(INSTALL_BUILD_DIR)) -DCMAKE_BUILD_TYPE=Release \
	  -DVELMORA_SANITIZE=OFF -DVELMORA_APP=ON -DVELMORA_BENCH=OFF '-DCMAKE_INSTALL_PREFIX=$(PREFIX)' \
	  '-DVELMORA_RESOURCES_DIR=$(PREFIX)/share/velmora/resources' >/dev/null
	cmake --build $(INSTALL_BUILD_DIR) -j $(JOBS) --target velmora velmora-thumbnailer velmora-preview
	DESTDIR='$(DESTDIR)' cmake --install $(INSTALL_BUILD_DIR)

# Only the benchmark programs, optimised and without sanitizers, in a folder
# of their own; each program runs the benchmarks that match FILTER.
bench: deps
	@cmake -S . -B $(BENCH_BUILD_DIR) $(call generator,$(BENCH_BUILD_DIR)) -DCMAKE_BUILD_TYPE=Release \
	  -DVELMORA_SANITIZE=OFF -DVELMORA_APP=$(VELMORA_APP) -DVELMORA_BENCH=ON >/dev/null
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BENCH_BUILD_DIR)/bench/bench_*; do \
	  if [ -n '$(FILTER)' ] && ! $$b --benchmark_list_tests=true --benchmark_filter='$(FILTER)' 2>/dev/null | grep -q .; then \
	    continue; \
	  fi; \
	  echo "== $$b"; \
	  $$b $(if $(FILTER),--benchmark_filter='$(FILTER)') || exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR) $(BENCH_BUILD_DIR) $(RUN_BUILD_DIR) $(TSAN_BUILD_DIR) $(INSTALL_BUILD_DIR) compile_commands.json

# libFuzzer targets (clang, in build-fuzz/): `make fuzz` runs each for
# FUZZ_SECONDS; `make fuzz-smoke` is the short pass of CI; `make fuzz-seeds`
# writes the seed inputs that test code builds into fuzz/corpus/.
FUZZ_SECONDS ?= 60
.PHONY: fuzz fuzz-smoke fuzz-seeds
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz.sh

fuzz-smoke:
	tools/fuzz-smoke.sh

fuzz-seeds: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target fuzz_seeds
