# The front door over CMake. Everything builds into build/.
BUILD     ?= build
CMAKE     ?= cmake
CTEST     ?= ctest
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CLANGXX   ?= clang++
CLANG_TIDY   ?= clang-tidy
CLANG_FORMAT ?= clang-format
PYTHON3   ?= python3
STRIP     ?= strip
PKG_CONFIG ?= pkg-config
FUZZ_SECONDS ?= 60
SANITIZE  := -fsanitize=address,undefined -fno-sanitize-recover=all \
             -fno-omit-frame-pointer

.PHONY: all configure demo test bench clean test-sanitize test-clang fuzz \
        fuzz-info fuzz-configure \
        fuzz-corpus lint format windows test-windows test-bigendian release \
        dist install test-install

all: configure
	$(CMAKE) --build $(BUILD) --parallel $(JOBS)

# $(BUILD) keeps the CMAKE_FLAGS it was configured with. Other flags, or a
# tree that kept none, configure it afresh: without its old cache, so that an
# option no longer given takes its default again (as cmake --fresh, which
# needs CMake 3.24). The flags are compared as the environment holds them,
# exactly as given: pasted into a recipe, the shell would take their quotes
# apart. They are kept only once CMake has succeeded, so that a configure
# that failed is tried again.
export CMAKE_FLAGS
FLAGS_KEPT = $(BUILD)/cmake-flags
configure:
	@if test -f $(BUILD)/CMakeCache.txt && test -f $(FLAGS_KEPT) && \
	    printf '%s\n' "$$CMAKE_FLAGS" | cmp -s - $(FLAGS_KEPT); then \
	  exit 0; \
	fi; \
	if test -f $(BUILD)/CMakeCache.txt && test -f $(FLAGS_KEPT); then \
	  echo "$(BUILD) was configured with other CMAKE_FLAGS;" \
	    "configuring it afresh"; \
	elif test -f $(BUILD)/CMakeCache.txt; then \
	  echo "$(BUILD) keeps no record of its CMAKE_FLAGS;" \
	    "configuring it afresh"; \
	fi; \
	rm -rf $(FLAGS_KEPT) $(BUILD)/CMakeCache.txt $(BUILD)/CMakeFiles && \
	$(CMAKE) -S . -B $(BUILD) -G "$(GENERATOR)" $(CMAKE_FLAGS) && \
	printf '%s\n' "$$CMAKE_FLAGS" >$(FLAGS_KEPT)

# Cuts PROG and MUSMOD out of a sample image of our own, in build/demo.
demo: all
	mkdir -p $(BUILD)/demo
	$(BUILD)/make_sample $(BUILD)/demo/sample.d88
	cd $(BUILD)/demo && ../d88cut sample.d88
	@ls -l $(BUILD)/demo

test: all
	$(CTEST) --test-dir $(BUILD) --output-on-failure --parallel $(JOBS)

# bench/run finds strace on PATH itself; STRACE is only looked for here.
STRACE ?= strace
bench: all
	$(PYTHON3) bench/run $(BUILD)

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

# Fuzzes the image reader (d88_image_fuzzer), then d88info as a whole
# (d88info_fuzzer), each for FUZZ_SECONDS seconds from the seed images that
# make_corpus writes into $(FUZZ_SEEDS). What each learns goes to its own
# corpus under $(BUILD)/fuzz, any crash to $(BUILD)/fuzz/, and a crash
# fails the goal. An input that takes more than 2 seconds is a finding too:
# any image must be read in bounded time. The last line gives the inputs
# each ran a second, as libFuzzer's final stats count them.
FUZZ_TREE   = $(BUILD)/fuzz
FUZZ_SEEDS  = $(FUZZ_TREE)/seeds
FUZZ_LIMITS = -max_len=65536 -timeout=2
FUZZ_FLAGS  = -max_total_time=$(FUZZ_SECONDS) $(FUZZ_LIMITS) \
              -dict=fuzz/d88.dict -artifact_prefix=$(FUZZ_TREE)/ \
              -print_final_stats=1
# $(call run_fuzzer,FUZZER,CORPUS): its output is kept in FUZZER.log too,
# for the rate; pipefail keeps the fuzzer's status.
run_fuzzer = mkdir -p $(FUZZ_TREE)/$(2) && \
  $(FUZZ_TREE)/$(1) $(FUZZ_FLAGS) $(FUZZ_TREE)/$(2) $(FUZZ_SEEDS) 2>&1 | \
  tee $(FUZZ_TREE)/$(1).log
fuzz_rate = $$(sed -n 's/^stat::average_exec_per_sec: *//p' \
  $(FUZZ_TREE)/$(1).log) inputs/s
fuzz-configure:
	@test -f $(FUZZ_TREE)/CMakeCache.txt || \
	  $(CMAKE) -S . -B $(FUZZ_TREE) -G "$(GENERATOR)" \
	    -DCMAKE_CXX_COMPILER=$(CLANGXX) -DD88_BUILD_FUZZ=ON \
	    -DD88_BUILD_TESTS=OFF -DD88_BUILD_BENCH=OFF \
	    -DCMAKE_CXX_FLAGS='$(SANITIZE)'

fuzz: SHELL := bash
fuzz: .SHELLFLAGS := -o pipefail -c
fuzz: fuzz-corpus
	$(CMAKE) --build $(FUZZ_TREE) --parallel $(JOBS) \
	  --target d88_image_fuzzer d88info_fuzzer
	$(call run_fuzzer,d88_image_fuzzer,corpus)
	$(call run_fuzzer,d88info_fuzzer,info-corpus)
	@echo "fuzz: d88_image_fuzzer $(call fuzz_rate,d88_image_fuzzer)," \
	  "d88info_fuzzer $(call fuzz_rate,d88info_fuzzer)" \
	  "($(FUZZ_SECONDS) s each)"

# The d88info fuzzer alone, the same way.
fuzz-info: SHELL := bash
fuzz-info: .SHELLFLAGS := -o pipefail -c
fuzz-info: fuzz-corpus
	$(CMAKE) --build $(FUZZ_TREE) --parallel $(JOBS) --target d88info_fuzzer
	$(call run_fuzzer,d88info_fuzzer,info-corpus)
	@echo "fuzz-info: d88info_fuzzer $(call fuzz_rate,d88info_fuzzer)" \
	  "($(FUZZ_SECONDS) s)"

# Writes the seed images afresh from the image builder, built in the fuzz
# tree, so that nothing is written outside $(BUILD).
fuzz-corpus: fuzz-configure
	$(CMAKE) --build $(FUZZ_TREE) --parallel $(JOBS) --target make_corpus
	rm -rf $(FUZZ_SEEDS)
	mkdir -p $(FUZZ_SEEDS)
	$(FUZZ_TREE)/make_corpus $(FUZZ_SEEDS)

# clang-tidy over the library, the tools, the fuzzers and the example (the
# Windows seams only build for Windows), and the format check over every
# source. The lint tree is configured each time, since nothing builds it and
# its compile commands and generated headers must follow the sources. It
# prints the findings alone: CMake's report is shown only when that fails, and the count clang-tidy gives
# on standard error of the warnings it was asked to keep quiet ("104379
# warnings generated.") is dropped there, its status kept through pipefail.
SOURCES = $(wildcard d88/include/d88/*.h d88/src/*.h d88/src/*.cc \
            tool/*/*.h tool/*/*.cc tests/*.h tests/*.cc bench/*.cc fuzz/*.cc \
            examples/*.cc)
TIDY_SOURCES = $(filter-out %_windows.cc,$(wildcard d88/src/*.cc \
                 tool/*/*.cc fuzz/*.cc examples/*.cc))
QUIET_COUNTS = sed '/^[0-9][0-9]* warnings\{0,1\} generated\.$$/d'
lint: SHELL := bash
lint: .SHELLFLAGS := -o pipefail -c
lint:
	@report=$$($(CMAKE) -S . -B $(BUILD)/lint \
	    $(if $(wildcard $(BUILD)/lint/CMakeCache.txt),,-G "$(GENERATOR)") \
	    -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	    -DD88_BUILD_FUZZ=ON -DD88_BUILD_BENCH=OFF 2>&1) || \
	  { printf '%s\n' "$$report" >&2; exit 1; }
	{ $(CLANG_TIDY) --quiet -p $(BUILD)/lint --warnings-as-errors='*' \
	    $(TIDY_SOURCES) 2>&1 >&3 | $(QUIET_COUNTS) >&2; } 3>&1
	$(CLANG_FORMAT) --dry-run -Werror $(SOURCES)
	@for rule in $(INCLUDE_RULES); do \
	  from=$${rule%%:*}; banned=$${rule#*:}; \
	  if grep -rn "#include \"$$banned" $$from; then \
	    echo "lint: $$from must not include $$banned" >&2; exit 1; \
	  fi; \
	done

# The programs are plain users of the library and share only tool/common:
# none includes the library's internal headers or the other program's.
INCLUDE_RULES = tool:d88/src/ examples:d88/src/ tool/d88cut:tool/d88info/ \
                tool/d88info:tool/d88cut/ tool/common:tool/d88

format:
	$(CLANG_FORMAT) -i $(SOURCES)

# d88cut.exe and d88info.exe for 64-bit Windows, statically linked, by
# mingw-w64. The compiler is the one the toolchain file names; it is only
# looked for here.
MINGW_CXX   ?= x86_64-w64-mingw32-g++-posix
MINGW_STRIP ?= x86_64-w64-mingw32-strip
windows:
	@test -f $(BUILD)/windows/CMakeCache.txt || \
	  $(CMAKE) -S . -B $(BUILD)/windows -G "$(GENERATOR)" \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DD88_WERROR=ON \
	    -DD88_BUILD_TESTS=OFF -DD88_BUILD_BENCH=OFF
	$(CMAKE) --build $(BUILD)/windows --parallel $(JOBS) --target d88cut \
	  d88info

# The end-to-end tests against d88cut.exe under Wine, with a prefix of our
# own and one Wine server kept running for all the starts.
WINE       ?= /usr/lib/wine/wine64
WINESERVER ?= /usr/lib/wine/wineserver
WINE_ENV    = WINEDEBUG=err+all WINEPREFIX=$(abspath $(BUILD))/wine \
              LC_ALL=C.UTF-8
E2E_TESTS   = '^(D88CutTest|DamagedImageTest|D88InfoTest)\.'
# Wine's server opens the files for the programs it runs. As root it is
# started without the capabilities that override file permissions, as the
# tests' own runs are, so that a directory nobody may write is one for it too.
OVERRIDE_CAPS = -dac_override,-dac_read_search
WINE_SERVER_CAPS = $(if $(filter 0,$(shell id -u)),$(WINE_SETPRIV))
WINE_SETPRIV = setpriv --inh-caps=$(OVERRIDE_CAPS) \
  --bounding-set=$(OVERRIDE_CAPS)
test-windows: all windows
	mkdir -p $(BUILD)/wine
	$(WINE_ENV) $(WINE_SERVER_CAPS) $(WINESERVER) -p </dev/null >/dev/null 2>&1
	$(WINE_ENV) $(WINE) wineboot --init </dev/null >/dev/null 2>&1
	$(WINE_ENV) D88CUT=$(abspath $(BUILD))/windows/d88cut.exe \
	  D88INFO=$(abspath $(BUILD))/windows/d88info.exe \
	  D88_LAUNCHER=$(WINE) D88_TOOL_PLATFORM=windows \
	  $(CTEST) --test-dir $(BUILD) --output-on-failure --parallel $(JOBS) \
	    -R $(E2E_TESTS); \
	  status=$$?; $(WINE_ENV) $(WINESERVER) -k; exit $$status

# The library, the unit tests and d88cut built for big-endian s390x and run
# under qemu-s390x; the end-to-end tests start the s390x d88cut the same way.
QEMU_S390X ?= qemu-s390x
S390X_CXX  ?= s390x-linux-gnu-g++
test-bigendian:
	@test -f $(BUILD)/s390x/CMakeCache.txt || \
	  $(CMAKE) -S . -B $(BUILD)/s390x -G "$(GENERATOR)" \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
	    -DD88_GTEST_SOURCE=/usr/src/googletest -DD88_WERROR=ON \
	    -DD88_BUILD_BENCH=OFF
	$(CMAKE) --build $(BUILD)/s390x --parallel $(JOBS)
	D88_LAUNCHER=$$(command -v $(QEMU_S390X)) \
	  $(CTEST) --test-dir $(BUILD)/s390x --output-on-failure --parallel $(JOBS)

# An optimised d88cut, d88info and libd88.a for Linux.
RELEASE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF \
                -DD88_BUILD_BENCH=OFF
RELEASE_BUILD = $(CMAKE) --build $(BUILD)/release --parallel $(JOBS) \
                  --target d88cut d88info d88
release:
	@test -f $(BUILD)/release/CMakeCache.txt || \
	  $(CMAKE) -S . -B $(BUILD)/release -G "$(GENERATOR)" $(RELEASE_FLAGS)
	$(RELEASE_BUILD)

# The version as the release build took it from project(), read once that
# build is configured.
VERSION = $(shell sed -n 's/.*kVersion\[\] = "\(.*\)";/\1/p' \
            $(BUILD)/release/generated/d88/version.h)

# One archive per platform, each with the programs, README and licence (and
# on Linux the man pages).
DIST   = $(BUILD)/dist
LINUX  = d88cut-$(VERSION)-linux-x86_64
WIN64  = d88cut-$(VERSION)-windows-x86_64
dist: release windows
	@test -n "$(VERSION)" || { echo "no version in $(BUILD)/release"; exit 1; }
	rm -rf $(DIST)
	mkdir -p $(DIST)/$(LINUX) $(DIST)/$(WIN64)
	$(STRIP) -o $(DIST)/$(LINUX)/d88cut $(BUILD)/release/d88cut
	$(STRIP) -o $(DIST)/$(LINUX)/d88info $(BUILD)/release/d88info
	cp $(BUILD)/release/man/d88cut.1 $(BUILD)/release/man/d88info.1 \
	  $(DIST)/$(LINUX)/
	$(MINGW_STRIP) -o $(DIST)/$(WIN64)/d88cut.exe \
	  $(BUILD)/windows/d88cut.exe
	$(MINGW_STRIP) -o $(DIST)/$(WIN64)/d88info.exe \
	  $(BUILD)/windows/d88info.exe
	cp README.md LICENSE $(DIST)/$(LINUX)/
	cp README.md LICENSE $(DIST)/$(WIN64)/
	tar -C $(DIST) -czf $(DIST)/$(LINUX).tar.gz $(LINUX)
	cd $(DIST) && $(PYTHON3) -m zipfile -c $(WIN64).zip $(WIN64)
	@ls -l $(DIST)

# Installs d88cut, d88info, their man pages and the library (headers,
# libd88.a, its CMake package and d88.pc) under PREFIX, staged under DESTDIR
# when it is set. The release build is configured for PREFIX first, since
# d88.pc names it.
PREFIX ?= /usr/local
install:
	$(CMAKE) -S . -B $(BUILD)/release $(RELEASE_FLAGS) \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	  $(if $(wildcard $(BUILD)/release/CMakeCache.txt),,-G "$(GENERATOR)")
	$(RELEASE_BUILD)
	DESTDIR=$(DESTDIR) $(CMAKE) --install $(BUILD)/release --prefix $(PREFIX)

# Stages make install in a temporary directory, checks what it holds, and
# builds and runs examples/dump_sectors against it through find_package and
# through pkg-config.
test-install: all
	MAKE="$(MAKE)" CMAKE="$(CMAKE)" PKG_CONFIG="$(PKG_CONFIG)" \
	  tests/install_test $(BUILD)

clean:
	rm -rf $(BUILD)

# The programs each goal runs are looked for before anything is built, so
# that a missing one is named, with the Debian package that brings it,
# rather than met halfway through a build. Each goal is listed with the
# programs of the goals it builds first.
GOALS := $(or $(MAKECMDGOALS),all)
shell_quoted = '$(subst ','\'',$(1))'
# $(call missing,VARIABLE,PACKAGE,GOALS): a line for the program VARIABLE
# names when one of GOALS is asked for and the program is not there.
missing = $(if $(filter $(3),$(GOALS)),$(if $(shell command -v \
  $(call shell_quoted,$(firstword $($(1)))) 2>/dev/null),,$(call \
  shell_quoted,make $(firstword $(filter $(3),$(GOALS))): $(firstword \
  $($(1))) not found; it comes with the Debian package $(2))))
BUILDING = all configure demo test bench test-sanitize test-clang fuzz \
           fuzz-info fuzz-configure fuzz-corpus lint windows test-windows \
           test-bigendian release dist install test-install
TESTING  = test test-sanitize test-clang test-windows test-bigendian
CLANG_BUILDS = test-clang test-sanitize fuzz fuzz-info fuzz-configure \
               fuzz-corpus lint
MISSING := $(strip \
  $(call missing,CMAKE,cmake,$(BUILDING)) \
  $(call missing,CTEST,cmake,$(TESTING)) \
  $(call missing,CLANGXX,clang,$(CLANG_BUILDS)) \
  $(call missing,CLANG_TIDY,clang-tidy,lint) \
  $(call missing,CLANG_FORMAT,clang-format,lint format) \
  $(call missing,MINGW_CXX,g++-mingw-w64-x86-64-posix,windows test-windows dist) \
  $(call missing,MINGW_STRIP,g++-mingw-w64-x86-64-posix,dist) \
  $(call missing,WINE,wine64,test-windows) \
  $(call missing,WINESERVER,wine64,test-windows) \
  $(call missing,QEMU_S390X,qemu-user,test-bigendian) \
  $(call missing,S390X_CXX,g++-s390x-linux-gnu,test-bigendian) \
  $(call missing,STRACE,strace,bench) \
  $(call missing,PYTHON3,python3,bench dist) \
  $(call missing,STRIP,binutils,dist) \
  $(call missing,PKG_CONFIG,pkg-config,test-install))
ifneq ($(MISSING),)
$(shell printf '%s\n' $(MISSING) >&2)
$(error nothing was built: the programs above were not found)
endif
