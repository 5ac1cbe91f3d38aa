// The FPN application: the mode look-up table, the 32 map buffers with their states and locks,
// the start-up load of the FPN site's pages, the reload on a sensor-mode change, storing a map in
// a page and restoring it, and the inspection operations of the console tool.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "core/print.h"
#include "fpn_internal.h"
#include "aaa/ov4689.h"
#include "imgvig/fpn.h"
#include "mwsys/registry.h"

namespace {

// Requests carry addresses as UW words, so this and addr() convert both ways. Both rely on an
// address fitting in a UW.
template <class T> T *ptr(UW a) { return reinterpret_cast<T *>(uintptr_t(a)); }
UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

constexpr UW GEO_CURRENT = 0, GEO_MODE = 2;
// Marks an FPN mode without a buffer. It lies above the 32 buffer indices, so the `b <
// FPN_BUFFERS` tests reject it before C.buf is indexed.
constexpr UW FPN_NO_BUFFER = 0xffu;
// Bytes the site image has for page data after its header; page_ok() holds each page's offset and
// size to this.
constexpr UW PAGE_ROOM = CAL_FPN_SIZE - CAL_FPN_HEADER;
const char *const MODE_NAME = "FPN Mode";

// The pipeline's FPN operations used here.
enum : UW {
    FPN_OP_MAP_SIZE = 0, FPN_OP_ALLOC = 1, FPN_OP_UNPACK_ALT = 3, FPN_OP_CALLBACK = 5, FPN_OP_REFRESH = 8, FPN_OP_ENABLE = 9,
    FPN_OP_PACK = 13, FPN_OP_UNPACK = 14, FPN_OP_BUFFERS = 15, FPN_OP_ITEMS = 18,
};

// Ties an FPN mode to the page its map is loaded from and the buffer it is loaded into. init_lut()
// makes all three the same index.
struct lut_entry {
    UW enable, mode, page, buffer, type;
};
// `address` points at the map itself; a header of FPN_BUF_HEADER bytes lies just before it.
// `valid` is 0 when nothing was loaded, 3 while fpn_map_update() loads, 1 when the map is usable
// and 2 when the load failed. `loaded_mode` has a meaning only while `valid` is 1.
struct map_buf {
    UW allocated, address, size;
    UW valid, lock, loaded_mode;
};

// The state all functions here share. `image` is borrowed from the caller of fpn_app_init() and
// must stay in place, since pages are read and written through it. `active` holds, per FPN mode,
// the index of the buffer the pipeline is given.
struct fpn_app_ctx {
    bool initialised;
    bool two_map;
    bool pages_present;
    int debug;   // the console's debug switch
    UB *image;
    lut_entry lut[FPN_BUFFERS];
    map_buf buf[FPN_BUFFERS];
    UW active[FPN_MODES];
    UW geo_status[FPN_MODES];   // 0 when the sensor reported the mode's geometry
    fpn_geometry geo[FPN_MODES];
};
fpn_app_ctx C;

// Turns four packed bytes (horizontal numerator and denominator, then vertical) into one factor.
// Equal ratios give the plain number: 0x02010201 gives 2. Unequal ones give the vertical in the
// low byte, the horizontal above it and bit 16 as a mark: 0x02010101 gives 0x10201. The division
// drops fractions, and a zero denominator leaves the numerator as it is.
UW downsample_word(UW sampling)
{
    const UW hn = (sampling >> 24) & 0xffu, hd = (sampling >> 16) & 0xffu;
    const UW vn = (sampling >> 8) & 0xffu, vd = sampling & 0xffu;
    const UW h = hd ? hn / hd : hn, v = vd ? vn / vd : vn;
    return h == v ? v : (v | h << 8 | 0x10000u);
}

fpn_mode_entry *items() { return ptr<fpn_mode_entry>(UW(img_fpn_op(FPN_OP_ITEMS, 0))); }

struct geo_req {
    UW kind;
    W mode;
    UW out;
};
// The window of a sensor mode (kind 2) or of the current mode (kind 0); 0 when reported.
int sensor_window(UW kind, W mode, fpn_geometry *g)
{
    UW o[7] = {};
    geo_req q{kind, mode, addr(o)};
    // The answer words start at zero, so a service that succeeds without filling in a size counts
    // as not reporting. The caller's geometry is written only on success.
    if (VQP_sensor_img_cmd(SIMG_FPN_GEOMETRY, 0, addr(&q)) != 0 || !o[2] || !o[3]) return -1;
    *g = fpn_geometry{o[0], o[1], o[2], o[3], o[4], downsample_word(o[5]), o[6]};
    return 0;
}

// The geometry of an FPN mode: the sensor mode the pipeline's item table ties to it.
int mode_geometry(UW mode, fpn_geometry *g)
{
    // The unsigned comparison also turns away a negative mode that a caller has cast to UW.
    if (mode >= UW(FPN_MODES)) return -1;
    const fpn_mode_entry *t = items();
    // The first entry tied to the mode decides; if the sensor does not report that one, no later
    // entry is tried.
    for (UW i = 0; t && i < FPN_MODE_ENTRIES; i++)
        if (t[i].sensor_mode != -1 && t[i].fpn_mode == mode) return sensor_window(GEO_MODE, t[i].sensor_mode, g);
    return -1;
}

// The byte size of one map of the mode, or 0 without a geometry, which callers must test before
// using it as a length.
UW mask_of(UW mode)
{
    fpn_geometry g{};
    return mode_geometry(mode, &g) == 0 ? fpn_mask_size(g.width, g.height) : 0;
}

// The board's sensor, once up, ties its FPN modes to the free entries of the same index.
void claim_sensor_modes(fpn_mode_entry *t)
{
    INT modes[FPN_MODES];
    const int n = t ? ov4689_fpn_modes(modes, FPN_MODES) : 0;
    for (int k = 0; k < n; k++)
        if (t[k].sensor_mode == -1) t[k].sensor_mode = W(modes[k]);
}

void init_lut()
{
    // Buffer i serves mode i from page i with type 0. The table covers every buffer, but only
    // indices below FPN_MODES can get a geometry from mode_geometry().
    for (UW i = 0; i < FPN_BUFFERS; i++) C.lut[i] = lut_entry{1, i, i, i, 0};
    // Entries a sensor driver already claimed keep their sensor mode; the others start free.
    fpn_mode_entry *t = items();
    for (UW i = 0; t && i < FPN_MODE_ENTRIES; i++)
        if (t[i].sensor_mode == -1) t[i] = fpn_mode_entry{-1, i, 0x80000001u + i};
    // This has to follow the loop above: the claim writes only sensor_mode and relies on the rest
    // of a free entry being filled in already. Run first, it would make the loop pass over the
    // entries it took.
    claim_sensor_modes(t);
    log_printf("[FPN APP]InitFpnModeLut");
}

// Finds a page's data in the site image. The outputs are written only when the page is present,
// marked valid and wholly inside the image.
bool page_ok(int page, UW *size, UB **data)
{
    if (!C.image || page < 0 || page > FPN_PAGE_MAX || !rd_le32(C.image + CAL_FPN_PAGE_VALID(page))) return false;
    const UW s = rd_le32(C.image + CAL_FPN_PAGE_SIZE(page)), o = rd_le32(C.image + CAL_FPN_NAND_PAGE_OFFSET(page));
    // The offset is checked first so that the subtraction can't wrap, and the size is compared
    // with what is left rather than added to the offset. With a room of 1000, offset 900 and size
    // 200 fail because 200 > 100.
    if (o > PAGE_ROOM || s > PAGE_ROOM - o) return false;
    *size = s;
    *data = C.image + CAL_FPN_HEADER + o;
    return true;
}

// Runs one unpack operation of the pipeline. `limit` is the room at `out`, and `got` is set only
// on success, so the caller can compare it with the size it expects.
int unpack(UW op, const UB *in, UW in_size, UB *out, UW limit, UW *got)
{
    fpn_codec_req q{addr(in), in_size, addr(out), limit, 0, 0};
    if (img_fpn_op(op, addr(&q)) != 0) return -1;
    *got = q.out_size;
    return 0;
}

// Unpacks the maps a page's record holds into a buffer; 0, or negative with the message.
int restore_page(int page, UW b, char *reply)
{
    UW size = 0;
    UB *rec = nullptr;
    // The record header must lie wholly in the page before its fields are read. A failure here or
    // at the magic leaves the buffer's contents untouched.
    if (!page_ok(page, &size, &rec) || size < FPN_REC_HEADER) {
        snprintf(reply, CAL_REPLY_LEN, "FPN page isn't valid");
        return -1;
    }
    map_buf &m = C.buf[b];
    const UW magic = rd_le32(rec + FPN_BP_MAGIC);
    if (magic != FPN_BADPIXEL_MAGIC && magic != FPN_BADPIXEL_MAGIC_ALT) {
        snprintf(reply, CAL_REPLY_LEN, "\tBadpixel record is not valid");
        return -1;
    }
    // A record that fails the check also clears the buffer, so no earlier map stays behind as if
    // it came from this page.
    if (const int r = fpn_badpixel_rec_check(rec, size, m.size, reply)) {
        memset(ptr<UB>(m.address), 0, m.size);
        return r;
    }
    // The magic tells which of the two packings the record uses; both maps of a record are
    // unpacked with the same operation.
    const UW op = magic == FPN_BADPIXEL_MAGIC ? FPN_OP_UNPACK : FPN_OP_UNPACK_ALT;
    // Bit 0x01 stands for the first map and 0x10 for the second. Other bits are ignored, so a
    // record with neither of these is refused below.
    const UW which = rd_le32(rec + FPN_BP_VALID) & 0x11u, mask = rd_le32(rec + FPN_BP_MASK_SIZE);
    if (!which) {
        snprintf(reply, CAL_REPLY_LEN, "\tBadpixel record is not valid");
        return -1;
    }
    UB *out = ptr<UB>(m.address);
    struct part {
        UW bit, packed_at, size_field, out_at;
    };
    // The second map's packed data starts at the offset stored in the record, and it is unpacked
    // `mask` bytes into the buffer, right behind the first map. A record may hold either map
    // alone.
    const part parts[] = {{0x01u, 0, FPN_BP_PACKED, 0}, {0x10u, rd_le32(rec + FPN_BP_OFFSET2), FPN_BP_PACKED2, mask}};
    for (const part &p : parts) {
        if (!(which & p.bit)) continue;
        UW got = 0;
        // Each map must unpack to exactly the recorded mask size. A shorter or longer result
        // clears the whole buffer, including a first map that had already been unpacked.
        if (unpack(op, rec + FPN_REC_HEADER + p.packed_at, rd_le32(rec + p.size_field), out + p.out_at, m.size - p.out_at, &got) != 0 ||
            got != mask) {
            memset(out, 0, m.size);
            snprintf(reply, CAL_REPLY_LEN, "[FPN APP] decompressed map size %d != original map size %d !!", int(got), int(mask));
            return -11;
        }
    }
    // The correction reads the map only once the buffer says it holds one.
    ptr<UW>(m.address - FPN_BUF_HEADER)[1] = FPN_BUF_LOADED;
    return 0;
}

int hand_over_active()
{
    fpn_buffers q{};
    for (int k = 0; k < FPN_MODES; k++) {
        const UW b = C.active[k];
        // A mode with no buffer, or with one that was never allocated, is handed over as address
        // 0. All modes go in one request, so a change to one mode sends the others again too.
        q.app[k] = b < FPN_BUFFERS && C.buf[b].allocated ? C.buf[b].address : 0;
    }
    if (img_fpn_op(FPN_OP_BUFFERS, addr(&q)) != 0) {
        log_printf("[FPN APP] FPN map address register fail");
        return -1;
    }
    return 0;
}

// Gives the pipeline a function with the two-word signature it registers; both words are ignored.
int mode_change_cb(UW, UW) { return fpn_mode_change_cb(); }

// The sensor-image service is asked to apply the correction for the current sensor mode; the maps
// loaded for the modes are in force once the pipeline's correction is switched on and sent, as a
// calibration's save does too. Nothing loaded leaves the correction as it was.
void apply_loaded()
{
    VQP_sensor_img_cmd(SIMG_FPN_APPLY, 1, 0);
    UW geo[12] = {};
    VQP_sensor_img_cmd(SIMG_FPN_SENSOR_GEO, 0, addr(geo));
    VQP_sensor_img_cmd(SIMG_FPN_APPLY, 1, 0);
    bool loaded = false;
    for (int k = 0; k < FPN_MODES; k++) {
        // One active buffer with a finished load is enough to switch the correction on. Buffers in
        // state 2 or 3 don't count.
        const UW b = C.active[k];
        loaded = loaded || (b < FPN_BUFFERS && C.buf[b].allocated && C.buf[b].valid == 1);
    }
    if (!loaded) return;
    img_fpn_op(FPN_OP_ENABLE, 1);
    UW block[32] = {};
    img_fpn_op(FPN_OP_REFRESH, addr(block));
}

const char *type_name(UW t)
{
    static const char *const names[] = {"Not allocated", "Badpixel", "Bad column", "Complex column", "Reserved"};
    return t < 5 ? names[t] : "Reserved";
}

}  // namespace

extern "C" int fpn_app_init(UB *image)
{
    // This set-up runs once until fpn_app_reset(). Later calls only take the new image, allocate
    // buffers still lacking and load what isn't loaded yet.
    if (!C.initialised) {
        const bool two_map = C.two_map;   // set by a 3D calibration before the first init
        C = fpn_app_ctx{};
        C.two_map = two_map;
        init_lut();
        // Must come before the geometry loop: modes the sensor doesn't report keep this mark,
        // where a zero would point them at buffer 0.
        for (UW &a : C.active) a = FPN_NO_BUFFER;
        C.image = image;
        C.initialised = true;
        fpn_mode_entry *t = items();
        for (int k = 0; k < FPN_MODES; k++) {
            C.geo_status[k] = UW(mode_geometry(UW(k), &C.geo[k]) == 0 ? 0 : 1);
            if (C.geo_status[k]) continue;
            // Several sensor modes may share one FPN mode, so every entry tied to it gets the
            // downsample factor.
            for (UW i = 0; t && i < FPN_MODE_ENTRIES; i++)
                if (t[i].sensor_mode != -1 && t[i].fpn_mode == UW(k)) t[i].downsample = C.geo[k].downsample;
            C.active[k] = UW(k);
        }
    }
    C.image = image;
    int r = 0;
    for (UW i = 0; i < UW(FPN_MODES); i++) {
        const lut_entry &e = C.lut[i];
        // Buffers that exist already keep their address and map, which makes a repeated call
        // possible without allocating twice.
        if (!e.enable || C.buf[e.buffer].allocated) continue;
        fpn_size_req q{e.mode, e.type, 0};
        if (img_fpn_op(FPN_OP_MAP_SIZE, addr(&q)) != 0 || !q.size) {
            log_printf("[FPN APP] Sensor driver didn't report %s%d FPN geometry info, unable create buf #%d", MODE_NAME,
                       int(e.mode), int(e.buffer));
            continue;
        }
        // Two-map mode keeps the second sensor's map behind the first.
        const UW size = C.two_map ? 2u * q.size : q.size;
        fpn_alloc_req a{0, size, UB(e.type), {}};
        if (img_fpn_op(FPN_OP_ALLOC, addr(&a)) != 0 || !a.buffer) {
            log_printf("[FPN APP] Allocate buf #%d fail", int(e.buffer));
            // One failed allocation makes the final result -1, but the other modes are still
            // allocated, loaded and applied. A mode without geometry is only logged and doesn't
            // change the result.
            r = -1;
            continue;
        }
        C.buf[e.buffer] = map_buf{1, a.buffer, size, 0, 0, 0};
    }
    int valid_pages = 0, reported = 0;
    for (int p = 0; image && p < CAL_FPN_PAGES; p++) valid_pages += rd_le32(image + CAL_FPN_PAGE_VALID(p)) ? 1 : 0;
    for (UW s : C.geo_status) reported += s == 0 ? 1 : 0;
    C.pages_present = valid_pages > reported;
    if (img_fpn_op(FPN_OP_CALLBACK, addr(reinterpret_cast<void *>(mode_change_cb))) != 0) {
        log_printf("[FPN APP] IA module FPN callback function register fail");
        return -1;
    }
    // The buffers must exist before this load, and the load must come before apply_loaded(), which
    // looks for buffers with valid 1. The result is ignored, so start-up goes on when no page
    // holds a usable map.
    fpn_map_update(0, 0);
    apply_loaded();
    return r;
}

// Loads each mode's page into its buffer unless that is done already, then hands the buffers over.
// Both arguments are ignored. A page that can't be restored is logged and doesn't affect the
// result, which is that of the hand-over.
extern "C" int fpn_map_update(int, int)
{
    fpn_geometry cur{};
    if (sensor_window(GEO_CURRENT, 0, &cur) != 0) {
        log_printf("[FPN APP] fpn_map_update(): Sensor didn't report current mode's geometry information");
        return -1;
    }
    for (int i = FPN_BUFFERS - 1; i >= 0; i--) {
        const lut_entry &e = C.lut[i];
        if (!e.enable) continue;
        fpn_geometry g{};
        if (mode_geometry(e.mode, &g) != 0) continue;   // not a mode of this sensor
        map_buf &m = C.buf[e.buffer];
        if (!m.allocated) {
            log_printf("[FPN APP] [FPN] Buffer #%d is not allocated", int(e.buffer));
            continue;
        }
        // A locked buffer ends the whole update, not just its own turn: the indices below it are
        // not visited and nothing is handed over.
        if (m.lock) {
            log_printf("[FPN] Buffer #%d is locked, map update is forbidden", int(e.buffer));
            return -1;
        }
        // Maps already loaded are kept, including one put in force by fpn_apply_saved(). A buffer
        // in state 2 is tried again on the next call.
        if (m.valid == 1) continue;
        m.valid = 3;
        char reply[CAL_REPLY_LEN];
        if (restore_page(int(e.page), e.buffer, reply) != 0) {
            log_printf("%s", reply);
            log_printf("[FPN APP] FPN HW conv fail, unable to load FPN mode %d to buf #%d", int(e.mode), int(e.buffer));
            m.valid = 2;
            continue;
        }
        m.loaded_mode = e.mode;
        m.valid = 1;
    }
    return hand_over_active();
}

extern "C" int fpn_reload(void)
{
    // Without this, fpn_map_update() would pass over the loaded buffers and the pages would not be
    // read again.
    for (map_buf &m : C.buf) m.valid = 0;
    fpn_map_update(0, 1);
    UW block[32] = {};
    img_fpn_op(FPN_OP_REFRESH, addr(block));
    return 0;
}

extern "C" int fpn_mode_change_cb(void)
{
    // A lock on any buffer counts, even on one that is no mode's active buffer.
    for (int b = 0; b < FPN_BUFFERS; b++)
        if (C.buf[b].lock) {
            log_printf("[FPN APP] Buffer #%d is locked, the sensor mode change keeps the maps", b);
            return -1;
        }
    fpn_geometry cur{};
    if (sensor_window(GEO_CURRENT, 0, &cur) != 0) {
        log_printf("[FPN APP] Sensor didn't report current mode's geometry information");
        return -1;
    }
    // No page is unpacked on a mode change; the maps loaded earlier are registered again.
    return hand_over_active();
}

// Packs one map of a buffer into a page's record. `first` selects the first map, otherwise the one
// `mask` bytes further on. The record is written into the site image in memory, and `reply` gets a
// message on every outcome.
extern "C" int fpn_save(int mode, int buffer, int page, int first, char *reply)
{
    UW size = 0;
    UB *rec = nullptr;
    if (!page_ok(page, &size, &rec) || size < FPN_REC_HEADER + 4u) {
        snprintf(reply, CAL_REPLY_LEN, "FPN page isn't valid");
        return -14;
    }
    if (buffer < 0 || buffer >= FPN_BUFFERS || !C.buf[buffer].allocated) {
        snprintf(reply, CAL_REPLY_LEN, "fpn_save(): FPN map buffer didn't allocated");
        return -14;
    }
    fpn_geometry g{};
    if (mode_geometry(UW(mode), &g) != 0) {
        snprintf(reply, CAL_REPLY_LEN, "Sensor didn't report %s%d geometry information", MODE_NAME, mode);
        return -14;
    }
    const map_buf &m = C.buf[buffer];
    const UW mask = fpn_mask_size(g.width, g.height);
    // The second map needs room for both, as it lies behind the first. With a mask of 1000 bytes,
    // a buffer of 1500 can save its first map but not its second.
    if ((first ? mask : 2u * mask) > m.size) {
        snprintf(reply, CAL_REPLY_LEN, "fpn_save(): FPN map buffer didn't allocated");
        return -14;
    }
    // The page is split in two: the second map's packed data starts half a page after the first's.
    // In a page of 4000 bytes that is 2000 bytes on, and each map may take 2000 bytes less the
    // record header and 4 more.
    const UW half = size / 2, capacity = size - half - (FPN_REC_HEADER + 4u);
    fpn_codec_req q{m.address + (first ? 0 : mask), mask, addr(rec + FPN_REC_HEADER + (first ? 0 : half)), capacity, 0, 0};
    // Packing comes before any header field is written, so after a packing error the header still
    // reads as it did.
    if (img_fpn_op(FPN_OP_PACK, addr(&q)) != 0) {
        snprintf(reply, CAL_REPLY_LEN, "[FPN APP] FPN map compressed error");
        return -14;
    }
    wr_le32(rec + FPN_BP_MAGIC, FPN_BADPIXEL_MAGIC);
    // The bit is added to those already there, so saving the second map keeps the first one marked
    // as present.
    wr_le32(rec + FPN_BP_VALID, rd_le32(rec + FPN_BP_VALID) | (first ? 0x01u : 0x10u));
    wr_le32(rec + FPN_BP_MASK_SIZE, mask);
    wr_le32(rec + FPN_BP_MODE, UW(mode));
    wr_le32(rec + FPN_BP_WIDTH, g.width);
    wr_le32(rec + FPN_BP_HEIGHT, g.height);
    wr_le32(rec + (first ? FPN_BP_PACKED : FPN_BP_PACKED2), q.out_size);
    wr_le32(rec + (first ? FPN_BP_COUNT : FPN_BP_COUNT2), q.bad);
    // restore_page() finds the second map by this offset, so it must match the place the data was
    // packed to above.
    if (!first) wr_le32(rec + FPN_BP_OFFSET2, half);
    snprintf(reply, CAL_REPLY_LEN, "[FPN APP] %s%d map saved to page %d, packed size %u, %u bad pixels", MODE_NAME, mode, page,
             unsigned(q.out_size), unsigned(q.bad));
    return 0;
}

// A map just stored in `page` from `buffer` becomes the correction of FPN mode `mode`: the page is
// unpacked back into the buffer (what the DSP reads is what was stored), the buffer handed over as
// the mode's, and the correction switched on and sent for the current sensor mode.
extern "C" int fpn_apply_saved(int mode, int page, int buffer)
{
    char reply[CAL_REPLY_LEN];
    if (mode < 0 || mode >= FPN_MODES || buffer < 0 || buffer >= FPN_BUFFERS || !C.buf[buffer].allocated) return -1;
    if (restore_page(page, UW(buffer), reply) != 0) {
        log_printf("[FPN APP] the saved map is not applied: %s", reply);
        return -1;
    }
    // These are set only after the restore succeeded. The valid state also keeps a later
    // fpn_map_update() from unpacking over this map.
    C.buf[UW(buffer)].valid = 1;
    C.buf[UW(buffer)].loaded_mode = UW(mode);
    // Must precede the hand-over, which reads `active` to build its request.
    C.active[mode] = UW(buffer);
    if (hand_over_active() != 0) return -1;
    img_fpn_op(FPN_OP_ENABLE, 1);
    UW block[32] = {};
    return img_fpn_op(FPN_OP_REFRESH, addr(block));
}

// Unpacks a page into a buffer without marking it valid or active, so the pipeline's choice of
// buffers doesn't change. A bad-pixel run uses it to add to a stored map.
extern "C" int fpn_map_restore(int page, int buffer, char *reply)
{
    if (buffer < 0 || buffer >= FPN_BUFFERS || !C.buf[buffer].allocated) {
        snprintf(reply, CAL_REPLY_LEN, "fpn_save(): FPN map buffer didn't allocated");
        return -1;
    }
    return restore_page(page, UW(buffer), reply);
}

// Tells how large a map would be when packed, so that a caller can refuse it before fpn_save()
// touches the page. Returns the size in bytes, or -1.
extern "C" int fpn_map_predict(int buffer, int first)
{
    if (buffer < 0 || buffer >= FPN_BUFFERS || !C.buf[buffer].allocated) return -1;
    const UW mask = mask_of(C.lut[buffer].mode);
    if (!mask || (first ? mask : 2u * mask) > C.buf[buffer].size) {
        log_printf("[FPN APP] Sensor didn't report buffer %d geometry information", buffer);
        return -1;
    }
    // The request has no output address and no room; only the size the pack operation reports is
    // used.
    fpn_codec_req q{C.buf[buffer].address + (first ? 0 : mask), mask, 0, 0, 0, 0};
    return img_fpn_op(FPN_OP_PACK, addr(&q)) == 0 ? int(q.out_size) : -1;
}

extern "C" void fpn_print_info(void)
{
    log_printf("========== FPN page information ==========");
    for (int p = 0; C.image && p < CAL_FPN_PAGES; p++) {
        if (!rd_le32(C.image + CAL_FPN_PAGE_VALID(p))) continue;
        const UW type = rd_le32(C.image + CAL_FPN_PAGE_TYPE(p));
        log_printf("Page #%d", p);
        log_printf("\tpage_size=%d, page_offset=%d, type=%s", int(rd_le32(C.image + CAL_FPN_PAGE_SIZE(p))),
                   int(rd_le32(C.image + CAL_FPN_NAND_PAGE_OFFSET(p))), type_name(type));
        UW size = 0;
        UB *rec = nullptr;
        // Only type 1 pages carry the bad-pixel record printed below; other types get just the
        // page line.
        if (type != 1 || !page_ok(p, &size, &rec) || size < FPN_REC_HEADER) continue;
        const UW magic = rd_le32(rec + FPN_BP_MAGIC);
        if (magic != FPN_BADPIXEL_MAGIC && magic != FPN_BADPIXEL_MAGIC_ALT) {
            log_printf("\tBadpixel record is not valid");
            continue;
        }
        log_printf("\trecord_valid=%d, mask_size=%d, packed_size=%d, fpn_mode=%s%d, width=%d, height=%d",
                   int(rd_le32(rec + FPN_BP_VALID)), int(rd_le32(rec + FPN_BP_MASK_SIZE)), int(rd_le32(rec + FPN_BP_PACKED)),
                   MODE_NAME, int(rd_le32(rec + FPN_BP_MODE)), int(rd_le32(rec + FPN_BP_WIDTH)), int(rd_le32(rec + FPN_BP_HEIGHT)));
        log_printf("\tnumber of bad pixels=%d", int(rd_le32(rec + FPN_BP_COUNT)));
    }
    for (int b = 0; b < FPN_BUFFERS; b++)
        if (C.buf[b].allocated) log_printf("buf#%d, size=%d, address=0x%x", b, int(C.buf[b].size), unsigned(C.buf[b].address));
    for (int b = 0; b < FPN_BUFFERS; b++)
        if (C.buf[b].valid == 1)
            log_printf("buf#%d: valid=%d, lock=%d, fpn set=%d", b, int(C.buf[b].valid), int(C.buf[b].lock), int(C.buf[b].loaded_mode));
    for (int k = 0; k < FPN_MODES; k++) {
        const fpn_geometry &g = C.geo[k];
        log_printf("%s%d FPN Active buffer = %d", MODE_NAME, k, int(C.active[k]));
        log_printf("%s%d FPN map information : (start_x=%d, start_y=%d, width=%d, height=%d, downsample=%d)", MODE_NAME, k,
                   int(g.start_x), int(g.start_y), int(g.width), int(g.height), int(g.downsample));
    }
}

// Zeroes the map bytes for both maps. The header before the map and the `valid` state stay as they
// are, and the lock isn't consulted.
extern "C" int fpn_buf_clear(int buffer)
{
    if (buffer < 0 || buffer >= FPN_BUFFERS || !C.buf[buffer].allocated) return -1;
    memset(ptr<UB>(C.buf[buffer].address), 0, C.buf[buffer].size);
    return 0;
}
// The lock is a flag, not a count: one unlock undoes any number of locks. It holds off
// fpn_map_update() and the mode-change hand-over; restoring, clearing and applying a saved map do
// not look at it.
extern "C" int fpn_buf_lock(int buffer)
{
    if (buffer < 0 || buffer >= FPN_BUFFERS) return -1;
    C.buf[buffer].lock = 1;
    return 0;
}
extern "C" int fpn_buf_unlock(int buffer)
{
    if (buffer < 0 || buffer >= FPN_BUFFERS) return -1;
    C.buf[buffer].lock = 0;
    return 0;
}
extern "C" int fpn_mode_status(int page) { return C.image ? fpn_page_bad_pixels(C.image, page) : 0; }
// Affects only buffers allocated afterwards; those already there keep their size. It therefore has
// to be set before fpn_app_init().
extern "C" void fpn_set_two_map(int on) { C.two_map = on != 0; }

// Succeeds for any index in range, so callers must test `allocated` before using the address.
extern "C" int fpn_buf_info(int buffer, fpn_buf_state *out)
{
    if (buffer < 0 || buffer >= FPN_BUFFERS) return -1;
    const map_buf &m = C.buf[buffer];
    *out = fpn_buf_state{m.allocated, m.address, m.size, m.valid, m.lock, m.loaded_mode};
    return 0;
}

// Forgets everything, including the image pointer, the locks and the two-map choice; the next
// fpn_app_init() goes through its first-time set-up again.
extern "C" void fpn_app_reset(void) { C = fpn_app_ctx{}; }

// Gives direct access to a buffer's first map together with its mode's geometry. The caller gets a
// pointer into the live buffer, not a copy.
extern "C" int fpn_buffer_map(int buffer, UB **map, fpn_geometry *g)
{
    if (buffer < 0 || buffer >= FPN_BUFFERS || !C.buf[buffer].allocated) return -1;
    if (mode_geometry(C.lut[buffer].mode, g) != 0 || fpn_mask_size(g->width, g->height) > C.buf[buffer].size) return -1;
    *map = ptr<UB>(C.buf[buffer].address);
    return 0;
}

// Finds the FPN mode whose window equals the sensor's present one in origin and size, and returns
// that mode's active buffer. Downsampling isn't compared, so when two modes share a window the
// lower index wins.
extern "C" int fpn_current_buffer(void)
{
    fpn_geometry cur{}, g{};
    if (sensor_window(GEO_CURRENT, 0, &cur) != 0) return -1;
    for (UW k = 0; k < UW(FPN_MODES); k++)
        if (mode_geometry(k, &g) == 0 && g.start_x == cur.start_x && g.start_y == cur.start_y && g.width == cur.width &&
            g.height == cur.height)
            return C.active[k] < FPN_BUFFERS ? int(C.active[k]) : -1;
    return -1;
}

extern "C" int fpn_mode_geometry(W mode, fpn_geometry *g) { return mode < 0 ? -1 : mode_geometry(UW(mode), g); }
extern "C" int fpn_current_geometry(fpn_geometry *g) { return sensor_window(GEO_CURRENT, 0, g); }
extern "C" int fpn_page_info(int page, UW *size, UW *type)
{
    UB *data = nullptr;
    if (!page_ok(page, size, &data)) return -1;
    *type = rd_le32(C.image + CAL_FPN_PAGE_TYPE(page));
    return 0;
}
extern "C" int fpn_two_map(void) { return C.two_map ? 1 : 0; }
extern "C" void fpn_set_debug(int on) { C.debug = on; }
extern "C" int fpn_debug(void) { return C.debug; }
// The pointer leads into the same image the pages are read from; the bad-column calibration writes
// its records through it.
extern "C" UB *fpn_site_image(void) { return C.image; }

// Counts the bad pixels whose eight nearest neighbours of the same colour are all bad too. With
// `reload` the map is first unpacked from the page; without it the buffer's present contents are
// read using the page's stored width and height. Returns the count, or -1.
extern "C" int fpn_cluster_check(int page, int buffer, int phase, int reload)
{
    UW size = 0;
    UB *rec = nullptr;
    if (!page_ok(page, &size, &rec) || size < FPN_REC_HEADER) return -1;
    const UW magic = rd_le32(rec + FPN_BP_MAGIC);
    if ((magic != FPN_BADPIXEL_MAGIC && magic != FPN_BADPIXEL_MAGIC_ALT) || !rd_le32(rec + FPN_BP_VALID)) return -1;
    if (buffer < 0 || buffer >= FPN_BUFFERS || !C.buf[buffer].allocated) return -1;
    map_buf &m = C.buf[buffer];
    const UW width = rd_le32(rec + FPN_BP_WIDTH), height = rd_le32(rec + FPN_BP_HEIGHT);
    // The dimensions come from the stored record, so they are checked against the buffer before
    // they are used to index the map.
    if (!width || !height || width > 0x10000u || height > 0x10000u || fpn_mask_size(width, height) > m.size) {
        log_printf("[FPN APP] stored map of %u x %u does not fit buffer #%d", unsigned(width), unsigned(height), buffer);
        return -1;
    }
    // While the map is read, an update or a mode change is refused. Both ways out from here on
    // must release the lock.
    m.lock = 1;
    if (reload) {
        memset(ptr<UB>(m.address), 0, m.size);
        char reply[CAL_REPLY_LEN];
        if (restore_page(page, UW(buffer), reply) != 0) {
            log_printf("%s", reply);
            m.lock = 0;
            return -1;
        }
    }
    // Rows of the map are padded to 256 pixels; pixels past the stored width are not the sensor's.
    const UW pitch = fpn_map_pitch(width);
    const UB *map = ptr<const UB>(m.address);
    auto bad = [&](int x, int y) {
        // Positions outside the sensor count as bad, so a cluster at the edge needs fewer real bad
        // pixels. At (0,0) with the step-2 pattern, five of the eight neighbours lie outside and
        // only three must be marked.
        if (x < 0 || y < 0 || UW(x) >= width || UW(y) >= height) return true;
        // One bit per pixel, lowest bit first. With a stored width of 1300 the pitch is 1536, so
        // pixel (3,1) is bit 1539: byte 192, bit 3.
        const UW bit = UW(y) * pitch + UW(x);
        return (map[bit / 8] >> (bit % 8) & 1u) != 0;
    };
    // In a Bayer mosaic, red and blue repeat every two pixels in both directions, so their
    // neighbours are two steps away. Green also sits on the diagonals, so its pattern is a diamond
    // with nearer ones.
    static const int same_dx[8] = {-2, -2, 0, 2, 2, 2, 0, -2}, same_dy[8] = {0, -2, -2, -2, 0, 2, 2, 2};
    static const int green_dx[8] = {-2, -1, 0, 1, 2, 1, 0, -1}, green_dy[8] = {0, -1, -2, -1, 0, 1, 2, 1};
    int count = 0;
    for (UW y = 0; y < height; y++)
        for (UW x = 0; x < width; x++) {
            if (!bad(int(x), int(y))) continue;
            // `phase` shifts the checkerboard: with 0 the pixels whose x + y is odd are green,
            // with 1 those whose sum is even.
            const bool green = (x + y + UW(phase)) % 2u != 0;
            const int *dx = green ? green_dx : same_dx, *dy = green ? green_dy : same_dy;
            int n = 0;
            for (int k = 0; k < 8; k++) n += bad(int(x) + dx[k], int(y) + dy[k]) ? 1 : 0;
            if (n == 8) count++;
        }
    m.lock = 0;
    return count;
}
