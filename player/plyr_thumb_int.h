// The thumbnail player's object and the routines its files share.
#pragma once

#include "player/plyr_thumb.h"

struct d1_chan;

// One page of the motion ring.
struct plyr_thumb_page {
    plyr_thumb_page_hdr hdr;
    plyr_thumb_entry entry[PLYR_THM_PAGE_ENTRIES];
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
    W frame_time_ms;
    UB motion_page_flag;         // the current motion page's flag (set by PLYR_THM_MOTION_PAGE_FLAG)
    UW page_count, registered;   // the page being opened: its pictures and those recorded so far
    void *pool_block;
};

extern plyr_thumb_pipe *G_plyr_thumb;
// The motion ring (one thumbnail pipe at a time).
extern plyr_thumb_page G_plyr_thumb_ring[PLYR_THM_RING];

// The decoder's picture counter.
UW plyr_thumb_decoded_count(void);

// The slot table.
int plyr_thumb_init_file_data_pool(plyr_thumb_pipe *p);
int plyr_thumb_release_file_data_pool(plyr_thumb_pipe *p);
void plyr_thumb_read_slot_cfg(plyr_thumb_pipe *p);
int plyr_thumb_add_file_ext(plyr_thumb_pipe *p, const plyr_thumb_add_req *req);
int plyr_thumb_clear_slots(plyr_thumb_pipe *p, UW value);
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
