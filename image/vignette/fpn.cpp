// Fixed-pattern-noise correction: the map codecs, the map buffers, the FPN mode table and the FPN
// core.
#include <stdint.h>
#include <stdio.h>
#include <stdarg.h>
#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>
#include <core/print.h>
#include <mwsys/registry.h>

#include "aaa/aaa_store.h"
#include "imgalgo/img_algo.h"
#include "imgvig/fpn.h"

namespace {

// Addresses travel through the request structs and op arguments as UW, so these two helpers are
// the bridge between such words and real pointers.
template <class T> T *ptr(UW a) { return reinterpret_cast<T *>(uintptr_t(a)); }
UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

constexpr UW SIMG_GEO = 0xb600108d, SIMG_S3D_GEO = 0xb6001071;
constexpr UW GEO_CURRENT = 0, GEO_MODE = 2;
constexpr UW MAP_KIND_4BIT = 2;

// Shared by the ops: img_fpn_core_update builds cmd from enable and the buffer tables, and
// img_fpn_send_cmd later sends it, so a change reaches the DSP only after both have run.
struct fpn_state {
    UW enable = 0;
    UW settings[5] = {};
    // Indexed by fpn_mode. An entry is the address of the map data, just past the buffer's header;
    // 0 means no buffer, and a non-zero app entry wins over def.
    UW app[FPN_MODES_SEARCHED] = {}, def[FPN_MODES_SEARCHED] = {};
    fpn_vin_hook hook = nullptr;
    UB manual = 0;
    UB debug = 0, cmdext_debug = 0;
    fpn_cmd cmd{};
    bool still = false;
};
fpn_state F;
fpn_mode_entry fpn_mode_table[FPN_MODE_ENTRIES];
fpn_cal_map_fn cal_source;

// A sensor_mode of -1 marks an entry as unused, and the lookups skip it.
void reset_table()
{
    for (UW i = 0; i < FPN_MODE_ENTRIES; i++) fpn_mode_table[i] = {-1, i, 0x80000001u + i};
}

struct geo_out {
    UW start_x, start_y, width, height, aspect, sampling, zero;
};
// out carries the address of a geo_out for the sensor command to fill, so both structs need to
// live only as long as the call in sensor_geo.
struct geo_req {
    UW kind;
    W mode;
    UW out;
};
int sensor_geo(UW kind, W mode, geo_out *g)
{
    geo_req q{kind, mode, addr(g)};
    return VQP_sensor_img_cmd(SIMG_GEO, 0, addr(&q));
}

// A downsample word has two forms. With the upper half zero, the low byte is the factor for both
// axes: 0x2 is 2 by 2. Otherwise bits 8-15 are horizontal and bits 0-7 vertical: 0x10302 is 3
// across and 2 down.
UW hfac(UW d) { return (d >> 16) ? (d >> 8) & 0xffu : d & 0xffu; }
UW vfac(UW d) { return d & 0xffu; }
// The sensor's sampling word (h num, h den, v num, v den) as a downsample word.
UW downsample_of(const geo_out &g)
{
    const UW hn = (g.sampling >> 24) & 0xffu, hd = (g.sampling >> 16) & 0xffu;
    const UW vn = (g.sampling >> 8) & 0xffu, vd = g.sampling & 0xffu;
    // A zero denominator counts as 1, and the division drops fractions. Sampling 0x03010201 gives
    // h = 3 and v = 2, hence 0x10302; 0x02010201 gives the short form 2.
    const UW h = hd ? hn / hd : hn, v = vd ? vn / vd : vn;
    return h == v ? v : (v | h << 8 | 0x10000u);
}
// Compares factors, not words, so that 0x2 and 0x10202 count as equal.
bool same_downsample(UW a, UW b) { return hfac(a) == hfac(b) && vfac(a) == vfac(b); }

void core_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void core_trace(const char *fmt, ...)
{
    char s[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(s, sizeof s, fmt, ap);
    va_end(ap);
    log_printf("[FPN CORE] %s", s);
}

UW round256(UW v) { return (v + 255u) / 256u * 256u; }

// Returns 0 even when the mode is not in the table or its geometry cannot be read; a size of 0 is
// the caller's only sign of that.
int map_size(UW index, UW kind, UW *size)
{
    *size = 0;
    const fpn_mode_entry *e = nullptr;
    for (const fpn_mode_entry &m : fpn_mode_table)
        if (m.sensor_mode != -1 && m.fpn_mode == index) {
            e = &m;
            break;
        }
    if (!e) return 0;
    geo_out g{};
    if (sensor_geo(GEO_MODE, e->sensor_mode, &g) != 0) return 0;
    // Each line is padded to a multiple of 256 bits before the division turns bits into bytes. In
    // the last branch 1920 x 1080 pads to 2048 bits, so 2048 * 1080 / 8 = 276480 bytes.
    if (kind == 1)
        *size = round256(g.width * 4) * g.height / 8;
    else if (kind == 3)
        *size = round256(g.width) * g.height / 8 * 2;
    else
        *size = round256(g.width) * g.height / 8;
    return 0;
}

// Puts a header in front of the map and hands back the address of the data behind it. On failure
// buffer is 0 and the result -1.
int alloc_buffer(fpn_alloc_req *q)
{
    const UW total = q->size + (q->kind == 1 ? 512u : 256u);
    void *raw = nullptr, *p = nullptr;
    if (get_mpl_align_buf_heap(&p, &raw, total, 32, 1) != 0 || !p) {
        log_printf_color(COLOR_RED, "[FPN-IA] cannot allocate a map buffer of %u bytes", unsigned(total));
        q->buffer = 0;
        return -1;
    }
    // Zeroing also leaves h[1] at 0, which img_fpn_core_update reads as a buffer whose calibration
    // has not arrived yet.
    memset(p, 0, total);
    UW *h = static_cast<UW *>(p);
    // Header words: h[0] the magic, h[1] the load state, h[2] the map bytes available, h[3] the
    // map kind. The decoder's limit and the checks in img_fpn_core_update rest on them.
    h[0] = FPN_BUF_MAGIC;
    h[2] = q->size;
    h[3] = q->kind;
    q->buffer = addr(p) + FPN_BUF_HEADER;
    return 0;
}

const UW *header_of(UW data) { return data ? ptr<const UW>(data - FPN_BUF_HEADER) : nullptr; }

// Needs the mode table, the buffers and the calibration source to be set first. One mode's failure
// does not stop the others; it only makes the final result -1.
int unpack_cal_maps()
{
    if (!cal_source) {
        log_printf("FPN calibration maps not built");
        return -1;
    }
    int r = 0;
    for (const fpn_mode_entry &e : fpn_mode_table) {
        if (e.sensor_mode == -1 || e.fpn_mode >= FPN_MODES_SEARCHED) continue;
        const UB *packed = nullptr;
        UW psize = 0, msize = 0;
        // A mode for which the source has no map is skipped without counting as an error.
        if (cal_source(e.fpn_mode, &packed, &psize, &msize) != 0 || !packed) continue;
        const UW buf = F.app[e.fpn_mode] ? F.app[e.fpn_mode] : F.def[e.fpn_mode];
        if (!buf || ptr<const UW>(buf - FPN_BUF_HEADER)[0] != FPN_BUF_MAGIC) {
            log_printf_color(COLOR_RED, "[FPN] FPN Mode%u has no map buffer", unsigned(e.fpn_mode));
            r = -1;
            continue;
        }
        UW *h = ptr<UW>(buf - FPN_BUF_HEADER);
        char label[16];
        snprintf(label, sizeof label, "FPN Mode%u", unsigned(e.fpn_mode));
        log_printf("%s", label);
        UW got = 0, bad = 0;
        // Decodes straight into the map buffer, with the header's h[2] as the limit, so a packed
        // map that is too long is refused before it runs past the end.
        if (fpn_bytepair_decode(packed, psize, ptr<UB>(buf), h[2], &got, &bad) != 0) {
            r = -1;
            continue;
        }
        if (got != msize) {
            log_printf_color(COLOR_RED, "[FPN] Right decompressed map size %d != original map size %d !!", int(got), int(msize));
            r = -1;
            continue;
        }
        // Set only after the decoded size has matched, because img_fpn_core_update accepts a map
        // on the strength of this word. The cache clean starts at the header and so covers it too.
        h[1] = FPN_BUF_LOADED;
        cache_clean_d_range(h, FPN_BUF_HEADER + got);   // the DSP reads the map
        log_printf("[FPN-IA]unpacked %s %d badpixel mask, packed size:%d size:%d", label, int(bad), int(psize), int(got));
    }
    return r;
}

// The command that switches correction off.
void disable(UW buf, const char *kind)
{
    core_trace("Something wrong, disable FPN, use %s buffer", kind);
    // Only stores the command; nothing reaches the DSP until img_fpn_send_cmd runs.
    F.cmd = fpn_cmd{0, buf, 32, 0, 0, 0};
}

}  // namespace

// ---- the codecs ----

extern "C" int fpn_bitrun_encode(const UB *map, UW size, UB *out, UW limit, UW *packed, UW *bad)
{
    // Bits are taken from bit 0 upward. An output byte below 255 counts the zeros before a set
    // bit, 255 stands for 255 zeros with no set bit after them, and the last byte counts the
    // trailing zeros. The map byte 0x09 (bits 0 and 3) becomes 0, 2, 4.
    UW n = 0, zeros = 0, ones = 0;
    // With no output buffer the bytes are only counted and limit is not applied, so a first call
    // can find the packed size.
    auto emit = [&](UB v) {
        if (out) {
            if (n >= limit) return false;
            out[n] = v;
        }
        n++;
        return true;
    };
    for (UW i = 0; i < size; i++)
        for (int b = 0; b < 8; b++) {
            if ((map[i] >> b) & 1u) {
                if (!emit(UB(zeros))) goto over;
                zeros = 0;
                ones++;
            } else if (++zeros == 255) {
                // A full run is flushed at once, so 255 never means "then a set bit". A set bit
                // after exactly 255 zeros is written as 255, 0.
                if (!emit(255)) goto over;
                zeros = 0;
            }
        }
    // Written even when it is 0, since the decoder takes the last byte as zeros only. An empty map
    // therefore still packs to one byte.
    if (!emit(UB(zeros))) goto over;
    if (packed) *packed = n;
    if (bad) *bad = ones;
    return 0;
over:
    log_printf_color(COLOR_RED, "[FPN-IA] compression exceed limitation");
    return -1;
}

extern "C" int fpn_bitrun_decode(const UB *in, UW size, UB *out, UW limit, UW *map_size, UW *bad)
{
    // Bit positions are 64 bits wide because limit * 8 can exceed 32 bits.
    uint64_t bit = 0;
    UW ones = 0;
    const uint64_t max_bits = uint64_t(limit) * 8;
    auto zeros = [&](UW k) {
        if (bit + k > max_bits) return false;
        // A byte is cleared when its first bit is reached, so the output buffer need not be zeroed
        // beforehand.
        for (UW j = 0; j < k; j++, bit++)
            if ((bit & 7) == 0) out[bit >> 3] = 0;
        return true;
    };
    for (UW i = 0; i < size; i++) {
        const UW c = in[i];
        // Tested before the 255 case and the set-bit case: no set bit follows the last count.
        // Decoding 0, 2, 4 sets bits 0 and 3, then adds four zeros and gives 0x09 back.
        if (i + 1 == size) {
            if (!zeros(c)) goto over;
            break;
        }
        if (c == 255) {
            if (!zeros(255)) goto over;
            continue;
        }
        if (!zeros(c) || bit + 1 > max_bits) goto over;
        if ((bit & 7) == 0) out[bit >> 3] = 0;
        out[bit >> 3] = UB(out[bit >> 3] | 1u << (bit & 7));
        bit++;
        ones++;
    }
    if (map_size) *map_size = UW((bit + 7) / 8);
    if (bad) *bad = ones;
    return 0;
over:
    log_printf_color(COLOR_RED, "[FPN-IA] decompression exceed limitation");
    return -1;
}

extern "C" int fpn_bytepair_encode(const UB *map, UW size, UB *out, UW limit, UW *packed, UW *bad)
{
    // Output is pairs (c, v): c zero bytes followed by the byte v, or zeros alone when v is 0. The
    // map 00 00 05 00 becomes (2, 5), (1, 0): four bytes, with two bad pixels from the two bits of
    // 5.
    UW n = 0, count = 0, ones = 0;
    auto pair = [&](UB c, UB v) {
        if (out) {
            if (n + 2 > limit) return false;
            out[n] = c;
            out[n + 1] = v;
        }
        n += 2;
        return true;
    };
    for (UW i = 0; i < size; i++) {
        const UB b = map[i];
        if (b == 0) {
            // The count must fit in one byte, so a run of 255 zero bytes goes out as its own pair.
            if (++count == 255) {
                if (!pair(255, 0)) goto over;
                count = 0;
            }
            continue;
        }
        if (!pair(UB(count), b)) goto over;
        count = 0;
        ones += UW(__builtin_popcount(b));
    }
    // Written only if zeros are pending, so an empty map packs to nothing. A map without zero
    // bytes doubles in size, at one pair per byte.
    if (count && !pair(UB(count), 0)) goto over;
    if (packed) *packed = n;
    if (bad) *bad = ones;
    return 0;
over:
    log_printf_color(COLOR_RED, "[FPN-IA] compression exceed limitation");
    return -1;
}

extern "C" int fpn_bytepair_decode(const UB *in, UW size, UB *out, UW limit, UW *map_size, UW *bad)
{
    UW n = 0, ones = 0;
    // Only whole pairs are read; an odd byte at the end is ignored.
    for (UW i = 0; i + 1 < size; i += 2) {
        const UW c = in[i], v = in[i + 1];
        // Checked for the whole pair before anything is written: c zeros, plus one byte if v is
        // not 0.
        if (n + c + (v ? 1u : 0u) > limit) {
            log_printf_color(COLOR_RED, "[FPN-IA] decompression exceed limitation");
            return -1;
        }
        memset(out + n, 0, c);
        n += c;
        if (v) {
            out[n++] = UB(v);
            ones += UW(__builtin_popcount(v));
        }
    }
    if (map_size) *map_size = n;
    if (bad) *bad = ones;
    return 0;
}

// ---- the core ----

extern "C" int img_fpn_core_update(void)
{
    // Finds the calibration mode with the current sensor downsampling, checks its map buffer, and
    // works out where the sensor window starts in the map. Each failure leaves a switched-off
    // command in F.cmd and returns -1.
    geo_out g{};
    const int gr = sensor_geo(GEO_CURRENT, 0, &g);
    if (gr != 0) {
        log_printf("SENSOR_CMD_CFG_GET_GEOMETRY_INFO fail, ret %d", gr);
        disable(F.app[0] ? F.app[0] : F.def[0], F.app[0] ? "APP allocated" : "default");
        return -1;
    }
    core_trace("[%s](x,y,w,h)=(%d,%d,%d,%d)", "fpn_core_sensor_get_geometry", int(g.start_x), int(g.start_y),
               int(g.width), int(g.height));
    core_trace("New mode geometry = (%d, %d, %d, %d)", int(g.start_x), int(g.start_y), int(g.width), int(g.height));
    const UW ds = downsample_of(g);
    const fpn_mode_entry *e = nullptr;
    // The first used entry with equal factors wins, so two modes with the same downsampling
    // resolve to the lower index.
    for (UW i = 0; i < FPN_MODES_SEARCHED; i++)
        if (fpn_mode_table[i].sensor_mode != -1 && same_downsample(fpn_mode_table[i].downsample, ds)) {
            e = &fpn_mode_table[i];
            break;
        }
    if (!e) {
        log_printf("[FPN CORE]downsample num is invalid for all cal_modes");
        disable(F.app[0] ? F.app[0] : F.def[0], F.app[0] ? "APP allocated" : "default");
        return -1;
    }
    // An fpn_mode out of range falls back to 0, which keeps the index inside app and def.
    const UW fm = e->fpn_mode < FPN_MODES_SEARCHED ? e->fpn_mode : 0;
    const bool app = F.app[fm] != 0;
    const UW buf = app ? F.app[fm] : F.def[fm];
    const char *kind = app ? "APP allocated" : "default";
    geo_out c{};
    if (sensor_geo(GEO_MODE, e->sensor_mode, &c) != 0) {
        core_trace("Calibration geometry of sensor mode %d is not known", int(e->sensor_mode));
        disable(buf, kind);
        return -1;
    }
    core_trace("Calibration geometry = (%d, %d, %d, %d)", int(c.start_x), int(c.start_y), int(c.width), int(c.height));
    const UW *h = header_of(buf);
    const UW mkind = h && h[0] == FPN_BUF_MAGIC ? h[3] : 0;
    // Bytes per map line, padded as in map_size: 1920 pixels give 2048 / 8 = 256 bytes, or 7680 /
    // 8 = 960 with four bits per pixel.
    const UW pitch = round256(c.width * (mkind == MAP_KIND_4BIT ? 4u : 1u)) / 8u;
    const char *err = nullptr;
    char msg[96];
    // The order matters: the null test comes before h is read, and the magic is checked before the
    // size and load state are believed.
    if (!buf) {
        err = "FPN buffer pointer is NULL";
    } else if (h[0] != FPN_BUF_MAGIC) {
        err = "The buffer is not allocated by _img_fpn_buffer_allocate_wrapper()";
    } else if (g.width > c.width || g.height > c.height) {
        snprintf(msg, sizeof msg, "[FPN_CORE] Input size error! width:%d height:%d", int(g.width), int(g.height));
        err = msg;
    } else if (uint64_t(pitch) * c.height > h[2]) {
        snprintf(msg, sizeof msg, "[FPN_CORE] Calibtation size error! width:%d height:%d", int(c.width), int(c.height));
        err = msg;
    } else if (h[1] == 0) {
        err = "The calibration is not in the buffer yet.";
    } else if (h[1] != FPN_BUF_LOADED) {
        err = "The buffer didn't contain calibration data";
    }
    if (err) {
        core_trace("%s", err);
        disable(buf, kind);
        return -1;
    }
    // A factor of 0 clears ok below, which also keeps the offset divisions from dividing by zero.
    const UW H = hfac(ds), V = vfac(ds);
    core_trace(" downsample: 0x%x, H:%d, V:%d", unsigned(ds), int(H), int(V));
    // The window must lie inside the calibration map, else the DSP would read outside it.
    bool ok = H && V;
    // Signed 64-bit, because the sensor window may start before the calibration window; an
    // unsigned difference would wrap to a huge offset.
    const int64_t dx = int64_t(g.start_x) - c.start_x, dy = int64_t(g.start_y) - c.start_y;
    const int64_t xo = ok ? dx / H : 0, yo = ok ? dy / V : 0;
    if (ok && (xo < 0 || xo % 8 != 0)) {
        log_printf_color(COLOR_RED, "Sensor window offset_x must be multiple of 8, offset_x=%d", int(xo));
        ok = false;
    }
    if (ok && g.width % 32 != 0) {
        log_printf_color(COLOR_RED, "Sensor window width must be multiple of 32");
        ok = false;
    }
    if (ok && (yo < 0 || xo + g.width > c.width || yo + g.height > c.height)) {
        log_printf_color(COLOR_RED, "Sensor window (%d, %d, %d, %d) lies outside the calibration map", int(xo), int(yo),
                         int(g.width), int(g.height));
        ok = false;
    }
    if (!ok) {
        log_printf("Someting wrong in fpn map offset calculation, force fpn disabled.");
        F.cmd = fpn_cmd{0, buf, 32, 0, 0, 0};
        return -1;
    }
    // For example, a window starting 64 across and 20 down in sensor pixels at factor 2 gives xo =
    // 32 and yo = 10; with a pitch of 256 the offset is 10 * 256 + 32 / 8 = 2564 bytes.
    const UW offset = UW(yo) * pitch + UW(xo) / 8u;
    // Switched off by the user is not a failure: the command keeps its address and size with
    // enable 0, and the function returns 0.
    const UW enable = F.enable ? (mkind == MAP_KIND_4BIT ? 2u : 3u) : 0u;
    core_trace("img_fpn_core_cmd_generator(), downsample=%d, fpn_mode=%d, mode=%d", int(ds), int(fm), int(e->sensor_mode));
    F.cmd = fpn_cmd{enable, buf + offset, pitch, offset, g.width, g.height};
    core_trace("enable=%d, pixel_map_addr=0x%.8X, pitch = %d, offset=%d", int(F.cmd.enable), unsigned(F.cmd.addr),
               int(pitch), int(offset));
    return 0;
}

// Sends F.cmd as it stands, without recomputing it, so after a sensor mode change
// img_fpn_core_update has to come first.
extern "C" int img_fpn_send_cmd(img_path_id path)
{
    log_printf("send FPN cmd, mode = %s, manual_fpn_cmd = %s", F.still ? "Still" : "Video", F.manual ? "Yes" : "No");
    idsp_static_bpc r{};
    r.enable = UB(F.cmd.enable);
    r.num_of_cols = UH(F.cmd.width);
    r.num_of_rows = UH(F.cmd.height);
    r.fpn_pitch = UH(F.cmd.pitch);
    r.fpn_pixels_addr = F.cmd.addr;
    return img_dsp_set_static_bad_pixel_correction(path, &r);
}

// Points at the live command, whose contents change with the next update or reset.
extern "C" const fpn_cmd *img_fpn_last_cmd(void) { return &F.cmd; }
extern "C" void img_fpn_set_cal_source(fpn_cal_map_fn fn) { cal_source = fn; }

extern "C" void img_fpn_set_debug(UW on) { F.debug = on != 0; }
extern "C" void img_fpn_cmdext_set_debug(UW on) { F.cmdext_debug = on != 0; }
extern "C" UW img_fpn_debug_state(void) { return UW(F.debug) | UW(F.cmdext_debug) << 1; }

extern "C" void img_fpn_reset(void)
{
    // This also forgets the hook, the buffer addresses and the enable switch, and the source goes
    // below; they must be set again before ops 4 and 6 can work.
    F = fpn_state{};
    reset_table();
    cal_source = nullptr;
}

namespace {
int codec(UW op, fpn_codec_req *q)
{
    if (!q || !q->in) return -1;
    const UB *in = ptr<const UB>(q->in);
    UB *out = ptr<UB>(q->out);
    switch (op) {
    case 2: return fpn_bitrun_encode(in, q->in_size, out, q->out_limit, &q->out_size, &q->bad);
    // Decoders always write, so they need an output buffer; the encoders accept none and only
    // count.
    case 3: return out ? fpn_bitrun_decode(in, q->in_size, out, q->out_limit, &q->out_size, &q->bad) : -1;
    case 13: return fpn_bytepair_encode(in, q->in_size, out, q->out_limit, &q->out_size, &q->bad);
    default: return out ? fpn_bytepair_decode(in, q->in_size, out, q->out_limit, &q->out_size, &q->bad) : -1;
    }
}
}  // namespace

extern "C" int img_fpn_op(UW op, UW arg)
{
    static bool table_ready;
    // Without this first reset the zero-filled table would look like entries for sensor mode 0, as
    // only -1 means unused.
    if (!table_ready) {
        reset_table();
        table_ready = true;
    }
    // arg depends on the op: mostly the address of a request, but a plain value for ops 9 and 17
    // and a function address for op 5.
    switch (op) {
    case 0: {
        fpn_size_req *q = ptr<fpn_size_req>(arg);
        return q ? map_size(q->mode_index, q->kind, &q->size) : -1;
    }
    case 1: {
        fpn_alloc_req *q = ptr<fpn_alloc_req>(arg);
        return q ? alloc_buffer(q) : -1;
    }
    case 2:
    case 3:
    case 13:
    case 14: return codec(op, ptr<fpn_codec_req>(arg));
    case 4: return unpack_cal_maps();
    case 5: F.hook = reinterpret_cast<fpn_vin_hook>(uintptr_t(arg)); return 0;
    case 6: {
        const UW *w = ptr<const UW>(arg);
        if (!F.hook) return -1;
        return F.hook(w ? w[0] : 0, w ? w[1] : 0);
    }
    case 7: {
        const UW *w = ptr<const UW>(arg);
        if (!w) return -1;
        memcpy(F.settings, w, sizeof F.settings);
        return img_fpn_core_update();
    }
    case 8: {
        const UW *w = ptr<const UW>(arg);
        img_path_id path = w ? w[0] : 0;
        // With a second channel on its own 3A the two video paths carry the channels' own ids.
        if (img_algo_multi_ae()) {
            if (path == 0)
                path = img_aaa_get_path_id(0, 0);
            else if (path == FPN_PATH_CH1_VIDEO)
                path = img_aaa_get_path_id(1, 0);
        }
        UW state[12] = {};
        // Still only if the command succeeds and its first word is 3; here the flag just picks the
        // word in the log line of img_fpn_send_cmd.
        F.still = VQP_sensor_img_cmd(SIMG_S3D_GEO, 0, addr(state)) == 0 && state[0] == 3;
        return img_fpn_send_cmd(path);
    }
    case 9:
        F.enable = arg != 0;
        return img_fpn_core_update();
    case 10: {
        const fpn_buf_setup *q = ptr<const fpn_buf_setup>(arg);
        if (!q || q->fpn_mode >= FPN_MODES_SEARCHED) return -1;
        // A buffer of 0 takes the application's map away, and the mode falls back to its default
        // one.
        F.app[q->fpn_mode] = q->buffer;
        return img_fpn_core_update();
    }
    case 15: {
        const fpn_buffers *q = ptr<const fpn_buffers>(arg);
        if (!q) return -1;
        // Replaces both tables but does not rebuild the command; the old one stays until op 7, 9
        // or 10 runs.
        memcpy(F.app, q->app, sizeof F.app);
        memcpy(F.def, q->def, sizeof F.def);
        return 0;
    }
    case 16: reset_table(); return 0;
    case 17: {
        log_printf_color(COLOR_RED, "FPN_OP_GET_MODE");
        // A sensor mode that is not found also ends in 0, which a caller cannot tell from FPN mode
        // 0 except by the log.
        for (UW i = 0; i < FPN_MODES_SEARCHED; i++)
            if (fpn_mode_table[i].sensor_mode != -1 && fpn_mode_table[i].sensor_mode == W(arg)) return int(fpn_mode_table[i].fpn_mode);
        log_printf("[FPN CORE]downsample num is invalid for all fpn_modes");
        return 0;
    }
    // Hands out the table itself, not a copy, so writes through this address take effect at the
    // next lookup.
    case 18: return int(addr(fpn_mode_table));
    default: return -1;
    }
}

extern "C" int img_fpn_target(UW, UW p1, UW p2) { return img_fpn_op(p1, p2); }
