# The front door: make run, make test. Everything goes through CMake + Ninja.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: deps configure build run test check check-asan check-tsan check-killpoints check-fuzz \
        check-portable check-format check-windows package check-package package-windows \
        check-package-windows macos-app soak soak-short \
        test-times demo fuzz bench clean

deps:
	./scripts/deps.sh

configure:
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: deps configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/brisvaldine-installer

# The everyday suite: unit, end-to-end, page, window and script tests, side
# by side (the soak's self-test, label soak, runs in soak-short).
CTEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
test: build
	cd $(BUILD) && ctest --output-on-failure -j$(CTEST_JOBS) -LE soak

# Everything: the everyday suite, then the reliability stages one after the
# other. .ci/run runs this.
CHECK_FUZZ_SECONDS ?= 20
check: check-format test check-asan check-tsan check-killpoints check-fuzz check-portable check-package soak-short \
       check-windows check-package-windows

# The unit and end-to-end tests under ASan+UBSan (every test) and under TSan
# (the units with threads), in build-asan/ and build-tsan/.
check-asan: deps
	./scripts/sanitizers.sh asan
check-tsan: deps
	./scripts/sanitizers.sh tsan
# One kill at a sample of the writes, renames and unlinks of an install: per
# scenario up to 30 renames and unlinks and a write to each of up to 15 files.
check-killpoints: build
	KILLPOINTS_MAX=$${KILLPOINTS_MAX:-45} ./scripts/killpoints/killpoints.sh $(BUILD)
check-fuzz:
	$(MAKE) fuzz FUZZ_SECONDS=$(CHECK_FUZZ_SECONDS)

# The Windows build (mingw-w64) in build-windows/ and its tests under wine;
# installs the toolchain, wine and the mingw builds of curl and libarchive
# on first use (scripts/windows/windows-deps.sh).
check-windows:
	./scripts/windows/check-windows.sh build-windows

# What a Windows player gets, in build-windows/package/: the program alone in
# a zip, and an NSIS setup (per user: no administrator rights).
package-windows:
	./scripts/windows/package-windows.sh build-windows

# The setup under wine (a prefix of its own): silent install, the installed
# program's --cli tlauncher against the fake site (of $(BUILD)) to its
# "ГОТОВО:" line, silent uninstall leaving nothing behind.
check-package-windows: deps configure
	./scripts/windows/package-windows-test.sh build-windows $(BUILD)

# Times every stage from a clean clone of HEAD and prints a table.
test-times:
	./scripts/test-times.sh

demo: build
	./scripts/demo.sh

# Each libFuzzer harness runs FUZZ_SECONDS; inputs it finds go to the fuzz
# build's own corpus, the seeds in fuzz/corpus stay as they are. The
# harnesses are built in the ASan+UBSan tree, from the objects its tests use.
FUZZ_BUILD = build-asan
FUZZ_SECONDS ?= 60
FUZZERS = serverlist profiles manifest

fuzz: deps
	SANITIZERS_STAGE=configure ./scripts/sanitizers.sh asan
	cmake --build $(FUZZ_BUILD) --target fuzzers
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$f $(FUZZ_BUILD)/crashes/$$f; \
	  echo "fuzz_$$f: $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/crashes/$$f/ \
	    $(FUZZ_BUILD)/corpus/$$f fuzz/corpus/$$f || exit 1; \
	done

# The chaos soak: SOAK_RUNS seeded schedules of installs, updates and mode
# switches with faults mixed at random (scripts/soak/). Schedule k runs on
# the seed SOAK_SEED + k; a failing one prints the command that replays it.
SOAK_RUNS ?= 20
SOAK_SEED ?= 1
SOAK_JOBS ?= 2
# The short soak: first each branch of each invariant is shown to catch a
# harm done on purpose, then a fixed list of seeds; about three minutes on
# two cores.
SOAK_SHORT_SEEDS ?= 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20

soak: configure
	cmake --build $(BUILD) --target brisvaldine-installer-e2e fake-site
	./scripts/soak/soak.sh --build $(BUILD) --runs $(SOAK_RUNS) --seed $(SOAK_SEED) --jobs $(SOAK_JOBS)

soak-short: configure
	cmake --build $(BUILD) --target brisvaldine-installer-e2e fake-site
	cd $(BUILD) && ctest --output-on-failure -L soak
	./scripts/soak/soak.sh --build $(BUILD) --seeds $(SOAK_SHORT_SEEDS) --jobs $(SOAK_JOBS)

# Benchmarks against curl and openssl on loopback (nginx); not part of test.
bench: deps
	./scripts/bench/bench.sh

# The host tests with the portable POSIX child-process calls that macOS
# uses, and the check that the macOS build's sources call nothing macOS
# lacks. (The tests of that check, of the icon script and of the app
# bundling script run in make test.)
check-portable: deps configure
	cmake --build $(BUILD) --target portable_tests
	$(BUILD)/portable_tests --gtest_brief=1
	./scripts/check-portability.sh

# Every C++ file as .clang-format lays it out.
CLANG_FORMAT ?= clang-format-14
check-format:
	$(CLANG_FORMAT) --dry-run --Werror $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp')

# The Linux package: $(BUILD)/package/brisvaldine-installer_VERSION_ARCH.deb
package: deps configure
	cmake --build $(BUILD) --target brisvaldine-installer
	cd $(BUILD) && cpack -G DEB

# The package built, checked, unpacked and its program run against the fake
# site (a few seconds on a built tree).
check-package: deps configure
	./scripts/package/package-test.sh $(BUILD)

# macOS only: build/macos/Брисвальдина.app, with its libraries inside.
macos-app:
	./scripts/macos/bundle-macos.sh

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz build-bench build-windows
