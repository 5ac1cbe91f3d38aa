// The producer and consumer sides of the IAV objects (see iavobj.h): the ARM-side producers of
// the decode, audio and external feeds, the consumers' peek and remove, the ring measures and
// the flush.
#include <string.h>

#include <initializer_list>

#include <arch/cache.h>
#include <core/print.h>

#include "dsp/cmdq.h"
#include "dsp/drvmsg.h"
#include "dsp/iav_msg.h"
#include "dsp/iavobj.h"
#include "iavobj_internal.h"

using namespace iav;

namespace {

bool purpose_in(UW id, std::initializer_list<UB> ps)
{
    if (!live(id)) return false;
    for (UB p : ps)
        if (obj(id).purpose == p) return true;
    return false;
}

bool enc_or_ext(UW id) { return live(id) && (IS_ENC_ID(id) || IS_EXT_ID(id)); }
bool dec_or_ext(UW id) { return live(id) && (IS_DEC_ID(id) || IS_EXT_ID(id)); }

// A DRAM range of the bits ring for the cache: both pieces when it wraps, lengths rounded up
// to whole lines.
void cache_op(const iav_obj &o, UW start, UW n, bool clean)
{
    if (n == 0 || start < o.bits_base || start > o.bits_limit) return;
    const UW first = o.bits_limit - start + 1;
    auto op = [clean](UW a, UW len) {
        const UW al = a & ~31u, l = (a + len - al + 31) & ~31u;
        if (clean) cache_clean_d_range(reinterpret_cast<const void *>(uintptr_t(al)), l);
        else cache_inv_d_range(reinterpret_cast<const void *>(uintptr_t(al)), l);
    };
    if (n <= first) {
        op(start, n);
    } else {
        op(start, first);
        op(o.bits_base, n - first);
    }
}

// pointer += size around the ring: the last byte of the size bytes after p.
UW advance(UW p, UW size, UW base, UW limit)
{
    if (p + size <= limit && p + size >= p) return p + size;
    return base + (size - (limit - p)) - 1;
}

UW chunk_of(const iav_obj &o)
{
    if (o.purpose == AUDIO_ENCODE_ID) return book.aenc_chunk;
    if (o.purpose == AUDIO_DECODE_ID) return book.adec_chunk;
    return book.ext_chunk;
}

}  // namespace

// --- producers ---------------------------------------------------------------------------------------

extern "C" int iavobj_get_desc_buffer_wp(UW id)
{
    if (!id_ok(id, "iavobj_get_desc_buffer_wp") || !purpose_in(id, {1, 2, 3, 4, 5, 12, 13, 14}) || !obj(id).desc_len) {
        iav_drvmsg_printf(IAV_ERR, "iavobj get desc buffer wp API, ID = %d", id);
        return -1;
    }
    lock l;
    const iav_obj &o = obj(id);
    if (o.avail_desc_count >= INT(o.total_desc_count)) return -1;
    return int(next_slot(o));
}

extern "C" int iavobj_update_desc_buffer_wp(UW id)
{
    if (!id_ok(id, "iavobj_update_desc_buffer_wp") || !purpose_in(id, {1, 2, 4, 5, 12, 13, 14}) || !obj(id).desc_len) {
        iav_drvmsg_printf(IAV_ERR, "%s ID = %d", UW(uintptr_t("iavobj_update_desc_buffer_wp")), id);
        return -1;
    }
    iav_obj &o = obj(id);
    lock l;
    const UW slot = next_slot(o);
    o.desc_wp = slot + 31;
    const bool eos = bi_pic_size(rd(slot + BI_TYPE_SIZE)) == BI_SIZE_EOS;
    if (eos && (o.purpose == AUDIO_ENCODE_ID || o.purpose == EXT_USE_ID) && cnt.arm_pause[id - 1] == 1) {
        iav_drvmsg_printf(IAV_PH, "%s[obj %d] EOS Modify @ 0x%X", UW(uintptr_t("iavobj_update_desc_buffer_wp")), id, slot);
        to_pause_marker(o, slot, "iavobj_update_desc_buffer_wp");
    }
    o.avail_desc_count++;
    const UW size = bi_pic_size(rd(slot + BI_TYPE_SIZE));
    const bool ordinary = size != BI_SIZE_EOS && size != BI_SIZE_PAUSE;
    if (ordinary || is_video(o)) count_unit(o, bi_stream_id(rd(slot + BI_STREAM)), ordinary, slot);
    return 0;
}

extern "C" int iavobj_put_frame_desc(UW id, const bits_info_t *d)
{
    if (!id_ok(id, "iavobj_put_frame_desc") || !live(id) || !IS_ENC_ID(id) || !obj(id).desc_len || !d) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_put_frame_desc API, wrong objID");
        return -1;
    }
    iav_obj &o = obj(id);
    lock l;
    const UW slot = next_slot(o);
    const UW keep = rd(slot + BI_TYPE_SIZE) & 0xf8u;
    wr(slot + BI_FRAME_NUM, d->frame_num);
    wr(slot + BI_START_ADDR, d->start_addr);
    wr(slot + BI_TYPE_SIZE, bi_type_size(d->pic_type, keep, d->pic_size));
    o.desc_wp = slot + 31;
    o.avail_desc_count++;
    const bool ordinary = d->pic_size != BI_SIZE_EOS && d->pic_size != BI_SIZE_PAUSE;
    count_unit(o, bi_stream_id(rd(slot + BI_STREAM)), ordinary, slot);
    return 0;
}

extern "C" int iavobj_copy_desc_into_buffer(UW id, UW size)
{
    if (!id_ok(id, "iavobj_copy_desc_into_buffer") || !live(id) || !IS_DEC_ID(id) || !obj(id).desc_len) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_copy_desc_into_buffer API, wrong objID");
        return -1;
    }
    iav_obj &o = obj(id);
    o.desc_wp = advance(o.desc_wp, size, o.desc_base, o.desc_limit);
    return 0;
}

extern "C" int iavobj_update_bits_buffer_wp(UW id, UW size)
{
    if (!id_ok(id, "iavobj_update_bits_buffer_wp") || !live(id) || !obj(id).bits_len ||
        !(IS_DEC_ID(id) || IS_EXT_ID(id) || purpose_in(id, {1, 12, 13}))) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_update_bits_buffer_wp API, wrong objID");
        return -1;
    }
    if (size == 0) {
        iav_drvmsg_printf(IAV_ERR, "copy bits size is zero");
        return -1;
    }
    iav_obj &o = obj(id);
    // The DSP reads what the producer wrote from DRAM: clean those lines first.
    if (purpose_in(id, {4, 6, 10, 14})) cache_op(o, iav_ring_next(o.bits_wp, o.bits_base, o.bits_limit), size, true);
    o.bits_wp = advance(o.bits_wp, size, o.bits_base, o.bits_limit);
    return 0;
}

extern "C" int iavobj_update_bits_buffer_rp(UW id, UW size)
{
    if (!id_ok(id, "iavobj_update_bits_buffer_rp") || !dec_or_ext(id) || !obj(id).bits_len) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_update_bits_buffer_rp API, wrong objID");
        return -1;
    }
    if (size == 0) {
        iav_drvmsg_printf(IAV_ERR, "dsp update bits size is zero");
        return -1;
    }
    iav_obj &o = obj(id);
    lock l;
    o.bits_rp = advance(o.bits_rp, size, o.bits_base, o.bits_limit);
    return 0;
}

extern "C" int iavobj_query_bits_spaceo(UW id)
{
    if (!id_ok(id, "iavobj_query_bits_spaceo") || !dec_or_ext(id) || !obj(id).bits_len) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_query_bits_spaceo API, wrong objID");
        return -1;
    }
    const iav_obj &o = obj(id);
    UW rp;
    {
        lock l;
        rp = o.bits_rp;
    }
    const UW free = iav_ring_dist(rp, o.bits_wp, o.bits_len);
    if (free == 0) return int(o.bits_len - 4);   // equal pointers: an empty ring
    // A 32-byte guard stays between the producer and the reader.
    return free > 32 ? int(free - 32) : 0;
}

extern "C" int iavobj_get_desc_bitsbuffer(UW id)
{
    if (!id_ok(id, "iavobj_get_desc_bitsbuffer") || !purpose_in(id, {2, 5, 14}) || !obj(id).bits_len) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_get_desc_bitsbuffer API, ID = %d", id);
        return -1;
    }
    iav_obj &o = obj(id);
    UW next = o.bits_wp + chunk_of(o);
    if (next >= o.bits_limit || next < o.bits_wp) next = o.bits_base;
    o.bits_wp = next;
    return int(next);
}

extern "C" int set_audio_chunk_size(UW mode, UW size)
{
    if (mode == 0) book.aenc_chunk = size;
    else if (mode == 1) book.adec_chunk = size;
    else {
        iav_drvmsg_printf(IAV_ERR, "set_audio_chunk_size API, UNKNOWN DSP MODE");
        return -1;
    }
    return 0;
}

extern "C" int iavobj_update_bits_buffer_frame(UW id, UW start, UW pic_num)
{
    if (pic_num == 0) {
        iav_drvmsg_printf(IAV_ERR, "pic_num is zero");
        return -1;
    }
    if (!id_ok(id, "iavobj_update_bits_buffer_frame") || !live(id) || !IS_DEC_ID(id)) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_update_bits_buffer_frame API, wrong objID");
        return -1;
    }
    // H264_DECODE_BITS_FIFO_UPDATE: the new bytes from start to the last byte written.
    dsp_cmd c{};
    dsp_wr32(c.b, CMD_H264_DECODE_BITS_FIFO_UPDATE);
    dsp_wr32(c.b + DF_BITS_START, dsp_addr(start));
    dsp_wr32(c.b + DF_BITS_END, dsp_addr(obj(id).bits_wp));
    dsp_wr32(c.b + DF_NUM_PICS, pic_num);
    return dsp_post_cmd(0, &c, 0) < 0 ? -1 : 0;
}

// --- consumers ---------------------------------------------------------------------------------------

extern "C" int iavobj_get_desc_buffer_rp(UW id)
{
    if (!id_ok(id, "iavobj_get_desc_buffer_rp") || !purpose_in(id, {2, 5, 12, 13, 14}) || !obj(id).desc_len) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_get_desc_buffer_rp API, ID = %d", id);
        return -1;
    }
    lock l;
    const iav_obj &o = obj(id);
    if (o.avail_desc_count <= 0) return -1;
    return int(iav_ring_next(o.desc_rp, o.desc_base, o.desc_limit));
}

extern "C" int iavobj_update_desc_buffer_rp(UW id)
{
    if (!id_ok(id, "iavobj_update_desc_buffer_rp") || !purpose_in(id, {1, 2, 5, 12, 13, 14}) || !obj(id).desc_len) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_update_desc_buffer_rp API, ID = %d", id);
        return -1;
    }
    iav_obj &o = obj(id);
    lock l;
    if (o.avail_desc_count <= 0) return 0;
    const UW slot = iav_ring_next(o.desc_rp, o.desc_base, o.desc_limit);
    wr(slot + BI_TYPE_SIZE, rd(slot + BI_TYPE_SIZE) & 0xffu);
    o.desc_rp = slot + 31;
    o.avail_desc_count--;
    return 0;
}

extern "C" int iavobj_peek_frame_desc(UW id, UW n, bits_info_t *out)
{
    if (!id_ok(id, "iavobj_peek_frame_desc") || !enc_or_ext(id) || !obj(id).desc_len || n == 0) return -1;
    const iav_obj &o = obj(id);
    UW rp;
    INT held;
    {
        lock l;
        rp = o.desc_rp;
        held = o.avail_desc_count;
    }
    if (n > o.total_desc_count) n = o.total_desc_count;
    UW slot = rp;
    for (UW i = 0; i < n; i++) slot = iav_ring_next(slot, o.desc_base, o.desc_limit) + 31;
    slot -= 31;
    // Only descriptors taken in count as written: the slot of the last consumed descriptor
    // (pic_size 0) answers "no frame" beyond them.
    if (INT(n) > held) slot = rp - 31;
    bits_info_t d{};
    desc_read(slot, &d);
    const bool marker = d.pic_size == BI_SIZE_EOS || d.pic_size == BI_SIZE_PAUSE;
    if (INT(n) <= held && !marker && d.start_addr != 0xffffffffu && o.purpose != RAW_ENCODE_ID && !is_audio(o))
        cache_op(o, d.start_addr, d.pic_size, false);
    if (out) *out = d;
    return int(slot);
}

extern "C" int iavobj_remove_frame(UW id)
{
    if (!id_ok(id, "iavobj_remove_frame") || !enc_or_ext(id) || !obj(id).desc_len) {
        iav_drvmsg_printf(IAV_ERR, "iavobj remove next frame API");
        return -1;
    }
    iav_obj &o = obj(id);
    lock l;
    if (o.avail_desc_count < 1) {
        iav_drvmsg_printf(IAV_OBJ, "iavobj[%d]: No frame to be removed", id);
        return -1;
    }
    o.avail_desc_count--;
    const UW slot = iav_ring_next(o.desc_rp, o.desc_base, o.desc_limit);
    o.desc_rp = slot + 31;
    const UW ts = rd(slot + BI_TYPE_SIZE), start = rd(slot + BI_START_ADDR);
    wr(slot + BI_TYPE_SIZE, ts & 0xffu);
    const UW size = is_audio(o) ? chunk_of(o) : bi_pic_size(ts);
    const bool marker = bi_pic_size(ts) == BI_SIZE_EOS || bi_pic_size(ts) == BI_SIZE_PAUSE;
    if (o.purpose != RAW_ENCODE_ID && !marker && size && o.bits_len && start >= o.bits_base && start <= o.bits_limit)
        o.bits_rp = iav_ring_unit_end(start, size, o.bits_base, o.bits_limit);
    return 0;
}

extern "C" int iavobj_remove_all_frame(UW id)
{
    if (!id_ok(id, "iavobj_remove_all_frame")) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_remove_all_frame API, objID:%d invalid", id);
        return -1;
    }
    if (!live(id) || !IS_ENC_ID(id) || !obj(id).desc_len) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_remove_all_frame API, wrong objID:%d", id);
        return -1;
    }
    const iav_obj &o = obj(id);
    // Stops at the first consumed slot, and at the last held descriptor: a ring whose every slot
    // is held would otherwise be walked for ever.
    while (o.avail_desc_count > 0 && bi_pic_size(rd(iav_ring_next(o.desc_rp, o.desc_base, o.desc_limit) + BI_TYPE_SIZE)))
        if (iavobj_remove_frame(id) != 0) break;
    return 0;
}

namespace {

UW ring_prev(UW p, UW base, UW limit) { return p > base ? p - 1 : limit; }
UW ring_add(UW p, UW n, UW base, UW len) { return base + (p - base + n) % len; }

// A primary-stream frame: stream word low byte 0 and neither a JPEG nor a thumbnail.
bool primary(UW slot)
{
    const UW t = bi_pic_type(rd(slot + BI_TYPE_SIZE));
    return (rd(slot + BI_STREAM) & 0xffu) == 0 && t != PIC_TYPE_JPEG && t != PIC_TYPE_THUMB;
}

}  // namespace

extern "C" int iavobj_remove_pri_stream_frames(UW id, UW last)
{
    if (!id_ok(id, "iavobj_remove_pri_stream_frames") || !live(id) || !IS_ENC_ID(id) || !obj(id).desc_len ||
        !obj(id).bits_len) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_remove_pri_stream_frames API, wrong objID");
        return -1;
    }
    iav_obj &o = obj(id);
    lock l;
    // The descriptors from the oldest held one up to `last`.
    const UW first = iav_ring_next(o.desc_rp, o.desc_base, o.desc_limit);
    UW k = 1;
    for (UW s = first; s != last; s = iav_ring_next(s + 31, o.desc_base, o.desc_limit)) {
        if (++k > UW(o.avail_desc_count) || k > o.total_desc_count) {
            iav_drvmsg_printf(IAV_ERR, "iavobj_remove_pri_stream_frames API, wrong objID");
            return -1;
        }
    }
    // Walking down from `last`, each kept unit moves up: its descriptor into the highest free
    // slot, its bytes to end just below the kept unit above it (backwards, so an overlap of the
    // old and new places is safe).
    UW dst = last, src = last;
    UW top = iav_ring_unit_end(rd(last + BI_START_ADDR), bi_pic_size(rd(last + BI_TYPE_SIZE)), o.bits_base, o.bits_limit);
    UW kept = 0;
    for (UW i = 0; i < k; i++) {
        if (!primary(src)) {
            const UW size = bi_pic_size(rd(src + BI_TYPE_SIZE)), from = rd(src + BI_START_ADDR);
            const UW to = ring_add(top, o.bits_len - (size ? size - 1 : 0), o.bits_base, o.bits_len);
            for (UW j = size; j-- > 0;)
                *at(ring_add(to, j, o.bits_base, o.bits_len)) = *at(ring_add(from, j, o.bits_base, o.bits_len));
            if (dst != src) memcpy(at(dst), at(src), BITS_INFO_SIZE);
            wr(dst + BI_START_ADDR, to);
            top = ring_prev(to, o.bits_base, o.bits_limit);
            dst = dst == o.desc_base ? o.desc_limit - 31 : dst - BITS_INFO_SIZE;
            kept++;
        }
        src = src == o.desc_base ? o.desc_limit - 31 : src - BITS_INFO_SIZE;
    }
    // The freed slots below the kept group are consumed ones now.
    for (UW s = first, n = 0; n < k - kept; s = iav_ring_next(s + 31, o.desc_base, o.desc_limit), n++)
        wr(s + BI_TYPE_SIZE, rd(s + BI_TYPE_SIZE) & 0xffu);
    o.desc_rp = dst + 31;
    o.bits_rp = top;
    o.avail_desc_count -= INT(k - kept);
    return int(k - kept);
}

extern "C" int iavobj_remove_off_sync_frame(UW id, UW n)
{
    if (!id_ok(id, "iavobj_remove_off_sync_frame") || !live(id) || !obj(id).desc_len) return -1;
    iav_obj &o = obj(id);
    lock l;
    const UW held = iav_ring_dist(o.desc_wp, o.desc_rp, o.desc_len);
    const UW wp0 = o.desc_wp;
    const INT avl0 = o.avail_desc_count;
    if (n * BITS_INFO_SIZE <= held) {
        const UW back = n * BITS_INFO_SIZE;
        o.desc_wp = o.desc_wp >= o.desc_base + back ? o.desc_wp - back : o.desc_wp + o.desc_len - back;
        o.avail_desc_count -= INT(n);
        iav_drvmsg_printf(IAV_ERR, "iavobj_remove_off_sync_frame 1, rp:0x%x wp:0x%x->0x%x", o.desc_rp, wp0, o.desc_wp);
        return int(n);
    }
    o.desc_wp = o.desc_rp;
    o.avail_desc_count = 0;
    iav_drvmsg_printf(IAV_OBJ, "iavobj_remove_off_sync_frame 0, rp:0x%x wp:0x%x->0x%x", o.desc_rp, wp0, o.desc_wp);
    return int(avl0 > 0 ? avl0 : 0);
}

extern "C" int check_unsaved_encoded_data_size(UW id)
{
    if (!id_ok(id, "check_unsaved_encoded_data_size") || !live(id) || !IS_ENC_ID(id)) {
        iav_drvmsg_printf(IAV_ERR, "iavobj check_unsaved_encoded_data_size API, wrong objID");
        return -1;
    }
    lock l;
    const iav_obj &o = obj(id);
    return int(iav_ring_dist(o.bits_wp, o.bits_rp, o.bits_len));
}

extern "C" int check_avail_desc_info(UW id)
{
    if (!id_ok(id, "check_avail_desc_info") || !enc_or_ext(id)) {
        iav_drvmsg_printf(IAV_ERR, "iavobj check_avail_desc_info API, wrong objID");
        return -1;
    }
    lock l;
    return obj(id).avail_desc_count;
}

extern "C" int check_undecode_data_size(UW id)
{
    if (!id_ok(id, "check_undecode_data_size") || !live(id) || !IS_DEC_ID(id)) {
        iav_drvmsg_printf(IAV_ERR, "check_undecode_data_size API, wrong objID");
        return -1;
    }
    const iav_obj &o = obj(id);
    return int(iav_ring_dist(o.bits_wp, o.bits_rp, o.bits_len));
}

// --- positions and flush --------------------------------------------------------------------------------

extern "C" UW iavobj_get_bitsbuffer_wp(UW id)
{
    if (!id_ok(id, "iavobj_get_bitsbuffer_wp") || !live(id)) return 0;
    const iav_obj &o = obj(id);
    return iav_ring_next(o.bits_wp, o.bits_base, o.bits_limit);
}

extern "C" UW iavobj_get_bitsbuffer_rp(UW id)
{
    if (!id_ok(id, "iavobj_get_bitsbuffer_rp") || !live(id)) return 0;
    const iav_obj &o = obj(id);
    return iav_ring_next(o.bits_rp, o.bits_base, o.bits_limit);
}

extern "C" UW iavobj_get_checker_address(UW id, UW offset)
{
    if (!id_ok(id, "iavobj_get_checker_address") || !live(id) || !obj(id).bits_len) return 0;
    const iav_obj &o = obj(id);
    const UW from = iav_ring_next(o.bits_wp, o.bits_base, o.bits_limit);
    return o.bits_base + (from - o.bits_base + offset % o.bits_len) % o.bits_len;
}

extern "C" UW iavobj_get_next_checker_address(UW id, UW addr)
{
    if (!id_ok(id, "iavobj_get_next_checker_address") || !live(id)) return 0;
    const iav_obj &o = obj(id);
    return iav_ring_next(addr, o.bits_base, o.bits_limit);
}

extern "C" int iavobj_flush_buffer(UW id)
{
    if (!id_ok(id, "iavobj_flush_buffer") || !live(id)) {
        iav_drvmsg_printf(IAV_ERR, "iavobj_flush_buffer API, wrong objID");
        return -1;
    }
    iav_obj &o = obj(id);
    {
        lock l;
        o.bits_wp = o.bits_rp = o.bits_limit;
        o.desc_wp = o.desc_rp = o.desc_limit;
        o.avail_desc_count = 0;
        if (o.desc_len) memset(at(o.desc_base), 0, o.desc_len);
    }
    if (o.purpose == VIDEO_DECODE_ID || o.purpose == PIC_DECODE_ID || o.purpose == CAVLC_DECODE_ID)
        set_active_id(o.purpose, id, 0);
    return 0;
}
