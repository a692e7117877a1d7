# Reliability runs: the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer, the
# DG2 fuzz target, and Valgrind's memcheck on viewing and conversion runs of the samples.
#
#   make test-sanitize              builds in build-asan/ and runs every test there
#   make fuzz FUZZ_SECONDS=N        builds dg2_fuzzer (the program's flows) and dg2_lib_fuzzer
#                                   (libdg2's entry points) in build-fuzz/ (clang) and fuzzes each
#                                   for N seconds (FUZZ_LIB_SECONDS=N for the second; FUZZ_JOBS=N
#                                   runs N fuzzing processes); a finding fails the run and lands in
#                                   build-fuzz/findings/: copy it to fuzz/regressions/
#   make fuzz-ci                    the fuzz run that CI makes: two minutes of the program's flows
#                                   and one of the library's, up to 4 processes
#   make valgrind                   memcheck on the samples (the build in BUILD_DIR)
#
# `make test` runs test-sanitize, fuzz-ci and valgrind (a few seconds) after its own tests.

ASAN_DIR := build-asan
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_LIB_SECONDS ?= $(FUZZ_SECONDS)
FUZZ_CI_SECONDS := 120
FUZZ_CI_LIB_SECONDS := 60
FUZZ_CI_JOBS := $(shell n=$$(nproc 2>/dev/null || echo 1); [ $$n -gt 4 ] && n=4; echo $$n)
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
VALGRIND_PACKAGES := valgrind

# Sanitizer findings end the run with a report that names the fault. Leaks are not looked for
# here: the window's system libraries (SDL, the X client, the desktop bus) keep allocations that
# LeakSanitizer cannot even name once they are unloaded. The valgrind target checks the program's
# own runs for leaks, and the fuzzer looks for them in every input it runs.
SANITIZER_ENV := ASAN_OPTIONS=abort_on_error=1:detect_leaks=0 \
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: test-sanitize fuzz fuzz-build fuzz-ci valgrind fuzz-deps valgrind-deps

test-extra:: test-sanitize fuzz-ci valgrind

fuzz-deps: deps
	@tools/install-packages.sh $(FUZZ_PACKAGES)

valgrind-deps: deps
	@tools/install-packages.sh $(VALGRIND_PACKAGES)

test-sanitize: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDGPEEK_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

fuzz-build: fuzz-deps
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DDGPEEK_SANITIZE=ON -DDGPEEK_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target dg2_fuzzer dg2_lib_fuzzer

# The working corpora grow in build-fuzz/corpus (the program) and build-fuzz/corpus-lib (the
# library) from the seeds, the samples and every earlier finding. Inputs are cut to 32 KB: the
# header and the first rows are where the faults live.
fuzz: fuzz-build
	mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/corpus-lib $(FUZZ_DIR)/findings
	cp fuzz/seeds/* samples/*.dg2 $(FUZZ_DIR)/corpus/
	cp fuzz/seeds/* samples/*.dg2 $(FUZZ_DIR)/corpus-lib/
	if ls fuzz/regressions/* >/dev/null 2>&1; then \
	  cp fuzz/regressions/* $(FUZZ_DIR)/corpus/; cp fuzz/regressions/* $(FUZZ_DIR)/corpus-lib/; fi
	cd $(FUZZ_DIR) && ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 ./dg2_fuzzer \
	  $$( [ "$(FUZZ_JOBS)" -gt 1 ] && echo -fork=$(FUZZ_JOBS) ) \
	  -max_total_time=$(FUZZ_SECONDS) -max_len=32768 -timeout=20 -rss_limit_mb=2048 \
	  -print_final_stats=1 -artifact_prefix=findings/ corpus
	cd $(FUZZ_DIR) && ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 ./dg2_lib_fuzzer \
	  $$( [ "$(FUZZ_JOBS)" -gt 1 ] && echo -fork=$(FUZZ_JOBS) ) \
	  -max_total_time=$(FUZZ_LIB_SECONDS) -max_len=32768 -timeout=20 -rss_limit_mb=2048 \
	  -print_final_stats=1 -artifact_prefix=findings/lib- corpus-lib
	@if ls $(FUZZ_DIR)/findings/* >/dev/null 2>&1; then \
	  echo "Findings in $(FUZZ_DIR)/findings/: reproduce with dg2_replay FILE (lib-*: dg2_lib_replay), then add to fuzz/regressions/"; \
	  exit 1; \
	fi

fuzz-ci:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_CI_SECONDS) \
	  FUZZ_LIB_SECONDS=$(FUZZ_CI_LIB_SECONDS) FUZZ_JOBS=$(FUZZ_CI_JOBS)

# Memcheck on a conversion run of the samples, and on viewing runs on the virtual PC-9821 and on
# the board whose scripted keys save, skip and end with ESC; any error or leak fails.
VALGRIND := valgrind --quiet --error-exitcode=99 --leak-check=full \
            --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect
valgrind: build valgrind-deps
	rm -rf $(BUILD_DIR)/valgrind && mkdir -p $(BUILD_DIR)/valgrind/convert \
	  $(BUILD_DIR)/valgrind/pc9821 $(BUILD_DIR)/valgrind/board
	$(VALGRIND) $(BUILD_DIR)/dgpeek -c 'samples/*.dg2' $(BUILD_DIR)/valgrind/convert >/dev/null
	$(VALGRIND) $(BUILD_DIR)/dgpeek-vm --machine pc9821 --keys S,x,S -- \
	  'samples/*.dg2' $(BUILD_DIR)/valgrind/pc9821 >/dev/null
	$(VALGRIND) $(BUILD_DIR)/dgpeek-vm --machine pc98-board --ems-pages 0 --keys x,S,S,S -- \
	  'samples/*.dg2' $(BUILD_DIR)/valgrind/board >/dev/null
	@ls $(BUILD_DIR)/valgrind/*/*.bmp >/dev/null
	@echo "valgrind: no memory errors or leaks in the conversion and viewing runs"
