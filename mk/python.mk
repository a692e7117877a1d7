# The Python package dg2 (bindings/python: numpy arrays and a Pillow plugin on libdg2).
#
#   make python            the package built in place in build/python: PYTHONPATH=build/python
#   make test-python       its whole test suite, with the installs into virtual environments
#   make test-python-deb   the package as the .deb installs it (part of `make test`)
#   make bench-python      its speed against dg2 convert and a Pillow recipe (bench/python_bench.py)
#
# The CTest entry python_bindings runs the suite without the installs at every `make check`.
PYTHON_PACKAGES := python3-dev python3-numpy python3-pil python3-pytest python3-setuptools \
                   python3-venv python3-wheel
DEB_PACKAGES += $(PYTHON_PACKAGES)
PYTHON_TEST_ENV := PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/python PYTHONDONTWRITEBYTECODE=1 \
                   DG2_BINARY=$(CURDIR)/$(BUILD_DIR)/dg2 DGPEEK_SOURCE=$(CURDIR)

.PHONY: python test-python test-python-deb bench-python

python: build
	@echo "The dg2 package is in $(BUILD_DIR)/python: PYTHONPATH=$(BUILD_DIR)/python /usr/bin/python3"

test-python: python
	$(PYTHON_TEST_ENV) /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/bindings/python

test-python-deb: deb
	PYTHONDONTWRITEBYTECODE=1 DG2_DEB="$$(ls $(DEB_DIR)/dgpeek_*.deb)" DGPEEK_SOURCE=$(CURDIR) \
	  /usr/bin/python3 tests/bindings/python/deb_check.py

bench-python: python
	cmake --build $(BUILD_DIR) -j $(JOBS) --target mkcorpus
	/usr/bin/python3 bench/python_bench.py $(BUILD_DIR) $(or $(BENCH_SCALE),full)

test-extra:: test-python test-python-deb
