# The two commands of the README, plus developer targets.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: run test build bench deps clean

deps:
	@bash scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Only the server and what it needs: the first start on a fresh machine skips the test tools
# and the test binaries.
run:
	@bash scripts/install-deps server
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target kopbalpot
	@./$(BUILD)/kopbalpot

test: build
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)
	@node --test --test-concurrency=4 tests/e2e/

bench: deps
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DKOPBALPOT_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@bash bench/run.sh $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench
