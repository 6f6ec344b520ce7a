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
# More settings for configuring the optimised build, as -DNAME=VALUE.
CMAKE_FLAGS ?=
# Where `make deb` copies the tree and builds the package; the .deb files
# land here too, never beside the checkout.
DEB_DIR ?= $(BUILD)/deb
DEB_BUILD_OPTIONS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: build all programs deps run test check check-asan fuzz fuzz-short fuzz-build bench install uninstall deb clean distclean

# A bare `make` installs what is missing, then builds both programs.
build: deps
	$(MAKE) all

# The Debian packages that building, testing and packaging need beyond a
# fresh machine's image.  `make deps` installs those that are missing
# (as root; otherwise it names them) and does nothing when all are there.
DEPS_PACKAGES ?= g++ cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
	clang libclang-rt-dev libbpf-dev libelf-dev libseccomp-dev zlib1g-dev \
	valgrind groff-base libxml2-utils librsvg2-bin \
	build-essential debhelper dpkg-dev lintian man-db systemd systemd-journal-remote strace procps

deps:
	@missing=; for p in $(DEPS_PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	[ -n "$$missing" ] || exit 0; \
	if [ "$$(id -u)" != 0 ]; then echo "make deps: missing:$$missing (install them as root: apt-get install$$missing)"; exit 0; fi; \
	echo "make deps: installing$$missing"; \
	apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBUSYSCAN_SANITIZE=ON

# run and test install what is missing first, then build.
run: deps
	$(MAKE) all
	./$(BUILD)/busyscan $(ARGS)

# A build without GoogleTest has no tests: checking it fails.
check: all
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

check-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

$(FUZZ_BUILD)/CMakeCache.txt:
	@command -v $(FUZZ_CXX) >/dev/null || { echo "$(FUZZ_CXX) not found: the fuzz targets need clang++ with libFuzzer (Debian package clang)"; exit 1; }
	CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBUSYSCAN_FUZZ=ON -DBUILD_TESTING=OFF

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-short: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS)

test: deps
	$(MAKE) check check-asan fuzz-short

bench: all
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

# The programs alone, as installing needs them: no test is built.
programs: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target busyscan busyscan-graph

# A staged install (DESTDIR=...) is for packaging, under PREFIX=/usr.
# uninstall removes what the last install wrote, as its manifest lists,
# under the same DESTDIR, which the manifest does not record.
install: programs
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@[ -f $(BUILD)/install_manifest.txt ] || { echo "make uninstall: nothing installed from $(BUILD)"; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs -d '\n' rm -f --
	rm -f $(BUILD)/install_manifest.txt

# The binary package, unsigned, built from a copy of the tree (the files git
# tracks and the new ones it does not ignore), since dpkg-buildpackage
# writes its results into the parent of the tree it builds.
deb:
	rm -rf $(DEB_DIR)
	mkdir -p $(DEB_DIR)/busyscan
	git ls-files -z --cached --others --exclude-standard | tar -c --null -T - -f - | tar -x -C $(DEB_DIR)/busyscan
	cd $(DEB_DIR)/busyscan && DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" \
	    dpkg-buildpackage -b -us -uc $(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),-Pnocheck)
	@ls $(DEB_DIR)/*.deb

clean:
	[ ! -d $(BUILD) ] || cmake --build $(BUILD) --target clean

distclean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
