// The calibration dump writers: raw and YUV frames, a 24-bit BMP of the YUV frame, the tuning
// text of the current frame, the DSP debug dumps, the CFA statistics text and the black-level
// statistics with their text. Every file name is the current capture name with its extension
// replaced.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "aaa/sensor.h"
#include "calib/calib_capture.h"
#include "calib/calib_ae.h"
#include "calib/calib_codes.h"
#include "calib/tunivo.h"
#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "storage/ff.h"
#include "system/cmdline.h"

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
const UB *at(UW addr) { return reinterpret_cast<const UB *>(static_cast<uintptr_t>(addr)); }
bool no_buf(UW addr) { return addr == 0 || addr == CALCAP_NO_BUF; }

// The current name with its extension (from the last dot) replaced by `ending`.
bool dump_name(char *out, size_t size, const char *ending)
{
    const char *cur = calib_cur_name();
    const char *dot = strrchr(cur, '.');
    const char *bs = strrchr(cur, '\\');
    const int stem = dot && (!bs || dot > bs) ? int(dot - cur) : int(strlen(cur));
    const int n = snprintf(out, size, "%.*s%s", stem, cur, ending);
    return n > 0 && size_t(n) < size;
}

// Frames of one capture: the YUV frames dumped one after another under the same current name
// count 0, 1, ...; the multi-picture tuning modes name each frame's BMP by that count as a letter.
struct frame_count {
    char name[CALCAP_NAME_LEN];
    int index;
};
frame_count frames = {{}, -1};

int dump_bmp(const calib_pic_info *info, int frame);

int next_frame_index()
{
    if (frames.index < 0 || strcmp(frames.name, calib_cur_name()) != 0) {
        snprintf(frames.name, sizeof frames.name, "%s", calib_cur_name());
        frames.index = -1;
    }
    return ++frames.index;
}

int write_file(const char *name, const UB *data, UW size)
{
    ff_file *f = ff_fopen(name, "w");
    if (!f) {
        log_printf("[Tunivo]File open fails!");
        return -1;
    }
    const UW n = ff_fwrite(data, 1, size, f);
    const int c = ff_fclose(f);
    return n == size && c >= 0 ? 0 : -1;
}

// Formatted text into an open file.
struct text_file {
    ff_file *f;
    bool ok = true;
    void put(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[256];
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        const UW len = n < 0 ? 0 : UW(n) >= sizeof line ? sizeof line - 1 : UW(n);
        ok = ok && ff_fwrite(line, 1, len, f) == len;
    }
};

UW raw_pitch(const calib_pic_info *info)
{
    const UW width_bytes = UW(info->raw_width) * 2;
    return info->raw_pitch >= width_bytes ? info->raw_pitch : (width_bytes + 31) & ~31u;
}

int dump_raw_buffer(const calib_pic_info *info, int index, const char *ending, const char *what)
{
    if (index < 0 || index >= CALCAP_RAW_BUFS || no_buf(info->raw_addr[index])) {
        log_printf("Error! raw address is NULL");
        return -1;
    }
    char name[CALCAP_NAME_LEN + 16];
    if (!dump_name(name, sizeof name, ending)) return -1;
    log_printf("RAW[%d] info:%dx%d addr:0x%x", index, info->raw_width, info->raw_height, unsigned(info->raw_addr[index]));
    log_printf("%s:%s", what, name);
    return write_file(name, at(info->raw_addr[index]), raw_pitch(info) * info->raw_height);
}

const calib_pic_info *info_of(UW addr) { return reinterpret_cast<const calib_pic_info *>(static_cast<uintptr_t>(addr)); }

UB clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : UB(v); }

// Splits one interleaved U V line and upsamples it to full width.
void chroma_line(const UB *uv, UW width, UB *uh, UB *vh, UB *uf, UB *vf)
{
    const UW half = width / 2;
    for (UW k = 0; k < half; k++) uh[k] = uv[2 * k], vh[k] = uv[2 * k + 1];
    for (UW x = 0; x < width; x++) {
        const UW k = x / 2;
        if (x % 2 == 0 || k + 1 >= half) {
            uf[x] = uh[k < half ? k : half - 1];
            vf[x] = vh[k < half ? k : half - 1];
        } else {
            uf[x] = UB((uh[k] + uh[k + 1]) / 2);
            vf[x] = UB((vh[k] + vh[k + 1]) / 2);
        }
    }
}


}  // namespace

extern "C" int app_mpl_get(UW size, UW align, void **out, void **raw_out)
{
    (void)align;
    void *raw = fw_malloc(size + 32);
    if (!raw) {
        log_printf("pget_mpl() failed in app_mpl_get, available %d required %d Ercd = %d", 0, int(size + 32), -33);
        return -1;
    }
    *raw_out = raw;
    *out = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(raw) + 31) & ~uintptr_t(31));
    return 0;
}

extern "C" int app_mpl_rel(void *raw)
{
    if (!raw) {
        log_printf("rel_mpl() failed in app_mpl_rel %d", -18);
        return -1;
    }
    fw_free(raw);
    return 0;
}

extern "C" int calib_dump_raw(int index, int multi)
{
    calib_pic_info info{};
    if (calib_get_raw_info(&info) < 0) return -1;
    char ending[12] = ".RAW";
    if (multi) snprintf(ending, sizeof ending, "_%d.RAW", index);
    return dump_raw_buffer(&info, index, ending, "Dump RAW picture");
}

extern "C" int calib_dump_raw2(UW addr, UW)
{
    const calib_pic_info *info = info_of(addr);
    if (!info) return -1;
    const int mode = tunivo_get_tuning_mode();
    // The frame handed over is the record's first present buffer; the multi-picture modes name
    // each picture by its buffer digit.
    int buf = 0;
    while (buf < CALCAP_RAW_BUFS - 1 && no_buf(info->raw_addr[buf])) buf++;
    char ending[12] = ".RAW";
    if (mode == TUNIVO_RSVD1)
        snprintf(ending, sizeof ending, "_BH.RAW");
    else if (mode == TUNIVO_MULTI_SHOT_FULL_MFHISO)
        snprintf(ending, sizeof ending, "_QV.RAW");
    else if (mode == TUNIVO_MULTI_SHOT_HDR || mode == TUNIVO_MULTI_SHOT_MF_HISO || mode == TUNIVO_MULTI_SHOT_MA_HDR)
        snprintf(ending, sizeof ending, "_%c.RAW", char('0' + buf));
    return dump_raw_buffer(info, buf, ending, "Dump RAW picture2");
}

extern "C" int calib_dump_yuv(UW addr, UW)
{
    const calib_pic_info *info = info_of(addr);
    if (!info) return -1;
    const int mode = tunivo_get_tuning_mode();
    const bool a = mode == 1 || mode == 4 || mode == 6;
    char yname[CALCAP_NAME_LEN + 8], uvname[CALCAP_NAME_LEN + 8];
    if (!dump_name(yname, sizeof yname, a ? "_A.Y" : ".Y") || !dump_name(uvname, sizeof uvname, a ? "_A.UV" : ".UV"))
        return -1;
    log_printf("YUV info:%dx%d(%d) addr:0x%x 0x%x(%s)", info->width, info->height, info->y_pitch, unsigned(info->y_addr),
               unsigned(info->uv_addr), yname);
    const char *cmd = cmdline_get_string();
    if (!cmd || !strstr(cmd, "-raw")) calib_dump_bin(0, 1);
    const UW size = UW(info->y_pitch) * info->height;
    int r = 0;
    if (no_buf(info->y_addr))
        log_printf("Error! Y address is NULL"), r = -1;
    else {
        log_printf("Dump Y picture:%s", yname);
        r |= write_file(yname, at(info->y_addr), size);
    }
    if (no_buf(info->uv_addr))
        log_printf("Error! UV address is NULL"), r = -1;
    else {
        log_printf("Dump UV picture:%s", uvname);
        r |= write_file(uvname, at(info->uv_addr), size);
    }
    const int frame = next_frame_index();
    if (r == 0 && calib_get_bmp_dump() == 1) r = dump_bmp(info, frame);
    return r;
}

extern "C" int calib_dump_bmp(const calib_pic_info *info) { return dump_bmp(info, 0); }

namespace {

int dump_bmp(const calib_pic_info *info, int frame)
{
    const UW w = info->width, h = info->height;
    if (no_buf(info->y_addr) || no_buf(info->uv_addr) || w < 2 || h == 0) {
        log_printf("Error! Y address is NULL");
        return -1;
    }
    void *raw[5] = {};
    void *line[5] = {};
    const UW sizes[5] = {w, w, w, w, 3 * w + 4};
    for (int i = 0; i < 5; i++)
        if (app_mpl_get(sizes[i], 32, &line[i], &raw[i]) < 0) {
            log_printf("[ERROR] bmp get buffer error");
            for (int k = 0; k < i; k++) app_mpl_rel(raw[k]);
            return -1;
        }
    char name[CALCAP_NAME_LEN + 8];
    char ending[8] = ".BMP";
    const int mode = tunivo_get_tuning_mode();
    if ((mode == TUNIVO_MULTI_SHOT_HDR || mode == TUNIVO_MULTI_SHOT_MA_HDR) && frame < 26)
        snprintf(ending, sizeof ending, "_%c.BMP", 'A' + frame);
    ff_file *f = dump_name(name, sizeof name, ending) ? ff_fopen(name, "w") : nullptr;
    int r = 0;
    if (!f) {
        log_printf("[ERROR] %s file open error, can't dump bmp", name);
        r = -1;
    } else {
        const UW row = (3 * w + 3) & ~3u;
        UB head[54] = {'B', 'M'};
        wr_le32(head + 2, 54 + row * h);
        wr_le32(head + 10, 54);
        wr_le32(head + 14, 40);
        wr_le32(head + 18, w);
        wr_le32(head + 22, h);
        wr_le16(head + 26, 1);
        wr_le16(head + 28, 24);
        wr_le32(head + 34, row * h);
        bool ok = ff_fwrite(head, 1, 54, f) == 54;
        log_printf("Dump BMP need more time, please wait about 2 minutes ...");
        UB *uh = static_cast<UB *>(line[0]), *vh = static_cast<UB *>(line[1]);
        UB *uf = static_cast<UB *>(line[2]), *vf = static_cast<UB *>(line[3]), *rgb = static_cast<UB *>(line[4]);
        for (UW y = h; ok && y-- > 0;) {
            const UB *yl = at(info->y_addr) + y * info->y_pitch;
            chroma_line(at(info->uv_addr) + y * info->y_pitch, w, uh, vh, uf, vf);
            for (UW x = 0; x < w; x++) {
                const double Y = yl[x], U = double(uf[x]) - 128, V = double(vf[x]) - 128;
                rgb[3 * x] = clamp(Y + 1.732 * U);
                rgb[3 * x + 1] = clamp(Y - 0.334 * U - 0.7 * V);
                rgb[3 * x + 2] = clamp(Y + 1.366 * V);
            }
            memset(rgb + 3 * w, 0, row - 3 * w);
            ok = ff_fwrite(rgb, 1, row, f) == row;
        }
        if (ff_fclose(f) < 0 || !ok) r = -1;
    }
    for (void *p : raw) app_mpl_rel(p);
    return r;
}

}  // namespace

extern "C" int calib_dump_tuning_txt(int mode)
{
    char name[CALCAP_NAME_LEN + 8];
    if (!dump_name(name, sizeof name, mode == 5 ? "_H.TXT" : ".TXT")) return -1;
    log_printf("Dump tuning text:%s", name);
    return tunivo_save(name, nullptr);
}

extern "C" int calib_dump_bin(int n, int kind)
{
    char ending[24], name[CALCAP_NAME_LEN + 24];
    snprintf(ending, sizeof ending, kind == 0 ? "_dump%d.BIN" : "_post%d.BIN", n);
    if (!dump_name(name, sizeof name, ending)) return -1;
    log_printf("Dump DSP debug:%s", name);
    return VQP_sensor_img_cmd(SIMG_DSP_DUMP, u(name), UW(kind));
}

// The raw statistics the sensor-image service fills. AE buffer: u16 columns, u16 rows, then
// columns x rows u16 tiles. AWB buffer: u16 columns, u16 rows, u16 tile active width and height,
// u16 RGB shift, u16 reserved, then the red, green and blue planes of columns x rows u16 tiles.
#define CAL_AWB_STAT_SIZE 2176u
#define CAL_AE_STAT_SIZE 12672u
extern "C" int calib_dump_stat(UW, UW)
{
    void *awb_raw = nullptr, *ae_raw = nullptr, *awb = nullptr, *ae = nullptr;
    if (app_mpl_get(CAL_AWB_STAT_SIZE, 32, &awb, &awb_raw) < 0) return -1;
    if (app_mpl_get(CAL_AE_STAT_SIZE, 32, &ae, &ae_raw) < 0) {
        app_mpl_rel(awb_raw);
        return -1;
    }
    log_printf("[Tunivo]RGB_stat %x", unsigned(u(awb)));
    log_printf("[Tunivo]CFA_stat %x", unsigned(u(ae)));
    int r = -1;
    memset(awb, 0, CAL_AWB_STAT_SIZE);
    memset(ae, 0, CAL_AE_STAT_SIZE);
    char name[CALCAP_NAME_LEN + 12];
    if (VQP_sensor_img_cmd(SIMG_RAW_STAT, u(awb), u(ae)) < 0) {
        log_printf("[Tunivo]Get RAW stat FAILED, skip dump stat");
    } else if (dump_name(name, sizeof name, "_STAT.TXT")) {
        ff_file *f = ff_fopen(name, "w");
        if (!f) {
            log_printf("[Tunivo]File open fails!");
        } else {
            const UB *a = static_cast<const UB *>(ae), *w = static_cast<const UB *>(awb);
            const auto get16 = [](const UB *p, UW i) { return rd_le16(p + 2 * i); };
            text_file t{f};
            const UW ac = get16(a, 0), ar = get16(a, 1);
            const bool ae_fits = 4 + 2 * ac * ar <= CAL_AE_STAT_SIZE;
            t.put("CFA AE statistics %dx%d\n", int(ac), int(ar));
            for (UW y = 0; ae_fits && y < ar; y++) {
                for (UW x = 0; x < ac; x++) t.put("%6d ", int(get16(a, 2 + y * ac + x)));
                t.put("\n");
            }
            const UW wc = get16(w, 0), wr = get16(w, 1);
            const bool awb_fits = 12 + 3 * 2 * wc * wr <= CAL_AWB_STAT_SIZE;
            t.put("CFA AWB statistics\n");
            static const char *const heads[3] = {"---  Red statistics   ---\n", "---  Green statistics   ---\n",
                                                 "---  Blue statistics   ---\n"};
            for (UW c = 0; c < 3; c++) {
                t.put("%s", heads[c]);
                for (UW y = 0; awb_fits && y < wr; y++) {
                    for (UW x = 0; x < wc; x++) t.put("%6d ", int(get16(w, 6 + c * wc * wr + y * wc + x)));
                    t.put("\n");
                }
            }
            t.put("Current CFA AWB tile act_width: %d\n", int(get16(w, 2)));
            t.put("Current CFA AWB tile act_height: %d\n", int(get16(w, 3)));
            t.put("Current CFA AWB RGB shift: %d\n", int(get16(w, 4)));
            r = ff_fclose(f) < 0 || !t.ok ? -1 : 0;
        }
    }
    app_mpl_rel(ae_raw);
    app_mpl_rel(awb_raw);
    return r;
}

extern "C" int calib_blc_stat(int still, const calib_pic_info *raw, int type, int a, int b)
{
    const int W = raw->raw_width, H = raw->raw_height;
    if (no_buf(raw->raw_addr[0]) || W < 2 || H < 2) {
        log_printf("Error! raw address is NULL");
        return -1;
    }
    int x0 = 0, y0 = 0, bw = W, bh = H, cols = 1, rows = 1;
    switch (type) {
    case 0: break;
    case 1:
        if (a <= 0 || a > 100) return -3;
        bw = (W * a / 100) & ~3, bh = (H * a / 100) & ~3;
        x0 = ((W - bw) / 2) & ~1, y0 = ((H - bh) / 2) & ~1;
        break;
    case 2:
        if (a <= 0 || b <= 0) return -3;
        bw = a, bh = b, cols = (W + a - 1) / a, rows = (H + b - 1) / b;
        break;
    case 3:
        if (a <= 0 || b <= 0 || a > W / 2 || b > H / 2) return -3;
        cols = a, rows = b, bw = W / a, bh = H / b;
        break;
    default: return -3;
    }
    if ((bw & 1) || (bh & 1) || bw <= 0 || bh <= 0) return -4;
    const UW n = UW(cols * rows);
    void *raws[4] = {};
    UW *tab[4] = {};
    for (int c = 0; c < 4; c++) {
        void *p = nullptr;
        if (app_mpl_get(n * 4, 32, &p, &raws[c]) < 0) {
            for (int k = 0; k < c; k++) app_mpl_rel(raws[k]);
            return -1;
        }
        tab[c] = static_cast<UW *>(p);
    }
    const UW pitch = raw_pitch(raw);
    const UB *base = at(raw->raw_addr[0]);
    for (int by = 0; by < rows; by++)
        for (int bx = 0; bx < cols; bx++) {
            uint64_t sum[4] = {};
            UW count = 0;
            const int ys = y0 + by * bh, xs = x0 + bx * bw;
            for (int y = ys; y < ys + bh && y < H; y += 2)
                for (int x = xs; x < xs + bw && x < W; x += 2) {
                    if (y + 1 >= H || x + 1 >= W) continue;
                    const auto s = [&](int yy, int xx) {
                        return rd_le16(base + UW(yy) * pitch + UW(xx) * 2);
                    };
                    sum[0] += s(y, x), sum[1] += s(y, x + 1), sum[2] += s(y + 1, x), sum[3] += s(y + 1, x + 1);
                    count += 2;
                }
            for (int c = 0; c < 4; c++)
                tab[c][by * cols + bx] = count ? UW((sum[c] + count / 4) / (count / 2)) : 0;
        }
    const int r = calib_dump_blc_info(still, cols, rows, tab[0], tab[1], tab[2], tab[3]);
    for (void *p : raws) app_mpl_rel(p);
    return r;
}

extern "C" int calib_dump_blc_info(int still, int cols, int rows, const UW *c0, const UW *c1, const UW *c2, const UW *c3)
{
    char name[CALCAP_NAME_LEN + 12];
    if (!dump_name(name, sizeof name, "_blc.txt")) return -1;
    log_printf("Dump BLC info:%s", name);
    ff_file *f = ff_fopen(name, "w");
    if (!f) {
        log_printf("[Tunivo]File open fails!");
        return -1;
    }
    ae_info ae{};
    calib_ae_read(still ? 1 : 0, &ae);
    text_file t{f};
    t.put(still ? "still ae_info: ev:%4d sht:%4d agc:%4d iris:%4d dgain:%4d flash:%d\n"
                : "video ae_info: ev:%4d sht:%4d agc:%4d iris:%4d dgain:%4d flash:%d\n",
          int(ae.ev), int(ae.sht), int(ae.agc), int(ae.iris), int(ae.dgain), int(ae.flash));
    // The blocks in the sensor's Bayer order: the four sample positions carry the channels of
    // that order.
    // (the sensor's status record, 136 bytes, names it)
    sensor_status st{};
    const int order = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st) < 0 ? 0 : int(st.bayer);
    static const char *const names[4][4] = {
        {"R:\n", "Gr:\n", "Gb:\n", "B:\n"}, {"B:\n", "Gb:\n", "Gr:\n", "R:\n"},
        {"Gr:\n", "R:\n", "B:\n", "Gb:\n"}, {"Gb:\n", "B:\n", "R:\n", "Gr:\n"}};
    const UW *tabs[4] = {c0, c1, c2, c3};
    const int o = order >= 0 && order < 4 ? order : 0;
    for (int c = 0; c < 4; c++) {
        t.put("%s", names[o][c]);
        for (int y = 0; y < rows; y++) {
            for (int x = 0; x < cols; x++) t.put("%6d", int(tabs[c][y * cols + x]));
            t.put("\n");
        }
    }
    return ff_fclose(f) < 0 || !t.ok ? -1 : 0;
}
