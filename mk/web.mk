# dgpeek in the browser: the program and its browser host built with Emscripten into one static
# site, and the page's tests in headless Chromium and Firefox.
#
#   make web          builds the site into build-web/site/ (index.html, page.js, dgpeek.js, .wasm)
#   make serve-web    serves it on http://127.0.0.1:$(WEB_PORT)/ for a look in a browser
#   make test-web     the page's tests (also part of make test)
#   make bench-web    the page's figures: one picture drawn, and convert-all against dg2 convert
#
# The browser build needs two generators that run on this machine (they read its iconv): a native
# build in $(BUILD_DIR) makes them first. Its converter links zlib and libpng built with emcc from
# Debian's source packages (cmake/emscripten-png.sh), into $(WEB_PNG_DIR).
WEB_DIR := build-web
WEB_PNG_DIR := $(WEB_DIR)/png
WEB_PNG := $(abspath $(WEB_PNG_DIR))/prefix
WEB_PORT ?= 8017
# dpkg-dev: apt-get source unpacks zlib's and libpng's sources with dpkg-source.
WEB_PACKAGES := emscripten nodejs dpkg-dev
WEB_TEST_PACKAGES := chromium chromium-driver python3-selenium python3-pil fonts-vlgothic \
                     firefox-esr
# The Firefox test's driver (puppeteer-core, which downloads no browser), from npm.
WEB_NODE_DIR := $(WEB_DIR)/node
# emcc's optimiser runs on Node with Debian's modules.
WEB_ENV := NODE_PATH=/usr/share/nodejs

.PHONY: web serve-web test-web bench-web web-deps web-node

web-deps: deps
	@tools/install-packages.sh $(WEB_PACKAGES)

web: web-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS) --target sjis_embed cp932_table
	$(WEB_ENV) cmake/emscripten-png.sh $(WEB_PNG_DIR)
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release \
	  -DDGPEEK_NATIVE_TOOLS=$(abspath $(BUILD_DIR)) \
	  -DPNG_LIBRARY=$(WEB_PNG)/lib/libpng.a -DPNG_PNG_INCLUDE_DIR=$(WEB_PNG)/include \
	  -DZLIB_LIBRARY=$(WEB_PNG)/lib/libz.a -DZLIB_INCLUDE_DIR=$(WEB_PNG)/include
	$(WEB_ENV) cmake --build $(WEB_DIR) -j $(JOBS) --target dgpeek_web dgpeek_convert dgpeek_site
	@echo "The site is in $(WEB_DIR)/site/: make serve-web, then open http://127.0.0.1:$(WEB_PORT)/"

serve-web: web
	@echo "Serving $(WEB_DIR)/site on http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends)"
	cd $(WEB_DIR)/site && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# puppeteer-core from npm, for the page's tests and figures in Firefox (none without npm).
web-node:
	if command -v npm >/dev/null; then \
	  mkdir -p $(WEB_NODE_DIR) && \
	  cp tests/web/package.json tests/web/package-lock.json $(WEB_NODE_DIR)/ && \
	  (cd $(WEB_NODE_DIR) && npm ci --no-audit --no-fund --loglevel=error); \
	fi

WEB_NODE_ENV = DGPEEK_WEB_NODE_MODULES=$$( [ -d $(WEB_NODE_DIR)/node_modules ] && \
	  echo $(abspath $(WEB_NODE_DIR))/node_modules )

# The page in headless Chromium and Firefox against build/dgpeek and build/dgpeek-vm
# (tests/web/page_test.py). Without npm the Firefox test is skipped, and says so.
test-web: web web-node
	@tools/install-packages.sh $(WEB_TEST_PACKAGES)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target dgpeek dgpeek-vm dg2
	$(WEB_NODE_ENV) /usr/bin/python3 tests/web/page_test.py $(WEB_DIR)/site $(BUILD_DIR) samples

test-extra:: test-web

# The page's figures (not a test): one 640 x 480 picture from the run's start to the canvas, and
# convert-all of 100 corpus files against the native conversion (dg2 convert -j 1 where build/dg2
# exists, dgpeek -c always), in Chromium and, with npm, in Firefox.
bench-web: web web-node
	@tools/install-packages.sh $(WEB_TEST_PACKAGES)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target dgpeek mkcorpus
	$(WEB_NODE_ENV) /usr/bin/python3 tests/web/bench_page.py $(WEB_DIR)/site $(BUILD_DIR) \
	  $$([ -x $(BUILD_DIR)/dg2 ] && echo $(BUILD_DIR)/dg2)
