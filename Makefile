# A thin wrapper around CMake.  `make run`, `make test` and `make bench`
# configure the build once, then build what they need.

BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_CXX ?= clang++
# Seconds each fuzz target runs: `make fuzz` for the full time, `make test`
# for the short one.
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 20
PREFIX ?= /usr/local
DESTDIR ?=
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test check check-asan fuzz fuzz-short fuzz-build bench install clean distclean

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBUSYSCAN_SANITIZE=ON

run: all
	./$(BUILD)/busyscan $(ARGS)

check: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

$(FUZZ_BUILD)/CMakeCache.txt:
	@command -v $(FUZZ_CXX) >/dev/null || { echo "$(FUZZ_CXX) not found: the fuzz targets need clang++ with libFuzzer (Debian package clang)"; exit 1; }
	CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBUSYSCAN_FUZZ=ON -DBUILD_TESTING=OFF

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-short: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS)

test: check check-asan fuzz-short

bench: all
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	[ ! -d $(BUILD) ] || cmake --build $(BUILD) --target clean

distclean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
