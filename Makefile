# The two commands of the README, plus developer targets.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: run test build bench deps clean

# Ninja builds the library chain in parallel; a folder configured by another generator starts afresh.
CONFIGURE = @grep -qs 'CMAKE_GENERATOR:INTERNAL=Ninja' $(1)/CMakeCache.txt || rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; \
	cmake -G Ninja -S . -B $(1) $(2) >/dev/null

deps:
	@bash scripts/install-deps

build: deps
	$(call CONFIGURE,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@cmake --build $(BUILD) -j $(JOBS)

# Only the server and what it needs: the first start on a fresh machine skips the test tools
# and the test binaries.
run:
	@bash scripts/install-deps server
	$(call CONFIGURE,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@cmake --build $(BUILD) -j $(JOBS) --target kopbalpot
	@./$(BUILD)/kopbalpot

test: build
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)
	@node --test --test-concurrency=4 tests/e2e/

bench: deps
	$(call CONFIGURE,$(BUILD)-bench,-DCMAKE_BUILD_TYPE=Release -DKOPBALPOT_BENCH=ON)
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@bash bench/run.sh $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench
