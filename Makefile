# The two commands: `make run` opens the dashboard, `make test` runs every test suite.
BUILD ?= build
JOBS ?= $(shell nproc)
# What the window needs and nothing more: the executable, its library, the job holder and the
# page assets, so a first `make run` does not compile the test suites or the benchmarks.
APP_TARGETS = corvanta corvanta_dashboard corvanta-holder web_assets

.PHONY: run test build build-app configure setup clean bench

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

build-app: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(APP_TARGETS)

run: build-app
	@$(BUILD)/app/corvanta

test: build
	@scripts/test $(BUILD)

bench: build
	@scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD)
