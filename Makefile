# The front door over CMake. Everything builds into build/.
BUILD     ?= build
CMAKE     ?= cmake
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all configure demo test bench clean

all: configure
	$(CMAKE) --build $(BUILD) --parallel $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || \
	  $(CMAKE) -S . -B $(BUILD) -G "$(GENERATOR)" $(CMAKE_FLAGS)

# Cuts PROG and MUSMOD out of a sample image of our own, in build/demo.
demo: all
	mkdir -p $(BUILD)/demo
	$(BUILD)/make_sample $(BUILD)/demo/sample.d88
	cd $(BUILD)/demo && ../d88cut sample.d88
	@ls -l $(BUILD)/demo

test: all
	ctest --test-dir $(BUILD) --output-on-failure --parallel $(JOBS)

bench: all
	bench/run $(BUILD)

clean:
	rm -rf $(BUILD)
