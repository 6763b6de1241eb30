# The front door over CMakePresets.json: each goal is a preset or two (see
# make help). CMake looks for the programs a preset needs and names the
# Debian package of any that is missing.
CMAKE        ?= cmake
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
PREFIX       ?= /usr/local

# Ninja when there is one, as a tree is first configured; the presets name
# no generator.
export CMAKE_GENERATOR ?= $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

GOALS = all demo test bench test-sanitize test-clang fuzz fuzz-info \
        fuzz-corpus lint format windows test-windows test-bigendian wasm \
        test-wasm web test-web bench-web release dist install test-install \
        clean help
.PHONY: $(GOALS)

all: ## builds build/: the library, d88cut, d88info, the tests
	$(CMAKE) --preset default
	$(CMAKE) --build --preset default

demo: ## cuts PROG and MUSMOD out of a sample image, in build/demo
	$(CMAKE) --preset default
	$(CMAKE) --build --preset demo
	mkdir -p build/demo
	build/make_sample build/demo/sample.d88
	cd build/demo && ../d88cut sample.d88
	@ls -l build/demo

# ctest lists a test it skipped, but not why: tests/tell_skipped says why.
test: ## builds build/ and runs the whole suite
	$(CMAKE) --workflow --preset default
	@tests/tell_skipped build

bench: ## bench/run: lookup speed, system calls, whole runs, in build/
	$(CMAKE) --preset default
	$(CMAKE) --build --preset bench

test-sanitize: ## the suite under AddressSanitizer and UBSan, build/sanitize
	$(CMAKE) --workflow --preset sanitize
	@tests/tell_skipped build/sanitize

test-clang: ## the suite built by clang++, warnings as errors, build/clang
	$(CMAKE) --workflow --preset clang
	@tests/tell_skipped build/clang

# fuzz/run leaves what each fuzzer learns, and any crash or slow input, in
# build/fuzz; its last line gives the inputs each ran a second.
FUZZ_BUILD = $(CMAKE) --preset fuzz && $(CMAKE) --build --preset fuzz
fuzz: ## fuzzes the reader, then d88info, FUZZ_SECONDS each
	$(FUZZ_BUILD)
	fuzz/run build/fuzz $(FUZZ_SECONDS) d88_image_fuzzer d88info_fuzzer

fuzz-info: ## fuzzes d88info alone the same way
	$(FUZZ_BUILD)
	fuzz/run build/fuzz $(FUZZ_SECONDS) d88info_fuzzer

fuzz-corpus: ## writes the fuzzers' seed images into build/fuzz/seeds
	$(FUZZ_BUILD)
	fuzz/run build/fuzz 0

# Quiet unless something is found: CMake's report is shown only when the
# configure fails, and the build shows only what its checks print.
lint: ## clang-tidy, the clang-format check, the include boundaries
	@report=$$($(CMAKE) --preset lint 2>&1) || \
	  { printf '%s\n' "$$report" >&2; exit 1; }
	@$(CMAKE) --build --preset lint

format: ## reformats every source
	$(CMAKE) -D MODE=fix -P cmake/format_sources.cmake

windows: ## build/windows/d88cut.exe and d88info.exe, by mingw-w64
	$(CMAKE) --preset windows
	$(CMAKE) --build --preset windows-programs

test-windows: ## the end-to-end tests against both under Wine
	$(CMAKE) --workflow --preset windows
	@tests/tell_skipped build/windows

test-bigendian: ## everything built for s390x and run under qemu-s390x
	$(CMAKE) --workflow --preset s390x
	@tests/tell_skipped build/s390x

wasm: ## build/wasm/d88cut.wasm and d88info.wasm, for WASI
	$(CMAKE) --preset wasm
	$(CMAKE) --build --preset wasm-programs

test-wasm: ## the end-to-end tests against both under Node's WASI
	$(CMAKE) --workflow --preset wasm
	@tests/tell_skipped build/wasm

web: ## build/web/d88cut.html, the page over both, offline, in one file
	$(CMAKE) --preset wasm
	$(CMAKE) --build --preset web

test-web: ## the page in Debian's Chromium, against the native tools
	$(CMAKE) --preset wasm
	$(CMAKE) --build --preset web-test
	ctest --preset web

bench-web: ## the page over 300 standard images in Chromium, in 30 s or less
	$(CMAKE) --preset wasm
	$(CMAKE) --build --preset web-bench

release: ## optimised d88cut, d88info and libd88.a in build/release
	$(CMAKE) --preset release
	$(CMAKE) --build --preset release

# Only this version's archives are left, without CPack's staging; each
# holds the web page too.
dist: web ## the release archives and the source archive, in build/dist
	rm -rf build/dist
	$(CMAKE) --workflow --preset dist-linux
	$(CMAKE) --workflow --preset dist-windows
	rm -rf build/dist/_CPack_Packages
	@ls -l build/dist

# The release tree is configured for PREFIX, which decides the library's
# directory (lib/x86_64-linux-gnu under /usr on Debian); DESTDIR stages it.
install: ## installs under PREFIX (/usr/local), staged under DESTDIR if set
	$(CMAKE) --preset release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	DESTDIR=$(DESTDIR) $(CMAKE) --build --preset release --target install

test-install: all ## a staged install, moved; the examples built on it
	tests/install_test

clean: ## removes build/
	rm -rf build

help: ## this list
	@sed -n 's/^\([a-z-]*\):.*## \(.*\)/\1\t\2/p' $(firstword $(MAKEFILE_LIST)) | \
	  expand -t 16
