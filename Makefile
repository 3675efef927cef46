# make run: build and start the program in this terminal. make test: build and run the tests.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps build run test vga bench clean fuzz install uninstall deb check-package

all: build

deps:
	@./scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_EXTRA)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quarvel-apply

vga: build
	./$(BUILD)/quarvel-vga

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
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

clean:
	rm -rf $(BUILD) build-deb

# The key decoder and the UTF-8 reader under libFuzzer, about a minute each.
fuzz: deps
	./tests/fuzz/run
