// IDSP themes (see idsp_theme.h). A record keeps, per theme-handled command, the latest request
// (its body and group index) and a pending bit; an update posts the pending ones in a fixed
// order and stops at the first that fails, so that the rest is retried at the next update.
#include "dsp/idsp_theme.h"

#include <string.h>

#include <core/os.h>
#include <core/print.h>

#include "dsp/cmd_preview.h"
#include "dsp/dsp.h"
#include "dsp/drvmsg.h"
#include "dsp/idsp_batch.h"
#include "dsp/idsp_cmds.h"
#include "dsp/vdsp.h"

namespace {

// The theme-handled commands, in the order of a theme record's pending bits.
enum cmd_id { BLO, DGAIN, LEXP, CC, BPC, AAA, LSHARP, FIR, LNL, TONE, BLEND, NCMDS };

int post_aaa(const UB *req, const UB *on) { return dsp_aaa_statistics_setup(req, on, 0); }
template <int (*F)(const void *)>
int post_plain(const UB *req, const UB *) { return F(req); }

struct theme_cmd {
    unsigned grp_off;   // the group index in the request; the record keeps grp_off + 3 bytes
    UW global_bit;
    int (*post)(const UB *req, const UB *on);
    const char *call_text;   // traced when a channel request is kept
};

constexpr theme_cmd cmds[NCMDS] = {
    {28, 0x2, post_plain<dsp_black_level_global_offset>, "call dsp_black_level_global_offset(mw_cmd), themeID:%d"},
    {20, 0x8, post_plain<dsp_digital_gain_saturation_level>, "call dsp_black_level_global_offset(mw_cmd), themeID:%d"},
    {16, 0x20, post_plain<dsp_local_exposure>, "call dsp_black_level_global_offset(mw_cmd), themeID:%d"},
    {36, 0x40, post_plain<dsp_color_correction>, "call dsp_color_correction(mw_cmd), themeID:%d"},
    {20, 0x4, post_plain<dsp_bad_pixel_correct_setup>, "call dsp_bad_pixel_correct_setup(mw_cmd), themeID:%d"},
    {AAA_STAT_REQ_GRP, 0x10, post_aaa, "call dsp_aaa_statistics_setup(mw_cmd), themeID:%d"},
    {20, 0x80, post_plain<dsp_luma_sharpening>, "call dsp_luma_sharpening(mw_cmd), themeID:%d"},
    {24, 0x100, post_plain<dsp_luma_sharp_fir>, "call dsp_luma_sharp_fir(mw_cmd), themeID:%d"},
    {32, 0x200, post_plain<dsp_luma_sharp_lnl>, "call dsp_luma_sharp_lnl(mw_cmd), themeID:%d"},
    {12, 0x400, post_plain<dsp_luma_sharp_tone_ctrl>, "call dsp_luma_sharp_tone_ctrl(mw_cmd), themeID:%d"},
    {20, 0x800, post_plain<dsp_luma_sharpen_blend_ctrl>, "call dsp_luma_sharpen_blend_ctrl(mw_cmd), themeID:%d"},
};

constexpr unsigned rec_off(int i) { return i == 0 ? 0 : rec_off(i - 1) + cmds[i - 1].grp_off + 3; }
constexpr unsigned REC_BYTES = rec_off(NCMDS);

struct theme_rec {
    UB data[REC_BYTES];
    UB aaa_on[3];
    UW pending;   // bit i: command i (theme records); the global bits (global record)
};

constexpr unsigned MCTF_SIZE = 16;
constexpr UW MCTF_BIT[3] = {0x1, 0x1000, 0x2000};   // no channel, channel 0, channel 1

void update_hook(UW theme, UW path, UW stage) { batch_command_update(UB(theme), UB(path), UB(stage)); }

const idsp_batch_hooks batch_hooks = {.process_batch = dsp_process_idsp_batch, .theme_update = update_hook};

struct theme_state {
    theme_rec global;
    UB mctf[3][MCTF_SIZE];
    theme_rec themes[8 * 11];
    theme_rec chan[2];
    ID global_mtx;
    ID chan_mtx[2];
};
theme_state st;

// The task-context lock of a record (none in interrupt context, where the CPU is locked).
// (With the CPU locked no other task runs: a lock that would have to wait is not taken.)
class rec_lock {
public:
    explicit rec_lock(ID m) : m_(abs_sns_ctx() || m <= 0 ? 0 : m)
    {
        if (m_ && (abs_sns_loc() ? ploc_mtx(m_) : loc_mtx(m_)) != E_OK) m_ = 0;
    }
    ~rec_lock() { if (m_) unl_mtx(m_); }
    rec_lock(const rec_lock &) = delete;
    rec_lock &operator=(const rec_lock &) = delete;

private:
    ID m_;
};

void keep(theme_rec &r, int i, const UB *req, const UB *on, UW bit)
{
    r.pending |= bit;
    memcpy(r.data + rec_off(i), req, cmds[i].grp_off + 3);
    if (i == AAA && on) memcpy(r.aaa_on, on, 3);
}

int set(int i, const void *req_in, const UB *on = nullptr)
{
    const UB *req = static_cast<const UB *>(req_in);
    const UB *g = req + cmds[i].grp_off;
    if (idsp_theme_addr_check(g[0], g[1], g[2]) < 0) return -1;
    const UB theme = g[0];
    if (theme == 10 || theme == 11) {
        iav_drvmsg_printf(IAV_IDSP, cmds[i].call_text, theme);
        rec_lock l(st.chan_mtx[g[1]]);
        keep(st.chan[g[1]], i, req, on, UW(1) << i);
    } else if (theme >= 1 && theme <= 8) {
        keep(st.themes[(theme - 1) * 11 + g[2]], i, req, on, UW(1) << i);
    } else if (theme == 0) {
        rec_lock l(st.global_mtx);
        keep(st.global, i, req, on, cmds[i].global_bit);
    } else {
        // Theme 9 (photo live view) keeps no record here.
        iav_drvmsg_printf(IAV_ERR, "theme_id:%d, not support", theme);
        return -1;
    }
    return 0;
}

// Posts pending command i of r, clearing its bit; false when the post failed.
bool post_one(theme_rec &r, int i, UW bit)
{
    if (!(r.pending & bit)) return true;
    if (cmds[i].post(r.data + rec_off(i), r.aaa_on) < 0) return false;
    r.pending &= ~bit;
    return true;
}

ID make_mutex()
{
    T_CMTX m{};
    const ER_ID id = acre_mtx(&m);
    return id > 0 ? id : 0;
}

}  // namespace

extern "C" int idsp_theme_init(void)
{
    const ID gm = st.global_mtx, cm0 = st.chan_mtx[0], cm1 = st.chan_mtx[1];
    memset(&st, 0, sizeof st);
    // The mutexes outlive a DSP restart: take them once.
    st.global_mtx = gm ? gm : make_mutex();
    if (!st.global_mtx) iav_drvmsg_printf(IAV_ERR, "[IDSP] Create mutex fail");
    st.chan_mtx[0] = cm0;
    st.chan_mtx[1] = cm1;
    for (int c = 0; c < 2; c++) {
        if (!st.chan_mtx[c]) st.chan_mtx[c] = make_mutex();
        if (!st.chan_mtx[c]) iav_drvmsg_printf(IAV_ERR, "[IDSP][CH] Create ch:%d mutex fail", UW(c));
    }
    // The batch finalisers close a theme's group through PROCESS_IDSP_BATCH_CMD after this
    // layer has re-posted what is pending for it.
    idsp_batch_set_hooks(&batch_hooks);
    return 0;
}

extern "C" int idsp_theme_addr_check(UB theme, UB path, UB stage)
{
    // Theme 8 keeps records for path 0 and stages 0-10 only, like themes 1-7.
    if (theme <= 8) {
        if (path == 0 && stage <= 10) return 1;
        iav_drvmsg_printf(IAV_ERR, "theme_id:%d, path_id %d stage_id %d out of definition", theme, path, stage);
        return -1;
    }
    if (theme == 10 || theme == 11) {
        if (path <= 1 && stage <= 1) return 1;
        iav_drvmsg_printf(IAV_ERR, theme == 10 ? "THEME_CH idsp chanel_id %d out of definition"
                                         : "THEME_vHDR idsp chanel_id %d out of definition",
                          path);
        return -1;
    }
    if (theme == 9) return 1;
    iav_drvmsg_printf(IAV_ERR, "theme_id:%d, not support", theme);
    return -1;
}

extern "C" int theme_set_black_level_global_offset(const void *req) { return set(BLO, req); }
extern "C" int theme_set_digital_gain_sat_level(const void *req) { return set(DGAIN, req); }
extern "C" int theme_set_local_exposure(const void *req) { return set(LEXP, req); }
extern "C" int theme_set_color_correction(const void *req) { return set(CC, req); }
extern "C" int theme_set_bad_pixel_correct(const void *req) { return set(BPC, req); }
extern "C" int theme_set_luma_sharpening(const void *req) { return set(LSHARP, req); }
extern "C" int theme_set_luma_sharp_fir(const void *req) { return set(FIR, req); }
extern "C" int theme_set_luma_sharp_lnl(const void *req) { return set(LNL, req); }
extern "C" int theme_set_luma_sharp_tone(const void *req) { return set(TONE, req); }
extern "C" int theme_set_luma_sharpen_blend(const void *req) { return set(BLEND, req); }
extern "C" int theme_set_aaa_statistics(const void *req, const UB *on) { return set(AAA, req, on); }

extern "C" int theme_set_mctf_mv_stab(void *req_in)
{
    UB *req = static_cast<UB *>(req_in);
    const UB theme = req[12], chan = req[13];
    int slot = 0;
    if (theme == 10 || theme == 11) {
        // A channel theme names the channel's batch group in byte 8; there are two channels.
        if (chan > 1) {
            iav_drvmsg_printf(IAV_ERR, theme == 10 ? "THEME_CH idsp chanel_id %d out of definition"
                                             : "THEME_vHDR idsp chanel_id %d out of definition",
                              chan);
            return -1;
        }
        req[8] = UB(0x80 + chan);
        slot = 1 + chan;
    }
    rec_lock l(st.global_mtx);
    st.global.pending |= MCTF_BIT[slot];
    memcpy(st.mctf[slot], req, MCTF_SIZE);
    return 0;
}

extern "C" void batch_command_update(UB theme, UB path, UB stage)
{
    if (idsp_theme_addr_check(theme, path, stage) < 0) return;
    theme_rec *r;
    if (theme == 10 || theme == 11) {
        r = &st.chan[path];
        iav_drvmsg_printf(IAV_VBS, "call batch_command_update, pathID:%d, flag:%x", path, r->pending);
    } else if (theme >= 1 && theme <= 8) {
        r = &st.themes[(theme - 1) * 11 + stage];
    } else {
        return;
    }
    for (int i = 0; i < NCMDS; i++)
        if (!post_one(*r, i, UW(1) << i)) return;
}

extern "C" void theme_global_update(int flag)
{
    static const int image_order[] = {BLO, BPC, DGAIN, LEXP, CC, LSHARP, FIR, LNL, TONE, BLEND};
    rec_lock l(st.global_mtx);
    theme_rec &g = st.global;
    for (int s = 0; s < 3; s++) {
        if (!(g.pending & MCTF_BIT[s])) continue;
        if (dsp_mctf_mv_stab_setup(st.mctf[s]) < 0) return;
        g.pending &= ~MCTF_BIT[s];
    }
    if (!post_one(g, AAA, cmds[AAA].global_bit) || !flag) return;
    for (int i : image_order)
        if (!post_one(g, i, cmds[i].global_bit)) return;
}

extern "C" void theme_global_clear_plview(void)
{
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE || get_dsp_encode_op_mode() != 5 || get_dsp_capture_state() == 0)
        return;
    rec_lock l(st.global_mtx);
    // The image settings wait while a photo live-view capture runs; MCTF and 3A go on.
    st.global.pending &= ~UW(0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800);
}

extern "C" void theme_global_clear(void)
{
    rec_lock l(st.global_mtx);
    st.global.pending = 0;
}

extern "C" UW idsp_theme_pending(UB theme, UB path, UB stage)
{
    if (theme == 0) return st.global.pending;
    if ((theme == 10 || theme == 11) && path <= 1) return st.chan[path].pending;
    if (theme >= 1 && theme <= 8 && stage <= 10) return st.themes[(theme - 1) * 11 + stage].pending;
    return 0;
}
