// The VBR calibration files and the HDR pass dump (see app3/app_vbr.h).
#include "app3/app_vbr.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <core/heap_buf.h>
#include <core/print.h>
#include <mwsys/registry.h>

#include "app3/app_rec_codes.h"
#include "app3/app_dmf.h"
#include "app3/app_format.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "storage/ff.h"

app_vbr_state_rec app_vbr_state;

namespace {

constexpr UW ROOT_MOVIE_CUR = 3;            // the DCF root whose current file is the clip
constexpr UW NAME_LEN = 64;
// The movie's media information: its file size (u64) and length in ms (u32).
constexpr UW MINFO_SIZE = 8, MINFO_DURATION_MS = 24;
constexpr UB STATE_FOUND = 3;
constexpr UW SIMG_CMD_HDR_WINDOW = 0xb6001443u;   // p1 2, p2 UW * height
constexpr UW SIMG_HDR_WINDOW_KIND = 2;
constexpr UW HDR_PITCH_COMPRESSED = 0x660, HDR_PITCH_UNCOMPRESSED = 0xf00;
constexpr UW HDR_IDSP_CFG_BYTES = 0xae40;
constexpr UW HDR_BUFFERS = 6;

const char *const file_names[] = {"vbr_brate.txt", "vbr_range_brate.txt", "vbr_brate_avg.txt"};
constexpr char header_line[] = "calibration     avg brate\r\n";
static_assert(sizeof header_line - 1 == APP_VBR_LINE_BYTES, "the header is one 27-character line");

video_tuning_setting_rec &ts() { return video_tuning_setting; }
UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

void path_of(int kind, char *out, UW size)
{
    snprintf(out, size, "%c:\\%s", 'A' + app_sys_get_storage(), file_names[kind]);
}

int write_point_line(int kind, int point, float rate)
{
    if (kind < APP_VBR_FIRST || kind > APP_VBR_AVERAGE) return -1;
    char path[NAME_LEN];
    path_of(kind, path, sizeof path);
    char line[APP_VBR_LINE_BYTES + 8];
    int n;
    if (rate == 0.0f)
        n = snprintf(line, sizeof line, "%s", header_line);
    else
        n = snprintf(line, sizeof line, "    %03d          %06.3f  \r\n", point, static_cast<double>(rate));
    ff_file *f = ff_fopen(path, "a");
    if (!f) {
        log_printf("VBR tuning file fopen err");
        return -1;
    }
    const UW put = ff_fwrite(line, 1, static_cast<UW>(n), f);
    ff_fclose(f);
    return put == static_cast<UW>(n) ? 0 : -1;
}

void close_rate_file()
{
    if (app_vbr_state.rate_file) ff_fclose(static_cast<ff_file *>(app_vbr_state.rate_file));
    app_vbr_state.rate_file = nullptr;
}

// The rate of a first-pass line: the number from character 11 on (blanks skipped) with its
// thousandths after the dot; false for anything else.
bool parse_rate(const char *line, float *out)
{
    UW i = 11;
    while (i < APP_VBR_LINE_BYTES && line[i] == ' ') i++;
    UW whole = 0, digits = 0;
    for (; i < APP_VBR_LINE_BYTES && line[i] >= '0' && line[i] <= '9' && digits < 6; i++, digits++)
        whole = whole * 10 + static_cast<UW>(line[i] - '0');
    if (digits == 0 || i >= APP_VBR_LINE_BYTES || line[i] != '.') return false;
    i++;
    UW milli = 0;
    for (UW k = 0; k < 3; k++, i++) {
        if (i >= APP_VBR_LINE_BYTES || line[i] < '0' || line[i] > '9') return false;
        milli = milli * 10 + static_cast<UW>(line[i] - '0');
    }
    *out = static_cast<float>(whole) + static_cast<float>(milli) / 1000.0f;
    return true;
}

bool within(int p) { return p > ts().low_point && p < ts().high_point; }

int end_search()
{
    ts().search_state = 0x33;
    app_vbr_state.sweep = 0;
    return -1;
}

}  // namespace

extern "C" void app_vbr_reset(void)
{
    close_rate_file();
    memset(&app_vbr_state, 0, sizeof app_vbr_state);
}

extern "C" int app_vbr_write_line(int kind, float rate) { return write_point_line(kind, ts().point, rate); }

extern "C" int app_vbr_measure(void)
{
    char name[NAME_LEN] = {};
    if (app_dmf_get_cur_file(ROOT_MOVIE_CUR, name, sizeof name) < 0) return -1;
    name[sizeof name - 1] = 0;
    UB info[APP_MEDIA_INFO_BYTES] = {};
    if (app_format_get_media_info2(name, info) != 0) return -1;
    uint64_t size = 0;
    UW ms = 0;
    memcpy(&size, info + MINFO_SIZE, sizeof size);
    memcpy(&ms, info + MINFO_DURATION_MS, sizeof ms);
    // A clip of no length has no rate: it is skipped rather than divided by.
    if (ms == 0) {
        log_printf("VBR tuning: %s has no length, skipped", name);
        return -1;
    }
    const float rate = static_cast<float>(static_cast<double>(size) * 8000.0 / ms / 1000000.0);
    app_vbr_state.last_rate = rate;
    const int r = app_vbr_write_line(ts().tuning_mode == 2 ? APP_VBR_FIRST : APP_VBR_RANGE, rate);
    if (ts().compute_avg == 1) return app_vbr_average(ts().point, rate);
    return r;
}

extern "C" int app_vbr_classify(void)
{
    const float r = app_vbr_state.last_rate, t = ts().target_rate, d = ts().tolerance;
    UB res;
    if (r < t - d) res = 0;
    else if (r < t) res = 1;
    else if (r <= t + d) res = 2;
    else res = 3;
    ts().last_result = res;
    const UB high = ts().search_state >> 4, low = ts().search_state & 0x0f;
    if (high != STATE_FOUND) {
        UB h = 2;
        if (res == 0) h = 1;
        if (res == 1) {
            h = STATE_FOUND;
            ts().high_point = ts().point;
            log_printf_color(COLOR_BLUE, "HIGH POINT DONE, point = %d", ts().point);
        }
        app_video_tuning_set_state(1, h);
    } else if (low != STATE_FOUND) {
        UB l = 2;
        if (res <= 1) l = 1;
        if (res == 2) {
            l = STATE_FOUND;
            ts().low_point = ts().point;
            log_printf_color(COLOR_BLUE, "LOW POINT DONE, point = %d", ts().point);
        }
        app_video_tuning_set_state(0, l);
    }
    return res;
}

extern "C" int app_vbr_next_point(void)
{
    app_vbr_state_rec &st = app_vbr_state;
    video_tuning_setting_rec &t = ts();
    if (t.tuning_mode == 2 || t.tuning_mode == 3) {
        const int p = t.low_point + st.sweep;
        st.sweep++;
        if (p >= t.low_point && p <= t.high_point) {
            t.point = static_cast<UB>(p);
            return 0;
        }
        return end_search();
    }
    if (t.tuning_mode != 1) return end_search();
    const UB high = t.search_state >> 4;
    const UB state = high == STATE_FOUND ? (t.search_state & 0x0f) : high;
    int p;
    switch (state) {
    case 0:
        p = (t.low_point + t.high_point) / 2;
        st.middle = p;
        break;
    case 1:
        if (t.last_result == 0) t.high_point = static_cast<UB>(st.under_test);
        p = (t.low_point + st.under_test) / 2;
        break;
    case 2:
        if (t.last_result == 3) t.low_point = static_cast<UB>(st.under_test);
        p = (t.high_point + st.under_test) / 2;
        break;
    default: return end_search();
    }
    if (!within(p)) return end_search();
    st.under_test = p;
    t.point = static_cast<UB>(p);
    return 0;
}

extern "C" int app_vbr_average(int point, float rate)
{
    app_vbr_state_rec &st = app_vbr_state;
    if (point == ts().low_point) {
        close_rate_file();
        char path[NAME_LEN];
        path_of(APP_VBR_FIRST, path, sizeof path);
        ff_stat fs{};
        if (ff_fstat(path, &fs) < 0 || fs.size == 0) {
            log_printf("VBR tuning file not exist");
            return -1;
        }
        ff_file *f = ff_fopen(path, "r");
        if (!f) {
            log_printf("VBR tuning file fopen err");
            return -1;
        }
        char head[APP_VBR_LINE_BYTES];
        if (ff_fread(head, 1, sizeof head, f) != sizeof head) {
            ff_fclose(f);
            log_printf("VBR tuning file not exist");
            return -1;
        }
        st.rate_file = f;
    }
    if (!st.rate_file) {
        log_printf("VBR tuning file not exist");
        return -1;
    }
    char line[APP_VBR_LINE_BYTES];
    float first = 0;
    const bool ok = ff_fread(line, 1, sizeof line, static_cast<ff_file *>(st.rate_file)) == sizeof line &&
                    parse_rate(line, &first);
    if (!ok) {
        log_printf("VBR tuning file: line of point %d unreadable", point);
        close_rate_file();
        return -1;
    }
    const int r = write_point_line(APP_VBR_AVERAGE, point, (first + rate) / 2);
    if (point == ts().high_point) close_rate_file();
    return r;
}

// ---- the HDR pass dump ----

namespace {

struct app_hdr_dump_rec {
    UW uncompressed;
    UW buf[HDR_BUFFERS];
    UW size[HDR_BUFFERS];
};
static_assert(sizeof(app_hdr_dump_rec) == 52, "the dump request is 13 words");

}  // namespace

extern "C" int app_video_dump_hdr_passes(int uncompressed)
{
    UW height = 0;
    if (VQP_sensor_img_cmd(SIMG_CMD_HDR_WINDOW, SIMG_HDR_WINDOW_KIND, u(&height)) < 0) return -1;
    const UW pitch = uncompressed ? HDR_PITCH_UNCOMPRESSED : HDR_PITCH_COMPRESSED;
    if (uncompressed)
        log_printf("HDR window uncompress info : pitch=%d,height=%d", int(pitch), int(height));
    else
        log_printf("HDR window compress info : pitch=%d,height=%d", int(pitch), int(height));
    const UW sz = height * pitch;
    struct part {
        const char *what, *file;
        UW size;
    };
    const part parts[HDR_BUFFERS] = {
        {"passA_hdr", "A_HDR.raw", sz},          {"passA_cfa", "A_CFA.raw", sz},
        {"passB_hdr", "B_HDR.raw", sz},          {"passB_cfa", "B_CFA.raw", sz},
        {"passA_idsp_cfg", "A_IDSP_CFG.bin", HDR_IDSP_CFG_BYTES},
        {"passB_idsp_cfg", "B_IDSP_CFG.bin", HDR_IDSP_CFG_BYTES},
    };
    heap_buf bufs[HDR_BUFFERS];
    app_hdr_dump_rec req{};
    req.uncompressed = uncompressed ? 1 : 0;
    for (UW i = 0; i < HDR_BUFFERS; i++) {
        if (!bufs[i].get(parts[i].size, 32, 0)) {
            log_printf(" %s get memory from HEAP error!!", parts[i].what);
            return -1;   // the buffers taken go back with bufs
        }
        memset(bufs[i].p, 0, parts[i].size);
        req.buf[i] = u(bufs[i].p);
        req.size[i] = parts[i].size;
    }
    VQP_recorder_cmd(APP_RCMD_HDR_DUMP, 0, u(&req));
    int r = 0;
    for (UW i = 0; i < HDR_BUFFERS; i++) {
        ff_file *f = ff_fopen(parts[i].file, "w+");
        if (!f) {
            log_printf("%s: cannot open %s", "app_video_dump_hdr_passes", parts[i].file);
            r = -1;
        } else {
            if (ff_fwrite(bufs[i].p, 1, parts[i].size, f) != parts[i].size) r = -1;
            ff_fsync(f);
            ff_fclose(f);
        }
        bufs[i].release();
    }
    return r;
}
