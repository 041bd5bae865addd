# Set-up in two commands: `make demo` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build demo test asan clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The example has dead code on purpose, so check exits with 1 there; any other failure stops make.
demo: build
	@$(BUILD_DIR)/tarvex-cli/tarvex check examples/inventory-app --show-review; status=$$?; \
	if [ $$status -eq 1 ]; then printf "\n(exit status 1: high-confidence findings were reported)\n"; \
	elif [ $$status -ne 0 ]; then exit $$status; fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The same tests under address and undefined-behaviour sanitizers, in a Debug build.
asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEX_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) build-asan
