// What the IAV object files share: the table, the class records, the bookkeeping, the counters,
// the IAV mutex and the descriptor slot accessors.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/iavobj.h"
#include "zq4/dsp_ucode.h"

namespace iav {

struct book_rec {
    ID pool;
    ID mutex;
    UB first_creation;
    UW video_id, cavlc_enc_id, cavlc_in_id;
    UW ext_count;
    UW aenc_chunk, adec_chunk, ext_chunk;
    UB debug_trace;
    UW cavlc_desc_to_release;
};

struct counters_rec {
    uint64_t enc_frame_count[IAV_STREAMS];
    uint64_t accumulate[IAV_OBJ_MAX][3];
    uint64_t accumulate_bytes[IAV_OBJ_MAX][3];   // bytes of the frames counted in accumulate
    UB arm_pause[IAV_OBJ_MAX];
    UB stream_state[IAV_STREAMS];
};

extern iav_obj objs[IAV_OBJ_MAX];
extern iav_sync_param sync[IAV_SYNC_CLASSES];
extern book_rec book;
extern counters_rec cnt;

// The IAV mutex for one scope (nothing before cre_iav_buf created it).
class lock {
public:
    lock();
    ~lock();
    lock(const lock &) = delete;
    lock &operator=(const lock &) = delete;
};

// 1-9; prints "iavobj ID is invalid: %s(), id:%d" otherwise.
bool id_ok(UW id, const char *fn);
// The slot holds this id.
inline bool live(UW id) { return id >= 1 && id <= IAV_OBJ_MAX && objs[id - 1].id == id; }
inline iav_obj &obj(UW id) { return objs[id - 1]; }

inline UB *at(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }
inline UW rd(UW a) { return dsp_rd32(at(a)); }
inline void wr(UW a, UW v) { dsp_wr32(at(a), v); }

void desc_read(UW slot, bits_info_t *d);
// The slot after desc_wp.
inline UW next_slot(const iav_obj &o) { return iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit); }
inline bool is_video(const iav_obj &o) { return o.purpose == VIDEO_ENCODE_ID; }
inline bool is_audio(const iav_obj &o) { return o.purpose == AUDIO_ENCODE_ID || o.purpose == AUDIO_DECODE_ID; }

// Counter step 6 of the take-in for one unit of the stream.
// Counts the unit of the descriptor at `slot` (its bytes too when it is an ordinary frame).
void count_unit(iav_obj &o, UW stream, bool ordinary, UW slot);
// Takes in one DSP-written unit at slot (steps 2-4 of the take-in), under the mutex; false when
// the slot held nothing. `tag` names the caller in traces.
void take_unit(iav_obj &o, UW slot);
// Rewrites the EOS at slot as a pause marker (step 5).
void to_pause_marker(iav_obj &o, UW slot, const char *fn);

}  // namespace iav
