# The two commands of the README: `make demo` and `make test`. Each installs the Debian packages
# the build needs when they are missing, configures and builds in build/, then runs its job.
BUILD_DIR := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
DEB_PACKAGES := cmake make g++ pkg-config libgtest-dev libgmock-dev libpng-dev python3 python3-pil

.PHONY: all deps build demo test samples clean

all: build

deps:
	@tools/install-packages.sh $(DEB_PACKAGES)

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

# On a desktop the samples are shown in a window (S saves, any other key goes on, ESC ends);
# without a display they are converted.
demo: build
	rm -rf out && mkdir -p out
	./$(BUILD_DIR)/dgpeek 'samples/*.dg2' out
	@echo "The sample pictures in samples/ were shown in a window where a display is there, and"
	@echo "converted to BMP files in out/ where none is (or saved there with S):"
	@ls -l out
	@echo
	@echo "To see them as a PC-9821 shows them (dithered onto its 256 colours), run them on the"
	@echo "virtual machine, which saves the screen at every wait for a key:"
	@echo "  ./$(BUILD_DIR)/dgpeek-vm --snapshot snap --keys x,x,x,x -- 'samples/*.dg2' out   # then see snap/wait-*.png"
	@echo "  ./$(BUILD_DIR)/dgpeek-vm --machine pc98-board --snapshot snap-board --keys x,x,x,x -- 'samples/*.dg2' out"

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-extra

# Further test runs that `make test` includes; the files in mk/ add to it.
test-extra::
	@:

samples: build
	cmake --build $(BUILD_DIR) --target samples

clean:
	rm -rf $(BUILD_DIR) out

# make bench: dgpeek -c side by side with the I/O floor and two peer converters (bench/run.sh),
# then the cost per file of long batches, the peak memory and the micro-benchmarks.
# BENCH_SCALE=tiny runs all of it once on a few files, as a smoke check.
BENCH_PACKAGES := hyperfine imagemagick python3-pil libbenchmark-dev time
.PHONY: bench
bench:
	@tools/install-packages.sh $(BENCH_PACKAGES)
	$(MAKE) build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target mkcorpus iofloor copyfloor dgpeek_micro_benchmarks
	bench/run.sh $(BUILD_DIR) $(or $(BENCH_SCALE),full)

-include mk/*.mk
