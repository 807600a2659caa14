# Two entry points: `make demo` and `make test`. Both install what is missing,
# configure, build and run; nothing outside ./build is touched besides apt.
BUILD    := $(CURDIR)/build
PREFIX   := $(BUILD)/wineprefix
JOBS     ?= $(shell nproc)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

export DOSKARY_WINEPREFIX := $(PREFIX)

.PHONY: all setup build build64 build32 test demo clean

all: build

setup: $(PREFIX)/system.reg

$(PREFIX)/system.reg:
	bash tools/setup.sh $(PREFIX)

$(BUILD)/win64/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD)/win64 $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake

$(BUILD)/win32/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD)/win32 $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake

build64: $(BUILD)/win64/CMakeCache.txt
	cmake --build $(BUILD)/win64 -j $(JOBS)

build32: $(BUILD)/win32/CMakeCache.txt
	cmake --build $(BUILD)/win32 -j $(JOBS)

build: build64 build32

test: setup build
	tools/with-wine-session tools/run-tests $(BUILD)

demo: setup build64
	tools/with-wine-session tools/demo/run-demo $(BUILD)/win64

clean:
	rm -rf $(BUILD)/win64 $(BUILD)/win32
