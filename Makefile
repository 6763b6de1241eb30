# The front door over CMake. Everything builds into build/.
BUILD     ?= build
CMAKE     ?= cmake
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CLANGXX   ?= clang++
FUZZ_SECONDS ?= 60
SANITIZE  := -fsanitize=address,undefined -fno-sanitize-recover=all \
             -fno-omit-frame-pointer

.PHONY: all configure demo test bench clean test-sanitize test-clang fuzz \
        fuzz-corpus lint format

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

# The whole suite, end-to-end tests included, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=$(BUILD)/sanitize CMAKE_FLAGS="\
	  -DCMAKE_CXX_COMPILER=$(CLANGXX) -DD88_BUILD_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS='$(SANITIZE)'"

# The suite built by clang, every warning an error.
test-clang:
	$(MAKE) test BUILD=$(BUILD)/clang CMAKE_FLAGS="\
	  -DCMAKE_CXX_COMPILER=$(CLANGXX) -DD88_WERROR=ON -DD88_BUILD_BENCH=OFF"

# Fuzzes the image reader for FUZZ_SECONDS seconds, starting from the seeds
# in fuzz/corpus; what it learns goes to $(BUILD)/fuzz/corpus, any crash
# to $(BUILD)/fuzz/.
FUZZER = $(BUILD)/fuzz/d88_image_fuzzer
fuzz:
	@test -f $(BUILD)/fuzz/CMakeCache.txt || \
	  $(CMAKE) -S . -B $(BUILD)/fuzz -G "$(GENERATOR)" \
	    -DCMAKE_CXX_COMPILER=$(CLANGXX) -DD88_BUILD_FUZZ=ON \
	    -DD88_BUILD_TESTS=OFF -DD88_BUILD_BENCH=OFF \
	    -DCMAKE_CXX_FLAGS='$(SANITIZE)'
	$(CMAKE) --build $(BUILD)/fuzz --parallel $(JOBS) --target d88_image_fuzzer
	mkdir -p $(BUILD)/fuzz/corpus
	$(FUZZER) -max_total_time=$(FUZZ_SECONDS) -max_len=32768 \
	  -dict=fuzz/d88.dict -artifact_prefix=$(BUILD)/fuzz/ \
	  -print_final_stats=1 $(BUILD)/fuzz/corpus fuzz/corpus

# Rewrites the seed images from the image builder.
fuzz-corpus: all
	mkdir -p fuzz/corpus
	$(BUILD)/make_corpus fuzz/corpus

# clang-tidy over the library, the tool and the fuzzer, and the format check
# over every source.
SOURCES = $(wildcard d88/*.h d88/*.cc tool/*.h tool/*.cc tests/*.h \
            tests/*.cc bench/*.cc fuzz/*.cc)
lint:
	@test -f $(BUILD)/lint/CMakeCache.txt || \
	  $(CMAKE) -S . -B $(BUILD)/lint -G "$(GENERATOR)" \
	    -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	    -DD88_BUILD_FUZZ=ON -DD88_BUILD_BENCH=OFF
	clang-tidy --quiet -p $(BUILD)/lint --warnings-as-errors='*' \
	  $(wildcard d88/*.cc tool/*.cc fuzz/*.cc)
	clang-format --dry-run -Werror $(SOURCES)

format:
	clang-format -i $(SOURCES)

clean:
	rm -rf $(BUILD)
