// The advanced-snapshot buffer with its per-shot save, restore and debug dump, the snapshot
// validation, the default snapshot callbacks and the still pipeline's small helpers.
#include <stdio.h>
#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>
#include <core/print.h>
#include <mwsys/adv_shot_ops.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <storage/ff.h>

#include "recorder/photo_pipe.h"
#include "recorder/rec_codes.h"
#include "recorder/recorder.h"
#include "recorder/still_helpers.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/dsp.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/vdsp.h"


// Keeps the parameters of a run of still shots in one pool block, so that they can be restored or
// dumped later, and gathers small checks and conversions for still capture. G_adv_shot describes
// the block, and img tells where the live parameter records lie. Allocation comes first, then a
// save for each shot index, then a restore or dump of a saved index; release ends the run and
// clears the record. The later helpers leave the block alone: they check snapshot requests, answer
// default callbacks, compute codes and sizes, and wait for JPEG encoding or saving to catch up.
adv_shot_rec G_adv_shot;
const char *const ADV_SHOT_DUMP_DIR = "e:\\b_00";

namespace {

template <typename T>
T *at(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }
// Addresses are kept as 32-bit words here, so this and at() undo each other only for memory below
// 4 GB.
UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

constexpr UW IMG_CMD_STILL_PROC = 0xc5001026u;
constexpr UW STILL_MODE_NONE = static_cast<UW>(-1);
constexpr UW HISO_MAIN_W_LIMIT = 7680;
constexpr UW CAP_SIZE_TIMES = 8;
constexpr UW PACKED_RAW_MARK = 0xdeafbeefu;
// One round of waiting in rec_mjpeg_stop: the timeout of a frame wait, the delay when that wait
// fails, and the divisor that turns the overall limit into a number of rounds.
constexpr UW MJPEG_FRAME_WAIT_MS = 100;

// Only the pointer is kept, so the registered descriptor must stay valid while shots are saved,
// restored or dumped. It is null until something is registered.
const adv_shot_img *img = nullptr;
rec_ob_still_mode_fn ob_still_mode = rec_dft_ob_still_mode;
UW still_busy;

// A slot holds the parameter records, then the bin data, then the extra area. The sizes come from
// the record, so changing them between a save and a restore would shift the slots and the areas
// inside them.
UW shot_stride() { return G_adv_shot.cfg_size + G_adv_shot.bin_size + ADV_SHOT_EXTRA; }
// Checks no range; callers compare the index with max_count first.
UW shot_addr(UW index) { return G_adv_shot.buf_addr + index * shot_stride(); }
// The shot's ISO mode is kept in the first word of its extra area.
UW *shot_iso(UW index) { return at<UW>(shot_addr(index) + G_adv_shot.cfg_size + G_adv_shot.bin_size); }

UW params_bytes()
{
    // The sum is the length of the records as adv_shot_save packs them at the start of a slot. It
    // is 0 when no descriptor is registered.
    UW n = 0;
    for (UW i = 0; img && i < img->count; i++)
        n += img->params[i].size;
    return n;
}

// One file of the dump folder from memory; 0 or -1.
int dump_file(const char *name, UW address, UW size)
{
    char path[64];
    snprintf(path, sizeof path, "%s\\%s", ADV_SHOT_DUMP_DIR, name);
    log_printf("Dump %s ...0x%X sz%d", path, static_cast<unsigned>(address), static_cast<int>(size));
    return rec_still_dump_file(path, address, size);
}

// The parameter records of the shot restored, one after the other in one file.
int dump_params(const char *name, UW from)
{
    if (!params_bytes())
        return -1;
    if (dump_file(name, from, params_bytes()) != 0) {
        log_printf("No bins directory. Skip dumpping debug data");
        return -1;
    }
    return 0;
}

}  // namespace

void adv_shot_img_register(const adv_shot_img *p) { img = p; }

// The recorder's own memory (its pools) through the file API, as it stands.
int rec_still_dump_file(const char *path, UW address, UW size)
{
    // A zero size is refused before the open, so no empty file is left behind.
    if (!path || !address || !size)
        return -1;
    ff_file *f = ff_fopen(path, "w");
    if (!f) {
        log_printf("Dump %s: can't open", path);
        return -1;
    }
    const UW n = ff_fwrite(at<const void>(address), 1, size, f);
    const int c = ff_fclose(f);
    // A short write and a failed close both count as failure, since buffered data may be written
    // out only at the close.
    return n == size && c == 0 ? 0 : -1;
}

// Takes one block for count slots from the cached pool. A buffer from an earlier run is released
// first, so its shots are lost even if the new allocation then fails.
int adv_shot_alloc(UW count)
{
    if (G_adv_shot.allocated)
        adv_shot_release();
    // A size already set in the record is kept; only 0 is replaced by the default.
    if (!G_adv_shot.cfg_size)
        G_adv_shot.cfg_size = ADV_SHOT_CFG_SIZE;
    const UW bin = img ? img->bin_size : 0;
    const UW need = count * (bin + ADV_SHOT_PER_SHOT) + 32;
    const ID pool = MPL_ID_CACHED;
    T_RMPL rm{};
    // Asked before the allocation, because the free block size is part of the message if that
    // fails.
    if (ref_mpl(pool, &rm) != E_OK) {
        log_printf("[adv_shot] ref_mpl() failed in _mpl_chk");
        return -1;
    }
    VP blk = nullptr;
    // A count of 0 never reaches the pool. Otherwise count - 1 would become 255 in the byte that
    // holds the highest index.
    const ER er = count ? pget_mpl(pool, need, &blk) : E_PAR;
    if (er != E_OK || !blk) {
        log_printf("[adv_shot] pget_mpl() failed in _mpl_get, available %d required %d Ercd = %d", static_cast<int>(rm.fblksz),
                   static_cast<int>(need), static_cast<int>(er));
        log_printf("=========> cannot get mpl for bin, size %d", static_cast<int>(need));
        return -1;
    }
    G_adv_shot.raw_addr = addr_of(blk);
    // Rounds up to a 32-byte boundary: 0x1005 becomes 0x1020. At most 31 bytes are lost, which the
    // 32 added to the request cover.
    G_adv_shot.buf_addr = (G_adv_shot.raw_addr + 31u) & ~31u;
    G_adv_shot.bin_size = bin;
    G_adv_shot.max_count = static_cast<UB>(count - 1);
    // Leaving 32 bytes off the length keeps the fill inside the block wherever the aligned start
    // falls.
    memset(at<void>(G_adv_shot.buf_addr), 0, need - 32);
    log_printf("buf_addr: %x G_adv_shot total size:%d", static_cast<unsigned>(G_adv_shot.buf_addr), static_cast<int>(need));
    G_adv_shot.allocated = 1;
    return 0;
}

int adv_shot_release(void)
{
    // Only for the log, and worked out before the record is cleared. max_count is the highest
    // index, so one is added to get back to the number of slots.
    const UW total = G_adv_shot.raw_addr ? (G_adv_shot.max_count + 1u) * (G_adv_shot.bin_size + ADV_SHOT_PER_SHOT) + 32 : 0;
    if (G_adv_shot.raw_addr) {
        // The pool must get back the address it handed out, not the aligned one where the slots
        // begin.
        const ER er = rel_mpl(MPL_ID_CACHED, at<void>(G_adv_shot.raw_addr));
        if (er != E_OK)
            log_printf("[adv_shot] rel_mpl() failed in _mpl_rel %d", static_cast<int>(er));
    }
    // Cleared even when the pool refused the block, so saves and restores are turned away until
    // the next allocation.
    G_adv_shot = adv_shot_rec{};
    log_printf("Reset G_adv_shot, release total size:%d", static_cast<int>(total));
    return 0;
}

// The record's maximum is the highest shot index the buffer holds (count - 1): an index equal to
// it is saved, one above is refused (it would lie past the pool block).
int adv_shot_save(UW index)
{
    if (!G_adv_shot.allocated || !G_adv_shot.buf_addr) {
        log_printf("Please allocate buffer before doing continuous shots.");
        return -1;
    }
    if (index > G_adv_shot.max_count) {
        log_printf("[ERROR]shot index over max number");
        return -1;
    }
    // Records longer than cfg_size would run into the bin data, which starts at that offset in the
    // slot.
    if (!img || params_bytes() > G_adv_shot.cfg_size) {
        log_printf("[adv_shot] no parameter records to save");
        return -1;
    }
    const UW curr = shot_addr(index);
    log_printf("curr_addr:0x%.8X,buf_addr:0x%.8X,cfg_size:%d,bin_size:%d,index:%d", static_cast<unsigned>(curr),
               static_cast<unsigned>(G_adv_shot.buf_addr), static_cast<int>(G_adv_shot.cfg_size),
               static_cast<int>(G_adv_shot.bin_size), static_cast<int>(index));
    UW off = 0;
    // The records are packed without gaps or headers. The restore walks the same list in the same
    // order, so the descriptor must not change its records between the two.
    for (UW i = 0; i < img->count; i++) {
        memcpy(at<void>(curr + off), at<const void>(img->params[i].addr), img->params[i].size);
        off += img->params[i].size;
    }
    // The length is the one fixed at allocation, not the descriptor's present one, so this copy
    // cannot outgrow its area if another descriptor was registered since.
    if (G_adv_shot.bin_size && img->bin_addr)
        memcpy(at<void>(curr + G_adv_shot.cfg_size), at<const void>(img->bin_addr), G_adv_shot.bin_size);
    *shot_iso(index) = img->iso_mode ? img->iso_mode() : 0;
    // Writes the whole slot back to memory, so that a reader that bypasses the cache finds the
    // saved bytes.
    cache_clean_d_range(at<void>(curr), shot_stride());
    return 0;
}

// Copies a saved slot back over the live parameter records and bin data, the reverse of
// adv_shot_save. The ISO mode goes to iso_mode, which may be null.
int img_dsp_adv_snapshot_get_config(UW index, UW *iso_mode)
{
    if (!G_adv_shot.allocated || !G_adv_shot.buf_addr) {
        log_printf("Doesn't exist buffer to be restored.");
        return -1;
    }
    if (index > G_adv_shot.max_count || !img) {
        log_printf("[ERROR]shot index over max number");
        return -1;
    }
    const UW mode = *shot_iso(index);
    // Checked before anything is copied, so a slot with an unknown mode leaves the live parameters
    // untouched.
    if (mode != ISO_MODE_LOW && mode != ISO_MODE_MID && mode != ISO_MODE_HIGH) {
        log_printf("[ERROR] unknow iso mode");
        return -1;
    }
    log_printf("%s p_G_buf_iso_param addr %x", "img_dsp_adv_snapshot_get_config", static_cast<unsigned>(shot_addr(index)));
    UW off = 0;
    for (UW i = 0; i < img->count; i++) {
        memcpy(at<void>(img->params[i].addr), at<const void>(shot_addr(index) + off), img->params[i].size);
        off += img->params[i].size;
    }
    if (G_adv_shot.bin_size && img->bin_addr)
        memcpy(at<void>(img->bin_addr), at<const void>(shot_addr(index) + G_adv_shot.cfg_size), G_adv_shot.bin_size);
    if (iso_mode)
        *iso_mode = mode;
    return 0;
}

// Restores the shot into the live parameters, prints them and, if the dump switch is on, writes
// files named after the ISO mode. The restore fails without a descriptor, which is why img is used
// unchecked after it.
int adv_snapshot_debug(UW index)
{
    UW iso = 0;
    if (img_dsp_adv_snapshot_get_config(index, &iso) != 0)
        return -1;
    log_printf("adv_snapshot_debug iso = %d", static_cast<int>(iso));
    if (img->print_params)
        img->print_params();
    // The restore has already happened here, so the live parameters change with the switch off
    // too, although the answer is -1.
    if (!photofctl_still_dump_on()) {
        log_printf("adv_snapshot_debug: still debug switch off, nothing dumped");
        return -1;
    }
    ff_mkdir(ADV_SHOT_DUMP_DIR);   // answers an error when it is there already
    const UW from = shot_addr(index);
    switch (iso) {
    case ISO_MODE_HIGH:
        // Only this file decides the result. Failures with the two that follow are logged or
        // ignored, and the answer is still 0.
        if (dump_params("dump01.bin", from) != 0)
            return -1;
        if (!img->idsp_debug_addr || dump_file("H_idsp_0.bin", img->idsp_debug_addr, ADV_SHOT_IDSP_DEBUG_SIZE) != 0)
            log_printf("No bins directory. Skip dumpping fn_idsp_dump data");
        log_printf("========> dump hiso config");
        if (img->hiso_cfg_addr)
            dump_file("hisocfg.bin", img->hiso_cfg_addr, ADV_SHOT_HISO_CFG_SIZE);
        log_printf("========> dump hiso config done");
        return 0;
    case ISO_MODE_MID:
    case ISO_MODE_LOW: {
        // The two modes differ only in the file names.
        const bool mid = iso == ISO_MODE_MID;
        if (dump_params(mid ? "M01.bin" : "L01.bin", from) != 0)
            return -1;
        if (!img->ucode_debug_addr || !img->ucode_debug_size)
            log_printf("Ucode debug data not exist");
        else
            dump_file(mid ? "M_idsp_0.bin" : "L_idsp_0.bin", img->ucode_debug_addr, img->ucode_debug_size);
        return 0;
    }
    default:
        log_printf("Warning index=%d  iso_select = %d is not still iso mode", static_cast<int>(index), static_cast<int>(iso));
        return -1;
    }
}

namespace {

int shot_init(UB shots) { return adv_shot_alloc(shots); }

int shot_iso_param(UW index, UW *addr)
{
    *addr = 0;
    // On success the caller gets the address of the ISO word itself, so a write through it changes
    // what a later restore reads. On failure the address stays 0. It must not be used after the
    // release.
    if (!G_adv_shot.allocated || index > G_adv_shot.max_count)
        return -1;
    *addr = addr_of(shot_iso(index));
    return 0;
}

const mw_adv_shot_ops g_shot_ops = {shot_init, adv_shot_release, shot_iso_param, adv_snapshot_debug};

}  // namespace

void rec_adv_shot_install(void) { mw_adv_shot_register(&g_shot_ops); }

// ---- snapshot validation -------------------------------------------------------------------------

void rec_ob_still_mode_register(rec_ob_still_mode_fn fn) { ob_still_mode = fn ? fn : rec_dft_ob_still_mode; }

int rec_dft_ob_still_mode(int old_mode, int new_mode)
{
    log_printf("[DFT_OB_STILL_MODE] Mode no change %d -> %d", old_mode, new_mode);
    return old_mode;
}

// Answers 0 if the requested main picture can be made from the capture size, otherwise -1. In
// high-ISO processing the registered still-mode callback may replace the mode first, and the
// capture size is then asked for the replaced mode.
int rec_check_snapshot_validation(const rec_snapshot_req *req, int still_mode)
{
    static const char fn[] = "rec_check_snapshot_validation";
    if (!req)
        return -1;
    const int proc = VQP_img_algo_cmd(IMG_CMD_STILL_PROC, 0, 0);
    if (proc == static_cast<int>(ISO_MODE_HIGH)) {
        const int changed = ob_still_mode(still_mode, still_mode);
        // A change away from "no mode" is not logged, but it is taken over all the same.
        if (still_mode != static_cast<int>(STILL_MODE_NONE) && changed != still_mode)
            log_printf("[PH_ST_OB] Still mode change %d->%d", still_mode, changed);
        still_mode = changed;
    }
    rec_vin_info vi{};
    VQP_sensor_img_cmd(SIMG_CMD_VIN_INFO, static_cast<UW>(still_mode), addr_of(&vi));
    // The limit itself is refused: with a capture width of 4000, 31999 passes and 32000 does not.
    // If the query leaves the record zeroed, the limit is 0 and every request is refused.
    if (req->main_w >= CAP_SIZE_TIMES * vi.width || req->main_h >= CAP_SIZE_TIMES * vi.height) {
        log_printf("%s[ERR]: main(%d %d) exceeds 8x of cap (%d %d)", fn, static_cast<int>(req->main_w), static_cast<int>(req->main_h),
                   static_cast<int>(vi.width), static_cast<int>(vi.height));
        return -1;
    }
    if (proc == static_cast<int>(ISO_MODE_HIGH) && req->main_w >= HISO_MAIN_W_LIMIT) {
        log_printf("%s[ERR]: HISO only support main_w < 7680", fn);
        return -1;
    }
    return 0;
}

// ---- default callbacks and small helpers -----------------------------------------------------------

int rec_dft_snapshot_cb(UW, UW)
{
    // Answers 0, so a missing registration is logged but not reported as a failure. The next three
    // defaults do the same.
    log_printf("APP should register snapshot CB !!!");
    return 0;
}

int rec_dft_multi_snapshot_cb(UW, UW)
{
    log_printf("APP should register multi snapshot CB !!!");
    return 0;
}

int rec_dft_multi_snapshot_sensor_cb(UW, UW)
{
    log_printf("APP should register multi snapshot sensor config CB !!!");
    return 0;
}

int rec_dft_still_stamp_cb(UW, UW)
{
    log_printf("[DFT_STILL_STAMP_CB] APP should register CB !!!");
    return 0;
}

int rec_packed_raw_cb(UW header, UW size)
{
    // The size is only tested for 0; what gets written is one marker word at the start of the
    // header.
    if (!size || !header) {
        log_printf("[PACKED_RAW_CB]Zero header size");
        return -1;
    }
    *at<UW>(header) = PACKED_RAW_MARK;
    log_printf("[PACKED_RAW_CB]Fill dummy header 0xdeafbeef @ 0x%X sz%u", static_cast<unsigned>(header), static_cast<unsigned>(size));
    return 0;
}

UW rec_sensor_frame_time(UW line_time_ns, UW total_lines, UW active_lines)
{
    // Without this the unsigned difference below would wrap round to a huge line count.
    if (total_lines < active_lines)
        return 0;
    // Gives the time of the lines outside the active ones, in microseconds: 10000 ns per line with
    // 2200 total and 2160 active lines gives 40 * 10000 / 1000 = 400. The product is 64-bit
    // because it can exceed 32 bits.
    return static_cast<UW>(static_cast<uint64_t>(line_time_ns) * (total_lines - active_lines) / 1000);
}

// Only 29, 59 and 119 are translated; another rate, such as 30, is its own code.
UH rec_fps_code(UH q)
{
    switch (q) {
    case 29: return 1;
    case 59: return 3;
    case 119: return 120;
    default: return q;
    }
}

UH rec_fps_code2(UW first, UH q) { return first ? 0 : rec_fps_code(q); }

int rec_post_stm_1032(UW pipe) { return rec_stm_post(RECORDER_NOTIFY_FOCUS_DONE, 0, pipe); }

// Without ask it returns 0 at once and does not wait.
int rec_wait_vcap3(bool ask) { return ask ? iav_wait_vcap(3, 500) : 0; }

int rec_still_busy_get(void) { return still_busy ? 1 : 0; }
void rec_still_busy_set(void) { still_busy = 1; }
void rec_still_busy_clear(void) { still_busy = 0; }

UW rec_raw_compression_code(UW cfg)
{
    // Bits 0 and 1 of cfg together choose the field at bit 8: 0, 1, 2, 3 give 0, 2, 3, 1, the last
    // because 2 ^ 3 is 1. Bit 2 moves to bit 0, so cfg 5 gives 0x201.
    const UW a = (cfg & 1u) ? 2u : 0u, b = (cfg & 2u) ? 3u : 0u;
    return ((a ^ b) << 8) | ((cfg >> 2) & 1u);
}

UW rec_luma_height(UW h, bool compressed)
{
    UW r = (h + 15u) & ~15u;
    // Compression adds a tenth and aligns again: 1080 becomes 1088, then 1196, then 1200.
    if (compressed)
        r = ((r + r / 10) + 15u) & ~15u;
    return r;
}

int rec_window_limits(UH w, UH h, UH *out_w, UH *out_h)
{
    // Both sides must pass or both are replaced by the fallback, which is written out along with
    // the -1. As 720 is no multiple of 32, the largest side accepted is 704.
    const bool ok = w && h && w % 32 == 0 && h % 32 == 0 && w <= 720 && h <= 720;
    *out_w = ok ? w : 160;
    *out_h = ok ? h : 120;
    return ok ? 0 : -1;
}

UW rec_shdr_final_algo(UW algo)
{
    if (algo <= 2)
        return algo;
    log_printf("[SHDR]final result algo unkown(%d)!!, set as (%d)", static_cast<int>(algo), 2);
    return 2;
}

// The widest stripe of at most 1280 pixels that divides the width into whole stripes of a
// multiple of 32, each wider than twice the motion range.
UW rec_mctf_stripe_w(UW width, UW mvmax)
{
    // Counts stripes upwards, so the first match is the widest: 3840 gives 1280 at n = 3 if mvmax
    // is below 640. A width of 4000 fails at n = 4, as 1000 is no multiple of 32, and gives 800 at
    // n = 5.
    for (UW n = 1; n <= width / 32 && n <= 64; n++) {
        if (width % n)
            continue;
        const UW w = width / n;
        if (w <= 1280 && w % 32 == 0 && w > 2 * mvmax) {
            log_printf("[MCTF] Stirpe_w %d, mvmax %d", static_cast<int>(w), static_cast<int>(mvmax));
            return w;
        }
    }
    // Widths below 32 end up here too, as the loop does not run for them.
    log_printf("Can not get stripe_w!!!, Fixed as 1280");
    return 1280;
}

// ---- window and encoding helpers ---------------------------------------------------------------------

UW rec_detect_capture_ar(UH main_w, UH main_h)
{
    // Long side over short side, so portrait and landscape get the same code. 1920x1080 gives
    // 108000 / 1920 = 56 and thus 0x1009, 16 and 9 in the two bytes; 1440x1080 gives 75 and 0x403.
    const UW big = main_w > main_h ? main_w : main_h, small = main_w > main_h ? main_h : main_w;
    if (!big)
        return 0;
    const UW ratio = small * 100 / big;
    if (ratio >= 100)
        return 0x101;
    if (ratio >= 75)
        return 0x403;
    if (ratio >= 60)
        return 0x302;
    if (ratio >= 55)
        return 0x1009;
    return (ratio / 10) << 8 | 10;
}

namespace {
int iav_busy() { return get_dsp_encode_state() != 0; }
int iav_frame(TMO ms) { return iav_wait_vcap(1, ms); }
int iav_stop() { return stop_jpeg_encode(); }
const rec_mjpeg_ops iav_mjpeg = {iav_busy, iav_frame, iav_stop};
const rec_mjpeg_ops *mjpeg = &iav_mjpeg;
}  // namespace

// Null brings back the IAV set, so mjpeg is never null and its users need no check.
void rec_mjpeg_ops_set(const rec_mjpeg_ops *ops) { mjpeg = ops ? ops : &iav_mjpeg; }

int rec_mjpeg_stop(void)
{
    // Bounded: a DSP that never leaves its busy state must not hold the caller for ever.
    const UW limit = static_cast<UW>(photofctl_wait_limit()) / MJPEG_FRAME_WAIT_MS;
    int frames = 0;
    while (mjpeg->encode_busy() && static_cast<UW>(frames) < limit) {
        // A wait that fails may return at once; the delay makes the round last its time, so the
        // bound still stands for real time.
        if (mjpeg->wait_frame(MJPEG_FRAME_WAIT_MS) != 0)
            dly_tsk(MJPEG_FRAME_WAIT_MS);
        frames++;
    }
    // Sent even when the encoder is still busy after the last round.
    mjpeg->stop_jpeg();
    return frames;
}

int rec_stop_jpeg(void) { return mjpeg->stop_jpeg(); }

UW rec_y2j_guard(UW (*unsaved)(void), UW buffer, UW frame)
{
    // Leaves room for two frames: a buffer of 10 with frames of 4 gives a threshold of 2. At two
    // frames or fewer it is 0, and the wait lasts until nothing is unsaved.
    const UW thr = buffer > 2 * frame ? buffer - 2 * frame : 0;
    const UW limit = static_cast<UW>(photofctl_wait_limit());
    UW ms = 0;
    // Polls once per millisecond up to the limit. A caller that must know whether room was made
    // cannot tell from the result, which is just the time spent.
    while (unsaved && unsaved() > thr && ms < limit) {
        dly_tsk(1);
        ms++;
    }
    if (ms)
        log_printf(" Y2J guard spends %d ms thr %d", static_cast<int>(ms), static_cast<int>(thr));
    return ms;
}

int rec_qv_blend_buffer(const rec_qv_picture *p, UW buf, UW buf_size)
{
    if (!p || !buf)
        return -1;
    // Chroma takes half the luma bytes: a pitch of 960 and a height of 640 need 614400 + 307200 =
    // 921600.
    const UW luma = static_cast<UW>(p->pitch) * p->h, chroma = luma / 2;
    if (!luma || luma + chroma > buf_size) {
        log_printf("rec_qv_blend_buffer: %u bytes do not fit the blend buffer of %u", static_cast<unsigned>(luma + chroma),
                   static_cast<unsigned>(buf_size));
        return -1;
    }
    memcpy(at<void>(buf), at<const void>(p->y), luma);
    memcpy(at<void>(buf + luma), at<const void>(p->uv), chroma);
    // Must come before the descriptor is handed over, or the pixels just copied could still be
    // sitting in the cache.
    cache_clean_d_range(at<void>(buf), luma + chroma);
    mw_blend_desc d{};
    d.slot = 0;
    d.enable = 1;
    d.size[0] = p->w, d.size[1] = p->h, d.size[2] = p->pitch;
    d.addr = buf;
    d.addr2 = buf + luma;
    return mw_sys_set_blend_buf(&d);
}

int rec_qv_done(void)
{
    mw_msgmgr_post(HMSG_PHOTO_QUICKVIEW_COMPLETE, 0, 0);
    // The zeroed descriptor names slot 0 with enable 0, which switches off what
    // rec_qv_blend_buffer set.
    mw_blend_desc d{};
    return mw_sys_set_blend_buf(&d);
}
