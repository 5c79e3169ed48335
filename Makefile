# The two commands of the README: `make run` and `make test`. Both install what is missing
# (scripts/setup is the one place that installs packages), then build.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= Release

.PHONY: run test build setup ui native package clean

run: setup build
	scripts/run

test: setup build
	scripts/test

setup:
	scripts/setup

build: ui native

ui:
	npm run --silent build

native: ui
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build build -j $(JOBS)

# Debian packages of the window and the local backend, in build/packages/.
package: setup build
	cmake --build build --target package

clean:
	rm -rf build dist
