# make run   - set up, build, boot the simulated camera in this terminal
# make test  - set up, build the host, host-asan and target presets, run every test

JOBS ?= $(shell nproc)
ZQ4SIM_ARGS ?=

.PHONY: run test setup build-host build-asan build-target bench clean

setup:
	@tools/setup.sh

build-host: setup
	@cmake --preset host >/dev/null
	@cmake --build --preset host -j $(JOBS)

build-asan: setup
	@cmake --preset host-asan >/dev/null
	@cmake --build --preset host-asan -j $(JOBS)

build-target: setup
	@cmake --preset target >/dev/null
	@cmake --build --preset target -j $(JOBS)

run: build-host
	@build/host/host/zq4sim/zq4sim $(ZQ4SIM_ARGS)

test: build-host build-asan build-target
	@ctest --preset host -j $(JOBS)
	@ctest --preset host-asan -j $(JOBS)

bench: build-host
	@build/host/host/zq4sim/zq4sim-bench
	@build/host/soc/soc_h264_bench
	@build/host/storage/nand/tests/nand_bench
	@build/host/storage/nftl/tests/nftl_bench
	@build/host/mw/dmf/tests/dcf_bench
	@build/host/mw/stream/tests/stream_bench
	@build/host/mw/format/tests/avi_bench
	@build/host/mw/format/exif/tests/jpeg_bench
	@build/host/mw/format/iso/tests/iso_bench

clean:
	rm -rf build
