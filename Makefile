# The two commands of the README, plus developer targets.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: run test build bench deps clean

deps:
	@bash scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/kopbalpot --no-ui

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@node --test --test-concurrency=4 tests/e2e/

bench: deps
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DKOPBALPOT_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@bash bench/run.sh $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench
