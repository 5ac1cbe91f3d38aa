// The recorder's global bit-stream buffer (0xba001109): an IAV object sized from what pools 8
// (bit-stream rings) and 3 (non-cached descriptors) have free beyond their reserves.
#include <core/heap.h>
#include <core/print.h>
#include <dsp/iavobj.h>

#include "recorder/recorder.h"

int rec_bs_compute(UW free8, UW free3, UW a, UW b, rec_bs_sizes *out)
{
    // A pool below its reserve would wrap the unsigned arithmetic into an absurd ring size.
    if (free8 < REC_BS_POOL8_RESERVE || free3 < REC_BS_POOL3_RESERVE)
        return -1;
    const uint64_t f8 = free8 - REC_BS_POOL8_RESERVE;
    const uint64_t f3 = free3 - REC_BS_POOL3_RESERVE;
    const uint64_t k = 3ull * a * b;
    const uint64_t time = f8 / (k + 2250000u);
    const uint64_t max_bs = f8 - time * k + 0x1fc000u;
    const uint64_t dtime = f3 / (96ull * b + 7680u);
    const uint64_t max_desc = dtime * 7680u + 1024u;
    if (max_bs > 0xffffffffull || max_desc > 0xffffffffull)
        return -1;
    out->time = static_cast<UW>(time);
    out->max_bs = static_cast<UW>(max_bs);
    out->bs_size = static_cast<UW>(max_bs & ~0x3fffull);
    out->dtime = static_cast<UW>(dtime);
    out->max_desc = static_cast<UW>(max_desc);
    out->desc_size = static_cast<UW>(max_desc & ~0x3ffull);
    return 0;
}

UW rec_pool_free(int index)
{
    T_RMPL r{};
    const ID id = mpl_get_id(index);
    if (id <= 0 || ref_mpl(id, &r) != E_OK)
        return 0;
    return static_cast<UW>(r.fmplsz);
}

int rec_bs_create(UW param)
{
    G_recorder_t &g = G_recorder;
    if (g.bs_id > 0)
        iavobj_delete(static_cast<UW>(g.bs_id));
    g.bs_id = 0;
    const UW a = 2 * rec_audio_enc_needed_size(&g.audio);
    const UW b = 2 * rec_audio_frames_per_sec(&g.audio);
    const UW free8 = rec_pool_free(MPL_IDX_BITS_FIFO), free3 = rec_pool_free(MPL_IDX_NCACHED);
    rec_bs_sizes s{};
    if (rec_bs_compute(free8, free3, a, b, &s) != 0) {
        log_printf("REC: global bit-stream buffer refused: pool 8 free %u (reserve %u), pool 3 free %u (reserve %u)",
                   static_cast<unsigned>(free8), static_cast<unsigned>(REC_BS_POOL8_RESERVE),
                   static_cast<unsigned>(free3), static_cast<unsigned>(REC_BS_POOL3_RESERVE));
        rec_error(REC_ERR_BS_BUFFER);
        return -1;
    }
    g.REC_BS_SIZE = s.bs_size;
    g.REC_DESC = s.desc_size;
    const int id = iavobj_create(s.bs_size, s.desc_size);
    g.bs_id = id > 0 ? id : 0;
    if (param)
        *reinterpret_cast<INT *>(static_cast<uintptr_t>(param)) = id;
    log_printf("time=%d,max_bs_size=%d  ,G_recorder.REC_BS_SIZE=%d,dtime=%d,max_des_size=%d,G_recorder.REC_DESC=%d,"
               "G_recorder.bs_id =%d",
               static_cast<int>(s.time), static_cast<int>(s.max_bs), static_cast<int>(g.REC_BS_SIZE),
               static_cast<int>(s.dtime), static_cast<int>(s.max_desc), static_cast<int>(g.REC_DESC), id);
    if (id <= 0) {
        rec_error(REC_ERR_BS_BUFFER);
        return -1;
    }
    return 0;
}
