# The front door: make run, make test. Everything goes through CMake + Ninja.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: deps configure build run test demo fuzz bench clean soak soak-short

deps:
	./scripts/deps.sh

configure:
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: deps configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/brisvaldine-installer

# After the normal run: the unit and end-to-end tests under ASan+UBSan and
# under TSan (build-asan/, build-tsan/), one kill at every write of an
# install, and each fuzzer for TEST_FUZZ_SECONDS.
TEST_FUZZ_SECONDS ?= 20
test: build
	cd $(BUILD) && ctest --output-on-failure
	./scripts/sanitizers.sh
	cmake --build $(BUILD) --target fake-site
	KILLPOINTS_MAX=$${KILLPOINTS_MAX:-8} ./scripts/killpoints.sh $(BUILD)
	$(MAKE) fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

demo: build
	./scripts/demo.sh

# Each libFuzzer harness runs FUZZ_SECONDS; inputs it finds go to the fuzz
# build's own corpus, the seeds in fuzz/corpus stay as they are.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZERS = serverlist profiles manifest

fuzz: deps
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then \
	  cmake -S . -B $(FUZZ_BUILD) -G Ninja -DFUZZ=ON -DCMAKE_CXX_COMPILER=clang++; fi
	cmake --build $(FUZZ_BUILD) --target fuzzers
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$f $(FUZZ_BUILD)/crashes/$$f; \
	  echo "fuzz_$$f: $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/crashes/$$f/ \
	    $(FUZZ_BUILD)/corpus/$$f fuzz/corpus/$$f || exit 1; \
	done

# The chaos soak: SOAK_RUNS seeded schedules of installs, updates and mode
# switches with faults mixed at random (scripts/soak.py). Schedule k runs on
# the seed SOAK_SEED + k; a failing one prints the command that replays it.
SOAK_RUNS ?= 20
SOAK_SEED ?= 1
SOAK_JOBS ?= 2
# The short soak: first each invariant is shown to catch a harm done on
# purpose, then a fixed list of seeds; about three minutes on two cores.
SOAK_SHORT_SEEDS ?= 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20

soak: configure
	cmake --build $(BUILD) --target brisvaldine-installer-e2e fake-site
	./scripts/soak.sh --build $(BUILD) --runs $(SOAK_RUNS) --seed $(SOAK_SEED) --jobs $(SOAK_JOBS)

soak-short: configure
	cmake --build $(BUILD) --target brisvaldine-installer-e2e fake-site
	./scripts/soak.sh --build $(BUILD) --self-test --seeds $(SOAK_SHORT_SEEDS) --jobs $(SOAK_JOBS)

# Benchmarks against curl and openssl on loopback (nginx); not part of test.
bench: deps
	./scripts/bench.sh

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) build-bench
