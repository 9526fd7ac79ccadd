# The two commands a user needs: `make run` and `make test`. Both install what is missing.
BUILD := build
ASAN := build-asan
PLAIN := build-plain
ARM64 := build-arm64
CMAKE := cmake -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: build run test test-plain test-arm64 bench clean record-frames

build:
	@scripts/deps.sh build
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=OFF -DPALUNE_BENCH=OFF
	cmake --build $(BUILD)

run: build
	$(BUILD)/palune $(ARGS)

test:
	@scripts/deps.sh test
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure
	cmake -G Ninja -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DPALUNE_SANITIZE=ON -DPALUNE_TESTS=ON
	cmake --build $(ASAN)
	cd $(ASAN) && ctest --output-on-failure -L sanitized
	@$(MAKE) --no-print-directory test-plain test-arm64

# The frame tests on SIMDe's plain code in place of x86's vector instructions: the path of a
# machine whose vectors SIMDe does not know.
test-plain:
	@scripts/deps.sh test
	$(CMAKE) -S . -B $(PLAIN) -DCMAKE_CXX_FLAGS=-DSIMDE_NO_NATIVE -DPALUNE_TESTS=ON -DPALUNE_BENCH=OFF
	cmake --build $(PLAIN) --target unit_tests logo_tests programme_tests
	for t in unit_tests logo_tests programme_tests; do \
	  $(PLAIN)/tests/$$t --gtest_brief=1 || exit 1; \
	done

# The frame code, palune-capture, the demo and the frame tests cross-built for aarch64; the
# tests run under qemu-user. The arm64 libraries are Debian's, unpacked into $(ARM64)/sysroot.
test-arm64:
	@scripts/deps.sh test
	scripts/arm64-sysroot.sh $(ARM64)
	$(CMAKE) -S . -B $(ARM64) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DPALUNE_SYSROOT=$(CURDIR)/$(ARM64)/sysroot -DPALUNE_TESTS=ON -DPALUNE_BENCH=OFF
	cmake --build $(ARM64)
	cd $(ARM64) && ctest --output-on-failure -j 4

# Each hot routine and scene frame, and the whole programme, against the plain baseline.
bench:
	@scripts/deps.sh test
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD)
	$(BUILD)/bench/palune-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

clean:
	rm -rf $(BUILD) $(ASAN) $(PLAIN) $(ARM64)

# Re-records the checksum of every frame; only for a deliberate change of the picture.
record-frames:
	cmake --build $(BUILD) --target palune-capture frame-sums
	$(BUILD)/palune-capture --raw | $(BUILD)/tests/frame-sums > tests/data/frames.fnv
