// The thumbnail slot table: which file each multi-scene slot buffer holds, with its display
// parameters and whether its picture is decoded; the pools that hold it, rebuilt when the slot
// counts change. The slot layout told to the DSP, and where the DSP keeps the slot buffers.
#include <cstring>

#include "core/heap.h"
#include "core/os.h"
#include "core/print.h"
#include "dsp/iav_still.h"
#include "dsp/sync.h"
#include "player/plyr_api.h"
#include "player/plyr_dsp.h"
#include "plyr_thumb_int.h"
#include "zq4/dsp_cmd_fields.h"

namespace {

// The slot table's pools come from the cached pool, as the players' objects do.
constexpr ID SLOT_POOL = MPL_IDX_CACHED;
constexpr UW NAME_LEN = 64;
// An id with every mask bit set names no slot of its own. The add takes it as a request for the
// first free slot, and the preload skips it and reads its id list as bytes when the mask is 0xff.
constexpr UW SMALL_MASK = 255, WIDE_MASK = 0xffffffffu;
constexpr UW WIDE_COUNTS = 252;

// The playback configuration of the slot buffers: counts and sizes of type 0 and type 1.
struct slot_config {
    // One configuration serves the whole program, and a pipe works on its own copy, taken by
    // plyr_thumb_read_slot_cfg.
    UW count0 = 82, w0 = 160, h0 = 120;
    // With a count of 0 the type-1 size still matters, because the last slot (type 2) uses it.
    UW count1 = 0, w1 = 320, h1 = 240;
} cfg;

// Gives one block back and clears the caller's pointer only on success. A block that could not be
// released keeps its pointer, so a later call tries it again, while those already gone are skipped
// as null.
void release(plyr_thumb_pipe *p, int i, void *&block, const char *name, int &failed)
{
    if (block == nullptr) return;
    if (plyr_rel_pool_buf(SLOT_POOL, block) < 0) {
        log_printf("plyr_thumb_release_file_data_pool [%s] failed!", name);
        failed++;
    } else {
        block = nullptr;
    }
    (void)p, (void)i;
}

}  // namespace

// Copies the shared configuration into the pipe. The comparison must come before the copy, since
// the old values are what the existing pools were made for. Any difference, in size as well as
// count, marks the pools as outdated. Without pools there is nothing to mark.
void plyr_thumb_read_slot_cfg(plyr_thumb_pipe *p)
{
    if (cfg.count0 != p->count0 || cfg.w0 != p->w0 || cfg.h0 != p->h0 || cfg.count1 != p->count1 || cfg.w1 != p->w1 ||
        cfg.h1 != p->h1) {
        if (p->pools_ready) p->bufs_changed = 1;
    }
    p->count0 = cfg.count0, p->w0 = cfg.w0, p->h0 = cfg.h0;
    p->count1 = cfg.count1, p->w1 = cfg.w1, p->h1 = cfg.h1;
    // The extra one is the type-2 slot, at the end of the table. The default counts 82 and 0 give
    // 83 slots, the last at index 82.
    p->slots = p->count0 + p->count1 + 1;
    // Counts adding up to 252 still use the 8-bit mask; from 253 on, ids are full words.
    p->id_mask = p->count0 + p->count1 > WIDE_COUNTS ? WIDE_MASK : SMALL_MASK;
}

// Changes only the shared configuration. A pipe notices at its next plyr_thumb_read_slot_cfg,
// which the add, copy, mark and set-up calls make. Type 2 is refused because it has no count or
// size of its own.
int plyr_thumb_set_slot_cfg(plyr_thumb_pipe *, const plyr_thumb_slot_cfg *c)
{
    if (c == nullptr || c->type > 1) return -1;
    UW &n = c->type == 0 ? cfg.count0 : cfg.count1;
    UW &w = c->type == 0 ? cfg.w0 : cfg.w1;
    UW &h = c->type == 0 ? cfg.h0 : cfg.h1;
    if (n != c->count || w != c->width || h != c->height) {
        n = c->count, w = c->width, h = c->height;
        log_printf("[Player: MOTION_BUFFER_CHANGED]");
    }
    return 0;
}

// Makes the table all or nothing: if one block fails, those before it go back and the result is
// -1. The raw pointers are kept for the release, the aligned ones for use. p->slots must be
// current, so the configuration has to be read first.
int plyr_thumb_init_file_data_pool(plyr_thumb_pipe *p)
{
    log_printf("plyr_thumb_init_file_data_pool()");
    const UW n = p->slots;
    void *out[6] = {};
    // The order fixes the meaning of each index in out and raw, and the release relies on it. With
    // 83 slots the name block takes 83 * 64 = 5312 bytes.
    const UW sizes[6] = {n * UW(sizeof(plyr_thumb_param)), n * 4, n, n, n * UW(sizeof(char *)), n * NAME_LEN};
    for (int i = 0; i < 6; i++) {
        if (get_mpl_align_buf(&out[i], &p->raw[i], sizes[i], 8, mpl_get_id(SLOT_POOL)) != 0 || out[i] == nullptr) {
            log_printf("plyr_thumb_init_file_data_pool failed!");
            for (int j = 0; j < i; j++) plyr_rel_pool_buf(SLOT_POOL, p->raw[j]), p->raw[j] = nullptr;
            p->raw[i] = nullptr;
            return -1;
        }
        // Zeroed blocks mean a table with each slot unused, undecoded and without a name.
        std::memset(out[i], 0, sizes[i]);
    }
    // Blocks aligned to 8 bytes: the parameter records, lengths and name table hold words.
    p->param = static_cast<plyr_thumb_param *>(out[0]);
    p->file_len = static_cast<UW *>(out[1]);
    p->used = static_cast<UB *>(out[2]);
    p->decoded = static_cast<UB *>(out[3]);
    p->names = static_cast<char **>(out[4]);
    p->name_blocks = static_cast<char *>(out[5]);
    // The names are fixed 64-byte pieces of a single block, so they are never released one by one.
    for (UW i = 0; i < n; i++) p->names[i] = p->name_blocks + i * NAME_LEN;
    p->pools_ready = 1;
    return 0;
}

int plyr_thumb_release_file_data_pool(plyr_thumb_pipe *p)
{
    log_printf("plyr_thumb_release_file_data_pool()");
    if (!p->pools_ready) return 0;
    int failed = 0;
    release(p, 0, p->raw[0], "thm_param", failed);
    release(p, 1, p->raw[1], "thm_filelength", failed);
    release(p, 3, p->raw[3], "thm_decoded", failed);
    release(p, 2, p->raw[2], "thm_used", failed);
    release(p, 5, p->raw[5], "thm_fn[0]", failed);
    release(p, 4, p->raw[4], "thm_fn", failed);
    if (failed) {
        log_printf_color(COLOR_RED, "plyr_thumb_release_file_data_pool, %d case failed!", failed);
        return -1;
    }
    p->pools_ready = 0;
    p->param = nullptr, p->file_len = nullptr, p->used = nullptr, p->decoded = nullptr;
    p->names = nullptr, p->name_blocks = nullptr;
    return 0;
}

// Maps a type and an index within it to a place in the flat table: type 0 first, then type 1, then
// the single type-2 slot, whose index is ignored. Out-of-range input gives -1.
int plyr_thumb_slot_of(const plyr_thumb_pipe *p, UW type, UW index)
{
    // Once a new slot layout was read the pools still have the old one's size: no slot is valid
    // until they are made again.
    if (p->bufs_changed) return -1;
    switch (type) {
    case 0: return index < p->count0 ? int(index) : -1;
    // With counts 82 and 4, index 3 of type 1 is slot 85, and type 2 is slot 86.
    case 1: return index < p->count1 ? int(p->count0 + index) : -1;
    case 2: return int(p->slots - 1);
    default: return -1;
    }
}

namespace {

// Rebuilds the pools when the slot counts changed since they were made.
int refresh_pools(plyr_thumb_pipe *p)
{
    // Reading first brings p->slots up to date, so the new pools get the new size. A rebuild loses
    // the old entries: the table comes back empty.
    plyr_thumb_read_slot_cfg(p);
    if (p->bufs_changed) {
        plyr_thumb_release_file_data_pool(p);
        p->bufs_changed = 0;
    }
    return p->pools_ready ? 0 : plyr_thumb_init_file_data_pool(p);
}

// The reverse of plyr_thumb_slot_of, for results handed to callers: with 82 type-0 slots, slot 85
// of type 1 becomes 3 again. Type 2 gives 0.
int index_in_type(const plyr_thumb_pipe *p, UW type, int slot)
{
    if (type == 0) return slot;
    if (type == 1) return slot - int(p->count0);
    return 0;
}

int refuse(UW type, UW id, UW limit)
{
    log_printf("plyr_thumb_add_file_ext: id %d>=%d invalid for type %d buffer", int(id), int(limit), int(type));
    return -1;
}

}  // namespace

// Puts a file into a slot and returns its index within the type, or -1. The mutex is held from the
// choice of the slot until it is filled, so two adds cannot take the same free one.
int plyr_thumb_add_file_ext(plyr_thumb_pipe *p, const plyr_thumb_add_req *req)
{
    if (req == nullptr || req->type > 2) return -1;
    if (refresh_pools(p) != 0) return -1;
    loc_mtx(p->mutex_id);
    int slot = -1;
    const UW type = req->type;
    if (type == 2) {
        slot = int(p->slots - 1);
    } else if ((req->id & p->id_mask) == p->id_mask) {
        // The type-1 search ends before the last slot, which is left to type 2. With counts 82 and
        // 4 it covers slots 82 to 85.
        const UW first = type == 0 ? 0 : p->count0, end = type == 0 ? p->count0 : p->slots - 1;
        for (UW i = first; i < end && slot < 0; i++)
            if (!p->used[i]) slot = int(i);
        if (slot < 0) {
            log_printf("plyr_thumb_add_file_ext failed");
            unl_mtx(p->mutex_id);
            return -1;
        }
    } else {
        // With a type-1 count of 0, any explicit type-1 id is refused here.
        const UW limit = type == 0 ? p->count0 : p->count1;
        if (req->id >= limit) {
            unl_mtx(p->mutex_id);
            return refuse(type, req->id, limit);
        }
        slot = plyr_thumb_slot_of(p, type, req->id);
    }
    p->used[slot] = 1;
    // A slot already in use may be overwritten; clearing the flag makes the next preload decode
    // the new picture.
    p->decoded[slot] = 0;
    std::memset(p->names[slot], 0, NAME_LEN);
    // At most 63 characters are copied, and the cleared block supplies the terminating zero.
    // Longer names are cut.
    size_t len = 0;
    while (len < NAME_LEN - 1 && req->name[len] != '\0') len++;
    std::memcpy(p->names[slot], req->name, len);
    // This is the length of the stored, possibly cut, name.
    p->file_len[slot] = UW(std::strlen(p->names[slot]));
    p->param[slot] = req->param;
    p->param[slot].interlace = 0;
    unl_mtx(p->mutex_id);
    return index_in_type(p, type, slot);
}

// Frees one slot or the whole table by clearing the used and decoded flags. Names and parameters
// stay until an add overwrites them.
int plyr_thumb_clear_slots(plyr_thumb_pipe *p, UW value)
{
    if (p->pipe_state == PLYR_THM_PS_NONE || p->pipe_state == PLYR_THM_PS_STOPPED || !p->pools_ready) return -1;
    // A new slot layout was read: the pools of the old one are made again, empty, before use.
    if (p->bufs_changed) return 0;
    loc_mtx(p->mutex_id);
    int r = 0;
    // Tested first, because all ones would also pass the last-slot test below.
    if (value == 0xffffffffu) {
        std::memset(p->used, 0, p->slots);
        std::memset(p->decoded, 0, p->slots);
    } else {
        int slot;
        if (value >= PLYR_THM_SLOT_LAST) slot = int(p->slots - 1);
        else if (value < PLYR_THM_SLOT_TYPE1) slot = plyr_thumb_slot_of(p, 0, value);
        else slot = plyr_thumb_slot_of(p, 1, value & 0xffffffu);
        if (slot < 0) {
            log_printf("plyr_thumb_clear_slots: slot 0x%x invalid", unsigned(value));
            r = -1;
        } else {
            p->used[slot] = 0;
            p->decoded[slot] = 0;
        }
    }
    unl_mtx(p->mutex_id);
    return r;
}

// The top byte of the value is the type and the low byte the index, with 0xff for the whole type.
// So 0x01000003 is type 1, index 3, and 0x010000ff is all of type 1. The 16 bits between must be
// zero.
int plyr_thumb_remove_slots(plyr_thumb_pipe *p, UW value)
{
    constexpr UW TYPE_SHIFT = 24, INDEX_MASK = 0xff, EVERY = 0xff;
    const UW type = value >> TYPE_SHIFT, index = value & INDEX_MASK;
    if (type > 2 || (value & ~(INDEX_MASK | (0xffu << TYPE_SHIFT))) != 0) {
        log_printf("plyr_thumb_remove_slots: 0x%x invalid", unsigned(value));
        return -1;
    }
    // Nothing is in use before the pools exist, nor once a new slot layout was read (the pools
    // are made again, empty, at the next add).
    if (!p->pools_ready || p->bufs_changed) return 0;
    loc_mtx(p->mutex_id);
    // The slots of the type: type 0 from 0, type 1 after the type-0 slots, type 2 the last one.
    const UW first = type == 0 ? 0 : type == 1 ? p->count0 : p->slots - 1;
    // For type 2 the count of 1 leaves only index 0 and 0xff as valid.
    const UW count = type == 0 ? p->count0 : type == 1 ? p->count1 : 1;
    int r = 0;
    if (index == EVERY) {
        std::memset(p->used + first, 0, count);
        std::memset(p->decoded + first, 0, count);
    } else if (index < count) {
        p->used[first + index] = 0;
        p->decoded[first + index] = 0;
    } else {
        log_printf("plyr_thumb_remove_slots: 0x%x invalid", unsigned(value));
        r = -1;
    }
    unl_mtx(p->mutex_id);
    return r;
}

// The request holds the target's type and index, then the source's. Only the table entry is copied
// here, and the target's index within its type is returned.
int plyr_thumb_copy_slot(plyr_thumb_pipe *p, const UW *req)
{
    if (req == nullptr || refresh_pools(p) != 0) return -1;
    const int dst = plyr_thumb_slot_of(p, req[0], req[1]), src = plyr_thumb_slot_of(p, req[2], req[3]);
    if (dst < 0 || src < 0) {
        log_printf("plyr_thumb_copy_slot: slot {%u, %u} or {%u, %u} invalid", unsigned(req[0]), unsigned(req[1]),
                   unsigned(req[2]), unsigned(req[3]));
        return -1;
    }
    loc_mtx(p->mutex_id);
    std::memcpy(p->names[dst], p->names[src], NAME_LEN);
    p->file_len[dst] = p->file_len[src];
    // The target keeps its own crop; the other parameters come from the source.
    const plyr_thumb_param keep = p->param[dst];
    p->param[dst] = p->param[src];
    p->param[dst].crop_x = keep.crop_x, p->param[dst].crop_y = keep.crop_y;
    p->param[dst].crop_w = keep.crop_w, p->param[dst].crop_h = keep.crop_h;
    p->used[dst] = 1;
    // Counted as decoded, so a preload will not decode into this buffer.
    p->decoded[dst] = 1;
    unl_mtx(p->mutex_id);
    return index_in_type(p, req[0], dst);
}

// Declares a slot filled without a file being added. Flags, picture mode and ratio come from words
// 3 to 5 of the request, word 2 is not read, and the slot's name and other parameters stay as they
// were.
int plyr_thumb_mark_slot(plyr_thumb_pipe *p, const UW *req)
{
    if (req == nullptr || refresh_pools(p) != 0) return -1;
    const UW type = req[0], index = req[1];
    const int slot = plyr_thumb_slot_of(p, type, index);
    if (slot < 0) {
        if (type <= 1) return refuse(type, index, type == 0 ? p->count0 : p->count1);
        return -1;
    }
    loc_mtx(p->mutex_id);
    p->used[slot] = 1;
    p->decoded[slot] = 1;
    p->param[slot].flags = req[3];
    p->param[slot].pic_mode = W(req[4]);
    p->param[slot].ratio = W(req[5]);
    unl_mtx(p->mutex_id);
    return index_in_type(p, type, slot);
}

// Answers from the shared configuration, so a new setting shows before a pipe has taken it over.
// Null outputs are skipped.
int plyr_thumb_slot_geometry(UW type, UW *count, UW *width, UW *height)
{
    if (type > 1) return -1;
    if (count) *count = type == 0 ? cfg.count0 : cfg.count1;
    if (width) *width = type == 0 ? cfg.w0 : cfg.w1;
    if (height) *height = type == 0 ? cfg.h0 : cfg.h1;
    return 0;
}

namespace {

namespace MSS = dsp_wire::multi_scene_setup;
template <dsp_wire::field_name N>
constexpr const dsp_field &SF = dsp_wire::field<MSS::fields, N>;
constexpr UW SETUP_REQ = 32;       // the set-up's request (dsp_multi_scene_setup takes 32 bytes)
constexpr UW REQ_BASE = 4;
constexpr UW COUNT8_MAX = 255;
constexpr int INFO_FRAMES = 10;
constexpr TMO FRAME_TMO = 50;

}  // namespace

// Sends the current layout to the DSP and then brings the table in line with it. After a change
// the pools are remade empty, so files must be added again.
void plyr_thumb_setup_multi(plyr_thumb_pipe *p)
{
    plyr_thumb_read_slot_cfg(p);
    UB r[SETUP_REQ] = {};
    auto put = [&](const dsp_field &f, UW v) { dsp_field_put(r, f, v, REQ_BASE); };
    put(SF<"if_save_thumbnail">, p->count0 ? 1 : 0);
    // A count above 255 goes into the extra field with 0 here: 82 is sent as 82, but 300 as 0 and
    // 300.
    put(SF<"total_thumbnail">, p->count0 <= COUNT8_MAX ? p->count0 : 0);
    if (p->count0 > COUNT8_MAX) put(SF<"extra_total_thumbnail">, p->count0);
    put(SF<"saving_thumbnail_width">, p->w0);
    put(SF<"saving_thumbnail_height">, p->h0);
    // The large size goes with every layout: the last slot (type 2) has it too.
    put(SF<"if_save_large_thumbnail">, p->count1 ? 1 : 0);
    put(SF<"total_large_thumbnail">, p->count1);
    put(SF<"saving_large_thumbnail_width">, p->w1);
    put(SF<"saving_large_thumbnail_height">, p->h1);
    setup_multi_scene_decode(r);
    if (p->bufs_changed) {
        plyr_thumb_release_file_data_pool(p);
        p->bufs_changed = 0;
    }
    if (!p->pools_ready) plyr_thumb_init_file_data_pool(p);
}

// Polls until the DSP reports its buffers, then fills three entries: type 0, type 1 and the last
// slot. The tenth failed try gives -1 and leaves the output untouched.
int plyr_thumb_buf_info_get(plyr_thumb_pipe *p, plyr_thumb_buf_info *out)
{
    UW b0 = 0, p0 = 0, b1 = 0, p1 = 0;
    int n = 0;
    while (get_jpeg_thm_buf_info(&b0, &p0, &b1, &p1) != 0) {
        if (++n == INFO_FRAMES) {
            log_printf("thumbnail player: get_jpeg_thm_buf_info time out");
            return -1;
        }
        // If the wait for a frame fails, the task sleeps instead, so the tries do not run out at
        // once.
        if (iav_wait_vcap_2(1, FRAME_TMO) != 0) dly_tsk(FRAME_TMO);
    }
    // The DSP names the first buffer of each size; the last slot follows the type-1 buffers.
    out[0] = {b0, b0 ? p0 : 0, b0 ? p->h0 : 0};
    out[1] = {p->count1 ? b1 : 0, p->count1 ? p1 : 0, p->count1 ? p->h1 : 0};
    // Skips the type-1 buffers: with 4 of them, a pitch of 320 and a height of 240, the last slot
    // starts 4 * 320 * 240 * 2 = 614400 bytes after the first. With none it starts at b1 itself.
    out[2] = {b1 ? b1 + p->count1 * p1 * p->h1 * 2 : 0, b1 ? p1 : 0, b1 ? p->h1 : 0};
    return 0;
}
