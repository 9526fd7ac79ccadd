# The two commands a user needs: `make run` and `make test`. Both install what is missing.
BUILD := build
ASAN := build-asan
CMAKE := cmake -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: build run test bench clean record-frames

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

# Each hot routine and scene frame, and the whole programme, against the plain baseline.
bench:
	@scripts/deps.sh test
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD)
	$(BUILD)/bench/palune-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

clean:
	rm -rf $(BUILD) $(ASAN)

# Re-records the checksum of every frame; only for a deliberate change of the picture. The lock
# is replaced only once frame-sums has taken the whole programme.
record-frames:
	@scripts/deps.sh test
	$(CMAKE) -S . -B $(BUILD) -DPALUNE_TESTS=ON -DPALUNE_BENCH=ON
	cmake --build $(BUILD) --target palune-capture frame-sums
	$(BUILD)/palune-capture --raw | $(BUILD)/tests/frame-sums > $(BUILD)/frames.fnv
	mv $(BUILD)/frames.fnv tests/data/frames.fnv
