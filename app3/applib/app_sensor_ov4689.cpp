// The sensor module of the 4-megapixel MIPI sensor OV4689: its configuration, its video-input
// mode table, the still size it offers and its tuning tables, registered as the application's
// sensor object.
#include <array>

#include <core/print.h>
#include <mwsys/registry.h>

#include "app3/app_lib_ext.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"
#include "app3/applib.h"

namespace {

constexpr UW IMG_EXPOSURE_INFO = 0xc5001056u;   // image algorithm: the exposure-information record

constexpr int STILL_SIZES = 1;
constexpr UW video_res_list[] = {1, 2, 3, 6, 7, 15, 16};
constexpr int VIDEO_RES = sizeof video_res_list / sizeof video_res_list[0];

struct ov4689_cfg {
    UW still_aspect[STILL_SIZES];
    UW still_mode_entry[STILL_SIZES];
    INT still_list_1[STILL_SIZES];
    INT still_list_2[STILL_SIZES];
    UW still_vin_mode_a[2], still_vin_mode_b[2], still_vin_mode_c[2];   // by video system
    UW quality[4];
    app_still_info still_info[STILL_SIZES];
    app_still_window still_window[2];
};

constexpr ov4689_cfg cfg = {
    .still_aspect = {APP_ASPECT_16_9},
    .still_mode_entry = {3},
    .still_list_1 = {-1},
    .still_list_2 = {-1},
    .still_vin_mode_a = {3, 13},
    .still_vin_mode_b = {3, 13},
    .still_vin_mode_c = {3, 13},
    .quality = {95, 90, 80, 255},
    .still_info = {{1, 160, 120, 160, 90, 960, 540, 960, 540, 2688, 1512, {50, 50, 50}, 0}},
    .still_window = {{466, 262, 2332, 1312}, {816, 459, 1632, 918}},
};

constexpr auto wide(const char *s)
{
    std::array<uint16_t, APP_STILL_NAME_LEN> a{};
    for (int i = 0; s[i] && i < APP_STILL_NAME_LEN - 1; i++)
        a[i] = static_cast<uint16_t>(s[i]);
    return a;
}
constexpr std::array<uint16_t, APP_STILL_NAME_LEN> still_size_name[STILL_SIZES] = {wide("4M (2688x1512 16:9)")};

int still_value_table[STILL_SIZES];

int system_index() { return app_get_vin_system() == 1 ? 1 : 0; }
bool still_ok(int type, int index) { return type == 0 && index >= 0 && index < STILL_SIZES; }
// An entry of a list indexed by video system + index (two entries).
UW by_system(const UW (&list)[2], int index)
{
    const int i = system_index() + index;
    return i >= 0 && i < 2 ? list[i] : 0;
}

int op_select_driver() { return app_lib_ext->sensor_select_driver(0, "ov4689"); }

int op_get_video_res_id(int index)
{
    if (index < 0 || index >= VIDEO_RES) {
        log_printf("Invalid resolution reference");
        return -1;
    }
    return static_cast<int>(video_res_list[index]);
}

int op_still_mode_a(int type, int index) { return still_ok(type, index) ? static_cast<int>(by_system(cfg.still_vin_mode_b, index)) : 0; }
int op_still_mode_b(int type, int index) { return still_ok(type, index) ? static_cast<int>(by_system(cfg.still_vin_mode_c, index)) : 0; }
int op_mode_entry(int type, int index) { return still_ok(type, index) ? static_cast<int>(cfg.still_mode_entry[index]) : 0; }
int op_still_list_1(int type, int index) { return still_ok(type, index) ? cfg.still_list_1[index] : 0; }
int op_still_list_2(int type, int index) { return still_ok(type, index) ? cfg.still_list_2[index] : 0; }
int op_still_value(int type, int index) { return still_ok(type, index) ? still_value_table[index] : 0; }

const uint16_t *op_video_res_name(int res_id) { return app_video_res_name_of(system_index(), res_id); }
const uint16_t *op_still_size_name(int type, int index)
{
    return still_ok(type, index) ? still_size_name[index].data() : nullptr;
}

// The video-input mode table.
struct vin_row {
    UW ids[2];
    int mode60, mode50;
    UW hdr;
};
constexpr vin_row vin_rows[] = {
    {{1, 1}, 6, 15, 0}, {{2, 6}, 20, 21, 0}, {{16, 16}, 20, 21, 0}, {{3, 15}, 1, 12, 0},
    {{4, 4}, 2, 2, 0},  {{7, 7}, 11, 24, 1}, {{18, 27}, 6, 15, 0},
};
constexpr UW PHOTO_PREVIEW3 = 45;

int op_vin_mode(const app_vin_mode_req *req)
{
    int mode = -1;
    if (req && req->res_id == PHOTO_PREVIEW3) {
        mode = req->still_type == 0 ? static_cast<int>(by_system(cfg.still_vin_mode_a, req->still_index)) : 0;
        app_set_hdr_flag(0);
    } else {
        const vin_row *hit = nullptr;
        for (const vin_row &r : vin_rows)
            if (req && (r.ids[0] == req->res_id || r.ids[1] == req->res_id))
                hit = &r;
        if (hit) {
            mode = system_index() ? hit->mode50 : hit->mode60;
            app_set_hdr_flag(hit->hdr);
        } else {
            log_printf("Sensor ov4689_mipi doesn't support this resolution");
        }
    }
    log_printf_color(COLOR_BLUE, "Vin Mode = %d", mode);
    return mode;
}

int op_still_aspect(int type, int index) { return still_ok(type, index) ? static_cast<int>(cfg.still_aspect[index]) : -1; }

// The preview size of a sensor mode on LCD panel 0.
struct ratio {
    int n, d;
};
ratio ratio_of(UW code) { return {static_cast<int>((code >> 8) & 0xff), static_cast<int>(code & 0x0f)}; }

int round_side(int side, int mode_side)
{
    int r = static_cast<UH>((side + 31) / 32 * 32);
    if (mode_side > r && mode_side - r < 32)
        r -= 32;
    else if (mode_side < r && r - mode_side < 32)
        r += 32;
    return r;
}

int preview_of_mode(UW mode, UH *out_w, UH *out_h)
{
    UH pw = 0, ph = 0;
    app_lib_ext->lcd_panel_get_size(0, &pw, &ph);
    int W = pw, H = ph;
    if (W <= 480) W *= 2;
    if (H <= 240) H *= 2;
    const UW P = static_cast<UW>(app_lib_ext->lcd_panel_aspect(0));
    sensor_mode_rec m;
    app_sensor_mode_record(mode, &m);
    const UW M = m.aspect;
    const int Wm = m.out_w, Hm = m.out_h;
    const ratio p = ratio_of(P), mr = ratio_of(M);
    const bool known = P == APP_ASPECT_4_3 || P == APP_ASPECT_16_9 || P == APP_ASPECT_3_2;
    int w = 0, h = 0;
    if (M == P || !known) {
        w = W;
        h = H;
    } else if (P == APP_ASPECT_16_9 || (P == APP_ASPECT_3_2 && M == APP_ASPECT_4_3)) {
        if (Hm >= H) {
            w = W * mr.n * p.d / (p.n * mr.d);
            h = H;
        } else {
            w = W * Hm * mr.n * p.d / (H * p.n * mr.d);
            h = Hm;
        }
    } else if (P == APP_ASPECT_4_3 || (P == APP_ASPECT_3_2 && M == APP_ASPECT_16_9)) {
        if (Wm >= W) {
            w = W;
            h = H * p.n * mr.d / (mr.n * p.d);
        } else {
            w = Wm;
            h = H * Wm * p.n * mr.d / (W * mr.n * p.d);
        }
    }
    if (w == 0 && h == 0) {
        *out_w = *out_h = 0;
        return 0;
    }
    *out_w = static_cast<UH>(round_side(w, Wm));
    *out_h = static_cast<UH>(round_side(h, Hm));
    return 0;
}

int op_still_preview_size(int type, int index, UH *w, UH *h)
{
    const UW mode = still_ok(type, index) ? by_system(cfg.still_vin_mode_a, index) : 0;
    return preview_of_mode(mode, w, h);
}

int op_quality(int level) { return level >= 0 && level < 4 ? static_cast<int>(cfg.quality[level]) : -1; }
const app_still_info *op_still_info(int type, int index) { return still_ok(type, index) ? &cfg.still_info[index] : nullptr; }
const app_still_window *op_still_window(int type, int index)
{
    const int i = type + index;
    return type >= 0 && type < 2 && i >= 0 && i < 2 ? &cfg.still_window[i] : nullptr;
}

const app_video_mode_info *op_video_mode_info(int res_id)
{
    if (res_id < 0 || res_id >= APP_VIDEO_RES_COUNT)
        return nullptr;
    return &app_video_mode_table(system_index())[res_id];
}

int op_video_preview_size(int res_id, UH *w, UH *h)
{
    const app_video_mode_info *m = op_video_mode_info(res_id);
    if (!m)
        return -1;
    const bool big = m->width > 1920;
    *w = big ? 1920 : m->width;
    *h = big ? 1080 : m->height;
    return 0;
}

constexpr auto make_rates()
{
    std::array<app_enc_rate_entry, APP_VIDEO_RES_COUNT * 3> t{};
    const float avg[3] = {18.0f, 15.0f, 12.0f};
    for (size_t i = 0; i < t.size(); i++)
        t[i] = app_enc_rate_entry{3, avg[i % 3], 1.0f, 1.0f};
    return t;
}
constexpr auto enc_rates = make_rates();
const app_enc_rate_entry *op_enc_rate(int a, int b)
{
    const int i = a * 3 + b;
    return a >= 0 && b >= 0 && b < 3 && i < static_cast<int>(enc_rates.size()) ? &enc_rates[i] : nullptr;
}

constexpr app_enc_gop_entry enc_gops[] = {{1, 3, 15, 15}, {1, 3, 15, 15}, {1, 1, 8, 8}};
const app_enc_gop_entry *op_enc_gop(int a) { return a >= 0 && a < 3 ? &enc_gops[a] : nullptr; }

bool listed(int res_id)
{
    for (UW id : video_res_list)
        if (static_cast<int>(id) == res_id)
            return true;
    return false;
}

int op_check_video_res(int res_id)
{
    if (listed(res_id) && app_sensor_res_capable(res_id))
        return res_id;
    log_printf("Not supported video resolution. Reture default video resolution");
    for (UW id : video_res_list)
        if (app_sensor_res_capable(static_cast<int>(id)))
            return static_cast<int>(id);
    return 0;
}

app_piv_cfg piv_table[APP_VIDEO_RES_COUNT];
bool piv_ready;

UB piv_tile_of(int id)
{
    switch (id) {
    case 4: case 5: case 6: case 7: case 13: case 14: case 16: case 18: case 32: return 4;
    case 3: case 12: case 15: case 17: return 0;
    default: return 5;
    }
}

app_piv_cfg *op_piv_cfg(int res_id)
{
    if (!piv_ready) {
        for (int i = 0; i < APP_VIDEO_RES_COUNT; i++)
            piv_table[i] = app_piv_cfg{3, 2000, {piv_tile_of(i), piv_tile_of(i)}};
        piv_ready = true;
    }
    if (res_id < 0 || res_id >= APP_VIDEO_RES_COUNT)
        return nullptr;
    if (res_id == 3 || res_id == 4 || res_id == 6 || res_id == 15) {
        piv_table[res_id].tile[0] = 255;
        piv_table[res_id].tile[1] = 0;
    }
    return &piv_table[res_id];
}

// Brightness ladders: rungs from the top.
struct rung {
    UW threshold;
    int step, level;
};
struct ladder {
    const rung *rungs;
    int count;
    int f[3];       // factors by quality; f[0] 0: the step for every quality
};
constexpr rung r7[] = {{4750, -32, 7}, {4500, -28, 6}, {3800, -24, 5}, {3500, -22, 4}, {3072, -18, 3}, {2049, -12, 2}};
constexpr rung r1[] = {{4750, -20, 11}, {4500, -18, 10}, {3800, -16, 9}, {3500, -14, 8},
                       {3072, -14, 7},  {2561, -14, 6},  {2049, -14, 5}, {1537, -14, 4}};
constexpr rung r6[] = {{4750, -24, 11}, {4500, -22, 10}, {3800, -18, 9}, {3500, -16, 8},
                       {3072, -14, 7},  {2561, -12, 6},  {2049, -12, 5}, {1537, -12, 4}};
constexpr rung r3[] = {{10852, -20, 6}, {10241, -16, 5}, {9729, -14, 4}, {9217, -14, 3}, {8705, -14, 2}};
constexpr rung rx[] = {{3500, -30, 8}, {3072, -24, 7}, {2561, -24, 6}, {2049, -24, 5}, {1537, -16, 4}};

template <size_t N>
constexpr ladder lad(const rung (&r)[N], int a, int b, int c)
{
    return {r, static_cast<int>(N), {a, b, c}};
}

ladder ladder_of(int res)
{
    switch (res) {
    case 7: return lad(r7, 15, 10, 8);
    case 1: return lad(r1, 18, 15, 12);
    case 6: return lad(r6, 15, 10, 8);
    case 16: return lad(r6, 8, 6, 4);
    case 3: return lad(r3, 18, 15, 12);
    case 15: return lad(r3, 12, 9, 6);
    default: return lad(rx, 0, 0, 0);
    }
}

int op_bright_tuning(UW brightness, int, signed char out[10], int *level)
{
    const int res = app_video_get_record_res();
    const int q = app_video_get_bitrate_sel();
    UW value = brightness;
    if (res == 3 || res == 15) {
        UH info[8] = {};
        VQP_img_algo_cmd(IMG_EXPOSURE_INFO, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(info)));
        value = info[0];
    }
    const ladder l = ladder_of(res);
    for (int i = 0; i < l.count; i++) {
        const rung &r = l.rungs[i];
        if (value < r.threshold)
            continue;
        if (q == 0 || l.f[0] == 0)
            out[0] = static_cast<signed char>(r.step);
        else if (q == 1 || q == 2)
            out[0] = static_cast<signed char>(static_cast<int>(static_cast<float>(r.step) * static_cast<float>(l.f[q]) /
                                                               static_cast<float>(l.f[0])));
        out[1] = out[3] = 24;
        out[2] = out[4] = out[5] = out[6] = 0;
        out[7] = 1;
        out[8] = out[9] = 3;
        *level = r.level;
        return 0;
    }
    for (int i = 0; i < 10; i++)
        out[i] = 0;
    *level = 1;
    return 0;
}

int op_buffer_size(int type, UW *out)
{
    *out = (type == 1 || type == 2) ? 1000000u : 300000u;
    return 0;
}

constexpr UW rate_triples[6][3] = {{26600, 54000, 104000}, {18700, 33300, 41600}, {38500, 76900, 153800},
                                   {25000, 50000, 76900},  {36500, 76900, 153800}, {25000, 50000, 61500}};
int op_rate_triple(int index, UW *a, UW *b, UW *c)
{
    const UW *t = rate_triples[index >= 0 && index < 6 ? index : 0];
    *a = t[0];
    *b = t[1];
    *c = t[2];
    return 0;
}

app_sensor_obj_rec make_template()
{
    app_sensor_obj_rec t{};
    t.sensor_id = 66;
    const char name[] = "ov4689_mipi_zq4";
    for (size_t i = 0; i < sizeof name; i++)
        t.name[i] = name[i];
    t.flags = APP_SENSOR_FLAG_INPUT_MASK | APP_SENSOR_FLAG_DZOOM;
    t.feature = 1;
    t.video_res_count = VIDEO_RES;
    t.still_count[0] = 1;
    t.size_a_w = t.size_b_w = 3280;
    t.size_a_h = t.size_b_h = 2460;
    t.ops = app_sensor_ops{
        .select_driver = op_select_driver,
        .get_video_res_id = op_get_video_res_id,
        .slot2 = nullptr,
        .still_mode_a = op_still_mode_a,
        .still_mode_b = op_still_mode_b,
        .get_mode_entry = op_mode_entry,
        .still_list_1 = op_still_list_1,
        .video_res_name = op_video_res_name,
        .still_size_name = op_still_size_name,
        .slot9 = nullptr,
        .vin_mode = op_vin_mode,
        .still_aspect = op_still_aspect,
        .still_preview_size = op_still_preview_size,
        .quality = op_quality,
        .get_still_mode_info = op_still_info,
        .still_window = op_still_window,
        .get_video_mode_info = op_video_mode_info,
        .video_preview_size = op_video_preview_size,
        .enc_rate = op_enc_rate,
        .enc_gop = op_enc_gop,
        .slot20 = nullptr,
        .slot21 = nullptr,
        .check_video_res = op_check_video_res,
        .dzoom_a = nullptr,
        .dzoom_b = nullptr,
        .dzoom_c = nullptr,
        .piv_cfg = op_piv_cfg,
        .still_value = op_still_value,
        .still_list_2 = op_still_list_2,
        .bright_tuning = op_bright_tuning,
        .buffer_size = op_buffer_size,
        .rate_triple = op_rate_triple,
    };
    return t;
}

}  // namespace

extern "C" int app_sensor_ov4689_register(void)
{
    piv_ready = false;
    for (int &v : still_value_table)
        v = 0;
    const app_sensor_obj_rec t = make_template();
    return app_sensor_register(&t);
}
