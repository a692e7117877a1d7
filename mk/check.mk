# make check: the everyday run, the build and its ordinary test suite (ctest in BUILD_DIR) and
# nothing else. `make test` is the whole thing: this, then the sanitizer build, the fuzz runs,
# valgrind and the other hooks of test-extra.
.PHONY: check
check: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
