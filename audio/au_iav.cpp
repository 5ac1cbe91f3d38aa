// The audio encode job's producer side of the IAV objects (see au_iav.h).
#include "audio/au_iav.h"

#include <string.h>

#include <core/print.h>
#include <zq4/dsp_bits.h>
#include <zq4/dsp_ucode.h>

namespace {

const au_iav_ops *iav_ops;
UW frame_num[10];   // per object id, counted from 1

UB *at(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }

bool ready(const char *fn)
{
    if (iav_ops) return true;
    log_printf("<AUD> %s: no IAV layer registered", fn);
    return false;
}

// The next slot, written with the frame's fields, then committed.
int put_desc(UW id, UW fno, UW pts, UW start, UW type, UW size)
{
    const int slot = iav_ops->next_desc(id);
    if (slot == -1) {
        log_printf("<AUD> audio encode descriptors full, obj %u", unsigned(id));
        return -1;
    }
    UB *d = at(UW(slot));
    memset(d, 0, BITS_INFO_SIZE);
    dsp_wr32(d + BI_FRAME_NUM, fno);
    dsp_wr32(d + BI_PTS, pts);
    dsp_wr32(d + BI_START_ADDR, start);
    dsp_wr32(d + BI_TYPE_SIZE, bi_type_size(type, 0, size));
    return iav_ops->commit_desc(id) == 0 ? 0 : -1;
}

}  // namespace

extern "C" void au_iav_register(const au_iav_ops *ops) { iav_ops = ops; }

extern "C" int au_iav_put_frame(UW id, const void *data, UW size, UW chunk, UW pts, int last)
{
    if (!ready("au_iav_put_frame")) return -1;
    if (id == 0 || id >= 10 || !data || size == 0 || size > chunk || size >= BI_SIZE_PAUSE) {
        log_printf("<AUD> au_iav_put_frame: frame of %u bytes refused (chunk %u)", unsigned(size), unsigned(chunk));
        return -1;
    }
    // A full descriptor ring leaves the bits ring as it is.
    if (iav_ops->next_desc(id) == -1) {
        log_printf("<AUD> audio encode descriptors full, obj %u", unsigned(id));
        return -1;
    }
    const int addr = iav_ops->next_chunk(id);
    if (addr == -1) return -1;
    memcpy(at(UW(addr)), data, size);
    return put_desc(id, ++frame_num[id], pts & 0x7fffffffu, UW(addr), last ? 1 : 0, size);
}

extern "C" int au_iav_put_eos(UW id, UW pts)
{
    if (!ready("au_iav_put_eos")) return -1;
    if (id == 0 || id >= 10) return -1;
    const int r = put_desc(id, BI_FRAME_NUM_EOS, pts & 0x7fffffffu, 0xffffffffu, 1, BI_SIZE_EOS);
    frame_num[id] = 0;
    return r;
}

extern "C" int au_iav_get_frame(UW id, au_iav_frame *out)
{
    if (!iav_ops || !iav_ops->read_desc || id == 0 || id >= 10) return -1;
    const int slot = iav_ops->read_desc(id);
    if (slot == -1) return -1;
    const UB *d = at(UW(slot));
    const UW ts = dsp_rd32(d + BI_TYPE_SIZE);
    out->data = at(dsp_rd32(d + BI_START_ADDR));
    out->pts = dsp_rd32(d + BI_PTS);
    out->size = bi_pic_size(ts);
    // The end of a stream: the type's end bits, or, as a demuxer feeds it, the last-frame bit of
    // the reserved word or the end-of-stream frame number.
    out->end = bi_pic_type(ts);
    if ((dsp_rd32(d + BI_RSVD2) & 1u) || dsp_rd32(d + BI_FRAME_NUM) == BI_FRAME_NUM_EOS) out->end |= 1u;
    out->trim = bi_audio_trim(dsp_rd32(d + BI_RSVD1));
    return 0;
}

extern "C" int au_iav_release_frame(UW id)
{
    if (!iav_ops || !iav_ops->release_desc || id == 0 || id >= 10) return -1;
    return iav_ops->release_desc(id) == 0 ? 0 : -1;
}
