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

# The H.264 header parser, the ISO demuxer's parse, the AAC decoder and the GUI resource files' parsers
# and blits under libFuzzer (clang, 32-bit, ASan and
# UBSan with float-to-integer checks), seeded with x264 streams and ffmpeg's MP4 and MOV files; a
# fixed number of runs each, not a time; then the DSP model's command parser and the ADAS library's
# frame driver (random frames) under the host-asan build, a fixed count each.
FUZZ_RUNS ?= 300000
AAC_FUZZ_RUNS ?= 20000   # each AAC input decodes a run of frames
ADAS_FUZZ_FRAMES ?= 30000   # random frames through the ADAS library's frame driver
FCW_FUZZ_FRAMES ?= 20000    # random inputs through the forward-collision module
FUZZ_SAN = -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow
fuzz: setup
	@mkdir -p build/fuzz/corpus build/fuzz/iso_corpus
	@clang++ -m32 -std=c++20 -g -O1 $(FUZZ_SAN) -Imw/format/include -Iplatform/include \
	  -Isystem/core/include mw/format/iso/tests/h264_fuzz.cpp mw/format/h264_parse.cpp -o build/fuzz/h264_fuzz
	@for p in baseline main high; do ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=30 -frames:v 4 \
	  -pix_fmt yuv420p -c:v libx264 -profile:v $$p -f h264 build/fuzz/corpus/$$p.264; done
	@build/fuzz/h264_fuzz -runs=$(FUZZ_RUNS) -max_len=4096 -seed=52 build/fuzz/corpus
	@mkdir -p build/fuzz/edid_corpus
	@clang++ -m32 -std=c++20 -g -O1 -DEDID_CORPUS -Idisplay/vout/include -Iplatform/include -Isystem/core/include \
	  -Isoc/include display/vout/tests/edid_fuzz.cpp -o build/fuzz/edid_corpus_writer
	@build/fuzz/edid_corpus_writer build/fuzz/edid_corpus
	@clang++ -m32 -std=c++20 -g -O1 $(FUZZ_SAN) -Idisplay/vout/include -Iplatform/include -Isystem/core/include \
	  display/vout/tests/edid_fuzz.cpp display/vout/hdmi_edid.cpp -o build/fuzz/edid_fuzz
	@build/fuzz/edid_fuzz -runs=$(FUZZ_RUNS) -max_len=512 -seed=52 build/fuzz/edid_corpus
	@clang++ -m32 -std=c++20 -g -O1 $(FUZZ_SAN) -Imw/format/include -Imw/format/iso/include -Imw/format/iso \
	  -Iplatform/include -Isystem/core/include -Imw/stream/include -Iperipheral/include -Idsp/include \
	  mw/format/iso/tests/isodemux_fuzz.cpp mw/format/iso/isodemux_parse.cpp mw/format/iso/isodemux_stbl.cpp \
	  mw/format/h264_parse.cpp mw/format/zelv_box.cpp mw/format/byteop.cpp mw/format/format_api.cpp \
	  -o build/fuzz/isodemux_fuzz
	@ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=sample_rate=48000 -t 1 \
	  -c:v libx264 -g 15 -c:a aac -movflags +faststart build/fuzz/iso_corpus/head.mp4
	@ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=sample_rate=48000 -t 1 \
	  -c:v libx264 -bf 0 -g 10 -c:a pcm_s16le build/fuzz/iso_corpus/tail.mov
	@build/fuzz/isodemux_fuzz -runs=$(FUZZ_RUNS) -max_len=32768 -seed=52 build/fuzz/iso_corpus
	@mkdir -p build/fuzz/aac_corpus
	@clang++ -m32 -std=c++20 -g -O1 $(FUZZ_SAN) -Iaudio/codec/include audio/codec/tests/aacdec_fuzz.cpp \
	  audio/codec/aacdec/bits.cpp audio/codec/aacdec/tables.cpp audio/codec/aacdec/syntax.cpp \
	  audio/codec/aacdec/filterbank.cpp audio/codec/aacdec/decoder.cpp audio/codec/aacdec/sbr_tables.cpp \
	  audio/codec/aacdec/sbr.cpp audio/codec/aacdec/ps.cpp audio/codec/kbd_window.cpp -o build/fuzz/aacdec_fuzz
	@clang++ -m32 -std=c++20 -g -O1 -Iaudio/codec/include audio/codec/tests/aacdec_sbr_corpus.cpp \
	  audio/codec/aacdec/bits.cpp audio/codec/aacdec/tables.cpp audio/codec/aacdec/syntax.cpp \
	  audio/codec/aacdec/filterbank.cpp audio/codec/aacdec/decoder.cpp audio/codec/aacdec/sbr_tables.cpp \
	  audio/codec/aacdec/sbr.cpp audio/codec/aacdec/ps.cpp audio/codec/kbd_window.cpp -o build/fuzz/aacdec_sbr_corpus
	@ffmpeg -v error -y -f lavfi -i sine=frequency=700:sample_rate=48000 -t 0.2 -ac 2 -c:a aac -aac_is 1 \
	  -aac_pns 1 -f adts build/fuzz/aac_corpus/stereo.aac
	@ffmpeg -v error -y -f lavfi -i anoisesrc=sample_rate=16000 -t 0.2 -ac 1 -c:a aac -aac_tns 1 \
	  -f adts build/fuzz/aac_corpus/mono.aac
	@ffmpeg -v error -y -f lavfi -i sine=frequency=500:sample_rate=24000 -t 0.2 -ac 1 -c:a aac -f adts build/fuzz/lc24m.aac
	@ffmpeg -v error -y -f lavfi -i sine=frequency=500:sample_rate=22050 -t 0.2 -ac 2 -c:a aac -f adts build/fuzz/lc22s.aac
	@build/fuzz/aacdec_sbr_corpus build/fuzz/lc24m.aac 24000 build/fuzz/aac_corpus/he_v2.aac ps
	@build/fuzz/aacdec_sbr_corpus build/fuzz/lc22s.aac 22050 build/fuzz/aac_corpus/he_stereo.aac
	@build/fuzz/aacdec_fuzz -runs=$(AAC_FUZZ_RUNS) -max_len=4096 -seed=52 build/fuzz/aac_corpus
	@cmake --preset host >/dev/null && cmake --build --preset host -j $(JOBS) --target mkres
	@clang++ -m32 -std=c++20 -g -O1 $(FUZZ_SAN) -Imw/graphics/g2/include -Imw/graphics/g2/resource_manager \
	  -Iplatform/include -Iplatform/kernel/include -Isystem/core/include -Isystem/mw/include -Isystem/base/include \
	  -Istorage/include -Isystem/mqueue/include -Isoc/include mw/graphics/g2/tests/g2_res_fuzz.cpp \
	  mw/graphics/g2/resource_manager/g2_resource_service.cpp mw/graphics/g2/resource_manager/g2_res_bmp.cpp \
	  mw/graphics/g2/resource_manager/g2_res_str.cpp mw/graphics/g2/resource_manager/g2_res_font.cpp \
	  mw/graphics/g2/g2_draw.cpp mw/graphics/g2/g2_objdraw.cpp mw/graphics/g2/g2_util.cpp -o build/fuzz/g2_res_fuzz
	@mw/graphics/g2/tests/g2_fuzz_corpus.sh build/host/host/mkres/mkres build/fuzz/g2_corpus
	@build/fuzz/g2_res_fuzz -runs=$(FUZZ_RUNS) -max_len=8192 -seed=52 build/fuzz/g2_corpus
	@cmake --preset host-asan >/dev/null && cmake --build --preset host-asan -j $(JOBS) --target soc_tests
	@ZQ_DSP_FUZZ_RUNS=$(or $(FUZZ_RUNS),20000) build/host-asan/soc/soc_tests --gtest_filter='DspCommandFuzz.*' 2>/dev/null
	@cmake --build --preset host-asan -j $(JOBS) --target adas_tests
	@ZQ_ADAS_FUZZ_FRAMES=$(or $(ADAS_FUZZ_FRAMES),30000) build/host-asan/adas/tests/adas_tests --gtest_filter='AdasFuzz.*' 2>/dev/null
	@cmake --build --preset host-asan -j $(JOBS) --target adas_fcw_tests
	@ZQ_FCW_FUZZ_FRAMES=$(or $(FCW_FUZZ_FRAMES),20000) build/host-asan/adas/fcw/tests/adas_fcw_tests --gtest_filter='FcwFuzz.*' 2>/dev/null

# The idle-minute trace first: the simulation's speed-ups must leave virtual time as it was (a
# changed trace is reported and the figures still follow). A failed check in zq4sim-bench's
# copies is reported on its line, and the other figures still follow too.
# Each program is headed by its name and the load average it starts at (the figures of a line
# without a load of its own ran at about that load); the run's start and end times come first and last.
bench_run = printf '\n== %s (load average %s at its start)\n' '$(notdir $(firstword $(1)))' "$$(cut -d' ' -f1 /proc/loadavg)"; $(1)
bench: build-host
	@echo "bench started at $$(date -u +%T) UTC (load average $$(cut -d' ' -f1 /proc/loadavg))"
	-@$(call bench_run,tools/idle_trace.sh build/host/host/zq4sim/zq4sim)
	-@$(call bench_run,build/host/host/zq4sim/zq4sim-bench)
	@$(call bench_run,build/host/soc/soc_h264_bench)
	@$(call bench_run,build/host/soc/vin_sensor_bench --gtest_brief=1)
	@$(call bench_run,build/host/soc/lens_bench --gtest_brief=1)
	@$(call bench_run,build/host/soc/colour_bench --gtest_brief=1)
	@$(call bench_run,build/host/soc/warp_bench --gtest_brief=1)
	@$(call bench_run,build/host/image/warp/tests/warp_calc_bench --gtest_brief=1)
	@$(call bench_run,build/host/image/still/tests/imgstill_hiso_bench --gtest_brief=1)
	@$(call bench_run,build/host/audio/codec/tests/aacdec_bench)
	@$(call bench_run,build/host/storage/nand/tests/nand_bench)
	@$(call bench_run,build/host/storage/sd/tests/sd_bench --gtest_brief=1)
	@$(call bench_run,build/host/storage/nftl/tests/nftl_bench)
	@$(call bench_run,build/host/mw/dmf/tests/dcf_bench)
	@$(call bench_run,build/host/host/zq4sim/card_full_bench --gtest_brief=1)
	@$(call bench_run,build/host/mw/recorder/mmgr/tests/mmgr_bench)
	@$(call bench_run,build/host/mw/recorder/tests/recorder_stream_bench --gtest_brief=1)
	@$(call bench_run,build/host/mw/recorder/tests/recorder_movie_bench --gtest_brief=1)
	@$(call bench_run,build/host/mw/recorder/tests/recorder_still_jpeg_bench)
	@$(call bench_run,build/host/mw/stream/tests/stream_bench)
	@$(call bench_run,build/host/platform/fatkit/fatkit_bench 256)
	@$(call bench_run,build/host/audio/tests/audio_bench --gtest_brief=1)
	@$(call bench_run,build/host/app3/tests/app3_md_face_bench)
	@$(call bench_run,build/host/mw/format/tests/avi_bench)
	@$(call bench_run,build/host/mw/format/exif/tests/jpeg_bench)
	@$(call bench_run,build/host/mw/format/iso/tests/iso_bench)
	@$(call bench_run,build/host/player/tests/player_demux_bench --gtest_brief=1)
	@$(call bench_run,build/host/player/tests/player_photo_bench --gtest_brief=1)
	@$(call bench_run,build/host/player/tests/player_thumb_bench --gtest_brief=1)
	@$(call bench_run,build/host/app3/tests/app3_bench --gtest_brief=1)
	@$(call bench_run,build/host/app3/tests/app3_jpgbrc_bench --gtest_brief=1)
	@$(call bench_run,build/host/app3/cardv/tests/cardv_gps_bench)
	@$(call bench_run,build/host/host/aucodec/tests/aac_bench)
	@$(call bench_run,build/host/mw/graphics/g2/tests/g2_bench)
	@$(call bench_run,build/host/mw/graphics/g2/tests/g2_gui_bench --gtest_brief=1)
	@$(call bench_run,build/host/usb/tests/usb_bench --gtest_brief=1)
	@$(call bench_run,build/host/usb/tests/usb_msc_bench --gtest_brief=1)
	@$(call bench_run,build/host/usb/tests/usb_vendor_bench --gtest_brief=1)
	@$(call bench_run,build/host/usb/tests/uvc_bench --gtest_brief=1)
	@$(call bench_run,build/host/usb/ptp/tests/usb_ptp_bench --gtest_brief=1)
	@$(call bench_run,build/host/display/vout/tests/vout_bench --gtest_brief=1)
	@$(call bench_run,build/host/adas/tests/adas_bench)
	@$(call bench_run,build/host/adas/fcw/tests/adas_fcw_bench)
	@$(call bench_run,build/host/adas/tests/adas_ldw_bench)
	@$(call bench_run,build/host/display/mw/tests/dispmw_bench --gtest_brief=1)
	@$(call bench_run,build/host/calib/tests/tunivo_bench --gtest_brief=1)
	@$(call bench_run,build/host/calib/tests/warp_chart_bench --gtest_brief=1)
	@$(call bench_run,build/host/calib/tests/ca_chart_bench --gtest_brief=1)
	@$(call bench_run,build/host/calib/tests/vignette_bench --gtest_brief=1)
	@$(call bench_run,build/host/aaa/ae/tests/aaa_ae_bench --gtest_brief=1)
	@$(call bench_run,build/host/aaa/ae/tests/aaa_loop_bench --gtest_brief=1)
	@$(call bench_run,build/host/aaa/ae/tests/aaa_still_bench --gtest_brief=1)
	@$(call bench_run,build/host/aaa/awb/tests/aaa_awb_bench --gtest_brief=1)
	@$(call bench_run,build/host/image/algo/tests/imgalgo_bench --gtest_brief=1)
	@$(call bench_run,build/host/image/eis/tests/imgeis_bench --gtest_brief=1)
	@$(call bench_run,build/host/image/tests/image_rotate_bench)
	@echo "bench ended at $$(date -u +%T) UTC (load average $$(cut -d' ' -f1 /proc/loadavg))"

clean:
	rm -rf build
