# The two commands: `make run` and `make test`. Both install the Debian packages
# that are missing, configure once into build/, and rebuild only what changed.
# `make test` also builds into build-asan/ (the sanitizers), build-clang/ (the
# other compiler and the fuzz targets) and build-terminal/ (the terminal host alone);
# `make fuzz` runs the fuzz targets at length.

# Sub-makes (the builds under cmake --build too) say nothing of the folders they enter.
MAKEFLAGS += --no-print-directory

BUILD := build
ASAN_BUILD := build-asan
CLANG_BUILD := build-clang
TERMINAL_BUILD := build-terminal
JOBS := $(shell nproc 2>/dev/null || echo 2)
# The terminal replays: each case plays a terminal to the program through a few
# seconds of lamp steps, judged by what the screen shows, not by when; the program
# sleeps nearly all that time (a sixth of two cores at two at once). They run after
# the rest of their build's cases, four to a core: on two cores 20 to 40 s a build
# instead of 80 to 100.
PACED_TESTS := ^(Terminals/TerminalReplay\.|Sizes/TerminalOutput\.)
PACED_JOBS := $(shell echo $$(( $(JOBS) * 4 )))
# $(call run-tests,FOLDER,EXCLUDED,OPTIONS): the folder's cases but those that
# EXCLUDED (a regular expression, or nothing) matches, the paced ones last.
run-tests = ctest --test-dir $(1) --output-on-failure -j $(JOBS) $(3) \
    -E '$(PACED_TESTS)$(if $(2),|$(2))' && \
  ctest --test-dir $(1) --output-on-failure -j $(PACED_JOBS) $(3) -R '$(PACED_TESTS)' \
    $(if $(2),-E '$(2)')
# How long `make fuzz` runs each fuzz target; `make test` runs each for 10 s.
FUZZ_SECONDS := 300

# build/ and build-terminal/ compile with the same compiler and flags: through
# ccache, where it is installed, the second takes the first's objects from a cache
# in build/ (its debug information then names build/'s folders).
CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
SHARED_OBJECTS := $(foreach language,C CXX,\
  -DCMAKE_$(language)_COMPILER_LAUNCHER="env;CCACHE_DIR=$(CURDIR)/$(BUILD)/ccache;CCACHE_NOHASHDIR=true;$(CCACHE)")
endif

# Each build folder's configuration. Warnings are errors in all of them.
BUILD_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAFFIC_SIGNAL_WERROR=ON $(SHARED_OBJECTS)
# Debug, so that the assertions are checked too.
ASAN_BUILD_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DTRAFFIC_SIGNAL_WERROR=ON -DTRAFFIC_SIGNAL_SANITIZE=ON
CLANG_BUILD_FLAGS := -DCMAKE_BUILD_TYPE=Release -DTRAFFIC_SIGNAL_WERROR=ON -DTRAFFIC_SIGNAL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# The terminal host alone, configured as on a machine that has only its libraries:
# pkg-config finds only theirs (and libpng's, for the tests), and the other hosts'
# libraries, SDL2 and Xlib, are not looked for; so neither are the tests that
# watch a display, nor the benchmarks, whose peers include SDL2.
TERMINAL_BUILD_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAFFIC_SIGNAL_WERROR=ON $(SHARED_OBJECTS) \
  -DTRAFFIC_SIGNAL_TERMINAL=ON -DTRAFFIC_SIGNAL_X11=OFF -DTRAFFIC_SIGNAL_WAYLAND=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON
TERMINAL_PKG_CONFIG := chafa tinfo libsixel zlib libpng
# Any sanitizer report fails the test that made it: the process stops at the first
# (the builds say so), with the stack. Leaks are looked for at every normal exit.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp

# What building and running the program needs.
RUN_PACKAGES := cmake make g++ pkg-config libsdl2-dev libx11-dev libxrandr-dev libchafa-dev
RUN_PACKAGES += libncurses-dev libsixel-dev zlib1g-dev
RUN_PACKAGES += libwayland-dev wayland-protocols
# What the tests need on top: the test framework, a virtual display, a key sender.
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev libpng-dev xvfb xdotool x11-utils zlib1g-dev clang-format libx11-dev tmux
# Other display servers and what looks at them: compositors, a window manager.
TEST_PACKAGES += weston sway grim wtype openbox
# Where the X11 window opens: a real panel that keeps rows free (tint2), and more
# window managers: icewm and fluxbox with bars of their own (fluxbox tells its
# frame too late for the first place), xfwm4 with a session bus for its settings.
TEST_PACKAGES += tint2 icewm fluxbox xfwm4 dbus-daemon
# A compositor that draws no frame for its clients (mutter nested in Xvfb), its
# session bus, and KWin nested (fractional scales, a frame of its own) for the
# tests and the memory bench.
TEST_PACKAGES += mutter dbus kwin-wayland
# The benchmarks and their peers; OpenCV's core and imgproc are all they use of it.
TEST_PACKAGES += libbenchmark-dev libopencv-core-dev libopencv-imgproc-dev
# The second compiler, and its sanitizer and libFuzzer runtimes.
TEST_PACKAGES += clang libclang-rt-14-dev
# What shows that the program starts no other process.
TEST_PACKAGES += strace
# What lets the build with the terminal host alone reuse the first build's objects.
TEST_PACKAGES += ccache
# Real terminal emulators for the program in a terminal, with the fonts they are
# given; kitty draws with OpenGL, which Mesa's software renderer gives it on Xvfb;
# foot runs under sway, above.
TEST_PACKAGES += xterm mlterm screen kitty libgl1-mesa-dri xfce4-terminal konsole foot fonts-dejavu-core
# More emulators: Eterm, st and PuTTY's pterm; st is given Nimbus Mono PS, a font
# without block elements.
TEST_PACKAGES += eterm stterm pterm fonts-urw-base35
# The page in real browsers, Chromium and Firefox, driven from node by
# puppeteer-core (from npm, into tests/web/node_modules; it uses these browsers
# and downloads none). Debian's npm only where no npm came with node already.
TEST_PACKAGES += chromium firefox-esr nodejs
# What checks the installed files and the package: the menu entry's validator, the
# manual's formatter, and the package's tools.
TEST_PACKAGES += desktop-file-utils groff man-db fakeroot $(DEB_PACKAGES)

# What `make deb` needs: dpkg-shlibdeps and file for the dependencies, lintian to
# check the package.
DEB_PACKAGES := dpkg-dev file lintian

# What `make fuzz` needs: clang with its libFuzzer and sanitizer runtimes, and the
# terminal host's libraries, whose key decoder is one of the targets. The build
# configures without the rest (the other hosts, the tests' frameworks).
FUZZ_PACKAGES := cmake make pkg-config clang libclang-rt-14-dev
FUZZ_PACKAGES += libchafa-dev libncurses-dev libsixel-dev zlib1g-dev

# The program in a web page: Debian's Emscripten, whose optimiser needs acorn.
WEB_BUILD := build-web
WEB_PACKAGES := emscripten node-acorn
WEB_BUILD_FLAGS := -DCMAKE_BUILD_TYPE=Release -DTRAFFIC_SIGNAL_WERROR=ON
WEB_PORT := 8640

# The program for Windows, cross-built by mingw-w64 (its posix-thread variant)
# into build-windows/: traffic-signal.exe, EGAVGA.BGI written by a make-driver-file
# built for this machine in build-windows/native/ (the hosts and tests left out),
# and the zip. wine runs the Windows build's tests and tools.
WINDOWS_BUILD := build-windows
WINDOWS_PACKAGES := cmake make g++ pkg-config g++-mingw-w64-x86-64 wine
WINDOWS_BUILD_FLAGS := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTRAFFIC_SIGNAL_WERROR=ON \
  -DTRAFFIC_SIGNAL_DRIVER_TOOL=$(CURDIR)/$(WINDOWS_BUILD)/native/make-driver-file
WINDOWS_TOOL_FLAGS := -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTRAFFIC_SIGNAL_WAYLAND=OFF -DTRAFFIC_SIGNAL_X11=OFF -DTRAFFIC_SIGNAL_TERMINAL=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON

# The files of the work tree that git neither tracks nor ignores when `make test`
# starts: a test run that leaves others behind fails (tools/check-work-tree).
WORK_TREE_BEFORE := $(BUILD)/work-tree-before

.PHONY: run test fuzz bench build windows windows-test configure configure-main configure-asan configure-clang configure-terminal clean web serve-web web-test

# The program is the recipe's last command, run in place of its shell, so that its
# terminal, signals and standard streams are its own.
run:
	@tools/install-packages $(RUN_PACKAGES)
	@$(MAKE) -s $(BUILD)/Makefile
	@cmake --build $(BUILD) -j $(JOBS) --target traffic-signal
	@cd $(BUILD) && exec ./traffic-signal

test:
	@tools/check-work-tree record $(WORK_TREE_BEFORE)
	@tools/install-packages $(TEST_PACKAGES)
	@$(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j $(JOBS)
	@# The program for Windows under wine runs with the Windows build, below.
	$(call run-tests,$(BUILD),,-LE wine)
	@tools/check-work-tree compare $(WORK_TREE_BEFORE)
	@# The benchmark table in quick mode, so that a regression shows in the log.
	$(BUILD)/bench/traffic-signal-bench --benchmark_min_time=0.01
	@# Every test again under the sanitizers, the program in the whole runs too;
	@# then everything built by clang++, every test of the libraries and hosts from
	@# inside, and the fuzz targets for 10 s each. The whole runs of the program
	@# (label e2e) are not run again there: they judge the same code that the first
	@# two builds run them on, and under the sanitizers its undefined behaviour too,
	@# and they are most of a build's time on two cores.
	@# Every case runs once, here as in the first build: a case that fails fails the
	@# run. The cases bound in time allow for the slower instrumented program on a
	@# busy machine with two cores.
	@# The real terminal emulators judge what the first build's program shows; the
	@# same bytes are read back under the sanitizers by the pseudo-terminal tests.
	@$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) $(call run-tests,$(ASAN_BUILD),^Emulators/|Restore/SlowLink( |$$))
	@cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS) -LE 'fuzz|e2e'
	FUZZ_SECONDS=10 ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS) -L fuzz
	@tools/check-work-tree compare $(WORK_TREE_BEFORE)
	@# The program with the terminal host alone, and every test that build has.
	@# The slow links (3 minutes of a test's slot, mostly asleep) run in the first
	@# build, and but for the 70 s one under the sanitizers, so that two cores
	@# finish in time.
	@cmake --build $(TERMINAL_BUILD) -j $(JOBS)
	$(call run-tests,$(TERMINAL_BUILD),^Links/)
	@# The Windows build, its tests under wine in a prefix made for them.
	@$(MAKE) --no-print-directory windows-test
	@# Last, the page built to WebAssembly, in headless Chromium and Firefox.
	@$(MAKE) --no-print-directory web-test
	@tools/check-work-tree compare $(WORK_TREE_BEFORE)

# Each fuzz target for FUZZ_SECONDS on a copy of its corpus, side by side.
fuzz:
	@tools/install-packages $(FUZZ_PACKAGES)
	@$(MAKE) --no-print-directory configure-clang
	@cmake --build $(CLANG_BUILD) -j $(JOBS) --target driver_file_fuzzer terminal_keys_fuzzer
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(CLANG_BUILD) --output-on-failure -L fuzz -j 2

# The benchmarks in full (repetitions interleaved, medians), then the whole-program
# figures of the real executable under Xvfb, then its bytes and processor time per
# lamp change in a terminal, then the page's figures in headless Chromium. About
# three minutes. Every process it starts is ended by SIGTERM, so it ends however
# it was started (nohup, or in the background of a script, with SIGINT ignored).
bench:
	@tools/install-packages $(TEST_PACKAGES)
	@$(MAKE) --no-print-directory configure-main
	@cmake --build $(BUILD) -j $(JOBS) --target traffic-signal traffic-signal-bench window-watch terminal-bench
	$(BUILD)/bench/traffic-signal-bench --benchmark_repetitions=9 \
	  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05
	bench/whole_program.sh $(BUILD)
	@# Peak memory of the windows beside bare clients of the same buffers.
	@cmake --build $(BUILD) -j $(JOBS) --target bare-wayland bare-x11
	bench/memory.sh $(BUILD)
	$(BUILD)/bench/terminal-bench
	@command -v npm >/dev/null || tools/install-packages npm
	@$(MAKE) --no-print-directory web tests/web/node_modules/.package-lock.json
	node bench/web_bench.mjs $(WEB_BUILD)
	@# The Windows program under wine, in a prefix of its own made and removed there.
	@$(MAKE) --no-print-directory windows
	bench/windows_bench.sh $(BUILD) $(WINDOWS_BUILD)

# The Windows program and its zip, build-windows/traffic-signal-VERSION-windows.zip.
windows:
	@tools/install-packages $(WINDOWS_PACKAGES)
	@[ -f $(WINDOWS_BUILD)/native/Makefile ] || cmake --fresh -S . -B $(WINDOWS_BUILD)/native $(WINDOWS_TOOL_FLAGS) >/dev/null
	@cmake --build $(WINDOWS_BUILD)/native -j $(JOBS) --target make-driver-file
	@[ -f $(WINDOWS_BUILD)/Makefile ] || cmake --fresh -S . -B $(WINDOWS_BUILD) $(WINDOWS_BUILD_FLAGS)
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows build's tests, under wine in a prefix made for this run and removed
# after it, nothing of wine left running.
windows-test: windows
	tools/with-wine-prefix ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)
	@# The program and the key probe in windows on Xvfb, driven from build/ (which
	@# makes a wine prefix of its own for them).
	@$(MAKE) --no-print-directory configure-main
	@cmake --build $(BUILD) -j $(JOBS) --target wine_window_test
	TRAFFIC_SIGNAL_WINE_REQUIRED=1 ctest --test-dir $(BUILD) --output-on-failure -L wine

# The page and everything it loads, in build-web/: the program built to
# WebAssembly, the page's own files, and the driver file and the page's icon
# written by the native tools (so the native build's tools are built first).
web:
	@tools/install-packages $(RUN_PACKAGES) $(WEB_PACKAGES)
	@$(MAKE) --no-print-directory $(BUILD)/Makefile
	@cmake --build $(BUILD) -j $(JOBS) --target make-driver-file snapshot
	@[ -f $(WEB_BUILD)/Makefile ] || NODE_PATH=/usr/share/nodejs emcmake cmake --fresh -S . -B $(WEB_BUILD) $(WEB_BUILD_FLAGS)
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS) --target traffic-signal
	cp web/index.html web/style.css web/loading.js web/main.js $(WEB_BUILD)/
	$(BUILD)/make-driver-file $(WEB_BUILD)/EGAVGA.BGI
	$(BUILD)/snapshot --icon $(WEB_BUILD)/icon.png 32

# The page's tests: the web build served on 127.0.0.1 to headless Chromium and
# Firefox, each browser's cases beside the other's; its pixels compared with the
# memory host's screens from the native snapshot tool, its end without the driver
# file with the native program's.
web-test: web
	@tools/install-packages $(TEST_PACKAGES)
	@command -v npm >/dev/null || tools/install-packages npm
	@cmake --build $(BUILD) -j $(JOBS) --target snapshot traffic-signal
	@$(MAKE) --no-print-directory tests/web/node_modules/.package-lock.json
	cd tests/web && node --test page.chromium.test.mjs page.firefox.test.mjs server.test.mjs

# puppeteer-core and playwright-core (the benchmark's) as the lock file pins them,
# again whenever the lock file changes; never a browser of their own.
tests/web/node_modules/.package-lock.json: tests/web/package-lock.json
	cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
	@touch $@

# Serves the page on this machine only, for a person to open; it says where once
# it is listening, or in one line why it cannot. `make serve-web WEB_PORT=N` for
# another port.
serve-web: web
	@tools/serve-web $(WEB_BUILD) $(WEB_PORT)

# Installs into PREFIX (under DESTDIR when given): the program, its driver file,
# the menu entry, the icons, the manual and the licence. build/ is configured for
# PREFIX, since the program looks for its driver file there. As root, or through
# sudo, unless DESTDIR is given.
PREFIX := /usr/local
.PHONY: install deb
install:
	@tools/install-packages $(RUN_PACKAGES)
	@$(MAKE) --no-print-directory $(BUILD)/Makefile
	@grep -qx 'CMAKE_INSTALL_PREFIX:PATH=$(PREFIX)' $(BUILD)/CMakeCache.txt \
	  || cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target traffic-signal driver-file manual changelog icons
	@if [ -n "$(DESTDIR)" ] || [ "$$(id -u)" -eq 0 ]; then as_root=; \
	elif command -v sudo >/dev/null 2>&1; then as_root=sudo; \
	else echo "make install: writing to $(PREFIX) needs root or sudo" >&2; exit 1; fi; \
	$$as_root env DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The Debian package, traffic-signal_VERSION_ARCH.deb here, built in build-deb/
# for the prefix /usr with Debian's hardening flags (optimised as the tested builds
# are, without the tests and benchmarks), stripped, and checked by lintian.
DEB_BUILD := build-deb
DEB_BUILD_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAFFIC_SIGNAL_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
deb:
	@tools/install-packages $(RUN_PACKAGES) $(DEB_PACKAGES)
	@[ -f $(DEB_BUILD)/Makefile ] || CPPFLAGS= CFLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" cmake --fresh -S . -B $(DEB_BUILD) $(DEB_BUILD_FLAGS)
	@cmake --build $(DEB_BUILD) -j $(JOBS)
	@rm -f $(DEB_BUILD)/package/*.deb
	@cd $(DEB_BUILD) && cpack -G DEB -B $(CURDIR)/$(DEB_BUILD)/package >/dev/null
	cp $(DEB_BUILD)/package/*.deb .
	lintian --fail-on error $(DEB_BUILD)/package/*.deb

# The program alone needs only a configured build: its build files, which a
# configuration cut short leaves out.
$(BUILD)/Makefile:
	cmake --fresh -S . -B $(BUILD) $(BUILD_FLAGS)

# Configures FOLDER with FLAGS afresh when it has no build yet, or when a
# configuration cut short left no build files (its cache may hold what it found
# half-made); again when tests or the benchmarks were left out of it because what
# they need was not installed then, or when it was configured without warnings as
# errors.
define configure_folder
	@if [ ! -f $(1)/CMakeCache.txt ] || [ ! -f $(1)/Makefile ]; then \
	  cmake --fresh -S . -B $(1) $(2); \
	elif grep -q '^\(GTest_DIR\|benchmark_DIR\|BENCH_OPENCV_[A-Z]*\):[A-Z]*=.*NOTFOUND' $(1)/CMakeCache.txt \
	    || grep -q '^TRAFFIC_SIGNAL_TESTS_LEFT_OUT:INTERNAL=.' $(1)/CMakeCache.txt \
	    || ! grep -q '^TRAFFIC_SIGNAL_WERROR:BOOL=ON$$' $(1)/CMakeCache.txt; then \
	  cmake -S . -B $(1) $(2); \
	fi
endef

configure: configure-main configure-asan configure-clang configure-terminal
configure-main:
	$(call configure_folder,$(BUILD),$(BUILD_FLAGS))
configure-asan:
	$(call configure_folder,$(ASAN_BUILD),$(ASAN_BUILD_FLAGS))
configure-clang:
	$(call configure_folder,$(CLANG_BUILD),$(CLANG_BUILD_FLAGS))
configure-terminal:
	@tools/pkg-config-only $(TERMINAL_BUILD)/pkg-config $(TERMINAL_PKG_CONFIG)
	$(call configure_folder,$(TERMINAL_BUILD),$(TERMINAL_BUILD_FLAGS) -DPKG_CONFIG_EXECUTABLE=$(CURDIR)/$(TERMINAL_BUILD)/pkg-config/pkg-config)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) $(TERMINAL_BUILD) $(WEB_BUILD) $(DEB_BUILD) $(WINDOWS_BUILD)
