// What the ISO edit operations share: the sources' movie boxes without their sample tables, the
// tables walked in the files, the output tables they build in a temporary index, the new head
// (file-type box, movie box, "free", "mdat" header) and the cluster operations with the undo
// log that puts a source back together when an edit fails half-way.
#pragma once

#include <stdint.h>

#include "isoedit_ops.h"
#include "itron.h"
#include "mw/index.h"
#include "mw/stream.h"

namespace isoe {

constexpr UINT pm = 8;    // print module of the format modules
constexpr UINT pme = 14;  // print module of the editors
constexpr UW TRACKS = 4;

// A box inside [pos, end) of a buffer: its type, payload and end.
struct box {
    UW type;
    uint64_t pos, body, end;
};
// The box at pos, checked against end; false when it does not fit.
bool next_box(const UB *b, uint64_t pos, uint64_t end, box *x);

// Where one track's sample tables lie in the file (the movie box is read without them): each
// box's entries [at, end) and their count.
struct table_at {
    uint64_t at = 0, end = 0;
    UW count = 0;
    bool has = false;
};
enum { TB_STSZ, TB_STCO, TB_STSC, TB_STTS, TB_CTTS, TB_STSS, TB_SDTP, TB_COUNT };

struct track {
    UW handler = 0;      // "vide", "soun", ...
    UW ts = 0;           // media time scale
    UB ctts_v1 = 0;
    uint64_t trak_pos = 0;   // in the movie box buffer
    uint64_t media_dur = 0;  // sum of the deltas
    // Read for every source: samples, the first and the last decoding delta, the last sample's
    // size, the first two sync samples.
    UW n = 0, first_dur = 0, last_dur = 0, last_size = 0, sync_seen = 0, sync_at[2] = {};
    bool has_sync = false;
    // The track's tables in the file.
    table_at tb[TB_COUNT];
    UW fixed_size = 0;   // the "stsz" sample size (0: one size per sample)
    bool co64 = false;
    uint64_t first_off = 0, end_off = 0;   // the first sample's position, the end of the last
};

// A source file as the edits see it.
struct source {
    char name[64] = {};
    uint64_t fsize = 0;
    uint64_t ftyp_pos = 0, ftyp_size = 0, moov_pos = 0, moov_size = 0;
    UB ftyp[256] = {};
    // The movie box with every box but the sample tables (each "stbl" keeps only its "stsd"):
    // the tables stay in the file and are read in order through the edit's work buffers.
    UB *moov = nullptr;
    UW mvts = 0;
    UW ntr = 0;
    track tr[TRACKS];
    // The track the cuts follow: the video, or in a sound-only file its sound (sound_only set;
    // then only divide takes the file).
    int video = -1;
    bool sound_only = false;
    uint64_t media_first = 0, media_end = 0;   // first media byte, end of the last sample
    uint64_t last_box = 0;                     // position of the file's last top-level box
    // The flavour code: 2 MOV, 3 MP4, 4 3GP by the name's extension; 1 an MP4 of the MSNV layout
    // (its boxes are kept as they are); 27 a MOV of FUJI's, which is refused.
    int flavour = -1;
    // The maker box ("ZELV" in the user data), when the camera wrote the file.
    bool maker = false;
    UB gop_m = 0, gop_n = 0, gop_attr = 0;
    UW idr = 0;
    struct work *wk = nullptr;
    // The file, open for reading until done_reading.
    const stream_io_ops *io = nullptr;
    stream_handle *h = nullptr;
};
// The file's top-level boxes (s.fsize known): where its file-type and movie boxes lie, its last
// box, and the file-type box's bytes. 0 or -1 (with a line saying why).
int top_boxes(source &s, const stream_io_ops *io, stream_handle *h);
void release(source &s);   // closes the file too
// The maker kind and the flavour code: an "MSNV" file-type box (28 bytes, brands MSNV mp42 isom)
// makes an MP4 flavour 1; a user-data information box naming "FUJI" makes a MOV flavour 27 (refused).
// `hdr` is the movie box's header length. 0 or -1.
int maker_and_flavour(source &s, uint64_t hdr);

// ---- the edits' tables: memory that does not grow with the file ----------------------------
// Two work buffers of 48 KB (the sources' tables read through the first, the temporary index's
// sections written through the second) and a temporary index entry that holds the outputs'
// tables until their movie boxes are written.
constexpr UW WORK_BYTES = 48 * 1024;
struct work {
    UB *b1 = nullptr, *b2 = nullptr;
    void *r1 = nullptr, *r2 = nullptr;
    ID p1 = 0, p2 = 0;   // the pools they came from
    const idx_module_ops *ixo = nullptr;
    idx_ctx *ix = nullptr;
    char ix_name[64] = {};
    UW ix_cap = 0, ix_used = 0;
    UW module = 0;   // the index module it came from
};
// Takes the buffers, from memory pool 2 or, without room there, pool 1 (failure: "%s: couldn't
// get mpl"); 0 or -1.
int work_take(work &w, const char *who);
// Closes the temporary index (the entry removed) and gives the buffers back.
void work_give(work &w);
// Room for `bytes` more in the temporary index, named after the output (index module `module`):
// opened on the first call; a later call that needs more moves what it holds into a larger one.
int work_room(work &w, UW module, const char *out_name, uint64_t bytes, const char *who);
// Reads and checks the file's boxes and tables through w; the file stays open for reading. 0 or
// -1 (with a line saying why).
int load_lean(source &s, work &w, const stream_io_ops *io, const char *name);
// The source's tables are all read: its file is closed (before the cluster operations).
void done_reading(source &s);
// One sample as the streamed tables give it.
struct sample {
    UW size = 0, dur = 0;
    uint64_t off = 0;
    int32_t cto = 0;
    bool sync = true;
    UB dep = 0;
};
// Calls fn for the samples of track t in order, from sample `from`, until fn answers 1 (stop)
// or -1 (fail); 0, or -1 when a table cannot be read or does not hold the samples it counts.
int walk_samples(const source &s, UW t, UW from, int (*fn)(void *u, UW i, const sample &x), void *u);
// The cut at `mark` (video time scale): the key frame at or before the frame shown at the mark
// (the first frame counts as one), its position, and the key frames before it. 0 or -1.
int find_key(const source &s, uint64_t mark, UW *k, uint64_t *pos, UW *keys_before);
// Samples of track t stored before position x.
int count_before(const source &s, UW t, uint64_t x, UW *n);
// Whether the demuxer would play the file: its parse run over it, a file without the maker box
// read with the GOP record its own tables give (as one would be registered for it). An edit must
// not consume a file the player refuses. 0 or -1.
int demuxer_accepts(const source &s, const stream_io_ops *io);

// One piece of an output track: samples [first, first + count) of track `track` of src, their
// positions moved by `delta`; or, with src null, `count` samples made here, each `size` bytes at
// off + k * step (before `delta`) and `dur` long.
struct piece {
    const source *src = nullptr;
    UW track = 0, first = 0, count = 0;
    int64_t delta = 0;
    UW size = 0, dur = 0;
    uint64_t off = 0, step = 0;
};
// A run of an output track's samples in the temporary index: sections of entries of 4 bytes
// (sizes and decoding deltas big-endian, positions in host order before the deltas are added,
// composition offsets, key-frame numbers big-endian and 1-based in the track) and dependency
// bytes.
struct part {
    UW n = 0, keys = 0;
    UW sec_size = 0, sec_off = 0, sec_dur = 0, sec_cto = 0, sec_key = 0, sec_sdtp = 0;
    int64_t delta = 0;
};
constexpr UW PARTS = 4;
// The tables of one output track: its pieces' parts in order; a merge to a new file adds one
// per segment, past PARTS in a list of its own.
struct out_track {
    UW n = 0;
    uint64_t media_dur = 0;
    bool has_cto = false, has_sync = false, has_sdtp = false;   // the boxes its tables get
    int64_t delta = 0;                                          // added to every position
    part fixed[PARTS];
    part *parts = fixed;
    UW n_parts = 0, cap_parts = PARTS;
    UW stts_runs = 0, ctts_runs = 0, keys = 0;
    // the last two samples' values, for dropping the last one
    UW last_dur = 0, prev_dur = 0;
    int32_t last_cto = 0, prev_cto = 0;
    bool last_sync = false;
    out_track() = default;
    out_track(const out_track &) = delete;
    out_track &operator=(const out_track &) = delete;
};
struct output {
    const source *tmpl = nullptr;   // the movie box whose other boxes are copied
    out_track tr[TRACKS];
    work *wk = nullptr;             // where the tables are
};
// The room a piece takes in the temporary index.
uint64_t piece_bytes(UW count);
// One output track's piece appended (its source open for reading); 0 or -1.
int append(output &o, UW t, const piece &p);
// The last sample of an output track left out.
void drop_last(out_track &t);
// Key frames (the first frame counted as one) before video frame k.
int keys_before(const source &s, UW k, UW *n);
// One piece per track of a source: the video frames [vfirst, vfirst + vcount), every other
// track's samples stored in [lo, hi), positions moved by delta. 0 or -1.
int span_pieces(const source &s, UW vfirst, UW vcount, uint64_t lo, uint64_t hi, int64_t delta, piece *p);
// The outputs of one source: output j keeps the video frames [span[j][0], + span[j][1])
// and the other tracks' samples stored in [span[j][2], span[j][3]) (~0: to the file's end); the
// temporary index is opened for all of them (named after ix_after) and filled, and the source
// file closed. 0 or -1.
int build_outputs(source &s, work &w, UW module, const char *ix_after, output *const *o, const UW (*span)[4],
                  UW n_out, const char *who);
// A section's `bytes` read in order through slice `slice` of the first work buffer, each piece
// handed to fn; 0 or -1.
int read_section(work &w, UW base, UW bytes, UW slice, int (*fn)(void *u, const UB *b, UW n), void *u);
void release(output &o);
// The exact size of the new movie box.
int64_t moov_size(const output &o);
// Writes "ftyp" (the source's), "moov", "free" up to head - 8 and the "mdat" header with
// `mdat_size`, from offset 0 of an open handle; `tail` bytes (count copies of them) follow the
// "mdat" header and end the head area.
int put_head(const output &o, const stream_io_ops *io, stream_handle *h, UW head, uint64_t mdat_size,
             const UB *tail = nullptr, UW tail_size = 0, UW count = 0);
// Bytes of the head area for a movie box of `moov` bytes: whole clusters with room for a "free"
// box of at least 9 bytes and the "mdat" header.
UW head_bytes(const source &s, int64_t moov, UW C);

// ---- the cluster operations, each logged so that a failure can be undone --------------------
// The log also goes to a journal on the card (bound by journal_open) before each operation, so
// that an edit cut off by a power loss is put back, or finished, at the next start.
enum op_kind : UB { OP_DIVIDE, OP_INSERT, OP_MOVE, OP_COMBINE, OP_APPEND, OP_ROUND };
struct op {
    op_kind kind;
    char a[64], b[64];
    UW n;        // divide: offset; insert: clusters; append: whole clusters before the bytes appended
    UW size_a;   // the size of a before the operation
};
constexpr UW LOG_MAX = 8;
struct undo_log {
    op ops[LOG_MAX];
    UW n = 0;
    char journal[64] = {};   // "" when the log is not journalled
    UW seq = 0;
};
// Binds the log to the journal of name's drive; 0, or -1 when it cannot be written.
int journal_open(undo_log &l, const char *name);
// Writes the operation about to be made (pending) after the ones done; 0 or -1.
int journal_pending(undo_log &l, op_kind k, const char *a, const char *b, UW n);
// The edit's end: on success the garbage files go (the journal first names them, so a cut
// during the removal finishes it); on failure the operations are undone. The journal goes once
// nothing is left to do. Returns res, or -1 when the removal could not be started.
int conclude(undo_log &l, int res, const char *const *garbage, UW n_garbage);
// The interrupted edit of the name's drive put right first (iso_edit_recover_interrupted).
int recover_for(const char *name);
// Test hook: called at each point where the edit's state on the card changes.
typedef void (*cut_hook)(UW ordinal);
void set_cut_hook(cut_hook h);
void checkpoint();
int cl_divide(undo_log &l, const char *path, const char *new_path, UW offset);
int cl_insert(undo_log &l, const char *path, UW count);
int cl_move(undo_log &l, const char *path, const char *new_path);
int cl_combine(undo_log &l, const char *path1, const char *path2, UW split);
// Rounds a file's size up to whole clusters (one cluster appended and cut again); undone by
// letting the box at last_box cover the added bytes.
int cl_round(undo_log &l, const char *path, UW size, UW last_box);
// Undoes every logged operation, newest first; 0, or -1 when the card refused one (the files
// are then left as the operations before it made them, each part still whole).
int undo(undo_log &l);
// One operation undone; and whether the card shows it made (its files as it left them).
int undo_one(const op &o);
bool op_done(const op &o);
// An append the card does not show may still have linked its new cluster without the file's new
// size: the file's chain is then longer than its size and the kit refuses every cluster operation
// on it. One byte written at its end takes that cluster (or a new one) and cutting the cluster
// again leaves the file as it was. 0 or -1.
int settle_append(const op &o);
void fill_op(op &o, op_kind k, const char *a, const char *b, UW n);
constexpr uint64_t NO_FILE = ~uint64_t(0);
uint64_t size_of(const char *path);   // NO_FILE when there is none
// Removes a file when it exists; 0, or -1 when it could not be removed.
int remove_if(const char *path);
bool exists(const char *path);
// Whether two paths name one file: the same drive (a path without one is read from the current
// directory) and the same folders and name once letters are folded, "/" read as "\", repeated
// separators, "." and ".." resolved and trailing dots and spaces of a name dropped, as the FAT
// kit reads them; or, when both exist, the same first cluster (a short alias of a long name).
bool same_file(const char *a, const char *b);
// Whether two of the n names (NULL ones skipped) name one file; prints which, for op. An edit
// refuses such names before it changes anything: an output is deleted when it exists.
bool names_clash(const char *op, const char *const *names, UW n);
UW cluster_size(const char *path);
// The name with the text after its first '.' replaced by ext and, when first is not 0, the
// first character of the file name replaced by it.
void side_name(char *out, const char *name, const char *ext, char first);

// Test hook: called before each cluster operation with its ordinal; a non-zero answer fails it
// as the card would.
typedef int (*cl_fault_hook)(UW ordinal, op_kind kind);
void set_fault_hook(cl_fault_hook h);

// Whether two sources can be joined: the same tracks, sample entries, time scales, frame
// durations and coded size.
bool compatible(const source &a, const source &b);
// Every position of the output moved by delta.
void shift(output &o, int64_t delta);
// Opens the file "r+" and writes its head (put_head); 0 or -1.
int write_head_to(const stream_io_ops *io, const char *name, const output &o, UW head, uint64_t mdat,
                  const UB *tail = nullptr, UW tail_size = 0, UW count = 0);

// Opening a file on the command's stream.
struct file {
    const stream_io_ops *io = nullptr;
    stream_handle *h = nullptr;
    int open(const stream_io_ops *o, const char *name, const char *mode);
    int close();
    ~file() { close(); }
};

}  // namespace isoe
