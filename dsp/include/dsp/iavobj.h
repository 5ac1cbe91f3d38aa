// The IAV bit-stream objects: nine pairs of rings in shared DRAM, a cached bits ring holding the
// data bytes and a non-cached ring of 32-byte frame descriptors (bits_info_t, zq4/dsp_bits.h),
// between the DSP and its consumers (recorder, players, audio).
//
// Pointer convention of every ring: a write or read pointer names the LAST byte of the last
// entry written or consumed. A fresh ring has both pointers at its limit (its last byte), so the
// first entry lands at the base; equal pointers mean an empty ring.
//
// Results: 0 (or a count) for success, -1 for failure, after a DSP driver message. Note that
// iavobj_create answers 0 ("no object") for a descriptor length that is not a multiple of 32 and
// -1 for its other failures, so callers treat a result <= 0 as failure.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IAV_OBJ_MAX 9
#define IAV_EXT_MAX 3

// Purposes (iav_obj_purpose).
enum {
    IAV_PURPOSE_UNKNOWN = 0,
    VIDEO_ENCODE_ID = 1,
    AUDIO_ENCODE_ID = 2,
    PIC_ENCODE_ID = 3,
    VIDEO_DECODE_ID = 4,
    AUDIO_DECODE_ID = 5,
    PIC_DECODE_ID = 6,
    AAA_DATA_ID_1 = 7,
    AAA_DATA_ID_2 = 8,
    PIC_EXIF_ID = 9,
    CAVLC_DECODE_ID = 10,
    RAW_ENCODE_ID = 11,
    CAVLC_IN_DESC_ID = 12,
    CAVLC_ENCODE_ID = 13,
    EXT_USE_ID = 14,
};

// mem_runout types.
#define TYPE_BITS_BUF_SIZE 1
#define TYPE_DESC_BUF_NUM 2

typedef struct iav_obj {
    UW id;
    UW bits_len, bits_base, bits_limit, bits_wp, bits_rp, bits_buf, bits_raw;
    UW desc_len, desc_base, desc_limit, desc_wp, desc_rp, desc_buf, desc_raw;
    UW total_desc_count;
    INT avail_desc_count;
    UB purpose;
} iav_obj;

typedef struct iav_sync_param {
    struct {
        H mbx_id;
        UW frames;
    } frame_thres;
    struct {
        H mbx_id;
        UW type;
        UW param;
    } mem_runout;
    struct {
        UW type;
        UW param;
    } cavlc_runout;
    H ext_mbx[2];
    UW sec_frames;
} iav_sync_param;

// The six class records.
enum { IAV_SYNC_VENC = 0, IAV_SYNC_AENC, IAV_SYNC_PENC, IAV_SYNC_VDEC, IAV_SYNC_ADEC, IAV_SYNC_PDEC, IAV_SYNC_CLASSES };

// An unpacked frame descriptor.
typedef struct bits_info_t {
    UW frame_num, pts, start_addr;
    UB pic_type, flags;
    UW pic_size;
    UW stream_word;   // the whole word at byte 16 (stream id in bits 6-7)
    UW addr2, rsvd1, rsvd2;
} bits_info_t;

// Stream encode states (owned by the encode API).
#define IAV_STRM_IDLE 0
#define IAV_STRM_ENCODING 1
#define IAV_STRM_PAUSE_REQ 2
#define IAV_STRM_PAUSED 3
#define IAV_STREAMS 4

int IS_ENC_ID(UW id);
int IS_DEC_ID(UW id);
int IS_EXT_ID(UW id);

int cre_iav_buf(void);
int get_iav_buf(UW *aligned, UW *raw, UW size);
int free_iav_buf(UW addr);
UW iav_buf_free_size(void);

int iavobj_create(UW bits_len, UW desc_len);
int iavobj_delete(UW id);
int set_iavobj_mode(UW purpose, UW id);
int iavobj_set_ext_use_mode(UW id);
int iavobj_set_pic_encode_mode(UW id);
int iavobj_bits_buf_info(UW id, UW out[6]);
UW iavobj_get_bitsbuffer_base(UW id);
UW iavobj_get_bitsbuffer_limit(UW id);
int iavobj_get_bitsbuffer_length(UW id);
UW iavobj_get_descbuffer_base(UW id);
UW iavobj_get_descbuffer_limit(UW id);
int iavobj_get_descbuffer_length(UW id);
// The object record (a copy under the mutex); -1 for a bad id.
int iavobj_get(UW id, iav_obj *out);

int iavobj_set_frame_thresh(H mbx, UW id, UW frames);
int iavobj_clr_frame_thresh(UW id);
int iavobj_set_sec_frame_thresh(UW frames);
int iavobj_set_mem_runout(H mbx, UW id, UW type, UW param);
int iavobj_clr_mem_runout(UW id);
int iavobj_set_ext_mailbox(H mbx, UW index, UW id);
int iavobj_clr_ext_mailbox(UW id);
// A copy of a class record (IAV_SYNC_*); the class of an object's purpose, -1 for none.
void iav_get_sync_param(int cls, iav_sync_param *out);
int iav_sync_class_of(UW purpose);

// Take-in of DSP-written descriptors.
int iavobj_update_buffer_wp(UW id);
int iavobj_update_buffer_wp_for_EOS(UW id, UW eos_num);
int iavobj_write_EOS(UW id, UW stream);
// The descriptor in the slot after desc_wp (what the next take-in looks at); -1 for a bad id.
int iavobj_next_desc(UW id, bits_info_t *out);
// Marks the slot after desc_wp as an EOS (frame_num 0xffffffff, pic_size 0xffffff, start_addr
// `start`), for the forced EOS of the message processing.
int iavobj_mark_next_eos(UW id, UW start);

// ARM-side producers.
int iavobj_put_frame_desc(UW id, const bits_info_t *d);
int iavobj_get_desc_buffer_wp(UW id);
int iavobj_update_desc_buffer_wp(UW id);
int iavobj_copy_desc_into_buffer(UW id, UW size);
int iavobj_update_bits_buffer_wp(UW id, UW size);
int iavobj_update_bits_buffer_rp(UW id, UW size);
int iavobj_query_bits_spaceo(UW id);
int iavobj_get_desc_bitsbuffer(UW id);
int iavobj_update_bits_buffer_frame(UW id, UW start, UW pic_num);
int set_audio_chunk_size(UW mode, UW size);

// Consumers.
int iavobj_get_desc_buffer_rp(UW id);
int iavobj_update_desc_buffer_rp(UW id);
// The n-th unconsumed descriptor (n from 1): its slot address, its copy in *out; a descriptor
// with pic_size 0 means "no frame". -1 for an object that is not encode or ext.
int iavobj_peek_frame_desc(UW id, UW n, bits_info_t *out);
int iavobj_remove_frame(UW id);
int iavobj_remove_all_frame(UW id);
// Drops the primary-stream frames among the held descriptors up to the slot `last`, moving the
// kept ones (and their bytes) up against it; the number dropped, or -1.
int iavobj_remove_pri_stream_frames(UW id, UW last);
int iavobj_remove_off_sync_frame(UW id, UW n);
int check_unsaved_encoded_data_size(UW id);
int check_avail_desc_info(UW id);
int check_undecode_data_size(UW id);

UW iavobj_get_bitsbuffer_wp(UW id);
UW iavobj_get_bitsbuffer_rp(UW id);
UW iavobj_get_checker_address(UW id, UW offset);
UW iavobj_get_next_checker_address(UW id, UW addr);
int iavobj_flush_buffer(UW id);

uint64_t iavobj_get_enc_frame_count(UW stream);
void iavobj_reset_enc_frame_count(UW stream);
uint64_t iavobj_get_accumulate_enc_frame_count(UW id, UW stream);
// Bytes of the frames the accumulated count counts (reset with it).
uint64_t iavobj_get_accumulate_enc_bytes(UW id, UW stream);
void iavobj_reset_accumulate_enc_frame_count(UW id, UW stream);
int set_arm_enc_pause_state(UW id, UB flag);
int get_arm_enc_pause_state(UW id);
void iavobj_show(UW purpose);

// Stream encode states (0-3 of IAV_STRM_*), kept here because the take-in reads them; 1 also
// resets the stream's enc_frame_count.
void iav_set_stream_state(UW stream, UB state);
UB iav_get_stream_state(UW stream);

// The ring arithmetic, shared with the message processing and its tests.
UW iav_ring_next(UW p, UW base, UW limit);
// The last byte of an n-byte unit that starts at a.
UW iav_ring_unit_end(UW a, UW n, UW base, UW limit);
UW iav_ring_dist(UW w, UW r, UW len);

#ifdef __cplusplus
}
#endif
