// The thumbnail player's object and the routines its files share.
#pragma once

#include "player/plyr_thumb.h"

struct d1_chan;

// One page of the motion ring.
struct plyr_thumb_page {
    plyr_thumb_page_hdr hdr;
    plyr_thumb_entry entry[PLYR_THM_PAGE_ENTRIES];
};

// One picture of the page being opened, and the decode entry sent for it.
struct plyr_thumb_pic {
    UB rotation;        // 0 none, 1 90, 2 270, 3 180
    UB kind;            // 1 movie, 2 JPEG
    W mode;             // picture mode
    W frame_ms;
    W module_id;
    char name[64];
    UW bits, size;      // the decode entry: bits address, size
    UB h264;
    UH pic_w, pic_h;
};

// The thumbnail demux: the generation pair, the thumbnail time and what the last request placed.
struct plyr_thumb_demux {
    UW ready;
    UH mutex_id;
    UW accepted, generation;
    UW time_hi, time_lo;   // 0 and all ones: no time, the movie's own thumbnail frame
    UW stream_word[2];
    UW playlist_id;
    W iav_obj;             // the decoder's IAV object whose ring takes the pictures
    UW placed_at, placed_size;   // the picture placed by the last request (0: none)
    UH placed_w, placed_h;
};

struct plyr_thumb_group {
    UB first, last;   // page indices, 255 unset
};

struct plyr_thumb_pipe {
    W pipe_id;
    UH motion_task;
    UH mutex_id;
    UB decode_state;    // under the pipeline lock
    W pipe_state;       // under the thumbnail lock
    W vout_changed;
    W opened_stopped;
    // The decoder buffer.
    W iav_obj;
    UW iav_size;
    UW max_size, reserve1, reserve2, fixed_reserve;
    // Display.
    UH vout_enable[2];
    W cm_flag;
    W cm[12];
    W decode_mode;
    UB color[3];
    // Substitute images.
    char force_stop_name[64];
    W force_stop_module;
    char open_fail_name[64];
    W open_fail_module;
    UB subst;           // 0 none, 1 force stop, 2 open fail
    // The slot table.
    UW count0, w0, h0, count1, w1, h1;
    UW slots;           // count0 + count1 + 1
    UW id_mask;
    UB bufs_changed;
    UB pools_ready;
    plyr_thumb_param *param;
    UW *file_len;
    UB *used;
    UB *decoded;
    char **names;
    char *name_blocks;
    void *raw[6];
    // Motion.
    UB motion_mode;
    W pacing;
    W coord_pixels;
    UB stop_request;
    UB head, tail;
    UB key;             // the head page's key frame for the next display step
    UB shown_type2;     // the last step showed a type-2 entry
    plyr_thumb_group group[PLYR_THM_GROUPS];
    UB group_w, group_r;
    UW pages_shown;
    UB task_created, task_running;
    // While a preload waits for its pictures the motion task holds its display steps until the
    // decoder's picture counter (low byte) reaches the expected value, at most 3 frames.
    UB preload_waiting, preload_expect, preload_retry;
    W frame_time_ms;
    UB motion_page_flag;         // the current motion page's flag (set by PLYR_THM_MOTION_PAGE_FLAG)
    UW page_count, registered;   // the page being opened: its pictures and those recorded so far
    plyr_thumb_pic pic[PLYR_THM_PAGE_PICS];
    UB page_failed;     // a picture failed without a substitute
    plyr_thumb_demux dmx;
    void *pool_block;
};

extern plyr_thumb_pipe *G_plyr_thumb;
// The motion ring (one thumbnail pipe at a time).
extern plyr_thumb_page G_plyr_thumb_ring[PLYR_THM_RING];

// The thumbnail demux (its handler runs in the DeMux manager task under the demux lock).
int plyr_thumb_dmgr_init(plyr_thumb_pipe *p);
int plyr_thumb_dmx_handler(UW id, UW param, plyr_thumb_pipe *p);
int plyr_thumb_demux_invalidate(plyr_thumb_pipe *p);
int plyr_thumb_demux_sync(plyr_thumb_pipe *p);
// One movie frame (time in ms; picture mode 5: the movie's own thumbnail frame) or one JPEG
// picture of the picture mode into the decoder's bits FIFO; 0, -1 failed, -2 no room. What was
// placed is left in p->dmx.placed_*.
int plyr_thumb_video_open(plyr_thumb_pipe *p, const char *name, W module_id, W mode, W frame_ms);
// With `slice`, a main picture is read in slices (the slicing preload's).
int plyr_thumb_image_open(plyr_thumb_pipe *p, const char *name, W module_id, W mode, bool slice = false);

// Page decoding: one picture of a page recorded; the page decoded once complete.
void plyr_thumb_open(plyr_thumb_pipe *p, UW blk);
// One picture into the decoder's bits FIFO (retried with the open-fail image when one is set);
// what was placed is left in p->dmx.placed_*. 0 or negative.
int plyr_thumb_demux_picture(plyr_thumb_pipe *p, plyr_thumb_pic &pic);
// The JPEG decode settings: the colour bytes, a page of w x h, the IAV object.
int plyr_thumb_jpeg_settings(plyr_thumb_pipe *p, UH w, UH h);
// One scene of a MULTI_SCENE_DECODE_ADV_2 command: a picture in the bits FIFO (none: bits 0)
// decoded into slot buffer {type, index} at the main window's size, cut to the crop when it has
// one; shown at its windows on the outputs unless it is decoded only.
struct plyr_thumb_dec_entry {
    UW type, index;
    UW bits, size;
    UB h264, rotation;
    UH crop[4];
    W main[4], sec[4];   // x, y, width, height on the main and the second output
    UB has_sec;
    UB show;
};
// The entries three to a command, the last flagged as the batch's end; `no_picture` marks a batch
// that decodes nothing (the scenes name decoded slot buffers only).
void plyr_thumb_send_adv2(const plyr_thumb_dec_entry *e, int n, int direction, bool no_picture);
// Waits until the decoder's page counter moved from `before` (5 s at most, then a line).
void plyr_thumb_wait_decode(UW before);
// The motion routine (motion mode 0): the queued motion pages' pictures decoded into their slot
// buffers and shown at their key frames' windows, one key frame after the other.
int plyr_thumb_motion(plyr_thumb_pipe *p);
// A key frame's window for one output in pixels of that output (1/10000 units fitted to the
// slot's aspect, or pixels with the coordinate option), its origin on even pixels.
void plyr_thumb_motion_window(const plyr_thumb_pipe *p, const W src[4], W ratio, UW rotation, const d1_chan &c, W out[4]);
// Whether a window of nonzero size lies wholly outside the output.
bool plyr_thumb_outside(const W w[4], const d1_chan &c);

// Preload: the listed slots (request {count, id bytes or words, buffer-type bytes}) decoded into
// their slot buffers; direction 0 or 1.
int plyr_thumb_preload_file_ext_zq4(plyr_thumb_pipe *p, const UW *req, int direction);
// The slicing preload: the same for JPEG slots only, main pictures read in slices; a movie slot is
// skipped ("Do not support video slicing preload"); 0xc0000013 at the end.
int plyr_thumb_slicing_preload_jpeg_file(plyr_thumb_pipe *p, const UW *req);

// The slot layout to the DSP (MULTI_SCENE_SETUP with the slot counts and sizes), the slot pools
// rebuilt when the layout changed and made when absent.
void plyr_thumb_setup_multi(plyr_thumb_pipe *p);
// The slot buffers' addresses, pitches and heights (PLYR_THM_BUF_INFO), asked of the DSP up to 10
// frames; 0, or -1 with a line when the DSP names none.
int plyr_thumb_buf_info_get(plyr_thumb_pipe *p, plyr_thumb_buf_info *out);
// The multi-scene decoder set up for a new page (its IAV object, the JPEG decode settings).
int plyr_thumb_page_setup(plyr_thumb_pipe *p);
// The shown page decoded again on the outputs as they are now (after an output change): 1 when
// it was sent, 0 when there was none to send.
int plyr_thumb_resend_page(plyr_thumb_pipe *p);
// The decoder's IAV object, sized from the bits-FIFO pool and the limits; 0 or -1 with a line.
int plyr_thumb_create_iavobj(plyr_thumb_pipe *p);

// Blending and rescaling decoded pictures in memory.
int plyr_thumb_blend_files(plyr_thumb_pipe *p, const plyr_thumb_blend_req *req);
int plyr_thumb_rescale(plyr_thumb_pipe *p, const plyr_thumb_rescale_req *req);
// The same with an optional source window {x, y, width, height} (null: the whole picture).
int plyr_thumb_rescale_window(plyr_thumb_pipe *p, const plyr_thumb_rescale_req *req, const UH *window);
// Effects on decoded pictures: the picture adjustment and colour correction, and a stage chain
// (rescale and blend stages; a chain with a colour-matrix stage is refused whole, -1).
int plyr_thumb_image_effect(const plyr_thumb_effect_req *req);
int rec_de(plyr_thumb_pipe *p, const plyr_thumb_de_req *req);
// The thumbnail pipe's colour matrix back to the identity.
void plyr_set_yuv_identity(plyr_thumb_pipe *p);

// The decoder's picture counter.
UW plyr_thumb_decoded_count(void);

// The slot table.
int plyr_thumb_init_file_data_pool(plyr_thumb_pipe *p);
int plyr_thumb_release_file_data_pool(plyr_thumb_pipe *p);
void plyr_thumb_read_slot_cfg(plyr_thumb_pipe *p);
int plyr_thumb_add_file_ext(plyr_thumb_pipe *p, const plyr_thumb_add_req *req);
int plyr_thumb_clear_slots(plyr_thumb_pipe *p, UW value);
// The playback library's remove: the slot {type, index} of value type << 24 | index (index 255:
// every slot of the type) no longer in use; -1 for a type or index outside the table.
int plyr_thumb_remove_slots(plyr_thumb_pipe *p, UW value);
int plyr_thumb_copy_slot(plyr_thumb_pipe *p, const UW *req);
int plyr_thumb_mark_slot(plyr_thumb_pipe *p, const UW *req);
int plyr_thumb_set_slot_cfg(plyr_thumb_pipe *p, const plyr_thumb_slot_cfg *cfg);
// The slot of {type, index}, or -1 when the index lies outside its type.
int plyr_thumb_slot_of(const plyr_thumb_pipe *p, UW type, UW index);

// Motion.
void plyr_thumb_motion_reset(plyr_thumb_pipe *p);
int plyr_thumb_queue_page(plyr_thumb_pipe *p, const plyr_thumb_page_hdr *hdr, bool one_rect);
int plyr_thumb_task_create(plyr_thumb_pipe *p);
// The windows of a key frame fitted for one output: x, y, width, height in pixels.
void plyr_thumb_fit_motion(const plyr_thumb_pipe *p, const W win[4], W ratio, UW rotation, const d1_chan &c, W out[4]);
