# Two entry points: `make demo` and `make test`. Both install what is missing,
# configure, build and run. Everything they make lives in ./build; besides
# apt, only Wine's sockets and Xvfb's lock files go to /tmp.
BUILD    := build
PREFIX   := $(BUILD)/wineprefix
JOBS     ?= $(shell nproc)
CMAKE_GEN = $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

export DOSKARY_WINEPREFIX := $(CURDIR)/$(PREFIX)

.PHONY: all setup configure64 configure32 build build64 build32 test fuzz demo try dist clean

all: build

# Cheap when everything is there, so it runs every time: a machine whose
# build folder survived without its packages still gets them.
setup:
	bash tools/setup.sh "$(PREFIX)"

# A configure that failed half-way leaves a cache but no build files; look
# for the build files, so the next run configures again.
configure64: setup
	@[ -f "$(BUILD)/win64/build.ninja" ] || [ -f "$(BUILD)/win64/Makefile" ] || \
	  cmake -S . -B "$(BUILD)/win64" $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE="$(CURDIR)/cmake/mingw-w64-x86_64.cmake"

configure32: setup
	@[ -f "$(BUILD)/win32/build.ninja" ] || [ -f "$(BUILD)/win32/Makefile" ] || \
	  cmake -S . -B "$(BUILD)/win32" $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE="$(CURDIR)/cmake/mingw-w64-i686.cmake"

build64: configure64
	cmake --build "$(BUILD)/win64" -j $(JOBS)

build32: configure32
	cmake --build "$(BUILD)/win32" -j $(JOBS)

# The 32-bit tree first: the 64-bit one takes the digest of its WinTab
# library for the diagnose tool.
build: build32 build64

# Then the cases of several monitors, on a desk of three of their own, the
# installer in a fresh Wine prefix of its own, and a short run of every fuzz
# target (two seconds each, after their saved findings).
test: build
	tools/with-wine-session tools/run-tests "$(BUILD)"
	DOSKARY_DESK=three tools/with-wine-session ctest --test-dir "$(BUILD)/win64" -L desk --output-on-failure --timeout 300
	JOBS=$(JOBS) bash installer/make-installer.sh "$(BUILD)"
	bash tests/installer/installer_test.sh "$$(ls "$(BUILD)"/dist/CorvexTabletDriver_Win*.exe | tail -n 1)" "$(BUILD)/win64/bin"
	JOBS=$(JOBS) tests/fuzz/run-fuzz 2 "$(BUILD)"

# The parsers of outside bytes under libFuzzer and the sanitizers, natively
# on Linux: make fuzz seconds=600 gives each target ten minutes.
seconds ?= 60
fuzz: setup
	JOBS=$(JOBS) tests/fuzz/run-fuzz $(seconds) "$(BUILD)"

# make demo DEMO_FLAGS=--verbose shows the raw details of each step too.
demo: build64
	tools/with-wine-session tools/demo/run-demo "$(BUILD)/win64" $(DEMO_FLAGS)

# The settings window with a simulated tablet, in one of its ten languages:
# make try language=Russian tablets="studio_m pro_l" (English and a Studio M
# unless told).
language ?= English
try: build64
	tools/with-wine-session tools/try-service --window "$(language)" $(tablets)

# The Windows installer (NSIS) in build/dist; the 32-bit tree first.
dist: build32 build64
	JOBS=$(JOBS) bash installer/make-installer.sh "$(BUILD)"

clean:
	rm -rf "$(BUILD)/win64" "$(BUILD)/win32"
