// The LENSSHIFT site's calibration: a raw picture of the alignment chart (bright, with one dark bar
// left and one right of the centre), the bars' edges found in the two halves, and the horizontal
// and vertical window shifts that line the two sensors up. The search window is shown on the
// screen while the picture is taken.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/sensor.h"
#include "app3/app_gui.h"
#include "calib/calib_ae.h"
#include "calib/calib_capture.h"
#include "calib/calib_cli.h"
#include "calib/calib_codes.h"
#include "calib/calib_lensshift.h"
#include "calib/calib_sites.h"
#include "calib/tcal.h"
#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "g2/g2_gui.h"
#include "mwsys/registry.h"
#include "storage/ff.h"

namespace {

constexpr UW LS_VERSION = 0x20120903u;
constexpr int LS_SHIFT_LIMIT = 128;
constexpr int EDGE_LOG_LIMIT = 5000;
constexpr UH EDGE_MARK = 0x5555;
constexpr int MIN_BAR_ROWS = 30;      // a bar's edge runs more than 29 rows
constexpr int REFINE_PASSES = 3;
constexpr int REFINE_RANGE = 10;
constexpr int REFINE_ACCEPT = 9;
constexpr int FINE_RANGE = 12;
constexpr UW GUI_CHANNEL = 3;
constexpr UW GUI_FRAME_COLOR = 34;
constexpr UW GUI_COLOR_NONE = 0;      // palette entry 0: transparent
constexpr UW STILL_DGAIN = 4096;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
void set_op(UB *status, int n, UW v) { wr_le32(status + CAL_ST_OPERATION + 4 * n, v); }
int s16(const UB *rec, UW at) { return int(static_cast<int16_t>(rd_le16(rec + at))); }
UW round16(UW v) { return (v + 15u) & ~15u; }

// The raw picture the analysis works on: 16-bit samples, `pitch` bytes a row. Reads outside the
// frame answer 0 and writes there are dropped, so a window the script placed partly outside the
// frame cannot reach memory beyond it.
struct frame {
    UH *pix;
    int width, height, stride;   // stride in samples
    int at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : pix[y * stride + x];
    }
    bool marked(int x, int y) const { return at(x, y) == EDGE_MARK; }
};

// The search window, on one Bayer phase: every coordinate the analysis visits is START + 2k.
struct window {
    int sx, ex, sy, ey;
};

// The raw width rounded up to 16 pixels, 2 bytes each, as the picture files hold a row.
UW file_row_bytes(const calib_pic_info &ri)
{
    const UW row = round16(ri.raw_width) * 2u;
    return row < ri.raw_pitch ? row : ri.raw_pitch;
}

void write_picture(const char *name, const calib_pic_info &ri)
{
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, name);
    ff_file *f = ff_fopen(path, "w");
    if (!f) {
        log_printf("Open file error");
        return;
    }
    const UB *base = reinterpret_cast<const UB *>(static_cast<uintptr_t>(ri.raw_addr[0]));
    const UW row = file_row_bytes(ri);
    for (UW y = 0; y < ri.raw_height; y++) ff_fwrite(base + y * ri.raw_pitch, 1, row, f);
    ff_fclose(f);
}

// Column scan from `x0` in steps of `dx` (+2 right, -2 left): the first column whose marked run
// starts at `top` and still goes on 30 rows below; `bot` the first unmarked row after that.
bool find_bar(const frame &f, const window &w, int x0, int dx, int *col, int *top, int *bot)
{
    for (int x = x0; x >= w.sx && x <= w.ex; x += dx) {
        int t = -1;
        for (int y = w.sy; y <= w.ey; y += 2)
            if (f.marked(x, y)) {
                t = y;
                break;
            }
        if (t < 0) continue;
        for (int y = t + MIN_BAR_ROWS; y <= w.ey; y += 2)
            if (!f.marked(x, y)) {
                *col = x, *top = t, *bot = y;
                return true;
            }
    }
    return false;
}

// The first marked column of row y from x0 in steps of dx, within the window; -1 none.
int first_marked(const frame &f, const window &w, int y, int x0, int dx)
{
    for (int x = x0; x >= w.sx && x <= w.ex; x += dx)
        if (f.marked(x, y)) return x;
    return -1;
}

// Row phase of the window: y made to lie on it (lowered by one when it does not).
int on_phase(const window &w, int y) { return ((y - w.sy) & 1) ? y - 1 : y; }

struct bar {
    int top, bot, col;
};

// One refinement pass of a bar: its top, bottom and edge column searched again near their
// values; a new value close enough replaces the old one.
void refine(const frame &f, const window &w, bar &b, int x0, int dx, bool from_top)
{
    auto near = [](int now, int found) { return found >= 0 && abs(found - now) <= REFINE_ACCEPT ? found : now; };
    int t = -1;
    for (int y = on_phase(w, b.top - REFINE_RANGE); y <= b.top + REFINE_RANGE; y += 2)
        if (f.marked(b.col, y)) {
            t = y;
            break;
        }
    int bt = -1;
    for (int y = on_phase(w, b.bot - REFINE_RANGE); y <= b.bot + REFINE_RANGE; y += 2)
        if (f.marked(b.col, y - 2) && !f.marked(b.col, y)) {
            bt = y;
            break;
        }
    b.top = near(b.top, t);
    b.bot = near(b.bot, bt);
    const int third = from_top ? b.top + on_phase(w, w.sy + (b.bot - b.top) / 3) - w.sy
                               : b.bot - (on_phase(w, w.sy + (b.bot - b.top) / 3) - w.sy);
    int c = -1;
    for (int i = -REFINE_RANGE; i <= REFINE_RANGE && c < 0; i += 2) {
        const int x = b.col + (dx > 0 ? i : -i);
        if ((dx > 0 ? x >= x0 : x <= x0) && f.marked(x, third)) c = x;
    }
    b.col = near(b.col, c);
}

// Around (x, y), within +-12 in steps of 2, the point with the largest sum of absolute
// differences of its four neighbours at distance 2 taken round the ring; of equal sums the one
// nearest the start.
void fine_search(const frame &f, int *x, int *y)
{
    int best = -1, bx = *x, by = *y, bd = 0;
    for (int yy = *y - FINE_RANGE; yy <= *y + FINE_RANGE; yy += 2)
        for (int xx = *x - FINE_RANGE; xx <= *x + FINE_RANGE; xx += 2) {
            const int n = f.at(xx, yy - 2), e = f.at(xx + 2, yy), s = f.at(xx, yy + 2), wv = f.at(xx - 2, yy);
            const int v = abs(n - e) + abs(e - s) + abs(s - wv) + abs(wv - n);
            const int d = abs(xx - *x) + abs(yy - *y);
            if (v > best || (v == best && d < bd)) best = v, bx = xx, by = yy, bd = d;
        }
    log_printf("(%d, %d) is original, (%d, %d) get max filter-value %d during double check", *x, *y, bx, by, best);
    *x = bx, *y = by;
}

// The sensor's readout: its Bayer order and the current window's margins, which are the default
// window shifts of the left and the right sensor.
struct readout {
    int bayer = 0, l_default = 0, r_default = 0;
};
readout sensor_readout()
{
    readout r;
    sensor_status st{};
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st) == 0) {
        r.bayer = int(st.bayer & 3u);
        r.l_default = st.window.cap_x;
        const int right = int(st.window.max_src_width) - int(st.window.cap_x) - int(st.window.cap_width);
        r.r_default = right > 0 ? right : 0;
    }
    return r;
}

// The phase of the analysis: columns on the phase of W/2 + 1, rows so that the visited samples
// are the pattern's green (RGGB and BGGR: green where x + y is odd; GRBG and GBRG: even).
void align_window(int bayer, int raw_width, int *half_w, int *half_h, int *cent_y)
{
    const int x_phase = (raw_width / 2 + 1) & 1;
    const int green = bayer <= 1 ? 1 : 0;
    const int y_phase = (green - x_phase) & 1;
    if (((raw_width / 2 - *half_w) & 1) != x_phase) --*half_w;
    if (*half_h & 1) --*half_h;
    if (((*cent_y - *half_h) & 1) != y_phase) --*cent_y;
}

}  // namespace

extern "C" int lensshift_calculate(const calib_pic_info *ri, UB *rec, char *reply)
{
    log_printf("Lens Shift calculate ");
    frame f{reinterpret_cast<UH *>(static_cast<uintptr_t>(ri->raw_addr[0])), ri->raw_width, ri->raw_height,
            ri->raw_pitch / 2};
    const int W = f.width;
    const int hw = int(rd_le32(rec + LS_R_HALF_WIDTH)), hh = int(rd_le32(rec + LS_R_HALF_HEIGHT)),
              cy = int(rd_le32(rec + LS_R_CENT_Y));
    window w{W / 2 - hw, W / 2 + hw, cy - hh, cy + hh};
    int white = 0;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) white += f.at(w.sx + 2 * i, w.sy + 2 * j);
    white /= 9;
    log_printf("# cal_diff raw_width %d, raw_height %d, START_X %d, START_Y %d, END_X %d, END_Y %d, white_mean %d", W,
               f.height, w.sx, w.sy, w.ex, w.ey, white);

    // Edge marking. Every visited sample of the window is kept, so that the picture can be put
    // back whole however many edges the chart has.
    const int nx = (w.ex - w.sx) / 2 + 1, ny = (w.ey - w.sy) / 2 + 1;
    if (nx <= 0 || ny <= 0) {   // an empty window: no bar to be found
        snprintf(reply, CAL_REPLY_LEN, "[LENSSHIFT NG] Right point %d exceed the maximum number", -1);
        return -1;
    }
    UH *keep = static_cast<UH *>(fw_malloc(size_t(nx) * size_t(ny) * sizeof(UH)));
    if (!keep) {
        log_printf_color(COLOR_RED, "[LENSSHIFT NG] no memory for the edge store");
        snprintf(reply, CAL_REPLY_LEN, "[LENSSHIFT NG] no memory for the edge store");
        return -1;
    }
    int edges = 0;
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            const int x = w.sx + 2 * i, y = w.sy + 2 * j;
            const int p = f.at(x, y);
            keep[j * nx + i] = UH(p);
            if (x >= W || y >= f.height || x < 0 || y < 0) continue;
            if (abs(f.at(x, y - 1) - f.at(x, y + 1)) >= white / 3 || abs(f.at(x + 2, y) - p) >= white / 5) {
                f.pix[y * f.stride + x] = EDGE_MARK;
                edges++;
            }
        }
    if (edges > EDGE_LOG_LIMIT - 1)
        log_printf("Warning: Num of finding edge point %d excceed default limit %d", edges, EDGE_LOG_LIMIT);
    auto put_back = [&] {
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                const int x = w.sx + 2 * i, y = w.sy + 2 * j;
                if (x >= 0 && y >= 0 && x < W && y < f.height) f.pix[y * f.stride + x] = keep[j * nx + i];
            }
        fw_free(keep);
    };
    auto point_refused = [&](const char *side, int point) {
        snprintf(reply, CAL_REPLY_LEN, "[LENSSHIFT NG] %s point %d exceed the maximum number", side, point);
        put_back();
        return -1;
    };

    // The bars: the right one walking right from the centre, the left one walking left.
    const int rx0 = W / 2 + 1, lx0 = W / 2 - 3;
    bar r{}, l{};
    int r_col = 0, l_col = 0;
    int r_right = -1, l_left = -1;
    if (find_bar(f, w, rx0, 2, &r_col, &r.top, &r.bot)) {
        const int third = r.top + on_phase(w, w.sy + (r.bot - r.top) / 3) - w.sy;
        r_right = first_marked(f, w, third, rx0, 2);
    }
    if (r_right < 0 || r_right > 3 * W / 4) return point_refused("Right", r_right);
    log_printf("[LENSSHIFT:cal_diff] RIGHT: r_top %d, r_bot %d, r_right %d, r_move %d", r.top, r.bot, r_right,
               r_col - rx0);
    r.col = r_right;
    bool l_from_top = true;
    if (find_bar(f, w, lx0, -2, &l_col, &l.top, &l.bot)) {
        const int step = on_phase(w, w.sy + (l.bot - l.top) / 3) - w.sy;
        l_left = first_marked(f, w, l.top + step, lx0, -2);
        if (l_left >= 0) {
            log_printf("[L] from top");
        } else {
            l_from_top = false;
            l_left = first_marked(f, w, l.bot - step, lx0, -2);
            log_printf("[L] from bot");
        }
    }
    if (l_left < 0 || l_left < W / 4) return point_refused("Left", l_left);
    log_printf("[LENSSHIFT:cal_diff] LEFT: l_top %d, l_bot %d, l_left %d, l_move %d", l.top, l.bot, l_left,
               lx0 - l_col);
    l.col = l_left;
    for (int pass = 0; pass < REFINE_PASSES; pass++) {
        refine(f, w, l, lx0, -2, l_from_top);
        refine(f, w, r, rx0, 2, true);
        log_printf("[LENSSHIFT:cal_diff] l_left_tmp:%d, l_top_tmp:%d, r_right_tmp:%d, r_bot_tmp:%d", l.col, l.top, r.col,
                   r.bot);
    }
    log_printf("L_top %d, R_top %d", l.top, r.top);
    log_printf("L_bot %d, R_bot %d", l.bot, r.bot);
    log_printf("L_x %d, R_x %d", l.col, r.col);

    calib_pic_info whole = *ri;
    write_picture("l:\\verify_dbg.raw", whole);
    put_back();

    const bool tops = abs(l.top - r.top) < abs(l.bot - r.bot);
    int lx = l.col, ly = tops ? l.top : l.bot, rxp = r.col, ry = tops ? r.top : r.bot;
    fine_search(f, &lx, &ly);
    fine_search(f, &rxp, &ry);

    const int ver = ly - ry;
    log_printf("Ver_Shift %d", ver);
    int l_diff = W / 2 - lx;
    if (l_diff & 1) l_diff--;
    int r_diff = rxp - W / 2;
    if (r_diff & 1) r_diff++;
    const int dzoom_shift = 0;
    const int l_sw = s16(rec, LS_R_LEFT_X), r_sw = s16(rec, LS_R_RIGHT_X);
    const int left = l_sw - l_diff + dzoom_shift, right = r_diff + r_sw + dzoom_shift;
    log_printf("Dzoom Factor %d", int(rd_le32(rec + LS_R_ZOOM)));
    log_printf("Hori_shift L = l_sw_shift(%d) - l_hori_diff(%d) + dzoom_shift(%d) = %d", l_sw, l_diff, dzoom_shift, left);
    log_printf("Hori_shift R = r_hori_diff(%d) + r_sw_shift(%d) + dzoom_shift(%d) = %d", r_diff, r_sw, dzoom_shift, right);
    wr_le16(rec + LS_R_LEFT_Y, UH(ver));
    wr_le16(rec + LS_R_LEFT_X, UH(left));
    wr_le16(rec + LS_R_RIGHT_X, UH(right));
    wr_le32(rec + LS_R_MAX_SHIFT, LS_SHIFT_LIMIT);
    return 0;
}

extern "C" void lensshift_show_gui(const UB *rec, int raw_width, int raw_height)
{
    const calib_gui_obj *gui = calib_gui_get();
    const UW table = app_gui_get_canvas(GUI_CHANNEL);
    if (!gui || !table || raw_width <= 0 || raw_height <= 0) {
        log_printf("[Calib] GUI object is not registered");
        return;
    }
    const g2_obj *header = reinterpret_cast<const g2_obj *>(static_cast<uintptr_t>(table));
    const int hw = int(rd_le32(rec + LS_R_HALF_WIDTH)), hh = int(rd_le32(rec + LS_R_HALF_HEIGHT)),
              cy = int(rd_le32(rec + LS_R_CENT_Y));
    // Raw coordinates to the canvas in 4096ths.
    const long sx = long(header->w) * 4096 / raw_width, sy = long(header->h) * 4096 / raw_height;
    auto fit = [](long v, long hi) { return UW(v < 0 ? 0 : v > hi ? hi : v); };
    const UW x0 = fit((long(raw_width / 2 - hw) * sx) >> 12, header->w);
    const UW x1 = fit((long(raw_width / 2 + hw) * sx) >> 12, header->w);
    const UW y0 = fit((long(cy - hh) * sy) >> 12, header->h);
    const UW y1 = fit((long(cy + hh) * sy) >> 12, header->h);
    const UW obj = gui->background;
    app_gui_obj_hide_all(GUI_CHANNEL, 0);
    app_gui_obj_cmd_1333(GUI_CHANNEL, obj, x0, y0);
    app_gui_obj_cmd_1332(GUI_CHANNEL, obj, x1 - x0, y1 - y0);
    app_gui_obj_set_string_color(GUI_CHANNEL, obj, GUI_FRAME_COLOR, GUI_COLOR_NONE);
    app_gui_obj_show(GUI_CHANNEL, obj);
    app_gui_flush(GUI_CHANNEL, 0);
    dly_tsk(4000);
    static const UW blink[] = {GUI_FRAME_COLOR, GUI_COLOR_NONE, GUI_FRAME_COLOR, GUI_COLOR_NONE, GUI_FRAME_COLOR};
    for (size_t i = 0; i < sizeof blink / sizeof blink[0]; i++) {
        if (i) dly_tsk(1000);
        app_gui_obj_set_string_color(GUI_CHANNEL, obj, blink[i], GUI_COLOR_NONE);
        app_gui_flush(GUI_CHANNEL, 0);
    }
    app_gui_obj_hide_all(GUI_CHANNEL, 0);
    app_gui_flush(GUI_CHANNEL, 0);
}

extern "C" int lensshift_calib_func(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    if (argc != 11 && argc != 13) {
        snprintf(reply, CAL_REPLY_LEN, "[LENSSHIFT NG] Script argument no. %d error, it should be %d", argc, 13);
        return -1;
    }
    UB rec[LS_REC_SIZE];
    memcpy(rec, site->dram_shadow, sizeof rec);
    rec[LS_R_ARG1] = UB(atoi(argv[1]));
    int hw = atoi(argv[2]), hh = atoi(argv[3]), cy = atoi(argv[4]);
    const int gui_w = atoi(argv[5]), gui_h = atoi(argv[6]);
    const int gain = atoi(argv[7]), shutter = atoi(argv[8]);
    const UW max_zoom = UW(atof(argv[10]) * 65536.0);

    const readout ro = sensor_readout();
    align_window(ro.bayer, gui_w, &hw, &hh, &cy);
    if (cy + hh > gui_h - 1)
        log_printf("WARNING: Script parameter [pattern_cent_y] or [half_height] is inappropriate. End y = %d + %d = %d "
                   "exceed raw data height %d",
                   cy, hh, cy + hh, gui_h);
    int l_sw = ro.l_default, r_sw = ro.r_default;
    if (argc == 13) {
        l_sw = atoi(argv[11]), r_sw = atoi(argv[12]);
        if (l_sw > ro.l_default) {
            log_printf("WARNING: Script parameter [l_sw_shift] left shift %d exceed raw size. Set as default %d", l_sw,
                       ro.l_default);
            l_sw = ro.l_default;
        }
        if (r_sw > ro.r_default) {
            log_printf("WARNING: Script parameter [r_sw_shift] right shift %d exceed raw size. Set as default %d", r_sw,
                       ro.r_default);
            r_sw = ro.r_default;
        }
    }
    log_printf("Before calib task, LEFT sensor window shifts %d, RIGHT sensor window shifts %d", l_sw, r_sw);
    wr_le32(rec + LS_R_HALF_WIDTH, UW(hw));
    wr_le32(rec + LS_R_HALF_HEIGHT, UW(hh));
    wr_le32(rec + LS_R_CENT_Y, UW(cy));

    UB saved[8] = {};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_GET, addr(saved), 0);
    const UB off[8] = {};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(off), 0);
    ae_info ae{};
    ae.sht = shutter, ae.agc = gain, ae.dgain = STILL_DGAIN;
    calib_ae_set_still(&ae);
    wr_le16(rec + LS_R_LEFT_X, UH(l_sw));
    wr_le16(rec + LS_R_RIGHT_X, UH(r_sw));
    wr_le32(rec + LS_R_MAX_ZOOM, max_zoom);
    // The digital zoom in use, 16.16 (unity when the service does not answer).
    const int dz = VQP_img_algo_cmd(IMG_DZOOM_STATUS, 0, 0);
    wr_le32(rec + LS_R_ZOOM, dz > 0 ? UW(dz) : LS_ZOOM_UNITY);

    lensshift_show_gui(rec, gui_w, gui_h);
    calib_pic_info ri{};
    const int flow = calib_raw_capture(-1, &ri);
    if (flow < 0 || ri.raw_width == 0 || ri.raw_height == 0) {
        snprintf(reply, CAL_REPLY_LEN, "[LENSSHIFT NG] Capture RAW picture ERROR, flow_tmp: %d", flow);
        calib_back_to_preview();
        return -1;
    }
    write_picture("l:\\verify.raw", ri);
    int r = lensshift_calculate(&ri, rec, reply);
    calib_back_to_preview();
    if (r < 0) return -1;
    const int left = s16(rec, LS_R_LEFT_X), right = s16(rec, LS_R_RIGHT_X);
    const int limit = int(rd_le32(rec + LS_R_MAX_SHIFT));
    if (abs(left) > limit || abs(right) > limit) {
        snprintf(reply, CAL_REPLY_LEN, "[LENSSHIFT NG] Horizontal L_shift: %d and R_shift: %d exceed the Limit %d", left,
                 right, limit);
        return -1;
    }
    memcpy(site->dram_shadow, rec, sizeof rec);
    snprintf(reply, CAL_REPLY_LEN, "LENSSHIFT calibration OK!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    wr_le32(status + CAL_ST_VERSION, LS_VERSION);
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    set_op(status, 0, CAL_STATUS_OK);
    return 0;
}
