// Fixture of the IDSP parameter layer tests: a fresh board and kernel, the layer's IAV operations
// replaced by recorders of what each command image held when it was posted, and the slots
// initialised as the camera does at start-up.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "core_fixture.h"
#include "idsp_internal.h"
#include "log_text.h"

namespace idsptest {

struct posted {
    std::string op;
    std::vector<UB> img;   // the body and its three routing bytes

    UW field(const dsp_field &f) const { return dsp_field_get(img.data(), f, 4); }
    int sfield(const dsp_field &f) const
    {
        const UW v = field(f), bits = 8u * f.width;
        return bits < 32 && (v >> (bits - 1)) ? int(v) - int(1u << bits) : int(v);
    }
    // theme, channel, stage
    std::vector<UB> route() const { return {img.end() - 3, img.end()}; }
};

inline std::vector<posted> &sent()
{
    static std::vector<posted> s;
    return s;
}
// What the recorders answer (an IAV refusal when negative), by operation name; 0 otherwise.
inline std::vector<std::pair<std::string, int>> &answers()
{
    static std::vector<std::pair<std::string, int>> a;
    return a;
}

inline int record(const char *op, const void *p, unsigned grp)
{
    const UB *b = static_cast<const UB *>(p);
    sent().push_back({op, std::vector<UB>(b, b + grp + 3)});
    for (const auto &a : answers())
        if (a.first == op) return a.second;
    return 0;
}

// What the statistics reads answer, oldest first (-1 once the list is used up), and how many
// times each was asked.
inline std::vector<int> &read_answers()
{
    static std::vector<int> a;
    return a;
}
inline int &reads()
{
    static int n;
    return n;
}
inline int scripted_read(UB *, UB *)
{
    const int i = reads()++;
    return i < int(read_answers().size()) ? read_answers()[i] : -1;
}

#define IDSP_REC(op, g) [](const void *p) { return record(#op, p, g); }

inline void install_recorders()
{
    idsp_post = idsp_post_ops{
        .bad_pixel = IDSP_REC(bad_pixel, G_BPC),
        .fpn = IDSP_REC(fpn, G_FPN),
        .leakage = IDSP_REC(leakage, G_LEAK),
        .anti_aliasing = IDSP_REC(anti_aliasing, G_AA),
        .rgb_gain = IDSP_REC(rgb_gain, G_GAIN),
        .vignette = IDSP_REC(vignette, G_VIG),
        .cfa_noise = IDSP_REC(cfa_noise, G_CFAN),
        .black_level = IDSP_REC(black_level, G_BLC),
        .local_exposure = IDSP_REC(local_exposure, G_LE),
        .dgain_sat = IDSP_REC(dgain_sat, G_DGAIN),
        .rgb_to_yuv = IDSP_REC(rgb_to_yuv, G_Y2R),
        .chroma_scale = IDSP_REC(chroma_scale, G_CSCALE),
        .chroma_median = IDSP_REC(chroma_median, G_CMED),
        .demosaic = IDSP_REC(demosaic, G_DEMO),
        .resampler = IDSP_REC(resampler, G_RESAMP),
        .resampler_direct = IDSP_REC(resampler_direct, G_RESAMP),
        .hdr_mixer = IDSP_REC(hdr_mixer, G_HDR),
        .mctf_gmv = IDSP_REC(mctf_gmv, 5),
        .hdr_ctrl = IDSP_REC(hdr_ctrl, 21),
        .luma_sharpening = IDSP_REC(luma_sharpening, G_LUMA),
        .luma_fir = IDSP_REC(luma_fir, G_FIR),
        .luma_level = IDSP_REC(luma_level, G_LEVEL),
        .luma_edge = IDSP_REC(luma_edge, G_EDGE),
        .chroma_noise = IDSP_REC(chroma_noise, G_CNF),
        .luma_blend = IDSP_REC(luma_blend, G_BLEND),
        .color_correction = IDSP_REC(color_correction, G_CC),
        .mctf = [](void *p) { return record("mctf", p, 13); },
        // The statistics requests carry no routing bytes: the whole 24- or 32-byte request.
        .ae_stat = IDSP_REC(ae_stat, 21),
        .awb_stat = IDSP_REC(awb_stat, 29),
        .af_stat = IDSP_REC(af_stat, 21),
        .aaa_stat_dual = [](const void *p, const UB *) { return record("aaa_stat_dual", p, 81); },   // routing at 81
        // Objects 7 and 8 only: bits of 0x1000 x id bytes from 0xc6000000 + 0x100000 x id.
        .obj_buffer = [](UW id, UW *o) {
            if (id != 7 && id != 8) return -1;
            o[0] = 0x1000 * id, o[1] = 0xc6000000u + 0x100000 * id, o[2] = o[1] + o[0] - 1, o[3] = o[4] = o[5] = 0;
            return 0;
        },
        .raw_stat = scripted_read,
        .aaa_stat = scripted_read,
    };
    read_answers().clear();
    reads() = 0;
}

inline std::vector<std::string> ops_sent()
{
    std::vector<std::string> v;
    for (const posted &p : sent()) v.push_back(p.op);
    return v;
}

class Idsp : public coretest::Core {
protected:
    UW run_limit_ms = 2000;

    // Runs body on the board after `img_dsp_init_all` with the recorders in place.
    void run(std::function<void()> body, bool init = true)
    {
        start([body, init] {
            sent().clear();
            answers().clear();
            install_recorders();
            if (init) {
                ASSERT_EQ(img_dsp_init_all(), 0);
            }
            sent().clear();
            body();
        });
        for (UW t = 0; t < run_limit_ms && !coretest::body_done() && !kernel_sim::stopped(); t += 10) run_ms(10);
    }
};

// What a call printed, oldest first: the lines after a marker line printed before it.
inline std::vector<std::string> printed_by(const std::function<void()> &fn)
{
    static int n;
    const std::string mark = "-- idsp test mark " + std::to_string(++n) + " --";
    log_printf("%s", mark.c_str());
    fn();
    std::vector<std::string> all = logtext::last(600), out;
    bool after = false;
    for (const std::string &l : all) {
        if (after) out.push_back(l);
        if (l == mark) after = true;
    }
    return out;
}

#ifdef IDSP_TEST_DIR
// What a Python judge of this folder said of the file at `path` ("rc N: ..." when it failed).
inline std::string judged_by(const char *script, const std::string &path)
{
    const std::string cmd = std::string("/usr/bin/python3 " IDSP_TEST_DIR "/") + script + " " + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return "no judge";
    char buf[4096];
    std::string said;
    while (fgets(buf, sizeof buf, p)) said += buf;
    const int rc = pclose(p);
    return rc == 0 ? said : "rc " + std::to_string(rc) + ": " + said;
}
#endif

}  // namespace idsptest
