# Entry points: `make run` starts the helper against the simulated desktop, `make test` runs every test.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
# The simulated desktop to run against (see platform/sim/README.md); empty: the built-in one.
SCENE ?=
# The fuzzing build (clang, sanitizers) and how long each harness runs: FUZZ_TIME seconds in
# `make fuzz`, FUZZ_SMOKE_TIME seconds (after its seeds) in `make test`.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
FUZZ_SMOKE_TIME ?= 5

# Debian packages the build and the tests need.
PACKAGES := cmake ninja-build g++ pkg-config openssl \
	nlohmann-json3-dev libssl-dev libicu-dev libturbojpeg0-dev libqrencode-dev \
	libgtest-dev libgmock-dev libbenchmark-dev libzbar-dev libpng-dev \
	clang-16 libclang-rt-16-dev libcairo2-dev fonts-dejavu-core

.PHONY: deps configure build test bench run serve clean fuzz-build fuzz fuzz-smoke

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "installing:" $$missing; \
		if [ "$$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then \
			echo "error: missing packages ($$missing) and no root rights to install them" >&2; exit 1; fi; \
		SUDO=$$([ "$$(id -u)" -eq 0 ] || echo sudo); \
		$$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null && \
		$$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing >/dev/null || \
		{ echo "error: apt-get could not install:" $$missing >&2; exit 1; }; \
	fi

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	cmake --build $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc)
	@$(MAKE) --no-print-directory fuzz-smoke
	@tools/skipped.sh $(BUILD)

# The libFuzzer harnesses of fuzz/, built by clang with the address and undefined-behaviour
# sanitizers in a build folder of their own.
fuzz-build: deps
	@[ -f $(FUZZ_BUILD)/build.ninja ] || cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
		-DCMAKE_CXX_COMPILER=clang++-16 -DVELK_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) --target fuzzers

# Each harness over its seeds plus a short bounded run: catches a regression.
fuzz-smoke: fuzz-build
	fuzz/run.sh smoke $(FUZZ_BUILD) $(FUZZ_SMOKE_TIME)

# Each harness for FUZZ_TIME seconds; what it finds is kept in $(FUZZ_BUILD)/corpus/.
fuzz: fuzz-build
	fuzz/run.sh long $(FUZZ_BUILD) $(FUZZ_TIME)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

# A short session on the simulated desktop through velk-shell, with its transcript; the run's folder
# (named at the end) keeps the screenshot and what the person saw.
run: build
	@tools/run/run.sh $(BUILD) $(SCENE)

# Serves the helper from a private folder for driving it by hand with velk-shell (the command is
# printed), starting it again after each session until Ctrl-C.
serve: build
	@tools/run/serve.sh $(BUILD) $(SCENE)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
