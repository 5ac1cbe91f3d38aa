// The DSP model against bad commands: every address, size and count a command carries is checked
// against DRAM and the ring it names, and a bad one is a model error, never a host fault. The
// cases the model once fell over, then a fixed-count fuzz of random and mutated batches (run
// longer, under AddressSanitizer, by `make fuzz`: ZQ_DSP_FUZZ_RUNS sets the count).
#include <array>
#include <cstdlib>
#include <random>
#include <string>

#include "../dsp/ucode_cmds.h"
#include "dsp_model_fixture.h"
#include "zq4/dsp_bits.h"

namespace {

using namespace dsp_model_fixture;

// Scratch DRAM the commands point at (clear of the test program's own image).
constexpr uint32_t SCRATCH = 0xc5000000u, SCRATCH_SIZE = 0x01000000u;
constexpr uint32_t BITS = SCRATCH, BITS_SIZE = 0x10000, INFO = SCRATCH + 0x20000, INFO_SIZE = 0x1000;
constexpr uint32_t QM = SCRATCH + 0x30000;
constexpr uint32_t OUTSIDE = 0x10000000u;   // a DSP address past the end of DRAM

using cmd = std::array<uint8_t, DSP_CMD_SIZE>;

struct cmd_builder {
    cmd c{};
    explicit cmd_builder(uint32_t code) { dsp_wr32(c.data(), code); }
    cmd_builder &w32(uint32_t off, uint32_t v) { dsp_wr32(c.data() + off, v); return *this; }
    cmd_builder &w16(uint32_t off, uint32_t v) { c[off] = uint8_t(v); c[off + 1] = uint8_t(v >> 8); return *this; }
    cmd_builder &w8(uint32_t off, uint32_t v) { c[off] = uint8_t(v); return *this; }
    operator cmd() const { return c; }
};

// Command fields as the model reads them.
constexpr uint32_t CMD_VIDEO_PREPROCESSING = 0x3001, PP_W = 16, PP_H = 18;
constexpr uint32_t CMD_JPEG_ENCODING_SETUP = 0x1003, JS_BITS_BASE = 8, JS_BITS_LIMIT = 12, JS_INFO_BASE = 16,
                   JS_INFO_LIMIT = 20, JS_QM = 24, JS_BITS_START = 68;
constexpr uint32_t CMD_STILL_CAPTURE = 0x4001, SC_MAIN_W = 16, SC_MAIN_H = 18;

cmd h264_setup(uint32_t bits, uint32_t bits_limit, uint32_t info, uint32_t info_limit, uint32_t bits_start = 0)
{
    return cmd_builder(CMD_H264_ENCODING_SETUP).w8(ES_M, 1).w8(ES_N, 15).w32(8, 1000000).w32(ES_BITS_BASE, bits)
        .w32(ES_BITS_LIMIT, bits_limit).w32(ES_INFO_BASE, info).w32(ES_INFO_LIMIT, info_limit)
        .w32(ES_BITS_START, bits_start);
}
cmd good_h264_setup()
{
    return h264_setup(dsp_addr(BITS), dsp_addr(BITS + BITS_SIZE - 1), dsp_addr(INFO), dsp_addr(INFO + INFO_SIZE - 1));
}
cmd jpeg_setup(uint32_t qm, uint32_t bits_limit = dsp_addr(BITS + BITS_SIZE - 1), uint32_t bits_start = 0)
{
    return cmd_builder(CMD_JPEG_ENCODING_SETUP).w32(JS_BITS_BASE, dsp_addr(BITS)).w32(JS_BITS_LIMIT, bits_limit)
        .w32(JS_INFO_BASE, dsp_addr(INFO)).w32(JS_INFO_LIMIT, dsp_addr(INFO + INFO_SIZE - 1)).w32(JS_QM, qm)
        .w32(JS_BITS_START, bits_start);
}
cmd still_capture(uint32_t w, uint32_t h) { return cmd_builder(CMD_STILL_CAPTURE).w16(SC_MAIN_W, w).w16(SC_MAIN_H, h); }

class DspBounds : public DspModel {
protected:
    void SetUp() override {
        DspModel::SetUp();
        soc::dsp_vin_set_format({128, 96, 30});
        std::memset(at(SCRATCH), 0, 0x40000);
        std::memset(at(QM), 16, JPEG_QM);
    }
    // A fresh boot of the engines (stopped first, so that the start boots again).
    void reboot(uint32_t mode) {
        soc::bus_write(DSP_ENG_MAIN_CTRL, DSP_ENG_STOP, 4, nullptr);
        boot(mode);
    }
    void start_encode() {
        reboot(DSP_OP_ENCODE);
        soc::advance(20 * soc::ms);
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
    }
    // The commands offered as one batch, then `frames` frames.
    void run(const std::vector<cmd> &cmds, int frames = 8) {
        uint32_t i = 0;
        for (const cmd &c : cmds) std::memcpy(at(CMD + DSP_CMD_AREA_CMDS + DSP_CMD_SIZE * i++), c.data(), DSP_CMD_SIZE);
        wr(CMD + DSP_CMD_AREA_NUM_CMDS, i);
        wr(CMD + DSP_CMD_AREA_SEQ, rd(CMD + DSP_CMD_AREA_SEQ) + 1);
        soc::advance(frames * 34 * soc::ms);
    }
    static bool error_says(const std::string &what) {
        for (const std::string &e : soc::dsp_model_errors())
            if (e.find(what) != std::string::npos) return true;
        return false;
    }
    // What the rings hold: the descriptors written (each with its size), all inside the bits ring.
    static std::vector<uint32_t> desc_sizes() {
        std::vector<uint32_t> v;
        for (uint32_t d = INFO; d + BITS_INFO_SIZE <= INFO + INFO_SIZE; d += BITS_INFO_SIZE)
            if (rd(d + BI_TYPE_SIZE) && rd(d + BI_FRAME_NUM) != BI_FRAME_NUM_EOS)
                v.push_back(bi_pic_size(rd(d + BI_TYPE_SIZE)));
        return v;
    }
    static constexpr uint32_t JPEG_QM = 128;
};

struct bad_case {
    const char *name;
    std::vector<cmd> cmds;
    const char *error;   // what the model error says
};

TEST_F(DspBounds, AddressesAndSizesOutsideDramOrTheirRingAreModelErrorsAndNothingIsWritten) {
    const uint32_t bits = dsp_addr(BITS), bits_limit = dsp_addr(BITS + BITS_SIZE - 1);
    const uint32_t info = dsp_addr(INFO), info_limit = dsp_addr(INFO + INFO_SIZE - 1);
    const bad_case cases[] = {
        {"bits ring past DRAM", {h264_setup(OUTSIDE, OUTSIDE + 0xffff, info, info_limit), cmd_builder(CMD_H264_ENCODE)},
         "H.264 bits ring"},
        {"descriptor ring past DRAM", {h264_setup(bits, bits_limit, 0x1ff00000, 0x1ff00fff), cmd_builder(CMD_H264_ENCODE)},
         "H.264 descriptor ring"},
        {"start past the ring's limit", {h264_setup(bits, bits_limit, info, info_limit, bits_limit + 64),
                                         cmd_builder(CMD_H264_ENCODE)}, "H.264 bits ring"},
        {"next outside the ring", {good_h264_setup(), cmd_builder(CMD_H264_ENCODE).w32(EN_BITS_NEXT, bits_limit + 1)},
         "outside its ring"},
        {"limit below base", {h264_setup(bits_limit, bits, info, info_limit), cmd_builder(CMD_H264_ENCODE)},
         "H.264 bits ring"},
        {"matrices past DRAM", {jpeg_setup(0x1ff00000), still_capture(64, 48)}, "quantisation matrices"},
        {"a still of 65534 x 65534", {jpeg_setup(dsp_addr(QM)), still_capture(65534, 65534)}, "65534 x 65534"},
        {"a still larger than its ring", {jpeg_setup(dsp_addr(QM), bits + 4095), still_capture(1600, 1200)},
         "exceeds its ring"},
    };
    for (const bad_case &k : cases) {
        SCOPED_TRACE(k.name);
        soc::dsp_model_errors_clear();
        start_encode();
        std::memset(at(SCRATCH), 0, 0x30000);
        run(k.cmds);
        EXPECT_TRUE(error_says(k.error)) << (soc::dsp_model_errors().empty() ? "" : soc::dsp_model_errors()[0]);
        for (uint32_t n : desc_sizes()) EXPECT_LE(n, BITS_SIZE);
        EXPECT_TRUE(soc::dsp_model_state().running);
    }
    // The same session with good rings encodes.
    soc::dsp_model_errors_clear();
    start_encode();
    run({good_h264_setup(), cmd_builder(CMD_H264_ENCODE)}, 10);
    EXPECT_FALSE(desc_sizes().empty());
    EXPECT_TRUE(soc::dsp_model_errors().empty()) << soc::dsp_model_errors()[0];
}

// A set-up the encoder cannot run is refused once, at the set-up, and reported where the driver
// reads an encoder error: err_code in every message, the encoder idle, no pictures.
TEST_F(DspBounds, AnEncodeSetUpOutOfRangeIsRefusedOnceWithTheEncodersErrorCode) {
    struct setup_case {
        const char *name;
        uint32_t w, h, M;
        const char *error;
    };
    const setup_case cases[] = {
        {"M = 5", 0, 0, 5, "M above 4"},
        {"width 321", 321, 240, 1, "not even"},
        {"8 x 8", 8, 8, 1, "too small"},
        {"4098 wide", 4098, 96, 1, "above the largest"},
    };
    const auto latest = [this](uint32_t off) { return slot(soc::dsp_model_state().msg_index % DSP_MSG_SLOTS, off); };
    for (const setup_case &k : cases) {
        SCOPED_TRACE(k.name);
        start_encode();
        soc::dsp_model_errors_clear();
        std::memset(at(SCRATCH), 0, 0x30000);
        cmd setup = good_h264_setup();
        setup[ES_M] = uint8_t(k.M);
        std::vector<cmd> batch;
        if (k.w) batch.push_back(cmd_builder(CMD_VIDEO_PREPROCESSING).w16(PP_W, k.w).w16(PP_H, k.h));
        batch.push_back(setup);
        batch.push_back(cmd_builder(CMD_H264_ENCODE));
        run(batch, 60);
        ASSERT_EQ(soc::dsp_model_errors().size(), 1u);
        EXPECT_TRUE(error_says(k.error)) << soc::dsp_model_errors()[0];
        EXPECT_EQ(latest(EM_ERR_CODE), ENC_ERR_SETUP);
        EXPECT_EQ(slot(0, EM_ENC_STATE) & 0xffff, ENC_ST_IDLE);
        EXPECT_EQ(latest(EM_ENC_STATE) & 0xffff, ENC_ST_IDLE);
        EXPECT_EQ(latest(EM_TOTAL_H264), 0u);
        EXPECT_TRUE(desc_sizes().empty());
        // A good set-up clears the error and encodes.
        run({cmd_builder(CMD_VIDEO_PREPROCESSING).w16(PP_W, 128).w16(PP_H, 96), good_h264_setup(),
             cmd_builder(CMD_H264_ENCODE)}, 10);
        EXPECT_EQ(latest(EM_ERR_CODE), ENC_ERR_NONE);
        EXPECT_EQ(latest(EM_ENC_STATE) & 0xffff, ENC_ST_BUSY);
        EXPECT_FALSE(desc_sizes().empty());
        EXPECT_EQ(soc::dsp_model_errors().size(), 1u);
    }
}

// --- the fuzz --------------------------------------------------------------------------------

// Values a mutated word takes: DRAM's edges and beyond, the scratch area's, sizes that overflow.
uint32_t interesting(std::mt19937 &rng)
{
    static constexpr uint32_t vals[] = {0,          1,          0xffffffff, 0x7fffffff, OUTSIDE,    0x1ff00000,
                                        0x0ffffff0, 0x0fffffff, 0x1fffffe0, 0x8000,     0xfffe,     0xffff,
                                        0x10000,    65534,      16000,      321,        8,          31};
    switch (rng() % 4) {
    case 0: return vals[rng() % std::size(vals)];
    case 1: return dsp_addr(SCRATCH + rng() % SCRATCH_SIZE);              // somewhere in the scratch
    case 2: return dsp_addr(SCRATCH + SCRATCH_SIZE - 1 - rng() % 256);   // near its end
    default: return rng();
    }
}

// A batch: commands the model acts on, set up sanely then mutated, or random words under a
// known or unknown code.
std::vector<cmd> random_batch(std::mt19937 &rng)
{
    static const std::vector<cmd> templates = [] {
        const uint32_t b = dsp_addr(BITS), bl = dsp_addr(BITS + BITS_SIZE - 1), in = dsp_addr(INFO);
        return std::vector<cmd>{
            good_h264_setup(),
            cmd_builder(CMD_H264_ENCODE),
            cmd_builder(CMD_ENCODING_STOP),
            cmd_builder(CMD_VIDEO_PREPROCESSING).w16(PP_W, 64).w16(PP_H, 48),
            jpeg_setup(dsp_addr(QM)),
            still_capture(64, 48),
            cmd_builder(0x4006).w32(16, 3).w8(20, 1).w8(21, 1),                  // MJPEG_ENCODE
            cmd_builder(CMD_H264_DECODING_SETUP).w32(4, b).w32(8, bl),
            cmd_builder(CMD_H264_DECODE).w32(DF_BITS_START, b).w32(DF_BITS_END, b + 100),
            cmd_builder(CMD_H264_DECODE_BITS_FIFO_UPDATE).w32(DF_BITS_START, b).w32(DF_BITS_END, b + 4000),
            cmd_builder(0x1005).w32(4, b).w32(8, bl).w16(28, 64).w16(30, 48),   // JPEG_DECODING_SETUP
            cmd_builder(0x5003).w32(4, b).w32(8, b + 200),                      // JPEG_DECODE
            cmd_builder(0x5010).w32(4, 1u << 16).w32(8 + 16, b).w32(8 + 20, 300).w16(8 + 4, 32).w16(8 + 6, 32),
            cmd_builder(0x5011).w32(4, b).w32(8, bl).w32(32, dsp_addr(QM)),     // CAPTURE_VIDEO_PICTURE
            cmd_builder(0x5012).w32(4, b).w32(8, bl).w32(32, dsp_addr(QM)),     // CAPTURE_STILL_PICTURE
            cmd_builder(0x4013).w8(4, 0).w8(5, 1).w32(8, in).w16(12, 16).w16(14, 16).w16(16, 16),   // OSD_BLEND
            cmd_builder(0x4009).w32(4, 1).w32(8, in).w16(16, 16).w16(18, 16),  // OSD_INSERT
            cmd_builder(dsp_wire::process_idsp_batch_cmd::code).w32(8, in).w32(12, DSP_CMD_SIZE),
            cmd_builder(0x94001).w32(4, 1).w32(8, in).w32(12, in + 0x7fff).w32(16, in + 0x8000).w32(20, in + 0x1ffff),
            cmd_builder(0x1008).w8(4, 1),                                        // H264_ENC_USE_TIMER
        };
    }();
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> v;
        for (uint32_t c = 0; c < 0x100000; c++)
            if (soc::dspm::ucode_cmd_find(c) && c != 0x1006) v.push_back(c);   // no RESET_OPERATION
        return v;
    }();
    std::vector<cmd> batch(1 + rng() % 6);
    for (cmd &c : batch) {
        switch (rng() % 4) {
        case 0:
        case 1: {
            c = templates[rng() % templates.size()];
            for (uint32_t k = rng() % 4; k; k--) {
                const uint32_t off = 4 + 4 * (rng() % 31);
                if (rng() % 2) dsp_wr32(c.data() + off, interesting(rng));
                else c[off + rng() % 4] = uint8_t(rng());
            }
            break;
        }
        case 2:
            for (uint8_t &b : c) b = uint8_t(rng());
            dsp_wr32(c.data(), codes[rng() % codes.size()]);
            break;
        default:
            for (uint8_t &b : c) b = uint8_t(rng());
            break;
        }
    }
    return batch;
}

class DspCommandFuzz : public DspBounds {};

TEST_F(DspCommandFuzz, RandomAndMutatedBatchesAreModelErrorsNeverHostFaults) {
    const char *env = std::getenv("ZQ_DSP_FUZZ_RUNS");
    const int runs = env ? std::atoi(env) : 300;
    std::mt19937 rng(63);
    uint64_t errors = 0;
    for (int i = 0; i < runs; i++) {
        if (i % 50 == 0) {
            // A fresh session now and then, in the encoder's or the decoder's mode.
            errors += soc::dsp_model_errors().size();
            soc::dsp_model_errors_clear();
            soc::dsp_model_trace_clear();
            if ((i / 50) % 2) {
                reboot(DSP_OP_DECODE);
                soc::advance(20 * soc::ms);
            } else {
                start_encode();
            }
        }
        run(random_batch(rng), 1);
        // (A timer interval the batch set may hold the next frame back for a long while.)
        ASSERT_TRUE(soc::dsp_model_state().running) << "run " << i;
    }
    errors += soc::dsp_model_errors().size();
    // The model still works after all that.
    soc::dsp_model_errors_clear();
    start_encode();
    run({good_h264_setup(), cmd_builder(CMD_H264_ENCODE)}, 10);
    EXPECT_FALSE(desc_sizes().empty());
    EXPECT_TRUE(soc::dsp_model_errors().empty());
    EXPECT_GT(errors, 0u);
    std::printf("%d batches, %llu model errors\n", runs, (unsigned long long)errors);
}

}  // namespace
