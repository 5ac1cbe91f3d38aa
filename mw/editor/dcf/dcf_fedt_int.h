// The DCF file editor's state and the helpers its operations share: the clip's segments and
// their times, the DCF management's answers, the temporary names, the file copy and the calls of
// the ISO edit module.
#pragma once

#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "mw/dcf_fedt.h"
#include "dmf/dcf_types.h"
#include "mw/format.h"

namespace dcfedt {

constexpr UINT PM = 14;
constexpr UW NAME = 64;
constexpr int MAX_SEGMENTS = 32;
constexpr UW MIN_FREE_KB = 16384;
constexpr uint64_t MERGE_LIMIT_KB = 3840000;

struct dcf_edt_ctx {
    UB index_module;
    volatile UW stop_req;        // 1 asks a running copy to stop; read between pieces
    UW edit_count;
    char edit_list[4][NAME];
    UW stream_type, stream_type2;
    uint64_t mark_a, mark_b;     // 90 kHz units until scaled, then the movie's tick rate
    uint64_t given_a, given_b;   // as the application set them (90 kHz)
    UB marks_scaled;
    UW out_count;
    char out_name[NAME];
    UW tbs_id;
    edt_dcf_recover_cb recover_cb;
    UW crop_align;
    char result_name1[NAME], result_name2[NAME];
};

struct dcf_edt_cfg {
    UW word;
    UW src_count;
    char src_list[2][NAME];
    UW dst_count;
    char dst_list[2][NAME];
    UW merge_mode;
};

dcf_edt_ctx &state();
dcf_edt_cfg &cfg();

// The module-14 line of a failing check ("%s:%u" with the source and line); -1 (or r).
int fault(unsigned line, int r = -1);
#define EDT_FAULT(...) ::dcfedt::fault(__LINE__ __VA_OPT__(, ) __VA_ARGS__)
void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

inline UW word(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }
// A name copied into a 64-byte slot; false (slot untouched) when it does not fit.
bool copy_name(char *dst, const char *src);

// ---- the DCF management (movie root, active slot) ----
int dcf_part_count(const char *clip);                    // segments, or -1
int dcf_part_name(const char *clip, char *out, int i);   // 0 or -1; out 64 bytes
int dcf_companion(const char *clip, char *out);          // >= 0 when the clip has one
int dcf_new_name(const char *like, int kind, char *out, UW root = DCF_RTYPE_VIDEO); // kind 0 main, 1 segment of the last main
int dcf_delete(const char *name);                        // the whole object of a main name
int dcf_refresh_object(const char *main);                // the object's size and parts read again
int dcf_close_new(UW root = DCF_RTYPE_VIDEO);
int dcf_drop_name(const char *name);                   // a created name not used after all                                 // the created main enters the tables
int dcf_join(const char *first, const char *second);
int edt_dcf_get_total_size(const char *clip, uint64_t *out);
int edt_dcf_check_capacity(int kind);

// ---- names and files ----
// The input's name with the four characters before its extension's '.' made "edtA" or "edtB".
bool temp_name(const char *in, char which, char *out);
bool file_exists(const char *name);
uint64_t file_size(const char *name);
int move_file(const char *from, const char *to);   // ff_move; 0 or -1
int edt_dcf_copy_file(const char *src, const char *dst, UW stream_type, volatile UW *stop);

// ---- a clip's segments on its time line ----
struct seg {
    char name[NAME];
    uint64_t first_dts;          // the segments before it, in the clip's ticks
    UW v_rate, v_scale, P, last_idr, v_frames, timescale, a_type;
    uint64_t first_idr() const { return first_dts + uint64_t(v_scale) * P; }
    uint64_t last_idr_t() const { return first_dts + uint64_t(v_scale) * last_idr; }
    uint64_t last_frame() const { return first_dts + uint64_t(v_scale) * (v_frames ? v_frames - 1 : 0); }
    uint64_t end() const { return first_dts + uint64_t(v_scale) * v_frames; }
    // A clip time as the ISO edit module takes it: the file's own time in its video time scale.
    uint64_t iso_mark(uint64_t t) const
    {
        const uint64_t own = t > first_dts ? t - first_dts : 0;
        return v_rate && timescale && v_rate != timescale ? own * timescale / v_rate : own;
    }
};
struct clip {
    int n = 0;
    seg s[MAX_SEGMENTS];
    // Counts the clip's segments and reads each one's times; `who` names the operation in the
    // unknown-audio warning. 0, or -1 (an error line).
    int open(const char *name, const char *who);
    int find(uint64_t t) const;   // the first segment whose last frame lies after t and that starts at or before it
};
// The movie description of a file (parsed by the demuxer), copied out and closed again.
struct movie_info {
    UB video[32];
    UW a_type, a_channels, a_rate, v_frames, v_rate, v_scale, timescale, misc;
    UW misc_type[4], misc_dur[4];
    UH gop_n, gop_m;
    UW idr_interval, last_idr, spf, a_frames;
};
int read_movie(const char *name, UW st1, UW st2, movie_info *out);
// The compatibility of two movies for a merge: 0, -5 video, -6 audio, -7 extra tracks.
int compare_movies(const movie_info &a, const movie_info &b);
// Orders the marks and checks the section is at least one IDR period and a frame long.
int order_marks(dcf_edt_ctx &c, const seg &s0);

// ---- the ISO edit module ----
// Switches the stream's I/O speed check off for an edit and back on after it.
struct io_check_off {
    UW type;
    bool was_on = false;
    explicit io_check_off(UW stream_type);
    ~io_check_off();
};
int iso_process(const char *file, UW cmd, const UW *param, UW arg);
int iso_func(const char *file, UW cmd, const UW *param);
int iso_divide_file(const seg &s, uint64_t mark, const char *in, const char *out1, const char *out2);
int iso_crop_file(const seg &s, uint64_t a, uint64_t b, const char *in, const char *out, UB mode);
int iso_merge_files(const char *first, const char *second, const char *out);

// ---- operations ----
int edt_dcf_divide(dcf_edt_ctx &c, const char *clip, UB mode, int dcf_flag);
int edt_dcf_sound_divide(dcf_edt_ctx &c, const char *file, UB mode);
int edt_dcf_crop(dcf_edt_ctx &c);
int edt_dcf_crop2new(dcf_edt_ctx &c);
int edt_dcf_crop_get_require_size(dcf_edt_ctx &c, UW *kb);
int edt_dcf_merge(dcf_edt_ctx &c);
int edt_dcf_merge_two_files(dcf_edt_ctx &c, const char *first, const char *second);
int edt_dcf_merge_two_files_2(dcf_edt_ctx &c, const char *first, const char *second);
int edt_dcf_merge2new(dcf_edt_ctx &c);
int edt_dcf_partial_delete(dcf_edt_ctx &c);

}  // namespace dcfedt
