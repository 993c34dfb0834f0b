# The README's two commands: `make run` and `make test`. Both set the machine up first.
BUILD ?= build
# One compiler per core, but no more than one per GiB of memory free: a build beside other work
# must not run the machine out of memory.
JOBS ?= $(shell n=$$(nproc); m=$$(awk '/MemAvailable/ {print int($$2 / 1048576)}' /proc/meminfo); \
  [ "$$m" -lt "$$n" ] && n=$$m; [ "$$n" -lt 2 ] && n=2; echo $$n)
# The sanitizer trees (ASan+UBSan over the backend suites, TSan over the threaded ones) are ctest
# tests of this tree, so `make test` runs them; each builds in its own tree under $(BUILD), kept
# between runs.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEYRA_WERROR=ON -DVEYRA_SANITIZER_TREES=ON
# Rebuilds in several checkouts share compiled objects when ccache is on the machine.
CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
CMAKE_FLAGS += -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE)
endif

.PHONY: all setup configure build run test bench fuzz sanitize lint clean

all: build

setup:
	@scripts/setup

configure: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Opens the window; with no display it runs under a virtual X server.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BUILD)/bin/veyra; else NO_AT_BRIDGE=1 xvfb-run -a $(BUILD)/bin/veyra; fi

# Every suite: backend, interface, end to end, a short fuzz run and the sanitizer trees.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The backend under ASan+UBSan and the threaded suites under TSan, in second trees inside
# $(BUILD) that are reused from run to run.
sanitize: build
	scripts/sanitize asan $(BUILD)
	scripts/sanitize tsan $(BUILD)

# clang-format over every tracked C++ file, clang-tidy over every backend source (ctest runs both).
lint: build
	scripts/lint format
	scripts/lint tidy $(BUILD)

bench: build
	@bench/run $(BUILD)

# A long run of every fuzz target (FUZZ_SECONDS each, default 600); `make test` runs a short one.
fuzz: setup
	VEYRA_FUZZ_BUILD=$(BUILD)/fuzz scripts/fuzz --long

clean:
	rm -rf $(BUILD)
