# make run: build and start the program in this terminal. make test: build and run the tests.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test vga bench clean fuzz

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

clean:
	rm -rf $(BUILD)

# The key decoder and the UTF-8 reader under libFuzzer, about a minute each.
fuzz: deps
	./tests/fuzz/run
