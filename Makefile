# The two commands of the README, plus the pieces they are made of.
#   make demo                 the emulator plays the bundled recording with the daemon inside
#   make test                 install what is missing, build, run every test
#   make test SANITIZE=address   the same under AddressSanitizer and UBSan (SANITIZE=thread: TSan)
#   make receiver             cross-build for the receiver, test under qemu-ppc, write the package
SANITIZE ?=
JOBS ?= $(shell nproc)
BUILD_DIR := $(if $(SANITIZE),build-$(SANITIZE),build)
BUILD_TYPE ?= $(if $(SANITIZE),Debug,RelWithDebInfo)

.PHONY: all deps configure build test receiver demo bench format clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILP_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

receiver:
	@JOBS=$(JOBS) ./scripts/receiver.sh

demo: build
	@./scripts/demo.sh $(BUILD_DIR)

bench: build
	@./scripts/bench.sh $(BUILD_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build build-address build-thread build-receiver
