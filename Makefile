# The two commands: `make run` opens the dashboard, `make test` runs every test suite.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build setup clean bench

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/app/corvanta

test: build
	@scripts/test $(BUILD)

bench: build
	@scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD)
