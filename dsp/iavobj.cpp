// The IAV object table: creation and deletion, purposes, the notification parameters of each
// purpose class, the take-in of DSP-written descriptors with its end-of-stream and pause
// markers, and the frame counters (see iavobj.h). The producer and consumer sides are in
// iavobj_io.cpp.
#include "dsp/iavobj.h"

#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "dsp/brate_mon.h"
#include "dsp/drvmsg.h"
#include "dsp/iav_msg.h"
#include "iavobj_internal.h"

namespace iav {

iav_obj objs[IAV_OBJ_MAX];
iav_sync_param sync[IAV_SYNC_CLASSES];
book_rec book = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
counters_rec cnt;

lock::lock()
{
    if (book.mutex) loc_mtx(book.mutex);
}
lock::~lock()
{
    if (book.mutex) unl_mtx(book.mutex);
}

bool id_ok(UW id, const char *fn)
{
    if (id >= 1 && id <= IAV_OBJ_MAX) return true;
    iav_drvmsg_printf(IAV_ERR, "iavobj ID is invalid: %s(), id:%d", UW(uintptr_t(fn)), id);
    return false;
}

void desc_read(UW slot, bits_info_t *d)
{
    const UW ts = rd(slot + BI_TYPE_SIZE);
    d->frame_num = rd(slot + BI_FRAME_NUM);
    d->pts = rd(slot + BI_PTS);
    d->start_addr = rd(slot + BI_START_ADDR);
    d->pic_type = UB(bi_pic_type(ts));
    d->flags = UB(ts & 0xf8u);
    d->pic_size = bi_pic_size(ts);
    d->stream_word = rd(slot + BI_STREAM);
    d->addr2 = rd(slot + BI_ADDR2);
    d->rsvd1 = rd(slot + BI_RSVD1);
    d->rsvd2 = rd(slot + BI_RSVD2);
}

void count_unit(iav_obj &o, UW stream, bool ordinary, UW desc)
{
    const UW slot = o.id - 1;
    const UW bytes = ordinary ? bi_pic_size(rd(desc + BI_TYPE_SIZE)) : 0;
    if (is_video(o)) {
        if (!ordinary || stream >= 3) return;
        cnt.enc_frame_count[stream]++;
        cnt.accumulate[slot][stream]++;
        cnt.accumulate_bytes[slot][stream] += bytes;
    } else {
        cnt.accumulate[slot][0]++;
        cnt.accumulate_bytes[slot][0] += bytes;
    }
}

namespace {

void desc_overlap(const iav_obj &o)
{
    if (o.purpose == VIDEO_ENCODE_ID)
        iav_drvmsg_printf(IAV_ERR, "video encode desc buffer overlap at 0x%x", o.desc_wp);
    else if (o.purpose == AUDIO_ENCODE_ID)
        iav_drvmsg_printf(IAV_ERR, "audio encode desc buffer overlap at 0x%x", o.desc_wp);
    else
        iav_drvmsg_printf(IAV_ERR, "iav obj_id %d desc buffer overlap at 0x%x", o.id, o.desc_wp);
}

void avail_overlap(const iav_obj &o)
{
    if (o.avail_desc_count <= INT(o.total_desc_count)) return;
    if (o.purpose == VIDEO_ENCODE_ID)
        iav_drvmsg_printf(IAV_ERR, "video encode desc buffer overlap, avail_desc_count %d", UW(o.avail_desc_count));
    else if (o.purpose == AUDIO_ENCODE_ID)
        iav_drvmsg_printf(IAV_ERR, "audio encode desc buffer overlap, avail_desc_count %d", UW(o.avail_desc_count));
    else
        iav_drvmsg_printf(IAV_ERR, "iav obj_id %d desc buffer overlap, avail_desc_count %d", o.id, UW(o.avail_desc_count));
}

}  // namespace

void take_unit(iav_obj &o, UW slot)
{
    o.desc_wp = slot + 31;
    if (o.desc_wp == o.desc_rp) desc_overlap(o);
    const UW start = rd(slot + BI_START_ADDR) | DSP_ARM_ALIAS;
    wr(slot + BI_START_ADDR, start);
    const UW ts = rd(slot + BI_TYPE_SIZE), size = bi_pic_size(ts);
    if (size == BI_SIZE_EOS || size == BI_SIZE_PAUSE) return;
    brate_mon_feed(bi_stream_id(rd(slot + BI_STREAM)), size);
    if (size == 0 || o.bits_len == 0) return;
    const UW end = iav_ring_unit_end(start, size, o.bits_base, o.bits_limit);
    o.bits_wp = end;
    const UW r = o.bits_rp;
    const bool wraps = end < start;
    const bool overlap = wraps ? (r >= start || r <= end) : (start <= r && r <= end);
    // A fresh ring's read pointer is its limit, where nothing unconsumed lies: an overlap needs
    // held data, which the descriptor count tells.
    if (overlap && o.avail_desc_count > 0) {
        if (o.purpose == VIDEO_ENCODE_ID) iav_drvmsg_printf(IAV_ERR, "video encode bits buffer overlap");
        else if (o.purpose == AUDIO_ENCODE_ID) iav_drvmsg_printf(IAV_ERR, "audeo encode bits buffer overlap");
        else iav_drvmsg_printf(IAV_ERR, "iav obj_id %d bits buffer overlap", o.id);
    }
    if (book.debug_trace)
        iav_drvmsg_printf(IAV_OBJ, "obj:%d p:0x%x w:0x%x", (slot - o.desc_base) / BITS_INFO_SIZE, o.purpose, o.bits_wp);
}

void to_pause_marker(iav_obj &o, UW slot, const char *fn)
{
    const UW stream_low = rd(slot + BI_STREAM) & 0xffu, type = bi_pic_type(rd(slot + BI_TYPE_SIZE));
    const UW strm = stream_low >> BI_STREAM_SHIFT & 3u;
    iav_drvmsg_printf(IAV_PH, "EOS frm[strm %d]@0x%X, sz 0x%x", strm, slot, bi_pic_size(rd(slot + BI_TYPE_SIZE)));
    memset(at(slot), 0, BITS_INFO_SIZE);
    wr(slot + BI_TYPE_SIZE, bi_type_size(type, 0, BI_SIZE_PAUSE));
    wr(slot + BI_STREAM, stream_low);
    iav_drvmsg_printf(IAV_PH, "%s[strm %d] Modify @ 0x%X", UW(uintptr_t(fn)), strm, slot);
    (void)o;
}

}  // namespace iav

using namespace iav;

// --- the ring arithmetic ---------------------------------------------------------------------------

extern "C" UW iav_ring_next(UW p, UW base, UW limit)
{
    // p names the last byte written; the byte after it is p + 1 up to and including the limit.
    // (Wrapping already at limit - 1 would skip the ring's last byte, which the producer's
    // pointer update counts, and the two sides would disagree by one byte.)
    return p < limit ? p + 1 : base;
}

extern "C" UW iav_ring_unit_end(UW a, UW n, UW base, UW limit)
{
    if (n == 0) return a;
    const UW end = a + n - 1;
    if (end <= limit && end >= a) return end;
    return base + (a + n - limit) - 2;
}

extern "C" UW iav_ring_dist(UW w, UW r, UW len) { return w >= r ? w - r : len + w - r; }

// --- purposes ----------------------------------------------------------------------------------------

namespace {

int purpose_of(UW id, const char *fn)
{
    if (!id_ok(id, fn)) return -1;
    return objs[id - 1].purpose;
}

}  // namespace

extern "C" int IS_ENC_ID(UW id)
{
    const int p = purpose_of(id, "IS_ENC_ID");
    return p == 1 || p == 2 || p == 3 || p == 11 || p == 12 || p == 13;
}
extern "C" int IS_DEC_ID(UW id)
{
    const int p = purpose_of(id, "IS_DEC_ID");
    return p == 4 || p == 5 || p == 6 || p == 10;
}
extern "C" int IS_EXT_ID(UW id) { return purpose_of(id, "IS_EXT_ID") == 14; }

extern "C" int iav_sync_class_of(UW purpose)
{
    switch (purpose) {
    case 1: return IAV_SYNC_VENC;
    case 2: return IAV_SYNC_AENC;
    case 3: case 11: case 13: return IAV_SYNC_PENC;
    case 4: return IAV_SYNC_VDEC;
    case 5: return IAV_SYNC_ADEC;
    case 6: return IAV_SYNC_PDEC;
    default: return -1;
    }
}

extern "C" void iav_get_sync_param(int cls, iav_sync_param *out)
{
    if (cls < 0 || cls >= IAV_SYNC_CLASSES || !out) return;
    lock l;
    *out = sync[cls];
}

// --- the IAV pool -------------------------------------------------------------------------------------

extern "C" int cre_iav_buf(void)
{
    book.pool = mpl_get_id(MPL_IDX_BITS_FIFO);
    if (!book.mutex) {
        const T_CMTX c = {TA_TFIFO, 0};
        const ER_ID m = acre_mtx(&c);
        if (m <= 0) {
            iav_drvmsg_printf(IAV_ERR, "cre_iav_buf API, Create mutex fail");
            return -1;
        }
        book.mutex = ID(m);
    }
    memset(objs, 0, sizeof objs);
    memset(sync, 0, sizeof sync);
    return book.pool;
}

extern "C" int get_iav_buf(UW *aligned, UW *raw, UW size)
{
    VP blk = nullptr;
    const UW want = raw ? size + 32 : size;
    if (!book.pool || pget_mpl(book.pool, want, &blk) != E_OK || !blk) {
        iav_drvmsg_printf(IAV_ERR, "get_iav_buf API, iav buffer get mpl fail.");
        return -1;
    }
    const UW a = UW(uintptr_t(blk));
    if (raw) {
        *raw = a;
        *aligned = (a + 31) & ~31u;
    } else {
        *aligned = a;
    }
    return 0;
}

extern "C" int free_iav_buf(UW addr)
{
    if (!book.pool || rel_mpl(book.pool, reinterpret_cast<VP>(uintptr_t(addr))) != E_OK) {
        iav_drvmsg_printf(IAV_ERR, "free align mpl from iav buffer %d", addr);
        return -1;
    }
    return 0;
}

extern "C" UW iav_buf_free_size(void)
{
    T_RMPL r{};
    if (!book.pool || ref_mpl(book.pool, &r) != E_OK) return 0;
    return UW(r.fmplsz);
}

// --- creation and deletion ----------------------------------------------------------------------------

extern "C" int iavobj_create(UW bits_len, UW desc_len)
{
    if (desc_len % BITS_INFO_SIZE) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_create: desc_buf_len is not multiple of bits_info_t");
        return 0;
    }
    lock l;
    if (book.first_creation) {
        memset(objs, 0, sizeof objs);
        memset(sync, 0, sizeof sync);
        memset(cnt.accumulate, 0, sizeof cnt.accumulate);
        memset(cnt.accumulate_bytes, 0, sizeof cnt.accumulate_bytes);
        book.first_creation = 0;
    }
    UW slot = 0;
    while (slot < IAV_OBJ_MAX && objs[slot].id) slot++;
    if (slot == IAV_OBJ_MAX) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_create: no free IAV object");
        return -1;
    }
    iav_obj &o = objs[slot];
    o = iav_obj{};
    o.id = slot + 1;
    if (bits_len == 0) {
        iav_drvmsg_printf(IAV_OBJ, "bits buffer is zero or negative");
    } else {
        UW a = 0, raw = 0;
        if (get_iav_buf(&a, &raw, bits_len) != 0) {
            iav_drvmsg_printf(IAV_ERR, "iavobj_create allocate bits buffer fail");
            o = iav_obj{};
            return -1;
        }
        o.bits_len = bits_len;
        o.bits_base = o.bits_buf = a;
        o.bits_raw = raw;
        o.bits_limit = a + bits_len - 1;
        o.bits_wp = o.bits_rp = o.bits_limit;
        iav_drvmsg_printf(IAV_OBJ, "bits buffer addr = 0x%X", a);
    }
    if (desc_len == 0) {
        iav_drvmsg_printf(IAV_OBJ, "desc buffer is zero or negative");
    } else {
        void *a = nullptr, *raw = nullptr;
        if (get_mpl_align_buf_heap(&a, &raw, desc_len, 32, 0) != 0 || !a) {
            iav_drvmsg_printf(IAV_ERR, "iavobj_create allocate desc buffer fail");
            if (o.bits_raw) free_iav_buf(o.bits_raw);
            o = iav_obj{};
            return -1;
        }
        memset(a, 0, desc_len);
        o.desc_len = desc_len;
        o.total_desc_count = desc_len / BITS_INFO_SIZE;
        o.desc_base = o.desc_buf = UW(uintptr_t(a));
        o.desc_raw = UW(uintptr_t(raw));
        o.desc_limit = o.desc_base + desc_len - 1;
        o.desc_wp = o.desc_rp = o.desc_limit;
        iav_drvmsg_printf(IAV_OBJ, "desc buffer addr = 0x%X", o.desc_base);
    }
    o.purpose = IAV_PURPOSE_UNKNOWN;
    cnt.accumulate[slot][0] = cnt.accumulate[slot][1] = cnt.accumulate[slot][2] = 0;
    cnt.accumulate_bytes[slot][0] = cnt.accumulate_bytes[slot][1] = cnt.accumulate_bytes[slot][2] = 0;
    cnt.arm_pause[slot] = 0;
    return int(o.id);
}

namespace {

// Releases an object's blocks and clears its record and purpose bookkeeping; -1 when a block
// could not be released (the record stays).
int release_obj(iav_obj &o, const char *bits_msg, const char *desc_msg)
{
    if (o.bits_raw && free_iav_buf(o.bits_raw) != 0) {
        iav_drvmsg_printf(IAV_ERR, bits_msg);
        return -1;
    }
    o.bits_raw = 0;
    if (o.desc_len && rel_mpl_align_buf_heap(reinterpret_cast<void *>(uintptr_t(o.desc_raw)), 0) != 0) {
        iav_drvmsg_printf(IAV_ERR, desc_msg);
        return -1;
    }
    switch (o.purpose) {
    case VIDEO_ENCODE_ID: book.video_id = 0; break;
    case CAVLC_IN_DESC_ID: book.cavlc_in_id = 0; break;
    case CAVLC_ENCODE_ID: book.cavlc_enc_id = 0; break;
    case EXT_USE_ID: if (book.ext_count) book.ext_count--; break;
    default: break;
    }
    o = iav_obj{};
    return 0;
}

}  // namespace

extern "C" int iavobj_delete(UW id)
{
    // An id outside 1-9 is a failure like every other refusal (not the 0 of success).
    if (!id_ok(id, "iavobj_delete")) return -1;
    lock l;
    if (!live(id)) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_delete API: Invalid IAV object: %d", id);
        return -1;
    }
    iav_obj &o = obj(id);
    if (o.purpose == CAVLC_ENCODE_ID && book.cavlc_in_id && live(book.cavlc_in_id)) {
        if (release_obj(obj(book.cavlc_in_id), "iavobj_delete API, Free cavlc tmp bits buffer error",
                        "iavobj_delete API, Free cavlc tmpdesc buffer error") != 0)
            return -1;
        book.cavlc_desc_to_release = 0;
    }
    return release_obj(o, "iavobj_delete API, Free bits buffer error", "iavobj_delete API, Free desc buffer error");
}

extern "C" int set_iavobj_mode(UW purpose, UW id)
{
    if (!id_ok(id, "set_iavobj_mode") || !live(id)) return -1;
    iav_obj &o = obj(id);
    o.purpose = UB(purpose);
    switch (purpose) {
    case VIDEO_ENCODE_ID:
        book.video_id = id;
        return set_active_id(purpose, id, 0);
    case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 10: case 11:
        return set_active_id(purpose, id, 0);
    case AUDIO_DECODE_ID:
    case EXT_USE_ID: {
        const UW n = o.total_desc_count;
        const bool bad = n == 0 || o.bits_len % n != 0;
        if (purpose == AUDIO_DECODE_ID) {
            if (n) book.adec_chunk = o.bits_len / n;
            if (bad) iav_drvmsg_printf(IAV_OBJ, "dec_aud_chunk_size(%u) = bits len(%u) / frame_num(%u)", book.adec_chunk, o.bits_len, n);
        } else {
            if (n) book.ext_chunk = o.bits_len / n;
            iav_drvmsg_printf(IAV_OBJ, "EXT_USE_ID: ext_aud_chunk_size(%u) = bits len(%u) / frame_num(%u)", book.ext_chunk, o.bits_len, n);
        }
        if (bad) {
            iav_drvmsg_printf(IAV_ERR, "set_iavobj_mode, Invalid audio bits buffer size!!");
            return -1;
        }
        return purpose == AUDIO_DECODE_ID ? set_active_id(purpose, id, 0) : 0;
    }
    case CAVLC_IN_DESC_ID: book.cavlc_in_id = id; return 0;
    case CAVLC_ENCODE_ID: book.cavlc_enc_id = id; return set_active_id(purpose, id, 0);
    default:
        iav_drvmsg_printf(IAV_ERR, "set_iavobj_mode API, error mode");
        return -1;
    }
}

extern "C" int iavobj_set_ext_use_mode(UW id)
{
    if (!id_ok(id, "iavobj_set_ext_use_mode") || !live(id)) return -1;
    if (book.ext_count >= IAV_EXT_MAX) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_set_ext_use_mode API, obj full %d", book.ext_count);
        return -1;
    }
    if (set_iavobj_mode(EXT_USE_ID, id) != 0) return -1;
    book.ext_count++;
    return 0;
}

extern "C" int iavobj_set_pic_encode_mode(UW id) { return set_iavobj_mode(PIC_ENCODE_ID, id) == 0 ? 0 : -1; }

// --- ring getters ---------------------------------------------------------------------------------------

extern "C" int iavobj_get(UW id, iav_obj *out)
{
    if (!id_ok(id, "iavobj_get") || !live(id) || !out) return -1;
    lock l;
    *out = obj(id);
    return 0;
}

extern "C" int iavobj_bits_buf_info(UW id, UW out[6])
{
    if (!id_ok(id, "iavobj_bits_buf_info") || !live(id)) return -1;
    const iav_obj &o = obj(id);
    out[0] = o.bits_len, out[1] = o.bits_base, out[2] = o.bits_limit;
    out[3] = o.desc_len, out[4] = o.desc_base, out[5] = o.desc_limit;
    return 0;
}

namespace {

// One field of a live object; `fail` after msg (which names the operation) for another id.
UW field_of(UW id, const char *msg, UW iav_obj::*f, UW fail)
{
    if (!live(id)) {
        iav_drvmsg_printf(IAV_ERR, msg, id);
        return fail;
    }
    return obj(id).*f;
}

}  // namespace

extern "C" UW iavobj_get_bitsbuffer_base(UW id)
{
    return field_of(id, "iavobj_get_bitsbuffer_base API: Invalid IAV object: %d", &iav_obj::bits_base, 0);
}
extern "C" UW iavobj_get_bitsbuffer_limit(UW id)
{
    return field_of(id, "iavobj_get_bitsbuffer_limit API: Invalid IAV object: %d", &iav_obj::bits_limit, 0);
}
extern "C" int iavobj_get_bitsbuffer_length(UW id)
{
    return int(field_of(id, "iavobj_get_bitsbuffer_length API: Invalid IAV object: %d", &iav_obj::bits_len, UW(-1)));
}
extern "C" UW iavobj_get_descbuffer_base(UW id)
{
    return field_of(id, "iavobj_get_descbuffer_base API: Invalid IAV object: %d", &iav_obj::desc_base, 0);
}
extern "C" UW iavobj_get_descbuffer_limit(UW id)
{
    return field_of(id, "iavobj_get_descbuffer_limit API: Invalid IAV object: %d", &iav_obj::desc_limit, 0);
}
extern "C" int iavobj_get_descbuffer_length(UW id)
{
    return int(field_of(id, "iavobj_get_descbuffer_length API: Invalid IAV object: %d", &iav_obj::desc_len, UW(-1)));
}

// --- notification parameters -------------------------------------------------------------------------

extern "C" int iavobj_set_frame_thresh(H mbx, UW id, UW frames)
{
    if (!id_ok(id, "iavobj_set_frame_thresh") || !live(id)) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_set_frame_thresh API: Invalid IAV object: %d", id);
        return -1;
    }
    const UW p = obj(id).purpose;
    if (p == IAV_PURPOSE_UNKNOWN) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_set_frame_thresh API: please set_iav_mode first.");
        return -1;
    }
    const int cls = iav_sync_class_of(p);
    if (cls < 0) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_set_frame_thresh API");
        return -1;
    }
    lock l;
    sync[cls].frame_thres.mbx_id = mbx;
    sync[cls].frame_thres.frames = frames;
    return 0;
}

extern "C" int iavobj_clr_frame_thresh(UW id)
{
    if (!id_ok(id, "iavobj_clr_frame_thresh") || !live(id)) return -1;
    const int cls = iav_sync_class_of(obj(id).purpose);
    if (cls < 0) return -1;
    lock l;
    sync[cls].frame_thres.mbx_id = 0;
    sync[cls].frame_thres.frames = 0;
    if (cls == IAV_SYNC_VENC) sync[cls].sec_frames = 0;
    return 0;
}

extern "C" int iavobj_set_sec_frame_thresh(UW frames)
{
    lock l;
    sync[IAV_SYNC_VENC].sec_frames = frames;
    return 0;
}

extern "C" int iavobj_set_mem_runout(H mbx, UW id, UW type, UW param)
{
    if (!id_ok(id, "iavobj_set_mem_runout") || !live(id)) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_set_mem_runout API: Invalid IAV object: %d", id);
        return -1;
    }
    if (type != TYPE_BITS_BUF_SIZE && type != TYPE_DESC_BUF_NUM) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_set_mem_runout API: Invalid memory out type");
        return -1;
    }
    const UW p = obj(id).purpose;
    lock l;
    if (p == IAV_PURPOSE_UNKNOWN) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_set_mem_runout(), purpose unknown");
        return -1;
    }
    if (p >= 1 && p <= 6) {
        iav_sync_param &s = sync[iav_sync_class_of(p)];
        s.mem_runout.mbx_id = mbx;
        s.mem_runout.type = type;
        s.mem_runout.param = param;
        return 0;
    }
    if (p == CAVLC_ENCODE_ID) {
        sync[IAV_SYNC_PENC].mem_runout.mbx_id = mbx;
        sync[IAV_SYNC_PENC].cavlc_runout.type = type;
        sync[IAV_SYNC_PENC].cavlc_runout.param = param;
        return 0;
    }
    if (p == CAVLC_IN_DESC_ID || p == EXT_USE_ID) return 0;
    iav_drvmsg_printf(IAV_ERR, "unhandle cases");
    return -1;
}

namespace {

// The class of the external mailboxes (3 and 13 share the picture class); -1 after the message.
int ext_class(UW id, const char *unknown)
{
    const UW p = obj(id).purpose;
    const int cls = p == CAVLC_ENCODE_ID ? IAV_SYNC_PENC : iav_sync_class_of(p);
    if (cls < 0) iav_drvmsg_printf(IAV_ERR, unknown);
    return cls;
}

}  // namespace

extern "C" int iavobj_clr_mem_runout(UW id)
{
    if (!id_ok(id, "iavobj_clr_mem_runout") || !live(id)) return -1;
    const int cls = ext_class(id, "iavobj_clr_ext_mailbox(), purpose unknown");
    if (cls < 0) return -1;
    lock l;
    iav_sync_param &s = sync[cls];
    s.mem_runout.mbx_id = 0;
    if (obj(id).purpose == CAVLC_ENCODE_ID) {
        s.cavlc_runout.type = s.cavlc_runout.param = 0;
    } else {
        s.mem_runout.type = s.mem_runout.param = 0;
    }
    iav_drvmsg_printf(IAV_OBJ, "iavobj_clr_mem_runout API, clr ext mbx");
    s.ext_mbx[0] = s.ext_mbx[1] = 0;
    return 0;
}

extern "C" int iavobj_set_ext_mailbox(H mbx, UW index, UW id)
{
    if (!id_ok(id, "iavobj_set_ext_mailbox") || !live(id)) return -1;
    // Only entries 0 and 1 exist; another index would write past the class record.
    if (index > 1) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_set_ext_mailbox(), wrong index %d", index);
        return -1;
    }
    const int cls = ext_class(id, "iavobj_set_ext_mailbox(), purpose unknown");
    if (cls < 0) return -1;
    lock l;
    sync[cls].ext_mbx[index] = mbx;
    return 0;
}

extern "C" int iavobj_clr_ext_mailbox(UW id)
{
    if (!id_ok(id, "iavobj_clr_ext_mailbox") || !live(id)) return -1;
    const int cls = ext_class(id, "iavobj_clr_ext_mailbox(), purpose unknown");
    if (cls < 0) return -1;
    lock l;
    sync[cls].ext_mbx[0] = sync[cls].ext_mbx[1] = 0;
    return 0;
}

// --- take-in, EOS and pause ------------------------------------------------------------------------------

extern "C" int iavobj_update_buffer_wp(UW id)
{
    if (!id_ok(id, "iavobj_update_buffer_wp") || !live(id)) return -1;
    iav_obj &o = obj(id);
    if (!o.desc_len) return -1;
    lock l;
    const UW slot = next_slot(o);
    if (rd(slot + BI_FRAME_NUM) == 0) return 0;
    take_unit(o, slot);
    const UW size = bi_pic_size(rd(slot + BI_TYPE_SIZE));
    const UW stream = bi_stream_id(rd(slot + BI_STREAM));
    if (size == BI_SIZE_EOS && stream < IAV_STREAMS && cnt.stream_state[stream] == IAV_STRM_PAUSED)
        to_pause_marker(o, slot, "iavobj_update_buffer_wp");
    const UW now = bi_pic_size(rd(slot + BI_TYPE_SIZE));
    count_unit(o, stream, now != BI_SIZE_EOS && now != BI_SIZE_PAUSE, slot);
    o.avail_desc_count++;
    avail_overlap(o);
    return 1;
}

extern "C" int iavobj_update_buffer_wp_for_EOS(UW id, UW eos_num)
{
    if (!id_ok(id, "iavobj_update_buffer_wp_for_EOS") || !live(id)) return -1;
    iav_obj &o = obj(id);
    if (!o.desc_len) return -1;
    lock l;
    iav_drvmsg_printf(IAV_PH, "%s(eos_num %d) obj %d", UW(uintptr_t("iavobj_update_buffer_wp_for_EOS")), eos_num, id);
    for (UW e = 0; e < eos_num; e++) {
        const UW from = o.desc_wp;
        UW passed = 0;
        for (;;) {
            const UW slot = next_slot(o);
            if (rd(slot + BI_FRAME_NUM) == 0) return 0;
            const UW stream = bi_stream_id(rd(slot + BI_STREAM));
            take_unit(o, slot);
            o.avail_desc_count++;
            if (bi_pic_size(rd(slot + BI_TYPE_SIZE)) == BI_SIZE_EOS) {
                to_pause_marker(o, slot, "iavobj_update_buffer_wp_for_EOS");
                iav_drvmsg_printf(IAV_PH, "%s[strm %d] wp:0x%X->0x%X", UW(uintptr_t("iavobj_update_buffer_wp_for_EOS")), stream, from);
                break;
            }
            count_unit(o, stream, true, slot);
            passed++;
            if (passed > o.total_desc_count) return 0;   // a ring without an EOS
        }
        avail_overlap(o);
    }
    return int(eos_num);
}

namespace {

void write_eos_at(iav_obj &o, UW slot, UW stream)
{
    wr(slot + BI_FRAME_NUM, BI_FRAME_NUM_EOS);
    wr(slot + BI_PTS, 0xffffffffu);
    wr(slot + BI_START_ADDR, 0xffffffffu);
    wr(slot + BI_TYPE_SIZE, bi_type_size(PIC_TYPE_IDR, BI_FLAG_EOS, BI_SIZE_EOS));
    wr(slot + BI_STREAM, (stream & 3u) << BI_STREAM_SHIFT);
    wr(slot + BI_ADDR2, 0xffffffffu);
    wr(slot + BI_RSVD1, 0xffffffffu);
    wr(slot + BI_RSVD2, 0xdeadbeefu);
    (void)o;
}

}  // namespace

extern "C" int iavobj_write_EOS(UW id, UW stream)
{
    if (!id_ok(id, "iavobj_write_EOS") || !live(id) || !obj(id).desc_len) return -1;
    iav_obj &o = obj(id);
    lock l;
    const UW slot = next_slot(o);
    iav_drvmsg_printf(IAV_PH, "%s @0x%X, wp:0x%X", UW(uintptr_t("iavobj_write_EOS")), slot, o.desc_wp);
    write_eos_at(o, slot, stream);
    o.desc_wp = slot + 31;
    o.avail_desc_count++;
    if (stream < IAV_STREAMS) cnt.stream_state[stream] = IAV_STRM_IDLE;
    return 1;
}

extern "C" int iavobj_next_desc(UW id, bits_info_t *out)
{
    if (!id_ok(id, "iavobj_next_desc") || !live(id) || !obj(id).desc_len || !out) return -1;
    desc_read(next_slot(obj(id)), out);
    return 0;
}

extern "C" int iavobj_mark_next_eos(UW id, UW start)
{
    if (!id_ok(id, "iavobj_mark_next_eos") || !live(id) || !obj(id).desc_len) return -1;
    const UW slot = next_slot(obj(id));
    wr(slot + BI_FRAME_NUM, BI_FRAME_NUM_EOS);
    wr(slot + BI_START_ADDR, start);
    wr(slot + BI_TYPE_SIZE, bi_type_size(PIC_TYPE_IDR, 0, BI_SIZE_EOS));
    return 0;
}

// --- counters and states -------------------------------------------------------------------------------

extern "C" void iav_set_stream_state(UW stream, UB state)
{
    if (stream >= IAV_STREAMS) return;
    lock l;
    cnt.stream_state[stream] = state;
    if (state == IAV_STRM_ENCODING) cnt.enc_frame_count[stream] = 0;
}
extern "C" UB iav_get_stream_state(UW stream) { return stream < IAV_STREAMS ? cnt.stream_state[stream] : 0; }

extern "C" uint64_t iavobj_get_enc_frame_count(UW stream)
{
    if (stream >= IAV_STREAMS) {
        log_printf("iavobj_get_enc_frame_count(): wrong stream_id:%d", int(stream));
        return 0;
    }
    lock l;
    return cnt.enc_frame_count[stream];
}

extern "C" void iavobj_reset_enc_frame_count(UW stream)
{
    if (stream >= IAV_STREAMS) {
        log_printf("iavobj_reset_enc_frame_count(): wrong stream_id:%d", int(stream));
        return;
    }
    lock l;
    cnt.enc_frame_count[stream] = 0;
}

namespace {

bool counted_purpose(UW id, const char *fn)
{
    if (id >= 1 && id <= IAV_OBJ_MAX && live(id)) {
        const UB p = obj(id).purpose;
        if (p == VIDEO_ENCODE_ID || p == AUDIO_ENCODE_ID || p == EXT_USE_ID) return true;
    }
    log_printf("%s: wrong obj_id(%d)", fn, int(id));
    return false;
}

}  // namespace

extern "C" uint64_t iavobj_get_accumulate_enc_frame_count(UW id, UW stream)
{
    if (!counted_purpose(id, "iavobj_get_accumulate_enc_frame_count") || stream >= 3) return 0;
    lock l;
    return cnt.accumulate[id - 1][stream];
}

extern "C" uint64_t iavobj_get_accumulate_enc_bytes(UW id, UW stream)
{
    if (!counted_purpose(id, "iavobj_get_accumulate_enc_bytes") || stream >= 3) return 0;
    lock l;
    return cnt.accumulate_bytes[id - 1][stream];
}

extern "C" void iavobj_reset_accumulate_enc_frame_count(UW id, UW stream)
{
    if (!counted_purpose(id, "iavobj_reset_accumulate_enc_frame_count") || stream >= 3) return;
    lock l;
    cnt.accumulate[id - 1][stream] = 0;
    cnt.accumulate_bytes[id - 1][stream] = 0;
    if (is_video(obj(id))) {
        cnt.enc_frame_count[stream] = 0;
        log_printf("%s (%d %d)", "iavobj_reset_accumulate_enc_frame_count", int(id), int(stream));
    }
}

extern "C" int set_arm_enc_pause_state(UW id, UB flag)
{
    if (!id_ok(id, "set_arm_enc_pause_state") || !live(id)) return -1;
    const UB p = obj(id).purpose;
    if (p != AUDIO_ENCODE_ID && p != EXT_USE_ID) return -1;
    lock l;
    cnt.arm_pause[id - 1] = flag;
    return 0;
}

extern "C" int get_arm_enc_pause_state(UW id)
{
    if (!id_ok(id, "get_arm_enc_pause_state") || !live(id)) return -1;
    const UB p = obj(id).purpose;
    if (p != AUDIO_ENCODE_ID && p != EXT_USE_ID) return -1;
    lock l;
    return cnt.arm_pause[id - 1];
}

namespace {

constexpr const char *purpose_names[] = {
    "IAV_PURPOSE_UNKNOWN", "VIDEO_ENCODE_ID", "AUDIO_ENCODE_ID", "PIC_ENCODE_ID", "VIDEO_DECODE_ID",
    "AUDIO_DECODE_ID", "PIC_DECODE_ID", "AAA_DATA_ID_1", "AAA_DATA_ID_2", "PIC_EXIF_ID", "CAVLC_DECODE_ID",
    "RAW_ENCODE_ID", "CAVLC_IN_DESC_ID", "CAVLC_ENCODE_ID ", "EXT_USE_ID",
};

}  // namespace

extern "C" void iavobj_show(UW purpose)
{
    for (const iav_obj &o : objs) {
        if (!o.id || o.purpose != purpose) continue;
        log_printf("IAV object: ");
        log_printf("ID \t\t = 0x%X", unsigned(o.id));
        log_printf("Purpose          = %s", o.purpose < 15 ? purpose_names[o.purpose] : "?");
        log_printf("bits_len         = 0x%X", unsigned(o.bits_len));
        log_printf("bits_base        = 0x%X", unsigned(o.bits_base));
        log_printf("bits_limit       = 0x%X", unsigned(o.bits_limit));
        log_printf("bits_wp          = 0x%X", unsigned(o.bits_wp));
        log_printf("bits_rp          = 0x%X", unsigned(o.bits_rp));
        log_printf("desc_len         = 0x%X", unsigned(o.desc_len));
        log_printf("desc_base        = 0x%X", unsigned(o.desc_base));
        log_printf("desc_limit       = 0x%X", unsigned(o.desc_limit));
        log_printf("desc_wp          = 0x%X", unsigned(o.desc_wp));
        log_printf("desc_rp          = 0x%X", unsigned(o.desc_rp));
        log_printf("total_desc_count = 0x%X", unsigned(o.total_desc_count));
        log_printf("avail_desc_count = 0x%X", unsigned(o.avail_desc_count));
        const int cls = iav_sync_class_of(o.purpose);
        if (cls < 0) continue;
        const iav_sync_param &s = sync[cls];
        if (s.mem_runout.type != 1 && s.mem_runout.type != 2) continue;
        log_printf("Sync parameters: ");
        log_printf("frame_thres.mbx_id = %d", int(s.frame_thres.mbx_id));
        log_printf("frame_thres.frames = %u", unsigned(s.frame_thres.frames));
        log_printf("mem_runout.mbx_id  = %d", int(s.mem_runout.mbx_id));
        log_printf("mem_runout.type    = %u", unsigned(s.mem_runout.type));
        log_printf("mem_runout.param   = %u", unsigned(s.mem_runout.param));
    }
}
