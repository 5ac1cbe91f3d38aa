# make run   - set up, build, boot the simulated camera in this terminal
# make test  - set up, build the host, host-asan and target presets, run every test

JOBS ?= $(shell nproc)
ZQ4SIM_ARGS ?=

.PHONY: run test setup build-host build-asan build-target bench fuzz clean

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

# The H.264 header parser under libFuzzer (clang, 32-bit, ASan and UBSan), seeded with x264
# streams; a fixed number of runs, not a time.
FUZZ_RUNS ?= 300000
fuzz: setup
	@mkdir -p build/fuzz/corpus
	@clang++ -m32 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Imw/format/include -Iplatform/include \
	  -Isystem/core/include mw/format/iso/tests/h264_fuzz.cpp mw/format/h264_parse.cpp -o build/fuzz/h264_fuzz
	@for p in baseline main high; do ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=30 -frames:v 4 \
	  -pix_fmt yuv420p -c:v libx264 -profile:v $$p -f h264 build/fuzz/corpus/$$p.264; done
	@build/fuzz/h264_fuzz -runs=$(FUZZ_RUNS) -max_len=4096 -seed=52 build/fuzz/corpus
	@cmake --preset host-asan >/dev/null && cmake --build --preset host-asan -j $(JOBS) --target soc_tests
	@ZQ_DSP_FUZZ_RUNS=$(or $(FUZZ_RUNS),20000) build/host-asan/soc/soc_tests --gtest_filter='DspCommandFuzz.*' 2>/dev/null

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
	@build/host/app3/tests/app3_bench --gtest_brief=1

clean:
	rm -rf build
