# make run: build and start the program in this terminal. make test: build and run the tests.
# make web: the page in build-web/site; make serve: try it at http://127.0.0.1:8080/.
BUILD ?= build
WEB ?= build-web
PORT ?= 8080
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps build run test vga bench clean fuzz install uninstall deb check-package check-package-fresh web serve \
	test-web bench-web test-terminals

all: build

deps:
	@./scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_EXTRA)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Each builds only the program it starts, not the tests and benchmarks.
run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target quarvel-apply
	$(BUILD)/quarvel-apply

vga: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target quarvel-vga
	$(BUILD)/quarvel-vga

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Only the benchmarks and what they run; no test is built.
bench: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	./$(BUILD)/bench/run-benchmarks

# Installing: make install PREFIX=... (DESTDIR too); make uninstall with the same.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	DESTDIR="$(DESTDIR)" ./scripts/uninstall $(BUILD)/install_manifest.txt $(PREFIX)

# The Debian package, in build-deb/; check-package also installs, runs and purges it.
deb: deps
	JOBS=$(JOBS) ./scripts/make-deb

check-package: deps
	JOBS=$(JOBS) ./scripts/check-package

# The same package on a fresh minimal Debian 12 (mmdebstrap; fetches about 100 MB).
check-package-fresh: deps
	JOBS=$(JOBS) ./scripts/check-package-fresh

# INBOX_URL=...: the page gets "Send to the group" (quarvel-inbox(8)).
web:
	JOBS=$(JOBS) INBOX_URL="$(INBOX_URL)" ./frontends/web/build $(BUILD) $(WEB)

serve: web
	@echo "The page is at http://127.0.0.1:$(PORT)/ (Ctrl-C stops)"
	python3 -m http.server --bind 127.0.0.1 --directory $(WEB)/site $(PORT)

# The page in headless Chromium and Firefox: pixels, saved forms, keys, phones, screen readers, failures, offline.
test-web: web
	./frontends/web/test/run $(BUILD) $(WEB)

bench-web: web
	cd frontends/web && QUARVEL_SITE=$(abspath $(WEB))/site node test/bench.mjs

clean:
	rm -rf $(BUILD) build-deb $(WEB)

# The key decoder, the UTF-8 reader and the inbox's checks and requests under libFuzzer, a minute each.
fuzz: deps
	./tests/fuzz/run

# The program in real terminal emulators under Xvfb, keys through XTest; prints the matrix.
test-terminals: build
	./scripts/install-deps terminals
	/usr/bin/python3 tests/terminals/matrix.py $(BUILD)/quarvel-apply
