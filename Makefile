# The two commands of the README, plus the pieces they are made of.
#   make demo                 the emulator plays the bundled recording with the daemon inside
#   make demo LIVE=1          the same on the live page, until Ctrl-C (LIVE_PORT=N: its port)
#   make test                 install what is missing, build, run every test
#   make test SANITIZE=address   the same under AddressSanitizer and UBSan (SANITIZE=thread: TSan)
#   make receiver             cross-build for the receiver, test under qemu-ppc, write the packages
#   make receiver-toolchain   build the receivers' own toolchain once (about 13 minutes)
#   make fuzz                 fuzz every parser of outside input for FUZZ_SECONDS each (clang)
SANITIZE ?=
JOBS ?= $(shell nproc)
BUILD_DIR := $(if $(SANITIZE),build-$(SANITIZE),build)
BUILD_TYPE ?= $(if $(SANITIZE),Debug,RelWithDebInfo)
FUZZ_SECONDS ?= 180
FUZZ_JOBS ?= 1

.PHONY: all deps configure build test receiver receiver-toolchain demo bench fuzz format clean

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

receiver-toolchain:
	@JOBS=$(JOBS) ./scripts/build-receiver-toolchain.sh

demo: build
	@LIVE=$(LIVE) LIVE_PORT=$(LIVE_PORT) ./scripts/demo.sh $(BUILD_DIR)

bench: build
	@./scripts/bench.sh $(BUILD_DIR)

# FUZZ_HARNESSES names some harnesses (default: all); FUZZ_JOBS runs that many at once.
fuzz:
	@./scripts/install-deps.sh fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) JOBS=$(JOBS) ./scripts/fuzz.sh $(FUZZ_HARNESSES)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build build-address build-thread build-receiver build-receiver-plugin build-fuzz
