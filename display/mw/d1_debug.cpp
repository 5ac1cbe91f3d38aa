// "t disp": the display middleware at the console (channel, OSD and colour-conversion state,
// rotation, colour conversion with test tables, OSD dumps and fills, the preview source).
#include <stdio.h>
#include <string.h>

#include <arch/cache.h>

#include "core/util.h"
#include "d1_internal.h"
#include "shell/zelqsh.h"
#include "storage/ff.h"

namespace d1 {
namespace {

// The camera's DRAM window as the ARM addresses it.
constexpr UW DRAM_START = 0xc0000000u, DRAM_END = 0xd0000000u;

bool in_dram(UW addr, uint64_t len) { return addr >= DRAM_START && len != 0 && uint64_t(addr) + len <= DRAM_END; }

struct fmt_name {
    const char *name;
    UW code;
};
constexpr fmt_name osd_formats[] = {
    {"VYU_RGB_565", 0}, {"UYV_BGR_565", 1}, {"AYUV_4444", 2}, {"RGBA_4444", 3},  {"BGRA_4444", 4},
    {"ABGR_4444", 5},   {"ARGB_4444", 6},   {"AYUV_1555", 7}, {"YUV_1555", 8},   {"RGBA_5551", 9},
    {"BGRA_5551", 10},  {"ABGR_1555", 11},  {"ARGB_1555", 12}, {"OSD_MAP_CLUT", D1_OSD_FMT_CLUT},
};

const char *const usage_lines[] = {
    "\tinfo [chan]",
    "\tlcdr [chan] [mode]",
    "\tcsc [chan] [kind 1-5] [from] [to]",
    "\tcsc_info [chan]",
    "\tdposdbin [addr] [w] [h]",
    "\twrosd [chan] [addr] [fmt] [value] [p] [w] [h]",
    "\tosd_syn [chan] [off_x] [off_y] [video_en] [video_mode] [osd_en]",
    "\talpha_b [blending_enable] [alpha] [chan]",
    "\tseamless [enable]",
    "\tdc_prev [chan] [src]",
};

int usage(zelqsh_env *env, const char *name)
{
    zelqsh_printf(env, "Usage: %s [op] \n", name);
    for (const char *l : usage_lines) zelqsh_printf(env, "%s\n", l);
    return -1;
}

bool num(const char *t, UW *v) { return str_to_u32(t, v) == 0; }

// Channel arguments: 0 or 1.
bool chan_arg(const char *t, int *ch)
{
    UW v;
    if (!num(t, &v) || v >= D1_CHANNELS) return false;
    *ch = int(v);
    return true;
}

void print_win(zelqsh_env *env, const char *name, const d1_win &w)
{
    zelqsh_printf(env, "DISP: %s = {%d, %d, %d, %d}\n", name, int(w.x), int(w.y), int(w.w), int(w.h));
}

int info(zelqsh_env *env, int ch)
{
    d1_chan c;
    d1_osd o;
    {
        guard g;
        c = s.chan[ch];
        o = s.osd[ch];
    }
    zelqsh_printf(env, "DISP: ====<< OSD FORMAT VALUE INFO >>=====\n");
    for (const fmt_name &f : osd_formats) zelqsh_printf(env, "DISP: %s\t= 0x%x\n", f.name, unsigned(f.code));
    zelqsh_printf(env, "DISP: ====<< OSD INFO >>=====\n");
    zelqsh_printf(env, "DISP: osd_fmt = %d\n", int(c.osd_fmt));
    zelqsh_printf(env, "DISP: osd_w = %d\n", int(o.osd_w));
    zelqsh_printf(env, "DISP: osd_h = %d\n", int(o.osd_h));
    zelqsh_printf(env, "DISP: osd_p = %d\n", int(o.osd_p));
    zelqsh_printf(env, "DISP: osd_off_x = %d\n", int(o.osd_off_x));
    zelqsh_printf(env, "DISP: osd_off_y = %d\n", int(o.osd_off_y));
    zelqsh_printf(env, "DISP: ====<< DEVICE INFO >>=====\n");
    zelqsh_printf(env, "DISP: dev->mode = %d\n", int(c.dev.mode));
    zelqsh_printf(env, "DISP: dev->ar = 0x%x\n", unsigned(c.dev.ar));
    zelqsh_printf(env, "DISP: dev->screen_rotate = %d\n", int(c.rotation & 1) * 90);
    const int par = int(c.pixel_ar * 1000.0f + 0.5f);
    zelqsh_printf(env, "DISP: dev->pixel_ar = %d.%03d\n", par / 1000, par % 1000);
    zelqsh_printf(env, "DISP: dev->w = %d\n", int(c.dev_w));
    zelqsh_printf(env, "DISP: dev->h = %d\n", int(c.dev_h));
    zelqsh_printf(env, "DISP: dev->fps(frame_rate) = %d\n", int(c.dev_fps));
    zelqsh_printf(env, "DISP: dsp->fmt = %d\n", int(c.dsp_fmt));
    zelqsh_printf(env, "DISP: ====<< DISPLAY INFO >>=====\n");
    zelqsh_printf(env, "DISP: vout->w = %d\n", int(c.vout_w));
    zelqsh_printf(env, "DISP: vout->h = %d\n", int(c.vout_h));
    zelqsh_printf(env, "DISP: vout->offx = %d\n", int(c.vout_offx));
    zelqsh_printf(env, "DISP: vout->offy = %d\n", int(c.vout_offy));
    zelqsh_printf(env, "DISP: vout->fps(field_rate) = %d\n", int(c.vout_fps));
    zelqsh_printf(env, "DISP: vout->fmt = %d\n", int(c.vout_fmt));
    zelqsh_printf(env, "DISP: vout->enable = %d\n", int(c.vout_enable));
    zelqsh_printf(env, "DISP: vout->state = %d\n", int(c.vout_state));
    print_win(env, "scene->vid", c.scene[D1_WIN_VIDEO]);
    print_win(env, "scene->pip", c.scene[D1_WIN_PIP]);
    print_win(env, "scene->osd", c.scene[D1_WIN_OSD]);
    return 0;
}

int csc_test(zelqsh_env *env, int ch, UW kind, UW from, UW to)
{
    UW t[10] = {};
    switch (kind) {
    case 1:
        zelqsh_printf(env, "======> csc ch:%d f_cs:%d t_cs:%d\n", ch, int(from), int(to));
        t[0] = from << 16 | (to & 0xffff);
        break;
    case 2: {
        zelqsh_printf(env, "======> csc user define csc \n");
        // Unity with full clamps.
        static constexpr UW user[9] = {0x00000400, 0, 0x00000400, 0, 0x00000400, 0, 0x00ff0000, 0x00ff0000, 0x00ff0000};
        t[0] = D1_CSC_USER;
        memcpy(t + 1, user, sizeof user);
        break;
    }
    case 3:
        zelqsh_printf(env, "======> NULL csc \n");
        t[0] = D1_CSC_USER;
        break;
    case 4:
    case 5: {
        zelqsh_printf(env, kind == 4 ? "======> F0 csc \n" : "======> FF csc \n");
        const UW clamp = kind == 4 ? 0x00f00000u : 0x00ff0000u;
        const UW m[9] = {0x00000400, 0, 0x00000400, 0, 0x00000400, 0, clamp, clamp, clamp};
        t[0] = D1_CSC_USER;
        memcpy(t + 1, m, sizeof m);
        break;
    }
    default: return -1;
    }
    return csc_apply(ch, t);
}

int csc_info(zelqsh_env *env, int ch)
{
    csc_rec c;
    {
        guard g;
        c = s.csc[ch];
    }
    zelqsh_printf(env, "DISP: ====<< CSC INFO >>=====\n");
    zelqsh_printf(env, "DISP: csc_in = %d\n", int(c.in));
    zelqsh_printf(env, "DISP: csc_out = %d\n", int(c.out));
    zelqsh_printf(env, "DISP: csc_dev = %d\n", int(c.dev));
    zelqsh_printf(env, "DISP: csc_sdhd = %d\n", int(c.sdhd));
    zelqsh_printf(env, "DISP: csc_idx = %d\n", int(c.idx));
    zelqsh_printf(env, "DISP: csc table\n");
    for (int r = 0; r < 3; r++)
        zelqsh_printf(env, "DISP: 0x%08x 0x%08x 0x%08x\n", unsigned(c.matrix[3 * r]), unsigned(c.matrix[3 * r + 1]),
                      unsigned(c.matrix[3 * r + 2]));
    return 0;
}

int dump_osd(zelqsh_env *env, UW addr, UW w, UW h)
{
    const uint64_t n = uint64_t(w) * h;
    if (!in_dram(addr, n)) {
        zelqsh_printf(env, "DISP: 0x%x, %u x %u bytes do not lie in DRAM\n", unsigned(addr), unsigned(w), unsigned(h));
        return -1;
    }
    char path[16];
    snprintf(path, sizeof path, "%c:\\OSD.y", 'A' + ff_get_cur_drive());
    zelqsh_printf(env, "DISP: addr = 0x%x\n", unsigned(addr));
    zelqsh_printf(env, "DISP: at %s\n", path);
    ff_file *f = ff_fopen(path, "w");
    if (!f) {
        zelqsh_printf(env, "DISP: cannot open %s\n", path);
        return -1;
    }
    cache_flush_d_range(reinterpret_cast<void *>(uintptr_t(addr)), UW(n));
    const UW wrote = ff_fwrite(reinterpret_cast<const void *>(uintptr_t(addr)), 1, UW(n), f);
    const int closed = ff_fclose(f);
    if (wrote != n || closed != 0) {
        zelqsh_printf(env, "DISP: writing %s failed\n", path);
        return -1;
    }
    return 0;
}

int write_osd(zelqsh_env *env, int ch, UW addr, UW fmt, UW value, UW p, UW w, UW h)
{
    const UW bpp = UW(bytes_per_pixel(W(fmt)));
    if (w == 0 || h == 0 || p < w || !in_dram(addr, uint64_t(p) * bpp * h)) {
        zelqsh_printf(env, "DISP: an OSD of %u x %u (pitch %u) at 0x%x does not lie in DRAM\n", unsigned(w), unsigned(h),
                      unsigned(p), unsigned(addr));
        return -1;
    }
    UB *buf = reinterpret_cast<UB *>(uintptr_t(addr));
    for (UW y = 0; y < h; y++) {
        UB *row = buf + y * p * bpp;
        for (UW x = 0; x < w; x++) {
            if (bpp == 1) row[x] = UB(value);
            else row[2 * x] = UB(value), row[2 * x + 1] = UB(value >> 8);
        }
    }
    cache_clean_d_range(buf, p * bpp * h);
    {
        guard g;
        s.chan[ch].osd_fmt = W(fmt);
    }
    return hw_scaler(ch, W(w), W(h), W(p), 0, 0, W(w), W(h), 1, addr);
}

}  // namespace
}  // namespace d1

using namespace d1;

extern "C" int d1_debug_cmd(void *e, int argc, char **argv)
{
    zelqsh_env *env = static_cast<zelqsh_env *>(e);
    const char *name = argc > 0 ? argv[0] : "disp";
    if (argc < 2) return usage(env, name);
    const char *op = argv[1];
    UW a[8] = {};
    const int n = argc - 2;
    for (int i = 0; i < n && i < 8; i++)
        if (!num(argv[2 + i], &a[i])) return usage(env, name);
    int ch = 0;
    const bool chan_ok = n >= 1 && chan_arg(argv[2], &ch);
    if (!strcmp(op, "info") && n == 1 && chan_ok) return info(env, ch);
    if (!strcmp(op, "lcdr") && n == 2 && chan_ok) {
        zelqsh_printf(env, "DISP: rotate chan(%d) mode(%d)\n", ch, int(a[1]));
        return rotate(ch, W(a[1]));
    }
    if (!strcmp(op, "csc") && (n == 2 || n == 4) && chan_ok) return csc_test(env, ch, a[1], a[2], a[3]);
    if (!strcmp(op, "csc_info") && n == 1 && chan_ok) return csc_info(env, ch);
    if (!strcmp(op, "dposdbin") && n == 3) return dump_osd(env, a[0], a[1], a[2]);
    if (!strcmp(op, "wrosd") && n == 7 && chan_ok) return write_osd(env, ch, a[1], a[2], a[3], a[4], a[5], a[6]);
    if (!strcmp(op, "dc_prev") && n == 2 && chan_ok) return d1_cmd(D1_CMD_PREVIEW_SOURCE, UW(ch), a[1]);
    if ((!strcmp(op, "osd_syn") && n == 6) || (!strcmp(op, "alpha_b") && n == 3) || (!strcmp(op, "seamless") && n == 1)) {
        // These drive the preview pipeline, the recorder's OSD blending and the DSP's boot
        // parameters, none of which this build has.
        zelqsh_printf(env, "DISP: %s needs the preview pipeline, which is not built\n", op);
        return -1;
    }
    return usage(env, name);
}
