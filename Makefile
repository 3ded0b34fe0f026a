# The two commands: `make run` and `make test`. Both install the Debian packages
# that are missing, configure once into build/, and rebuild only what changed.

BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

# What building and running the program needs.
RUN_PACKAGES := cmake make g++ pkg-config libsdl2-dev libx11-dev libxrandr-dev libchafa-dev
RUN_PACKAGES += libwayland-dev wayland-protocols libdecor-0-dev libdecor-0-plugin-1-cairo
# What the tests need on top: the test framework, a virtual display, a key sender.
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev xvfb xdotool x11-utils zlib1g-dev clang-format libx11-dev tmux
# Other display servers and what looks at them: compositors, a window manager.
TEST_PACKAGES += weston sway grim wtype openbox
# The benchmarks and their peers; OpenCV's core and imgproc are all they use of it.
TEST_PACKAGES += libbenchmark-dev libopencv-core-dev libopencv-imgproc-dev

.PHONY: run test bench build configure clean

run:
	@tools/install-packages $(RUN_PACKAGES)
	@$(MAKE) --no-print-directory $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) --target traffic-signal
	cd $(BUILD) && ./traffic-signal

test:
	@tools/install-packages $(TEST_PACKAGES)
	@$(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@# The benchmark table in quick mode, so that a regression shows in the log.
	$(BUILD)/bench/traffic-signal-bench --benchmark_min_time=0.01

# The benchmarks in full (repetitions interleaved, medians), then the whole-program
# figures of the real executable under Xvfb. About two minutes.
bench:
	@tools/install-packages $(TEST_PACKAGES)
	@$(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j $(JOBS) --target traffic-signal traffic-signal-bench window-watch
	$(BUILD)/bench/traffic-signal-bench --benchmark_repetitions=9 \
	  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05
	bench/whole_program.sh $(BUILD)

# The program alone needs only a configured build.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Configures when there is no build yet, or when the tests or the benchmarks were
# left out of it because their framework was not installed then.
configure:
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || grep -q '^\(GTest_DIR\|benchmark_DIR\|BENCH_OPENCV_[A-Z]*\):[A-Z]*=.*NOTFOUND' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo; \
	fi

clean:
	rm -rf $(BUILD)
