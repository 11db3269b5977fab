# The two commands of the README, plus developer targets.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: run test test-cpp test-browser test-sanitized build bench deps clean windows test-windows

# Every fault, a leak at exit included, ends the test with a call trace.
SANITIZER_ENV = ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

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

# Four parts side by side: the C++ tests, the browser tests (both on the normal build), the C++
# tests a second time under the sanitizers, in a build of their own that makes only the test
# programs and the server they start, and the Windows program under Wine. The sanitizer and
# Windows builds start at once and take the processors the normal build and the tests leave idle
# (nice): the tests' deadlines are real. Each part's output comes in one piece when it ends; every
# part runs to its end, and one that fails fails `make test`.
test:
	@$(MAKE) --no-print-directory -k -j 4 --output-sync=target test-cpp test-browser test-sanitized test-windows

test-cpp: build
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# Eight browsers at a time: they mostly wait for pages and timers, not for the processor.
test-browser: build
	@node --test --test-concurrency=8 --test-timeout=300000 tests/e2e/

test-sanitized: deps
	$(call CONFIGURE,$(BUILD)-asan,-DCMAKE_BUILD_TYPE=Sanitize)
	@nice -n 10 cmake --build $(BUILD)-asan -j $(JOBS) --target unit_tests http_tests
	@cd $(BUILD)-asan && $(SANITIZER_ENV) ctest --output-on-failure --no-tests=error -j $(JOBS)

bench: deps
	$(call CONFIGURE,$(BUILD)-bench,-DCMAKE_BUILD_TYPE=Release -DKOPBALPOT_BENCH=ON)
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@bash bench/run.sh $(BUILD)-bench

# Windows: kopbalpot.exe cross-built with MinGW-w64, the portable folder $(WINDOWS)/kopbalpot/ and
# the installer $(WINDOWS)/Kopbalpot-Setup.exe; the tests run them under Wine.
WINDOWS ?= build-windows
KOPBALPOT_VERSION ?= 1.0.0

windows: deps
	@JOBS=$(JOBS) bash installer/build-windows $(WINDOWS) $(KOPBALPOT_VERSION)

# The unit tests, the start-up window and tray, then the program's own tests; each makes a Wine
# prefix of its own, so the last three run side by side.
test-windows: deps
	@JOBS=$(JOBS) nice -n 10 bash installer/build-windows $(WINDOWS) $(KOPBALPOT_VERSION) unit_tests
	@bash scripts/windows-unit-tests $(WINDOWS)/cmake/tests/unit_tests.exe
	@bash tests/windows/desktop.sh $(WINDOWS)/kopbalpot/kopbalpot.exe $(WINDOWS)/desktop
	@node --test --test-concurrency=3 --test-timeout=600000 tests/windows/

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(WINDOWS)
