// A still processed from raw files on the card as a loaded tuning describes it: the internal
// settings sent to the pipeline, the request to the still recorder with its buffer sizes, and the
// recorder's callback that loads the raw pictures line by line into its buffer.
#include <stdint.h>
#include <string.h>

#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "calib/tunivo_apply.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "storage/ff.h"
#include "tunivo_internal.h"

namespace {

tunivo_ctx &g = tunivo_context;

// Requests and command arguments carry addresses as 32-bit words, so the pointer passes through
// uintptr_t before it is narrowed to UW.
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
// Adds 31, then clears the low five bits, so 2500 becomes 2528 and 2528 stays as it is.
UW align32(UW v) { return (v + 31u) & ~31u; }
UW align16(UW v) { return (v + 15u) & ~15u; }

// The still-processing request of the recorder (72 bytes).
struct still_request {
    UB dual_pitch, bayer, resolution, algo;
    // Both callbacks travel as address words; tunivo_process_still fills them with
    // tunivo_raw_src_load and tunivo_get_user_mode.
    UW load_raw;        // void (*)(UW destination)
    UW get_user_mode;   // int (*)(void)
    UW buffer_size;
    UH input_pitch, second_pitch;
    UH raw_height, raw_width;
    UH main_height, main_width;
    UH variant, pad;
    UW pic_cnt;
    UW words[3];
    UB zero[8];
    UH invalid_rows_top, invalid_cols_left, vin_valid_w, vin_valid_h;
    UW r2r_buffer;
    UW tail;
};
// The recorder command gets only the record's address, so each offset counts. The first four
// bytes, three words and eight half-words put pic_cnt at offset 32 without hidden padding; a new
// or widened member would shift all that follow.
static_assert(sizeof(still_request) == 72, "the still request is 72 bytes");

// Indexed by the user mode once 0 and 6 have been mapped to 2. The lookup also takes entry 2 for
// an index above 5, so it stays inside the table.
const UW k_mode_algo[6] = {0, 0, 2, 1, 6, 5};

struct still_encode {
    UW one;
    UH thumb_w, thumb_h, thumb_aw, thumb_ah;
    UH screen_w, screen_h, screen_aw, screen_ah;
    UH main_w, main_h;
    UB thumb_q, screen_q, main_q, zero;
};

void sensor_internal(UW sub, UW a, UW b)
{
    // The record lives in this stack frame, so its address is good only until the command returns.
    // The sub-command goes both as an argument and as the first word.
    UW rec[3] = {sub, a, b};
    VQP_sensor_img_cmd(TUNIVO_SIMG_INTERNAL, sub, addr(rec));
}

// Reads one picture of raw_height lines of raw_pitch bytes; each line starts align32(pitch) on.
int load_picture(const char *path, UB *dest)
{
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) return -1;
    const tunivo_system &s = g.system;
    // The same rounded pitch goes into the request as input_pitch, so lines lie where the recorder
    // is told to find them. With a pitch of 2500, lines start 2528 bytes apart and the last 28
    // bytes of each are left unwritten.
    const UW step = align32(s.raw_pitch);
    for (UW y = 0; y < s.raw_height; y++)
        if (ff_fread(dest + y * step, s.raw_pitch, 1, f) != 1) break;
    ff_fclose(f);
    return 0;
}

}  // namespace

// The recorder's callback: the raw pictures into its buffer, back to back. A multi-shot picture
// that does not open fails the whole load (its part would hold stale data).
extern "C" int tunivo_raw_src_load(UW dest)
{
    // The layout comes from g.system and not from the request, so pitch, height, picture count and
    // paths must stay as tunivo_process_still left them until the load is done.
    const tunivo_system &s = g.system;
    UB *d = reinterpret_cast<UB *>(uintptr_t(dest));
    // The height is not rounded here, while the buffer is sized with align16 of it, so the
    // pictures fit. For pitch 2500 and height 1082, each takes 2,735,296 bytes of the 2,750,464
    // reserved.
    const UW picture = align32(s.raw_pitch) * s.raw_height;
    if (s.input_pic_cnt <= 1) return load_picture(s.raw_path, d);
    // The two planes have paths of their own and do not use ext_raw_info; the second plane starts
    // one picture size into the buffer.
    if (g.tuning_mode == TUNIVO_SINGLE_STAGE_Y2Y) {
        load_picture(s.y_path, d);
        load_picture(s.uv_path, d + picture);
        return 0;
    }
    // The same limit of ten pictures that tunivo_process_still enforces before it sends the
    // request.
    const int n = s.input_pic_cnt > 10 ? 10 : s.input_pic_cnt;
    for (int k = 0; k < n; k++) {
        // This mode fills the buffer in reverse: with three pictures, files 2, 1 and 0 go to
        // places 0, 1 and 2.
        const int i = g.tuning_mode == TUNIVO_MULTI_SHOT_MA_HDR ? n - 1 - k : k;
        char *path = tunivo_data.ext_raw_info[i].raw_path;
        tunivo_fix_drive(path);
        if (g.tuning_mode == TUNIVO_MULTI_SHOT_MA_HDR)
            log_printf("_raw_src_load[%d] %s to %X", i, path, unsigned(dest + UW(k) * picture));
        else
            log_printf("[Tunivo] read %s to %X", path, unsigned(dest + UW(k) * picture));
        if (load_picture(path, d + UW(k) * picture) != 0) {
            log_printf("Error: Multi shot raw file %d %s open fail", i, path);
            return -1;
        }
    }
    return 0;
}

extern "C" int tunivo_process_still(void)
{
    tunivo_reg *sys = tunivo_find_reg("system");
    if (sys == nullptr || sys->received == 0) {
        log_printf("[Tunivo]no system REG found. Process abort.");
        return -1;
    }
    tunivo_system &s = g.system;
    int user = tunivo_user_mode_index(s.tuning_mode);
    // An unknown user mode ends the call, while an unknown ext mode below merely forces a single
    // picture.
    if (user < 0) {
        log_printf("[Tunivo]Unknown tuning mode. Process abort.");
        return -1;
    }
    const int tm = tunivo_tuning_mode_index(s.tuning_mode_ext);
    // The ext mode overrides the loaded picture count. Modes without a case, such as 1 to 5, keep
    // the count from the configuration.
    switch (tm) {
    case -1:
    case 0:
    case 7:
    case 11:
        log_printf("[Tunivo]Unknown tuning mode ext or SINGLE_SHOT. Force input_pic_cnt == 1.");
        s.input_pic_cnt = 1;
        break;
    case 6: s.input_pic_cnt = 1; break;
    case 8: s.input_pic_cnt = 2; break;
    case 9: s.input_pic_cnt = 6; break;
    case 10:
        s.input_pic_cnt = 2;
        if (s.raw_subtraction_offset == 0)
            log_printf("\033[32m_system.raw_subtraction_offset = %d\033[0m", s.raw_subtraction_offset);
        break;
    default: break;
    }
    // Done before the name and algorithm lookups, so both treat modes 0 and 6 as mode 2.
    if (user == 0 || user == 6) user = 2;
    // Must follow the switch, because it overrides the count set there: user mode 5 with ext mode
    // 11 ends with 4 pictures, not 1.
    if (user == 5) s.input_pic_cnt = 4;
    log_printf(" tuning mode %s", tunivo_user_mode_names[user]);
    // The index may still be -1 here, so the name table is read only for a known mode.
    log_printf(" tuning mode ext %s", tm >= 0 ? tunivo_tuning_mode_names[tm] : "");
    // The single-picture load opens raw_path as it stands, so the drive is put right here, before
    // the callback can run.
    tunivo_fix_drive(s.raw_path);
    if (g.process) {
        ff_file *f = ff_fopen(s.raw_path, "r");
        if (f == nullptr) {
            log_printf("\033[31mraw_path:%s file:%d\033[0m", s.raw_path, 0);
            // A missing raw_path is fatal only for a single picture; several pictures are read
            // from other paths.
            if (s.input_pic_cnt == 1) {
                log_printf("[Tunivo]RAW path is invalid. Process abort.");
                return -1;
            }
        } else {
            ff_fclose(f);
        }
    }
    const tunivo_internal &in = g.internal;
    sensor_internal(3, in.disable_defer_blk == 1 ? 0 : 1, 0);
    sensor_internal(10, UW(in.diag_mode), 0);
    // Here -1 means not set, and a pair is sent only when both halves are present.
    if (in.internal_s32_0 != -1 && in.internal_s32_1 != -1) sensor_internal(1, UW(in.internal_s32_0), UW(in.internal_s32_1));
    if (in.internal_s32_2 != -1 && in.internal_s32_3 != -1) sensor_internal(2, UW(in.internal_s32_2), UW(in.internal_s32_3));
    // One value is enough here, and with neither set the sub-command still goes out, with zeros.
    if (in.NOT_CUSTOMER_VISIBLE_FULL_RAW_W != -1 || in.NOT_CUSTOMER_VISIBLE_FULL_MAIN_W != -1)
        sensor_internal(5, UW(in.NOT_CUSTOMER_VISIBLE_FULL_RAW_W), UW(in.NOT_CUSTOMER_VISIBLE_FULL_MAIN_W));
    else
        sensor_internal(5, 0, 0);
    VQP_sensor_img_cmd(TUNIVO_SIMG_HDR_PARAMS, 0, addr(in.hdr_params));
    // With processing off the call ends here: the internal settings have been sent, but no still
    // is requested.
    if (!g.process) return 0;

    // A mismatch is only logged; the configuration's mode is the one used below.
    if (g.user_mode != user)
        log_printf("[Tunivo]Warning:tuning mode(%d) of configuration file is different with Tunivo(%d)", int(user), int(g.user_mode));
    if (s.raw_height == 0 || s.raw_width == 0 || s.raw_pitch == 0) {
        log_printf("[Tunivo] no RAW data size information is set. Process abort.");
        return -1;
    }
    // Counts of 0 and 1 both mean one picture. More than one also clears need_stat, which the ext
    // mode 11 branch reads further down.
    UW count = 1;
    if (s.input_pic_cnt > 1) {
        count = s.input_pic_cnt;
        s.need_stat = 0;
    }
    // Must come before the loop, which indexes ext_raw_info up to count - 1.
    if (count > 10) {
        log_printf("[Tunivo] input_pic_cnt %u above the 10 raw pictures. Process abort.", unsigned(count));
        return -1;
    }
    // Every picture of a multi-shot run must be there: a missing one would leave stale data in its
    // part of the buffer.
    // (the single-stage modes get their inputs from the apply that follows).
    if (count > 1 && tm >= TUNIVO_MULTI_SHOT_HDR && tm <= TUNIVO_RSVD1)
        for (UW i = 0; i < count; i++) {
            char *path = tunivo_data.ext_raw_info[i].raw_path;
            tunivo_fix_drive(path);
            ff_file *f = ff_fopen(path, "r");
            if (f == nullptr) {
                log_printf("Error: Multi shot raw file %d %s open fail", int(i), path);
                return -1;
            }
            ff_fclose(f);
        }
    // Computed in 64 bits, so an oversized buffer is caught by the limit check near the end and
    // does not wrap to a small number.
    const unsigned long long picture = (unsigned long long)align32(s.raw_pitch) * align16(s.raw_height);
    unsigned long long buffer = picture * count;
    if (s.jpg_quality == 0 || s.jpg_quality > 100) {
        s.jpg_quality = 100;
        log_printf("_system.jpg_quality.jpg_quality should be within[1:100]");
    }
    log_printf("\033[32m_system.jpg_quality = %d \033[0m", s.jpg_quality);

    still_encode enc{};
    enc.one = 1;
    // Each zero size falls back on its own: a loaded width of 240 with height 0 gives 240 by 120.
    enc.thumb_w = s.thumbnail_w ? s.thumbnail_w : 160, enc.thumb_h = s.thumbnail_h ? s.thumbnail_h : 120;
    enc.thumb_aw = s.thumbnail_active_w ? s.thumbnail_active_w : 160;
    enc.thumb_ah = s.thumbnail_active_h ? s.thumbnail_active_h : 120;
    enc.screen_w = s.screennail_w ? s.screennail_w : 320, enc.screen_h = s.screennail_h ? s.screennail_h : 240;
    enc.screen_aw = s.screennail_active_w ? s.screennail_active_w : 320;
    enc.screen_ah = s.screennail_active_h ? s.screennail_active_h : 240;
    enc.main_w = s.main_width, enc.main_h = s.main_height;
    enc.thumb_q = 85, enc.screen_q = 85, enc.main_q = UB(s.jpg_quality);
    app_rec_pipe_cmd_10d5(&enc);

    still_request req{};
    req.dual_pitch = (user == 5 || tm == 8 || tm == 9) ? 1 : 0;
    req.bayer = UB(s.raw_bayer), req.resolution = UB(s.raw_resolution);
    // The flag is ORed into the table value, so user mode 4 gives 6 without it and 0x46 with it.
    // The test for algo 6 below therefore matches only without the flag.
    req.algo = UB(k_mode_algo[user > 5 ? 2 : user] | (in.internal_u16_0 ? 0x40u : 0u));
    req.load_raw = addr(reinterpret_cast<void *>(tunivo_raw_src_load));
    req.get_user_mode = addr(reinterpret_cast<void *>(tunivo_get_user_mode));
    req.input_pitch = UH(align32(s.raw_pitch));
    req.second_pitch = req.dual_pitch ? req.input_pitch : 0;
    req.raw_height = s.raw_height, req.raw_width = s.raw_width;
    req.main_height = s.main_height, req.main_width = s.main_width;
    req.variant = in.internal_u16_0 ? 10 : 0;
    req.words[1] = req.words[2] = 1;
    req.invalid_rows_top = s.invalid_rows_top, req.invalid_cols_left = s.invalid_cols_left;
    req.vin_valid_w = s.vin_valid_w, req.vin_valid_h = s.vin_valid_h;
    log_printf("\033[32mMW_REC_SET_STILLPROC_FROM_MEM_INFO input_pitch %d\033[0m", req.input_pitch);
    UW pics = count;
    const UW w = s.main_width, h = s.main_height;
    if (tm == 1 || tm == 4) {
        // For a 4000 by 3000 main picture, A is 4480, B 3264, C 3300 and D 320, which adds 2 *
        // 4480 * 3584 = 32,112,640 bytes.
        if (req.algo == 6) {
            const unsigned long long A = align32(28 * w / 25), B = align32(27 * h / 25), C = (11 * h + 9) / 10;
            const unsigned long long D = C == h ? 0 : align32(UW(C - h));
            buffer += 2 * A * (B + D);
        } else {
            // Adds a tenth of the height, rounded up, to the aligned height: 4000 by 3000 gives 2
            // * 4000 * (300 + 3008) = 26,464,000 bytes.
            buffer += 2ull * align32(w) * ((10 * h + 99) / 100 + align16(h));
        }
    } else if (tm == 5) {
        const unsigned long long X = 2ull * align32(w) * ((10 * h + 99) / 100 + align16(h));
        // Room for every picture the load callback writes, never less than two.
        buffer = (count > 2 ? count : 2) * picture + X + X / 16 + 4096;
    }
    // The count sent can differ from the number of files loaded: user mode 5 loads four and sends
    // 2, ext mode 8 normally loads two and sends 1. The ext mode lines come last and so win.
    if (user == 5) req.dual_pitch = 1, pics = 2;
    if (tm == 8) req.dual_pitch = 1, pics = 1;
    if (tm == 9) req.dual_pitch = 1, pics = 2;
    // Any requested output size is forced to a quarter of the main size in each direction, so 4000
    // by 3000 gives 1000 by 750. If both are zero, they stay zero.
    if (tm == 6 && (s.output_width || s.output_height)) {
        if (s.output_width != w / 4) {
            s.output_width = UH(w / 4);
            log_printf("[Tunivo] SINGLE_STAGE_R2Y force _system.output_width as %d", s.output_width);
        }
        if (s.output_height != h / 4) {
            s.output_height = UH(h / 4);
            log_printf("[Tunivo] SINGLE_STAGE_R2Y force _system.output_height as %d", s.output_height);
        }
    }
    if (tm == 11) {
        if (s.need_stat == 1) {
            s.output_width = s.output_height = 0;
            log_printf("[Tunivo] SINGLE_R2R dump 3A_stats");
        } else {
            if (s.output_width == 0) s.output_width = s.raw_width;
            if (s.output_height == 0) s.output_height = s.raw_height;
        }
    }
    // Checked after every addition, since buffer_size holds only 32 bits.
    if (buffer > 0xffffffffull) {
        log_printf("[Tunivo] raw buffer of %llu bytes too large. Process abort.", buffer);
        return -1;
    }
    req.buffer_size = UW(buffer);
    req.pic_cnt = pics;
    req.second_pitch = req.dual_pitch ? req.input_pitch : 0;
    // Resampling takes precedence over batch. One picture fits the word, because the whole buffer
    // has just passed the 32-bit check.
    req.r2r_buffer = s.en_r2r_resample ? 0x216600u : s.en_r2r_batch ? UW(picture) : 0u;
    // Sent only once every check has passed. An abort above leaves the recorder without a request,
    // though the internal settings may already have gone out.
    VQP_recorder_cmd(APP_RCMD_1085, addr(&req), 0);
    log_printf("%s %s", "raw_path", s.raw_path);
    log_printf("%s %d", "raw_width", s.raw_width);
    log_printf("%s %d", "raw_height", s.raw_height);
    log_printf("%s %d", "raw_pitch", s.raw_pitch);
    log_printf("%s %d", "jpg_quality", s.jpg_quality);
    return 0;
}
