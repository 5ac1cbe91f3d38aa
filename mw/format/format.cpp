// The format manager's command entry: the registry of format modules, the 32 format contexts,
// module lookup by file name, the cache commands (format_cache.cpp) and the time-scale
// calculations the muxers share. Every command runs under the manager's mutex.
#include <string.h>

#include "core/print.h"
#include "dsp/iavobj.h"
#include "mw/format_api.h"
#include "format_cache.h"

namespace fmtm {

// Routes each manager command to its handler and returns the handler's answer. VQP_format_cmd
// makes the mutex on first use, locks it and calls command, which answers the registry commands
// itself, sends ids with bit 0x100 to general and passes ids with bit 0x200 to the module numbered
// p1. They share mgr: registration appends a module to its table, and the index handed back is the
// id that later commands take. Parameters travel as 32-bit numbers that often hold addresses, so
// whatever a caller points to must be reachable through a 32-bit address.
manager mgr;

void fail_line(unsigned line) { log_printf_module(8, 1, COLOR_NONE, "%s:%u", path, line); }

namespace {

// Widening to uintptr_t first makes the number as wide as a pointer before the cast. A parameter
// of 0 becomes a null pointer, which is what the handlers test for.
template <typename T> T *as(uint32_t v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

// An id past the registered modules gives null, so callers test the result before using the table.
const fmt_module_ops *module(uint32_t id) { return id < mgr.nmods ? mgr.mods[id] : nullptr; }

// Zero bytes at an IAV object's bit-stream write pointer up to the next multiple of `align`
// (a power of two), the pointer advanced over them.
int pad_bits(uint32_t obj, uint32_t align)
{
    iav_obj o{};
    // The zero test is needed beside the power-of-two test, because 0 & (0 - 1) is 0 and would
    // pass it. Padding is at most align - 1 bytes, so an align no larger than the buffer keeps it
    // within one lap.
    if (!align || (align & (align - 1)) || iavobj_get(obj, &o) < 0 || !o.bits_len || align > o.bits_len) return FMT_FAIL();
    // The outer remainder turns a full step into none when the pointer is already aligned. With
    // align 16, a pointer ending in 0x05 gives 11 bytes, and one ending in 0x10 gives 16 % 16 = 0.
    const UW pad = (align - iavobj_get_bitsbuffer_wp(obj) % align) % align;
    return fmt_iav_put_bits(obj, nullptr, pad, 1) < 0 ? FMT_FAIL() : 0;
}

// State 0 means not tried, 1 ready and 2 failed. A failure is final: later calls see state 2 and
// return -1 without trying to create the objects again.
int setup()
{
    if (mgr.state == 1) return 0;
    if (mgr.state != 0) return -1;
    mgr.unit = 1024;
    // With TA_INHERIT the task holding the mutex runs at the priority of its most urgent waiter,
    // so a command begun by a low-priority task is not held up by tasks in between.
    const T_CMTX m = {TA_INHERIT, 0};
    const ER_ID mid = acre_mtx(&m);
    const T_CFLG f = {TA_WMUL, 0};
    const ER_ID fid = mid > 0 ? acre_flg(&f) : -1;
    if (mid <= 0 || fid <= 0) {
        log_printf("VQP_format_cmd: can't create the manager's mutex or flag");
        mgr.state = 2;
        return -1;
    }
    mgr.mtx = static_cast<ID>(mid);
    mgr.flg = static_cast<ID>(fid);
    mgr.state = 1;
    return 0;
}

}  // namespace

// Modules are asked in the order of registration and the first of the right kind that does not
// refuse the name wins, whatever a later one would answer. If modules 0, 1 and 2 probe as -1, 0
// and 50, the result is id 1 with probe 0. When none accepts, the result is -1 and *probe is left
// alone.
int find_module(const char *name, uint32_t kind, int *probe)
{
    for (uint32_t i = 0; i < mgr.nmods; i++) {
        const fmt_module_ops *o = mgr.mods[i];
        if (o->func(nullptr, MW_FMT_GET_KIND, 0) != static_cast<int>(kind)) continue;
        const int r = o->func(nullptr, MW_FMT_PROBE, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)));
        if (r < 0) continue;
        if (probe) *probe = r;
        return static_cast<int>(i);
    }
    return -1;
}

namespace {

// The record holds the context's address, then one word for each of two streams. An image context
// has a single stream, so a[2] is not stored for it.
int set_stream_contexts(const uint32_t *a)
{
    fmt_media_ctx *m = a ? as<fmt_media_ctx>(a[0]) : nullptr;
    const int k = m ? kind_of_type(m->type) : -1;
    if (k < 0) {
        log_printf("%s(0x%08x, 0x%08x, 0x%08x) : unknown context type [%x]!!", "fmt_set_stream_contexts",
                   a ? static_cast<unsigned>(a[0]) : 0u, a ? static_cast<unsigned>(a[1]) : 0u,
                   a ? static_cast<unsigned>(a[2]) : 0u, m ? static_cast<unsigned>(m->type) : 0u);
        return -1;
    }
    const uint32_t s0 = k == MOVIE ? FMT_MV_STREAM0 : k == SOUND ? FMT_SD_STREAM0 : FMT_IM_STREAM0;
    // A nonzero first slot means streams are already attached; the call is refused until
    // clr_stream_contexts has zeroed it.
    if (fmt_mc_u32(m, s0 + 4)) return FMT_FAIL();
    fmt_mc_set_u32(m, s0 + 4, a[1]);
    if (k != IMAGE) fmt_mc_set_u32(m, (k == MOVIE ? FMT_MV_STREAM1 : FMT_SD_STREAM1) + 4, a[2]);
    return 0;
}

// Just the references in the context are zeroed; the streams themselves are not closed or deleted
// here. Clearing twice does no harm.
int clr_stream_contexts(fmt_media_ctx *m)
{
    const int k = m ? kind_of_type(m->type) : -1;
    if (k < 0) {
        log_printf("%s(0x%08x) : unknown context type [%x]!!", "fmt_clr_stream_contexts",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(m)), m ? static_cast<unsigned>(m->type) : 0u);
        return -1;
    }
    const uint32_t s0 = k == MOVIE ? FMT_MV_STREAM0 : k == SOUND ? FMT_SD_STREAM0 : FMT_IM_STREAM0;
    fmt_mc_set_u32(m, s0 + 4, 0);
    if (k != IMAGE) fmt_mc_set_u32(m, (k == MOVIE ? FMT_MV_STREAM1 : FMT_SD_STREAM1) + 4, 0);
    return 0;
}

// -1 when the unit would be a multiple of 0.
int64_t calc_unit(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Small values leave here, so u below is at least 1 and can be used as a divisor.
    if (d <= 256) return 1;
    const uint32_t u = d >> 8;
    // The choice falls through a, b and c in turn. For d = 262144, u is 1024: a = 4096 is a
    // multiple of it and gives 1024, while a = 1500 is not and gives 1500. With a = 0 and b =
    // 4096, 3 * b / 5 is 2457, above 1024, so b is returned.
    if (u <= a) return a % u == 0 ? u : a;
    if (3 * b / 5 > u) return b;
    if (u < c) return c;
    if (c == 0) return -1;
    // The result is the next multiple of c strictly above u: u = 1024 and c = 512 give 1536, not
    // 1024.
    return (u / c + 1) * static_cast<int64_t>(c);
}

// Rebuilds a 64-bit clock count from its low word c and returns it, less b, in 90 kHz ticks. The
// time a, already in such ticks, is converted to the clock just to estimate the upper word.
uint32_t audio_time(uint32_t a, uint32_t b, uint32_t c, uint32_t rate)
{
    // Both clocks are 256 times a sample rate, 44100 or 48000; rates other than 44100 use the
    // second.
    const double clock = rate == 44100 ? 11289600.0 : 12288000.0;
    const uint64_t t = static_cast<uint64_t>(a * clock / 90000.0);
    const uint64_t s = t + b;
    // The upper half comes from the estimate and the lower from c. At 48000 with a = 31500000 and
    // b = 0, s is 4300800000, whose upper word is 1; c = 5832704 then gives 4300800000 again,
    // which converts back to 31500000.
    const uint64_t x = ((s >> 32) << 32) + c - b;
    return static_cast<uint32_t>(static_cast<uint64_t>(x * 90000.0 / clock));
}

// Reads a file's information into a media context with streams made from back-end ids.
int read_info_ids(const fmt_module_ops *p_fmt, fmt_media_ctx *m, uint32_t id0, uint32_t id1)
{
    const int k = m ? kind_of_type(m->type) : -1;
    if (k < 0) {
        log_printf("%s(0x%08x, 0x%08x, 0x%08x, 0x%08x) [%s] : unknown context type [%x]!!", "fmt_get_media_info_impl",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(p_fmt)),
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(m)), static_cast<unsigned>(id0),
                   static_cast<unsigned>(id1), m ? m->name : "", m ? static_cast<unsigned>(m->type) : 0u);
        return -1;
    }
    const stream_io_ops *s[2] = {nullptr, nullptr};
    int r = VQP_stream_cmd(MW_STREAM_CREATE, id0, static_cast<UW>(reinterpret_cast<uintptr_t>(&s[0])));
    // An id1 of 0xffffffff asks for one stream only, and s[1] then stays null.
    if (r == 0 && id1 != 0xffffffffu)
        r = VQP_stream_cmd(MW_STREAM_CREATE, id1, static_cast<UW>(reinterpret_cast<uintptr_t>(&s[1])));
    if (r == 0) r = read_info(k, m, p_fmt, s[0], s[1]);
    // Reached after success and failure alike, so a first stream is deleted even when the second
    // could not be made. The streams last only for this call.
    for (auto &p : s)
        if (p) VQP_stream_cmd(MW_STREAM_DELETE, static_cast<UW>(reinterpret_cast<uintptr_t>(&p)), 0);
    return r;
}

// The roles of p1 and p2 differ from command to command: FIND_DEMUX takes the name in p1, PROBE
// takes it in p2 and writes through p1. Check the case itself before calling or changing one.
int general(uint32_t cmd, uint32_t p1, uint32_t p2)
{
    switch (cmd) {
    case MW_FORMAT_CACHE_INIT: return cache_init(as<const uint8_t>(p1));
    case MW_FORMAT_GET_MOVIE_CTX: return get_by_name(MOVIE, as<fmt_media_ctx *>(p1), as<const char>(p2));
    case MW_FORMAT_GET_IMAGE_CTX: return get_by_name(IMAGE, as<fmt_media_ctx *>(p1), as<const char>(p2));
    case MW_FORMAT_GET_SOUND_CTX: return get_by_name(SOUND, as<fmt_media_ctx *>(p1), as<const char>(p2));
    case MW_FORMAT_FIND_DEMUX: {
        // A pair of addresses: the module id goes to the first, its probe answer to the second.
        const uint32_t *out = as<const uint32_t>(p2);
        int probe = 0;
        const int i = p1 && out ? find_module(as<const char>(p1), FMT_KIND_DEMUXER, &probe) : -1;
        if (i < 0) return FMT_FAIL();
        *as<uint32_t>(out[0]) = static_cast<uint32_t>(i);
        *as<int>(out[1]) = probe;
        return 0;
    }
    case MW_FORMAT_FIND_MODULE: {
        const uint32_t *a = as<const uint32_t>(p1);
        const int i = a && p2 ? find_module(as<const char>(a[0]), a[1], nullptr) : -1;
        if (i < 0) return FMT_FAIL();
        *as<uint32_t>(p2) = static_cast<uint32_t>(i);
        return 0;
    }
    case MW_FORMAT_READ_INFO: {
        const uint32_t *a = as<const uint32_t>(p1);
        if (!a) return FMT_FAIL();
        return read_info_ids(as<const fmt_module_ops>(a[0]), as<fmt_media_ctx>(a[1]), a[2], a[3]);
    }
    case MW_FORMAT_READ_INFO_1: {
        // Here p1 is the address of the module's table, not its id. Both streams are made from the
        // one back-end id a[2], so read_info gets two separate streams over it.
        const uint32_t *a = as<const uint32_t>(p2);
        if (!a) return FMT_FAIL();
        return read_info_ids(as<const fmt_module_ops>(p1), as<fmt_media_ctx>(a[0]), a[2], a[2]);
    }
    case MW_FORMAT_GET_MEDIA_INFO: return media_info(as<const uint32_t>(p1));
    // Only a null argument fails. A name that no module accepts still returns 0 and stores 0 as
    // the probe value.
    case MW_FORMAT_PROBE: {
        if (!p1 || !p2) return FMT_FAIL();
        int probe = 0;
        *as<int>(p1) = find_module(as<const char>(p2), FMT_KIND_DEMUXER, &probe) >= 0 ? probe : 0;
        return 0;
    }
    case MW_FORMAT_FLUSH_CACHE: return flush(as<const char>(p1), p2);
    case MW_FORMAT_GET_CONTEXT: {
        fmt_ctx **out = as<fmt_ctx *>(p2);
        if (!out) return FMT_FAIL();
        // The first free slot is marked used and handed out with its contents untouched. The
        // manager's mutex keeps two tasks from taking the same one.
        for (int i = 0; i < CONTEXTS; i++) {
            if (mgr.ctx_used[i]) continue;
            mgr.ctx_used[i] = 1;
            *out = &mgr.ctx[i];
            return 0;
        }
        return FMT_FAIL();
    }
    case MW_FORMAT_REL_CONTEXT:
        // The pointer is compared with the slots' own addresses, so null or a pointer from
        // elsewhere fails without being followed.
        for (int i = 0; i < CONTEXTS; i++) {
            if (as<fmt_ctx>(p2) != &mgr.ctx[i]) continue;
            mgr.ctx_used[i] = 0;
            return 0;
        }
        return FMT_FAIL();
    case MW_FORMAT_GET_CACHE_SIZE:
        if (!mgr.ready || !p1) return FMT_FAIL();
        for (int k = 0; k < KINDS; k++) as<uint8_t>(p1)[k] = mgr.c[k].size;
        return 0;
    case MW_FORMAT_SET_STREAM_CONTEXTS: return set_stream_contexts(as<const uint32_t>(p1));
    case MW_FORMAT_CLR_STREAM_CONTEXTS: return clr_stream_contexts(as<fmt_media_ctx>(p1));
    case MW_FORMAT_GET_FRAME_KIND:
        if (!p1 || !p2) return FMT_FAIL();
        *as<int>(p1) = fmt_get_index_frame_kind(as<const uint8_t>(p2));
        return 0;
    case MW_FORMAT_AUDIO_TIME: {
        const uint32_t *a = as<const uint32_t>(p2);
        if (!p1 || !a) return FMT_FAIL();
        *as<uint32_t>(p1) = audio_time(a[0], a[1], a[2], a[3]);
        return 0;
    }
    case MW_FORMAT_GET_FRAME_TICKS:
        if (!p1 || !p2) return FMT_FAIL();
        *as<uint32_t>(p1) = fmt_mc_u32(as<fmt_media_ctx>(p2), FMT_MV_FRAME_DUR);
        return 0;
    case MW_FORMAT_VIDEO_TIME:
    case MW_FORMAT_AUDIO_FRAME_TIME: {
        const uint32_t *a = as<const uint32_t>(p2);
        fmt_media_ctx *m = a ? as<fmt_media_ctx>(a[0]) : nullptr;
        uint64_t *out = a ? as<uint64_t>(a[2]) : nullptr;
        if (!m || !out) return FMT_FAIL();
        if (cmd == MW_FORMAT_VIDEO_TIME) {
            *out = static_cast<uint64_t>((a[1] + 1.0) * fmt_mc_u32(m, FMT_MV_FRAME_DUR));
            return 0;
        }
        // The per-frame time is cut to whole ticks before it is multiplied by the count. With 1024
        // in the field at 496, scale 90000 and rate 48000, that is 1920 ticks a frame.
        const uint32_t rate = fmt_mc_u32(m, 296);
        if (!rate) return FMT_FAIL();
        *out = static_cast<uint64_t>(fmt_mc_u16(m, 496)) * fmt_mc_u32(m, FMT_MV_SCALE) / rate * a[1];
        return 0;
    }
    case MW_FORMAT_CALC_UNIT: {
        const uint8_t *a = as<const uint8_t>(p2);
        if (!p1 || !a) return FMT_FAIL();
        // The record is 12 packed bytes, two 16-bit values and then two 32-bit ones; memcpy reads
        // them at any alignment. As y has 16 bits, 3 * b in calc_unit cannot overflow.
        uint16_t x, y;
        uint32_t c, d;
        memcpy(&x, a, 2);
        memcpy(&y, a + 2, 2);
        memcpy(&c, a + 4, 4);
        memcpy(&d, a + 8, 4);
        const int64_t unit = calc_unit(x, y, c, d);
        if (unit < 0) return FMT_FAIL();
        *as<uint32_t>(p1) = static_cast<uint32_t>(unit);
        return 0;
    }
    case MW_FORMAT_SET_PARAM_12: {
        const fmt_module_ops *o = module(p1);
        if (!o) return FMT_FAIL();
        return o->set(nullptr, FMT_PARAM_12, p2);
    }
    case MW_FORMAT_CREATE_MOVIE_CTX: return create(MOVIE, as<fmt_media_ctx *>(p1), as<fmt_create_rec>(p2));
    case MW_FORMAT_CREATE_IMAGE_CTX: return create(IMAGE, as<fmt_media_ctx *>(p1), as<fmt_create_rec>(p2));
    case MW_FORMAT_CREATE_SOUND_CTX: return create(SOUND, as<fmt_media_ctx *>(p1), as<fmt_create_rec>(p2));
    case MW_FORMAT_REL_MOVIE_CTX: return release(MOVIE, as<void>(p1), p2);
    case MW_FORMAT_LINK_MOVIE_CTX: return link_movies(as<void>(p1), as<void>(p2));
    case MW_FORMAT_REL_IMAGE_CTX: return release(IMAGE, as<void>(p1), p2);
    case MW_FORMAT_REL_SOUND_CTX: return release(SOUND, as<void>(p1), p2);
    case MW_FORMAT_SET_UNIT: mgr.unit = p1; return 0;
    case MW_FORMAT_PAD_BITS: return pad_bits(p1, p2);
    default:
        log_printf("%s(0x%x, %u, %u) : Unknown general func cmd 0x%x", "mw_format_func", static_cast<unsigned>(cmd),
                   static_cast<unsigned>(p1), static_cast<unsigned>(p2), static_cast<unsigned>(cmd));
        return -1;
    }
}

int command(uint32_t cmd, uint32_t p1, uint32_t p2)
{
    switch (cmd) {
    case MW_FORMAT_REGISTER: {
        const fmt_module_ops *o = as<const fmt_module_ops>(p1);
        // init runs last, when there is known to be room and a place for the id. If it fails, the
        // table stays as it was.
        if (!o || !p2 || mgr.nmods >= MODULES || !o->init || o->init() != 0) return FMT_FAIL();
        *as<uint32_t>(p2) = mgr.nmods;
        mgr.mods[mgr.nmods++] = o;
        return 0;
    }
    case MW_FORMAT_CREATE: {
        // CREATE allocates nothing: it hands out the address of the registered table, and DELETE
        // merely nulls the caller's pointer. The module stays registered.
        const fmt_module_ops *o = module(p1);
        if (!o || !p2) return FMT_FAIL();
        *as<const fmt_module_ops *>(p2) = o;
        return 0;
    }
    case MW_FORMAT_DELETE:
        if (!p1) return FMT_FAIL();
        *as<const fmt_module_ops *>(p1) = nullptr;
        return 0;
    case MW_FORMAT_SET:
    case MW_FORMAT_GET: {
        const fmt_module_ops *o = module(p1);
        const uint32_t *a = as<const uint32_t>(p2);
        if (!o || !a) return FMT_FAIL();
        // The record is context, parameter number, value; for SET the third word is the value
        // itself, for GET the address that receives it.
        return cmd == MW_FORMAT_SET ? o->set(as<fmt_ctx>(a[0]), a[1], a[2]) : o->get(as<fmt_ctx>(a[0]), a[1], as<uint32_t>(a[2]));
    }
    default:
        break;
    }
    // This test comes first, so an id with both bits set goes to general.
    if (cmd & 0x100) return general(cmd, p1, p2);
    if (cmd & 0x200) {
        const fmt_module_ops *o = module(p1);
        if (!o || !o->func) return FMT_FAIL();
        return o->func(nullptr, cmd, p2);
    }
    log_printf("%s(0x%x, %u, %u) : Unknown command 0x%08x", "mw_format_func", static_cast<unsigned>(cmd),
               static_cast<unsigned>(p1), static_cast<unsigned>(p2), static_cast<unsigned>(cmd));
    return -1;
}

}  // namespace

}  // namespace fmtm

extern "C" int VQP_format_cmd(uint32_t cmd, uint32_t p1, uint32_t p2)
{
    using fmtm::mgr;
    // This has to precede the lock, because the mutex is created in it.
    if (fmtm::setup() < 0) return -1;
    if (loc_mtx(mgr.mtx) != E_OK) {
        fmtm::fail_line(__LINE__);
        return -1;
    }
    // Handlers run with the mutex held, and a uITRON mutex cannot be locked again by its owner.
    // Code called from here must use the manager's functions directly, since a nested
    // VQP_format_cmd would fail at the lock.
    const int r = fmtm::command(cmd, p1, p2);
    unl_mtx(mgr.mtx);
    return r;
}

// Only the pointer is kept, so the table must stay valid for as long as it may be asked for.
extern "C" void fmt_set_dcf_parts(const fmt_dcf_parts *parts) { fmtm::mgr.dcf = parts; }
extern "C" const fmt_dcf_parts *fmt_get_dcf_parts(void) { return fmtm::mgr.dcf; }
// A unit of 0, whether from before the first command or from SET_UNIT, reads as 1024, the value
// setup assigns.
extern "C" uint32_t fmt_get_unit(void) { return fmtm::mgr.unit ? fmtm::mgr.unit : 1024; }
