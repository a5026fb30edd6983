# The front door: make run, make test. Everything goes through CMake + Ninja.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: deps configure build run test demo clean

deps:
	./scripts/deps.sh

configure:
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: deps configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/brisvaldine-installer

test: build
	cd $(BUILD) && ctest --output-on-failure

demo: build
	./scripts/demo.sh

clean:
	rm -rf $(BUILD)
