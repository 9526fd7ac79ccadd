# The commands a user needs: `make run`, `make check` while working, `make test` for everything.
# Each installs what is missing.
BUILD := build
ASAN := build-asan
PLAIN := build-plain
ARM64 := build-arm64
WASM := build-wasm
WEB := build-web
DEBIAN13 := build-debian13
WIN := build-win
CMAKE := cmake -G Ninja -DCMAKE_BUILD_TYPE=Release
# The browser build: Debian's emscripten, the page and its loader alone in $(WEB).
EMCMAKE := emcmake $(CMAKE) -S . -B $(WASM) -DPALUNE_WEB_DIR=$(abspath $(WEB))
# emcc's JavaScript tools need Debian's acorn, which a node not from Debian does not look for.
export NODE_PATH := $(if $(NODE_PATH),$(NODE_PATH):)/usr/share/nodejs
# Tests run as many at a time as the machine has processors.
CTEST := ctest --output-on-failure -j $(shell nproc)

.PHONY: build run check test test-host test-sanitized test-plain test-arm64 test-web \
  test-windows test-debian13 bench bench-web bench-watch clean record-frames deb icon web windows

build:
	@scripts/deps.sh build
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=OFF -DPALUNE_BENCH=OFF
	cmake --build $(BUILD)

run: build
	$(BUILD)/palune $(ARGS)

# Everyday work: every frame against the lock on each vector path (this CPU's and SIMDe's plain
# code), and the unit tests. Half a minute once built.
check:
	@scripts/deps.sh check
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD) --target unit_tests logo_tests programme_tests
	$(PLAIN_CMAKE)
	cmake --build $(PLAIN) --target unit_tests logo_tests programme_tests
	cd $(BUILD) && $(CTEST) -L quick
	cd $(PLAIN) && $(CTEST) -L quick

# Every test, stage by stage, each timed.
test:
	@scripts/stages.sh test-host test-sanitized test-plain test-arm64 test-web test-windows \
	  test-debian13

# This machine's build: the frames, the programs, the windows, the screensaver, the package.
test-host:
	@scripts/deps.sh test
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD)
	cd $(BUILD) && $(CTEST)

# The frame code and the capture tool under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitized:
	@scripts/deps.sh test
	cmake -G Ninja -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DPALUNE_SANITIZE=ON -DPALUNE_TESTS=ON
	cmake --build $(ASAN)
	cd $(ASAN) && $(CTEST) -L 'quick|sanitized'

# The frame tests on SIMDe's plain code in place of x86's vector instructions: the path of a
# machine whose vectors SIMDe does not know.
PLAIN_CMAKE = $(CMAKE) -S . -B $(PLAIN) -DCMAKE_CXX_FLAGS=-DSIMDE_NO_NATIVE -DPALUNE_TESTS=ON \
  -DPALUNE_BENCH=OFF
test-plain:
	@scripts/deps.sh test
	$(PLAIN_CMAKE)
	cmake --build $(PLAIN) --target unit_tests logo_tests programme_tests
	cd $(PLAIN) && $(CTEST) -L quick

# The frame code, palune-capture, the demo and the frame tests cross-built for aarch64; the
# tests run under qemu-user. The arm64 libraries are Debian's, unpacked into $(ARM64)/sysroot.
test-arm64:
	@scripts/deps.sh test
	scripts/arm64-sysroot.sh $(ARM64)
	$(CMAKE) -S . -B $(ARM64) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DPALUNE_SYSROOT=$(abspath $(ARM64))/sysroot -DPALUNE_TESTS=ON -DPALUNE_BENCH=OFF
	cmake --build $(ARM64)
	cd $(ARM64) && $(CTEST)

# The web page: every frame of its WebAssembly under node, the page in headless Chromium and
# Firefox.
test-web:
	@scripts/deps.sh test
	$(EMCMAKE) -DPALUNE_TESTS=ON
	cmake --build $(WASM)
	cd $(WASM) && $(CTEST)

# Windows, cross-built with mingw-w64: libpng compiled from Debian's source, unpacked into
# $(WIN)/libpng; the tests under wine in a prefix of the build's own, made once.
WINCMAKE = $(CMAKE) -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/x86_64-w64-mingw32.cmake \
  -DPALUNE_LIBPNG_SOURCE=$(abspath $(WIN))/libpng -DPALUNE_WINEPREFIX=$(abspath $(WIN))/wine
windows:
	@scripts/deps.sh windows
	scripts/win-libpng.sh $(WIN)
	$(WINCMAKE) -DPALUNE_TESTS=OFF
	cmake --build $(WIN)

# Every frame on each vector path and the capture tool's raw stream against the lock, under
# wine; then, from the build machine's side, PNG files, the windows and the screensaver on Xvfb.
test-windows:
	@scripts/deps.sh test
	scripts/win-libpng.sh $(WIN)
	@[ -f $(WIN)/wine/system.reg ] || { echo "palune: making the wine prefix $(WIN)/wine" >&2; \
	  WINEPREFIX=$(abspath $(WIN))/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY= \
	  wineboot -i 2>/dev/null && WINEPREFIX=$(abspath $(WIN))/wine wineserver -w; }
	$(WINCMAKE) -DPALUNE_TESTS=ON
	cmake --build $(WIN)
	cd $(WIN) && $(CTEST)
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD) --target windows_tests
	PALUNE_WINDOWS_DIR=$(abspath $(WIN)) $(BUILD)/tests/windows_tests --gtest_brief=1

# All of `make test` again from a fresh clone of the current commit in a Debian 13 root of its
# own, $(DEBIAN13)/root, made by debootstrap and kept between runs; as root.
test-debian13:
	@scripts/deps.sh test
	scripts/debian13.sh $(DEBIAN13)

# The demo as a static web page: $(WEB)/index.html and the one file it loads.
web:
	@scripts/deps.sh web
	$(EMCMAKE) -DPALUNE_TESTS=OFF -DPALUNE_BENCH=OFF
	cmake --build $(WASM)

# Each hot routine and scene frame, and the whole programme, against the plain baseline.
bench:
	@scripts/deps.sh test
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD)
	$(BUILD)/bench/palune-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# The whole programme and each scene in the browser build's WebAssembly, under node and in
# Chromium, beside the native paths: the widest this CPU runs, the 128-bit one and the
# straightforward reference.
bench-web:
	@scripts/deps.sh test
	$(EMCMAKE) -DPALUNE_BENCH=ON
	cmake --build $(WASM) --target palune-web-programme
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD) --target palune-bench
	node $(WASM)/bench/palune-web-programme.js
	node bench/web_chromium.mjs $(WASM)/bench/palune-web-programme.js chromium
	$(BUILD)/bench/palune-bench --benchmark_filter='^programme' --benchmark_repetitions=3 \
	  --benchmark_report_aggregates_only=true

# The cost of watching: CPU seconds of the whole show under Xvfb, in windows and full screen, on
# each SDL 1.2 library. A benchmark, not a test: it takes about three minutes.
bench-watch:
	@scripts/deps.sh test
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD) --target palune sdlspy
	bench/watch.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN) $(PLAIN) $(ARM64) $(WASM) $(WEB) $(WIN) $(DEBIAN13)

# The Debian package, built as dpkg-buildpackage does in ..; its files are brought here.
DEB_VERSION = $(shell dpkg-parsechangelog -S Version)
DEB_ARCH = $(shell dpkg-architecture -qDEB_HOST_ARCH)
deb:
	@scripts/deps.sh deb
	dpkg-buildpackage -us -uc -b -tc
	mv ../palune_$(DEB_VERSION)_$(DEB_ARCH).deb ../palune-dbgsym_$(DEB_VERSION)_$(DEB_ARCH).deb \
	  ../palune_$(DEB_VERSION)_$(DEB_ARCH).buildinfo ../palune_$(DEB_VERSION)_$(DEB_ARCH).changes .

# Re-makes the icon's files in data/icons, each size drawn by the code that gives the window its
# icon: the three lights of the opening scene.
icon: build
	cmake --build $(BUILD) --target palune-icon
	$(BUILD)/palune-icon data/icons

# Re-records the checksum of every frame; only for a deliberate change of the picture. The lock
# is replaced only once frame-sums has taken the whole programme.
record-frames:
	@scripts/deps.sh test
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD) --target palune-capture frame-sums
	$(BUILD)/palune-capture --raw | $(BUILD)/tests/frame-sums > $(BUILD)/frames.fnv
	mv $(BUILD)/frames.fnv tests/data/frames.fnv
