// The video-output setters and the records' dump (see vout_set.h).
#include "vout/vout_set.h"

#include <string.h>

#include <initializer_list>

#include <arch/cache.h>

#include "core/print.h"
#include "dsp/cmd_vout.h"
#include "dsp/dsp.h"
#include "dsp/dsp_cmd.h"
#include "dsp/drvmsg.h"
#include "vout_internal.h"
#include <zq4/dsp_vout.h>

namespace {

namespace w = dsp_wire;
constexpr UW MIXER = w::vout_mixer_setup::code, VIDEO = w::vout_video_setup::code, OSD = w::vout_osd_setup::code,
             OSD_BUF = w::vout_osd_buffer_setup::code;

// One record's fields set from a list of {name, value}.
struct fv {
    const char *name;
    UW value;
};
void set_fields(int vout, UW code, std::initializer_list<fv> list)
{
    UB *rec = vout_rec_mut(vout, code);
    if (!rec) return;
    for (const fv &f : list) vout_field_put(rec, code, f.name, f.value);
}
UW field(int vout, UW code, const char *name) { return vout_field_get(vout_rec_mut(vout, code), code, name); }

void clean(const osd_buf_info *b) { cache_clean_d_range(b, sizeof *b); }

}  // namespace

extern "C" int dsp_set_vout_mode(const vout_mode_param *p)
{
    if (!p) return -1;
    const int v = p->vout_id;
    vout_guard g;
    set_fields(v, MIXER, {{"vout_id", UW(v)}, {"interlaced", p->interlaced}, {"frm_rate", p->frm_rate},
                          {"act_win_width", p->act_width}, {"act_win_height", p->act_height},
                          {"back_ground_v", p->bg_v}, {"back_ground_u", p->bg_u}, {"back_ground_y", p->bg_y},
                          {"highlight_v", p->hl_v}, {"highlight_u", p->hl_u}, {"highlight_y", p->hl_y},
                          {"highlight_thresh", p->hl_thresh}, {"mixer_444", p->mixer_444}, {"csc_en", p->csc_en}});
    UB *mix = vout_rec_mut(v, MIXER);
    for (int i = 0; i < 9; i++) dsp_wr32(mix + 20 + 4 * i, p->csc_parms[i]);
    // A source not chosen yet waits for the DSP's next boot to pick its mode's; once the DSP
    // runs in a mode it is that mode's at once (the DSP has no source 15).
    UW src = p->video_src;
    const int mode = get_dsp_operation_mode();
    if (src == DSP_VOUT_SRC_UNSET && mode != DSP_MODE_UNKNOWN) src = vout_mode_video_src(mode);
    vout_note_src(v, src);
    set_fields(v, VIDEO, {{"vout_id", UW(v)}, {"src", src}, {"win_offset_x", p->video_x},
                          {"win_offset_y", p->video_y}, {"win_width", p->video_width}, {"win_height", p->video_height}});
    vout_mark(v, VOUT_UPD_MIXER_BIT | VOUT_UPD_VIDEO_BIT);
    return 0;
}

extern "C" int dsp_set_vout_bg_color(int v, UB bv, UB bu, UB by)
{
    vout_guard g;
    set_fields(v, MIXER, {{"back_ground_v", bv}, {"back_ground_u", bu}, {"back_ground_y", by}});
    vout_mark(v, VOUT_UPD_MIXER_BIT);
    return 0;
}

extern "C" int dsp_set_vout_frame_rate(int scan, int code, int v)
{
    vout_guard g;
    set_fields(v, MIXER, {{"frm_rate", UW(code)}, {"interlaced", scan == 1 || scan == 3 ? 1u : 0u}});
    vout_mark(v, VOUT_UPD_MIXER_BIT);
    return 0;
}

extern "C" int dsp_set_vout_video_enable(int enable, int v)
{
    vout_guard g;
    if (field(v, VIDEO, "en") == UW(enable)) return 0;
    const UW src = enable == 1 ? (get_dsp_operation_mode() == DSP_MODE_ENCODE ? 2u : 3u) : 1u;
    set_fields(v, VIDEO, {{"en", UW(enable)}, {"src", src}});
    vout_note_src(v, src);
    vout_mark(v, VOUT_UPD_VIDEO_BIT);
    return 0;
}

extern "C" int dsp_set_vout_video_src(int src, int v)
{
    bool pick = false;
    {
        vout_guard g;
        if (field(v, VIDEO, "src") != UW(src) || dsp_def_cfg_get()) {
            set_fields(v, VIDEO, {{"src", UW(src)}});
            vout_note_src(v, UW(src));
            if (get_vout_init_flg()) {
                vout_mark(v, VOUT_UPD_VIDEO_BIT);
                pick = true;
            }
        }
    }
    if (pick) dsp_vout_pick_dominant();
    return 0;
}

extern "C" int dsp_set_vout_video_src_now(int src, int v)
{
    vout_guard g;
    if (field(v, VIDEO, "src") != UW(src) || dsp_def_cfg_get()) {
        set_fields(v, VIDEO, {{"src", UW(src)}});
        vout_note_src(v, UW(src));
        if (get_vout_init_flg()) return dsp_vout_video_setup(vout_rec_mut(v, VIDEO)) < 0 ? -1 : 0;
    }
    return 0;
}

extern "C" int dsp_set_vout_video_src_wait(int src, int v)
{
    if (field(v, VIDEO, "en") == 1) dsp_set_vout_video_src(src, v);
    return dsp_wait_vout_update(v, VOUT_UPD_VIDEO_BIT);
}

extern "C" int dsp_get_vout_video_src(int v) { return int(field(v, VIDEO, "src")); }

extern "C" int dsp_set_vout_default_img(const vout_default_img *img)
{
    if (!img) return -1;
    const int v = img->vout_id;
    vout_guard g;
    set_fields(v, VIDEO, {{"default_img_y_addr", img->y_addr}, {"default_img_uv_addr", img->uv_addr},
                          {"default_img_pitch", img->pitch}, {"default_img_repeat_field", img->repeat_field}});
    vout_rec_mut(v, VIDEO)[VOUT_VIDEO_REC_DEFAULT_ENA] = img->enable;
    vout_mark(v, VOUT_UPD_VIDEO_BIT);
    return 0;
}

extern "C" int dsp_set_vout_osd_enable(int enable, int v)
{
    vout_guard g;
    set_fields(v, OSD, {{"en", UW(enable)}});
    vout_mark(v, VOUT_UPD_OSD_BIT);
    return 0;
}

extern "C" int dsp_set_vout_osd_setup(int, const vout_osd_param *p)
{
    if (!p) return -1;
    const int v = p->vout_id;
    vout_guard g;
    osd_buf_info *b = vout_buf_info_mut(v);
    if (!b) return -1;   // the video-output layer is not started (no DSP)
    b->osd_addr = p->osd_addr;
    b->osd_pitch = p->pitch;
    b->flags = UH((b->flags & ~1u) | (p->repeat_field & 1u));
    b->osd_video_addr = p->osd_video_addr;
    b->osd_video_pitch = p->osd_video_pitch;
    clean(b);
    set_fields(v, OSD,
               {{"vout_id", UW(v)}, {"src", p->src}, {"rescaler_en", p->rescaler_en}, {"premultiplied", p->premultiplied},
                {"global_blend", p->global_blend}, {"win_offset_x", p->x}, {"win_offset_y", p->y},
                {"win_width", p->width}, {"win_height", p->height}, {"rescaler_input_width", p->rescaler_width},
                {"rescaler_input_height", p->rescaler_height}, {"osd_buf_dram_addr", p->osd_addr},
                {"osd_buf_pitch", p->pitch}, {"osd_buf_repeat_field", p->repeat_field},
                {"osd_direct_mode", p->direct_mode}, {"osd_transparent_color", p->transparent_color},
                {"osd_transparent_color_en", p->transparent_color_en},
                {"osd_buf_info_dram_addr", UW(uintptr_t(b))}, {"osd_video_en", p->osd_video_en},
                {"osd_video_mode", p->osd_video_mode}, {"osd_video_win_offset_x", p->osd_video_x},
                {"osd_video_win_offset_y", p->osd_video_y}, {"osd_video_win_width", p->osd_video_width},
                {"osd_video_win_height", p->osd_video_height}, {"osd_video_buf_pitch", p->osd_video_pitch},
                {"osd_video_buf_dram_addr", p->osd_video_addr}});
    vout_mark(v, VOUT_UPD_OSD_BIT);
    return 0;
}

extern "C" int dsp_set_osd_addr(int, UW addr, int v, int repeat_field)
{
    vout_guard g;
    if (field(v, OSD, "osd_buf_info_dram_addr")) {
        iav_drvmsg_printf(IAV_ERR, "Please use dsp_update_osd_addr() instead of dsp_set_osd_addr()");
        return -1;
    }
    set_fields(v, OSD_BUF, {{"vout_id", UW(v)}, {"osd_buf_dram_addr", addr}, {"osd_buf_pitch", field(v, OSD, "osd_buf_pitch")},
                            {"osd_buf_repeat_field", UW(repeat_field)}});
    vout_mark(v, VOUT_UPD_OSD_BUF_BIT);
    return 0;
}

extern "C" int dsp_update_osd_addr(int, UW addr, int v)
{
    if (!addr) {
        iav_drvmsg_printf(IAV_ERR, "dsp_update_osd_addr(): addr not set");
        return -1;
    }
    vout_guard g;
    if (!get_vout_init_flg()) return 0;
    osd_buf_info *b = vout_buf_info_mut(v);
    if (!b) return -1;
    b->osd_addr = addr;
    b->osd_pitch = UH(field(v, OSD, "osd_buf_pitch"));
    b->flags = UH((b->flags & ~1u) | (field(v, OSD, "osd_buf_repeat_field") & 1u));
    clean(b);
    return 0;
}

extern "C" int dsp_update_osd_video_addr(int v, UW addr)
{
    if (!addr) {
        iav_drvmsg_printf(IAV_ERR, "dsp_update_osd_video_addr(): addr not set");
        return -1;
    }
    if (!get_vout_init_flg()) return 0;
    osd_buf_info *b = vout_buf_info_mut(v);
    if (!b) return -1;
    b->osd_video_addr = addr;
    b->osd_video_pitch = UH(field(v, OSD, "osd_video_buf_pitch"));
    clean(b);
    return 0;
}

extern "C" int dsp_set_osd_video_win(const vout_osd_video_win *w)
{
    if (!w) return -1;
    const int v = w->vout_id;
    vout_guard g;
    set_fields(v, OSD, {{"osd_video_win_width", w->width}, {"osd_video_win_height", w->height},
                        {"osd_video_win_offset_x", w->x}, {"osd_video_win_offset_y", w->y},
                        {"osd_video_buf_pitch", w->pitch}});
    vout_mark(v, VOUT_UPD_OSD_BIT);
    return 0;
}

// The display layer's default-image record: the image's Y and UV addresses, its pitch first of
// the three sizes, the output in the slot byte.
extern "C" int disp_vout_default_img_from_record(const disp_default_img *rec)
{
    if (!rec || rec->slot >= VOUT_NUM) return -1;
    const vout_default_img img = {rec->addr, rec->addr2, rec->size[0], rec->slot, 0, rec->enable};
    return dsp_set_vout_default_img(&img);
}

extern "C" void vout_register_display_entries(void) { disp_vout_set_default_img_hook(disp_vout_default_img_from_record); }

extern "C" int dsp_set_osd_video_addr(int v, UW addr)
{
    if (!addr) {
        iav_drvmsg_printf(IAV_ERR, "dsp_set_osd_video_addr(): addr not set");
        return -1;
    }
    vout_guard g;
    set_fields(v, OSD, {{"osd_video_buf_dram_addr", addr}});
    vout_mark(v, VOUT_UPD_OSD_BIT);
    return 0;
}

namespace {

const char *frame_rate_name(UW c)
{
    switch (c) {
    case 0: return "FRAME_RATE_29_97";
    case 1: return "FRAME_RATE_59_94";
    case 24: return "FRAME_RATE_24";
    case 25: return "FRAME_RATE_25";
    case 30: return "FRAME_RATE_30";
    case 50: return "FRAME_RATE_50";
    case 60: return "FRAME_RATE_60";
    default: return "USER_DEFINED";
    }
}
const char *video_src_name(UW s)
{
    static const char *const n[] = {"VDSRC_DFLT_IMG", "VDSRC_BG_COLOR", "VDSRC_ENCODER", "VDSRC_H264_DEC"};
    return s <= 3 ? n[s] : "VDSRC_UNKNOWN";
}
const char *osd_src_name(UW s) { return s == 0 ? "OSD_MAP_CLUT" : s == 1 ? "OSD_DIRECT_IN" : "OSD_UNKNOWN"; }
const char *direct_mode_name(UW m)
{
    static const char *const n[] = {"VYU_RGB_565", "UYV_BGR_565", "AYUV_4444", "RGBA_4444", "BGRA_4444",
                                    "ABGR_4444",   "ARGB_4444",   "AYUV_1555", "YUV_1555",  "RGBA_5551",
                                    "BGRA_5551",   "ABGR_1555",   "ARGB_1555"};
    return m <= 12 ? n[m] : m <= 15 ? "NOT_SUPPORT" : "MODE_UNKNOWN";
}

void line(const char *text) { log_printf("%s", text); }

}  // namespace

extern "C" int dsp_vout_dump(int v)
{
    if (v < 0 || v >= VOUT_NUM) {
        log_printf("vout_dev:%d Error!", v);
        return 0;
    }
    const char *sep = "==============================================";
    auto m = [&](const char *n) { return field(v, MIXER, n); };
    auto vd = [&](const char *n) { return field(v, VIDEO, n); };
    auto o = [&](const char *n) { return field(v, OSD, n); };
    log_printf("VOUT%d dsp data: ", v);
    line(sep);
    line("Mixer setup");
    log_printf("interlaced \t\t= %d", int(m("interlaced")));
    log_printf("frame_rate\t\t= %d (%s)", int(m("frm_rate")), frame_rate_name(m("frm_rate")));
    log_printf("act_win_width \t\t= %d", int(m("act_win_width")));
    log_printf("act_win_height \t\t= %d", int(m("act_win_height")));
    log_printf("back_ground_v \t\t= %d", int(m("back_ground_v")));
    log_printf("back_ground_u \t\t= %d", int(m("back_ground_u")));
    log_printf("back_ground_y \t\t= %d", int(m("back_ground_y")));
    log_printf("highlight_v \t\t= %d", int(m("highlight_v")));
    log_printf("highlight_u \t\t= %d", int(m("highlight_u")));
    log_printf("highlight_y \t\t= %d", int(m("highlight_y")));
    log_printf("mixer_444 \t\t= %d", int(m("mixer_444")));
    log_printf("highlight_thresh \t= %d", int(m("highlight_thresh")));
    log_printf("csc_en \t\t\t= %d", int(m("csc_en")));
    const UB *mix = vout_rec_mut(v, MIXER);
    for (int i = 0; i < 9; i++) log_printf("csc_parms[%d] \t\t= 0x%x", i, unsigned(dsp_rd32(mix + 20 + 4 * i)));
    line(sep);
    line("Video setup");
    log_printf("en \t\t\t= %d", int(vd("en")));
    log_printf("src \t\t\t= %d (%s)", int(vd("src")), video_src_name(vd("src")));
    log_printf("flip \t\t\t= %d", int(vd("flip")));
    log_printf("rotate \t\t\t= %d", int(vd("rotate")));
    log_printf("data_src \t\t= %d", int(vd("data_src")));
    log_printf("win_offset_x \t\t= %d", int(vd("win_offset_x")));
    log_printf("win_offset_y \t\t= %d", int(vd("win_offset_y")));
    log_printf("win_width \t\t= %d", int(vd("win_width")));
    log_printf("win_height \t\t= %d", int(vd("win_height")));
    log_printf("default_img_y_addr \t= 0x%x", unsigned(vd("default_img_y_addr")));
    log_printf("default_img_uv_addr \t= 0x%x", unsigned(vd("default_img_uv_addr")));
    log_printf("default_img_pitch \t= %d", int(vd("default_img_pitch")));
    log_printf("default_img_repeat \t= %d", int(vd("default_img_repeat_field")));
    log_printf("default_img_ena \t= %d", int(vout_rec_mut(v, VIDEO)[VOUT_VIDEO_REC_DEFAULT_ENA]));
    line(sep);
    line("OSD setup");
    log_printf("en \t\t\t= %d", int(o("en")));
    log_printf("src \t\t\t= %d (%s)", int(o("src")), osd_src_name(o("src")));
    log_printf("flip \t\t\t= %d", int(o("flip")));
    log_printf("rescaler_en \t\t= %d", int(o("rescaler_en")));
    log_printf("premultiplied \t\t= %d", int(o("premultiplied")));
    log_printf("global_blend \t\t= %d", int(o("global_blend")));
    log_printf("win_offset_x \t\t= %d", int(o("win_offset_x")));
    log_printf("win_offset_y \t\t= %d", int(o("win_offset_y")));
    log_printf("win_width \t\t= %d", int(o("win_width")));
    log_printf("win_height \t\t= %d", int(o("win_height")));
    log_printf("rescaler_input_width \t= %d", int(o("rescaler_input_width")));
    log_printf("rescaler_input_height \t= %d", int(o("rescaler_input_height")));
    const UW info_addr = o("osd_buf_info_dram_addr");
    const osd_buf_info *b = vout_buf_info_mut(v);
    log_printf("osd_buf_dram_addr \t= 0x%x", unsigned(info_addr && b ? b->osd_addr : o("osd_buf_dram_addr")));
    log_printf("osd_buf_pitch \t\t= %d", int(info_addr && b ? b->osd_pitch : o("osd_buf_pitch")));
    log_printf("osd_buf_repeat \t\t= %d", int(info_addr && b ? (b->flags & 1u) : o("osd_buf_repeat_field")));
    log_printf("osd_direct_mode \t= %d (%s)", int(o("osd_direct_mode")), direct_mode_name(o("osd_direct_mode")));
    log_printf("osd_transparent_color \t= %d", int(o("osd_transparent_color")));
    log_printf("osd_transparent_color_en = %d", int(o("osd_transparent_color_en")));
    log_printf("osd_swap_bytes\t\t = %d", int(o("osd_swap_bytes")));
    log_printf("osd_buf_info_dram_addr\t = 0x%x", unsigned(info_addr));
    line(sep);
    return 0;
}

namespace {
constexpr UW CSC = w::vout_display_csc_setup::code, DIGITAL = w::vout_digital_output_mode_setup::code;
UB video_pair[VOUT_NUM * VOUT_VIDEO_REC];
}  // namespace

extern "C" int dsp_set_vout_highlight(int v, UB hv, UB hu, UB hy, UB thresh)
{
    vout_guard g;
    set_fields(v, MIXER, {{"highlight_v", hv}, {"highlight_u", hu}, {"highlight_y", hy}, {"highlight_thresh", thresh}});
    vout_mark(v, VOUT_UPD_MIXER_BIT);
    return 0;
}

extern "C" int dsp_set_vout_mixer_csc(int v, int enable, const UW *parms)
{
    vout_guard g;
    set_fields(v, MIXER, {{"csc_en", UW(enable)}});
    if (parms)
        for (int i = 0; i < 9; i++) dsp_wr32(vout_rec_mut(v, MIXER) + 20 + 4 * i, parms[i]);
    vout_mark(v, VOUT_UPD_MIXER_BIT);
    return 0;
}

extern "C" const UB *dsp_get_vout_video_setup(void)
{
    vout_guard g;
    for (int v = 0; v < VOUT_NUM; v++) memcpy(video_pair + v * VOUT_VIDEO_REC, vout_rec_mut(v, VIDEO), VOUT_VIDEO_REC);
    return video_pair;
}

extern "C" int dsp_set_vout_video_data_src(int data_src, int v)
{
    vout_guard g;
    set_fields(v, VIDEO, {{"data_src", UW(data_src)}});
    vout_mark(v, VOUT_UPD_VIDEO_BIT);
    return 0;
}

extern "C" int dsp_set_vout_video_win(const vout_win_param *p)
{
    if (!p) return -1;
    const int v = p->vout_id;
    vout_guard g;
    const UW width = p->reduction ? p->width / p->reduction : p->width;
    set_fields(v, VIDEO, {{"win_width", width}, {"win_height", p->height},
                          {"win_offset_x", UW(p->x) >> (p->reduction / 2)}, {"win_offset_y", p->y}});
    if (!p->hold) vout_mark(v, VOUT_UPD_VIDEO_BIT);
    return 0;
}

extern "C" int dsp_set_vout_flip(int flip, int v, UW layers)
{
    vout_guard g;
    if (layers & 1) {
        set_fields(v, VIDEO, {{"flip", UW(flip)}});
        vout_mark(v, VOUT_UPD_VIDEO_BIT);
    }
    if (layers & 2) {
        set_fields(v, OSD, {{"flip", UW(flip)}});
        vout_mark(v, VOUT_UPD_OSD_BIT);
    }
    return 0;
}

extern "C" int dsp_set_vout_rotate(int rotate, int v)
{
    vout_guard g;
    set_fields(v, VIDEO, {{"rotate", UW(rotate)}});
    vout_mark(v, VOUT_UPD_VIDEO_BIT);
    return 0;
}

extern "C" int dsp_set_vout_osd_win(const vout_win_param *p)
{
    if (!p) return -1;
    const int v = p->vout_id;
    vout_guard g;
    const UW width = UW(p->width) >> (p->reduction / 2);
    set_fields(v, OSD, {{"win_width", width}, {"win_height", p->height}, {"win_offset_x", p->x},
                        {"win_offset_y", p->y}, {"osd_buf_pitch", (width + 31) & ~31u}});
    vout_mark(v, VOUT_UPD_OSD_BIT);
    return 0;
}

extern "C" int dsp_set_osd_transparent_color(int v, int enable, UW colour)
{
    vout_guard g;
    set_fields(v, OSD, {{"osd_transparent_color_en", UW(enable)}, {"osd_transparent_color", colour}});
    vout_mark(v, VOUT_UPD_OSD_BIT);
    return 0;
}

extern "C" int dsp_set_osd_global_blend(int v, UW value)
{
    vout_guard g;
    set_fields(v, OSD, {{"global_blend", value}});
    vout_mark(v, VOUT_UPD_OSD_BIT);
    return 0;
}

extern "C" int dsp_set_osd_video_mode(int v, int enable, UW mode)
{
    vout_guard g;
    set_fields(v, OSD, {{"osd_video_en", UW(enable)}, {"osd_video_mode", mode}});
    vout_mark(v, VOUT_UPD_OSD_BIT);
    return 0;
}

extern "C" int dsp_set_vout_display_csc(int v, UW type, const UW *parms)
{
    vout_guard g;
    set_fields(v, CSC, {{"vout_id", UW(v)}, {"csc_type", type}});
    if (parms)
        for (int i = 0; i < 9; i++) dsp_wr32(vout_rec_mut(v, CSC) + 4 + 4 * i, parms[i]);
    vout_mark(v, VOUT_UPD_DISPLAY_CSC_BIT);
    return 0;
}

extern "C" int dsp_set_vout_digital_output_mode(int v, UW mode)
{
    vout_guard g;
    set_fields(v, DIGITAL, {{"vout_id", UW(v)}, {"reserved", 0}, {"output_mode", mode}});
    vout_mark(v, VOUT_UPD_DIGITAL_MODE_BIT);
    return 0;
}

extern "C" int dsp_set_vout_gamma(const void *req) { return req && dsp_vout_gamma_setup(req) >= 0 ? 0 : -1; }

extern "C" int disp_vout_reset(int v) { return dsp_set_vout_reset(v); }
extern "C" int disp_vout_restart(int v) { return dsp_set_vout_restart(v); }
extern "C" int disp_vout_set_mode(const vout_mode_param *p) { return dsp_set_vout_mode(p); }
extern "C" int disp_vout_set_video_src(int src, int v) { return dsp_set_vout_video_src(src, v); }
extern "C" int disp_vout_set_video_src_now(int src, int v) { return dsp_set_vout_video_src_now(src, v); }
extern "C" int disp_vout_set_mixer_csc(int v, int en, const UW *p) { return dsp_set_vout_mixer_csc(v, en, p); }
extern "C" int disp_vout_set_frame_rate(int scan, int code, int v) { return dsp_set_vout_frame_rate(scan, code, v); }
extern "C" int disp_vout_set_video_win(const vout_win_param *w) { return dsp_set_vout_video_win(w); }
extern "C" int disp_vout_set_osd_setup(int u, const vout_osd_param *p) { return dsp_set_vout_osd_setup(u, p); }
extern "C" int disp_vout_set_osd_transparent_color(int v, int en, UW c) { return dsp_set_osd_transparent_color(v, en, c); }
extern "C" int disp_vout_set_flip(int flip, int v, UW layers) { return dsp_set_vout_flip(flip, v, layers); }
extern "C" int disp_set_osd_addr(int u, UW addr, int v, int rep) { return dsp_set_osd_addr(u, addr, v, rep); }
extern "C" int disp_update_osd_addr(int u, UW addr, int v) { return dsp_update_osd_addr(u, addr, v); }
extern "C" int disp_vout_set_osd_win(const vout_win_param *w) { return dsp_set_vout_osd_win(w); }
extern "C" int disp_vout_set_video_data_src(int d, int v) { return dsp_set_vout_video_data_src(d, v); }
extern "C" const UB *disp_vout_get_video_setup(void) { return dsp_get_vout_video_setup(); }
extern "C" const UB *disp_vout_get_video_cfg(int v)
{
    return v >= 0 && v < VOUT_NUM ? dsp_get_vout_video_setup() + v * VOUT_VIDEO_REC : nullptr;
}
extern "C" int disp_vout_set_bg_color(int v, UB bv, UB bu, UB by) { return dsp_set_vout_bg_color(v, bv, bu, by); }
extern "C" int disp_vout_set_highlight(int v, UB hv, UB hu, UB hy, UB t) { return dsp_set_vout_highlight(v, hv, hu, hy, t); }
extern "C" int disp_vout_set_osd_global_blend(int v, UW value) { return dsp_set_osd_global_blend(v, value); }
extern "C" int disp_vout_set_rotate(int r, int v) { return dsp_set_vout_rotate(r, v); }
extern "C" int disp_vout_set_video_enable(int en, int v) { return dsp_set_vout_video_enable(en, v); }
extern "C" int disp_vout_set_osd_param(int en, int v) { return dsp_set_vout_osd_enable(en, v); }
extern "C" int disp_vout_set_display_csc(int v, UW type, const UW *p) { return dsp_set_vout_display_csc(v, type, p); }
extern "C" int disp_vout_set_digital_output_mode(int v, UW mode) { return dsp_set_vout_digital_output_mode(v, mode); }
extern "C" int disp_vout_set_gamma(const void *req) { return dsp_set_vout_gamma(req); }
extern "C" int disp_vout_osd_ctrl(int v, int en) { return dsp_vout_osd_ctrl(v, en); }
extern "C" int disp_vout_mixer_ctrl(int v, int en) { return dsp_vout_mixer_ctrl(v, en); }
extern "C" int disp_vout_video_ctrl(int v, int en) { return dsp_vout_video_ctrl(v, en); }
