# Thin wrappers over scripts/bootstrap, CMake and CTest.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap build run install-user service test check format lint sanitize bench fuzz release clean

all: build

bootstrap:
	@bash scripts/bootstrap

# Configured when build/ has no build files yet or other CMAKE_FLAGS are given; otherwise ninja
# runs CMake again by itself when a CMakeLists.txt or a file under cmake/ changed.
build: bootstrap
	@if [ ! -f build/build.ninja ] || \
	    { [ -n "$(CMAKE_FLAGS)" ] && [ "$$(cat build/.make-cmake-flags 2>/dev/null)" != "$(CMAKE_FLAGS)" ]; }; then \
	  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON $(CMAKE_FLAGS) >/dev/null && \
	  printf '%s' "$(CMAKE_FLAGS)" >build/.make-cmake-flags; \
	fi
	@cmake --build build -j $(JOBS)
	@ln -sf build/compile_commands.json compile_commands.json

run: build
	./build/zoplin

# A Release build as the per-user install under ~/.local/opt/zoplin with its launcher entry; it
# updates itself when built with the update key (PUBLIC_KEY=, kept in build-release once given).
install-user: bootstrap
	@bash scripts/install-user --release $(if $(PUBLIC_KEY),--public-key "$(PUBLIC_KEY)")

# The product's web service on loopback with the upstream key from the environment; then
# `ZOPLIN_SERVICE_URL=http://127.0.0.1:8787 make run` in another terminal uses it.
SERVICE_CONFIG ?= deploy/local.toml
service: build
	@test -n "$$ZOPLIN_UPSTREAM_KEY" || { echo "set ZOPLIN_UPSTREAM_KEY to your upstream's API key" >&2; exit 2; }
	./build/zoplin-service --config $(SERVICE_CONFIG)

test: build
	cd build && ctest --output-on-failure -j $(JOBS)

# The includes keep to the layers and every source is formatted.
check: bootstrap
	@python3 scripts/check-layers
	@bash scripts/check-format

# clang-tidy on a clang build; every finding is fixed or carries a NOLINT that says why.
lint: bootstrap
	@bash scripts/lint

# Rewrites every source in the house format.
format:
	@git ls-files 'src/*.[ch]pp' 'tests/*.[ch]pp' 'bench/*.cpp' 'fuzz/*.cpp' 'service/*.[ch]pp' | xargs clang-format-14 -i

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: bootstrap
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOPLIN_SANITIZE=ON -DZOPLIN_BENCH=OFF \
	  $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

bench: bootstrap
	@cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-release -j $(JOBS)
	@bash scripts/run-benchmarks build-release

fuzz: bootstrap
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DZOPLIN_FUZZ=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers

# A signed release in OUT, ready to be the service's [updates] dir: KEY is the minisign secret key,
# PUBLIC_KEY its public half (kept in build-release once given).
KEY ?=
PUBLIC_KEY ?=
OUT ?= release
release:
	@test -n "$(KEY)" || { echo "give KEY=path/to/zoplin.key (and PUBLIC_KEY=path/to/zoplin.pub once)" >&2; exit 2; }
	@bash scripts/bootstrap
	@bash scripts/release --key "$(KEY)" --out "$(OUT)" $(if $(PUBLIC_KEY),--public-key "$(PUBLIC_KEY)")

clean:
	rm -rf build build-asan build-release build-fuzz compile_commands.json
