// The filter and sharpening commands (0x93xxx), each described once by its fields.
#include "dsp/idsp_cmds.h"
#include "idsp_road.h"

const dsp_cmd_layout dsp_layout_bad_pixel_correct_setup =
    idsp::layout(dsp_wire::bad_pixel_correct_setup::code, 57, 20, "dsp_bad_pixel_correct_setup",
                 dsp_wire::bad_pixel_correct_setup::fields);
const dsp_cmd_layout dsp_layout_cfa_noise_filter =
    idsp::layout(dsp_wire::cfa_noise_filter::code, 58, 32, "dsp_cfa_noise_filter", dsp_wire::cfa_noise_filter::fields);
const dsp_cmd_layout dsp_layout_demoasic_filter =
    idsp::layout(dsp_wire::demoasic_filter::code, 59, 16, "dsp_demoasic_filter", dsp_wire::demoasic_filter::fields);
const dsp_cmd_layout dsp_layout_chroma_noise_filter = idsp::layout(
    dsp_wire::chroma_noise_filter::code, 60, 20, "chroma noise filter command", dsp_wire::chroma_noise_filter::fields);
const dsp_cmd_layout dsp_layout_chroma_median_filter =
    idsp::layout(dsp_wire::chroma_median_filter::code, 62, 24, "chroma median filter setup command",
                 dsp_wire::chroma_median_filter::fields);
const dsp_cmd_layout dsp_layout_luma_sharpening =
    idsp::layout(dsp_wire::luma_sharpening::code, 63, 20, "dsp_luma_sharpening", dsp_wire::luma_sharpening::fields);
const dsp_cmd_layout dsp_layout_luma_sharp_fir =
    idsp::layout(dsp_wire::luma_sharpening_fir_config::code, 65, 24, "dsp_luma_sharp_fir",
                 dsp_wire::luma_sharpening_fir_config::fields);
const dsp_cmd_layout dsp_layout_luma_sharp_lnl = idsp::layout(
    dsp_wire::luma_sharpening_lnl::code, 66, 32, "dsp_luma_sharp_lnl", dsp_wire::luma_sharpening_lnl::fields);
const dsp_cmd_layout dsp_layout_luma_sharp_tone = idsp::layout(
    dsp_wire::luma_sharpening_tone::code, 67, 12, "dsp_luma_sharp_tone_ctrl", dsp_wire::luma_sharpening_tone::fields);
const dsp_cmd_layout dsp_layout_luma_sharpen_blend =
    idsp::layout(dsp_wire::luma_sharpening_blend_control::code, 68, 20, "dsp luma sharpen blend ctrl",
                 dsp_wire::luma_sharpening_blend_control::fields);
const dsp_cmd_layout dsp_layout_luma_sharpen_level =
    idsp::layout(dsp_wire::luma_sharpening_level_control::code, 69, 28, "dsp luma sharpen level ctrl",
                 dsp_wire::luma_sharpening_level_control::fields);

namespace {

// Checks the group index, writes the named tables back, then builds and posts.
struct table {
    unsigned off;
    UW size;
};
template <size_t N>
int send_with_tables(const dsp_cmd_layout &l, const void *req, unsigned grp_off, const table (&t)[N])
{
    if (idsp::grp_check(static_cast<const UB *>(req) + grp_off) < 0) return -1;
    for (const table &x : t) idsp::clean_table(req, x.off, x.size);
    return idsp::build_send(l, req, grp_off);
}

}  // namespace

extern "C" int dsp_bad_pixel_correct_setup(const void *req)
{
    return send_with_tables(dsp_layout_bad_pixel_correct_setup, req, 20, {{4, 768}, {8, 768}});
}
extern "C" int dsp_cfa_noise_filter(const void *req) { return idsp::build_send(dsp_layout_cfa_noise_filter, req, 30); }
extern "C" int dsp_demoasic_filter(const void *req) { return idsp::build_send(dsp_layout_demoasic_filter, req, 16); }
extern "C" int dsp_chroma_noise_filter(const void *req) { return idsp::build_send(dsp_layout_chroma_noise_filter, req, 20); }
extern "C" int dsp_chroma_median_filter(const void *req)
{
    return send_with_tables(dsp_layout_chroma_median_filter, req, 24, {{4, 48}});
}
extern "C" int dsp_luma_sharpening(const void *req)
{
    return send_with_tables(dsp_layout_luma_sharpening, req, 20, {{12, 512}});
}
extern "C" int dsp_luma_sharp_fir(const void *req)
{
    return send_with_tables(dsp_layout_luma_sharp_fir, req, 24, {{12, 255}, {16, 255}, {20, 255}});
}
extern "C" int dsp_luma_sharp_lnl(const void *req) { return send_with_tables(dsp_layout_luma_sharp_lnl, req, 32, {{28, 512}}); }
extern "C" int dsp_luma_sharp_tone_ctrl(const void *req) { return idsp::build_send(dsp_layout_luma_sharp_tone, req, 12); }
extern "C" int dsp_luma_sharpen_blend_ctrl(const void *req) { return idsp::build_send(dsp_layout_luma_sharpen_blend, req, 20); }
extern "C" int dsp_luma_sharpening_level_control(const void *req)
{
    return idsp::build_send(dsp_layout_luma_sharpen_level, req, 26);
}

// This chip's DSP has no such filters: nothing to post.
extern "C" int dsp_rgb_directional_filter(const void *) { return 0; }
extern "C" int dsp_luma_sharpening_linearization(const void *) { return 0; }
extern "C" int dsp_rgb_noise_filter(const void *) { return -1; }
