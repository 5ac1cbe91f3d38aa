// The video-output API (see vout.h).
#include "vout/vout.h"

#include <string.h>

#include <arch/cache.h>
#include <arch/hal.h>

#include "core/byteorder.h"
#include "core/heap.h"
#include "dsp/cmd_vout.h"
#include "dsp/dsp.h"
#include "dsp/dsp_cmd.h"
#include "dsp/drvmsg.h"
#include "dsp/vdsp.h"
#include "dsp/vout_setup.h"
#include "vout/vout_hw.h"
#include "vout_internal.h"

namespace {

namespace w = dsp_wire;

// Driver-log levels of this layer.
constexpr UINT LOG_ERR = IAV_ERR, LOG_STATE = IAV_VOUT, LOG_RESET = IAV_DBG;
// Sentinel kept in a video record's "src" and in mode_src. dsp_set_vout_setup replaces it in the
// record with the source of the current mode.
constexpr UW VSRC_UNSET = DSP_VOUT_SRC_UNSET;
constexpr UW DISPLAY_IMG_BYTES = VOUT_DISPLAY_IMG_WORDS * 4, DVE_IMG_BYTES = VOUT_DVE_IMG_WORDS * 4;
// The three CSC blocks of the display image: byte offset and words.
constexpr UW csc_block_byte[3] = {84, 204, 284}, csc_block_words[3] = {9, 6, 9};

// Shadow state of one output. The byte arrays hold requests in the DSP's wire layout without the
// leading four bytes of the command, so they can be handed to a builder as they are.
struct vout_rec {
    UB mixer[VOUT_MIXER_REC];
    UB video[VOUT_VIDEO_REC];
    UB osd[VOUT_OSD_REC];
    UB osd_buf[VOUT_OSD_BUF_REC];
    UB display[VOUT_DISPLAY_REC];
    UB dve[VOUT_DVE_REC];
    UB csc[VOUT_DISPLAY_CSC_REC];
    UB digital[VOUT_DIGITAL_MODE_REC];
    // Set-ups still to be sent, one VOUT_UPD_ bit per command. Writers set bits; update_pass
    // clears a bit once its command is queued.
    UH upd;
    // in_reset makes update_pass skip the output between reset and restart. active makes the
    // output a candidate in dsp_vout_pick_dominant.
    UB in_reset, active;
    // Gates for three of the commands. While one is 0 its update bit stays pending rather than
    // being dropped, so enabling it again lets the latest record go out.
    UB mixer_ctrl, video_ctrl, osd_ctrl;
    // Set by reg_write_dve and cleared once post_display has passed on the DVE set-up, so an
    // untouched DVE image is not sent again.
    UW dve_pending;
    UW mode_src;   // the source the DSP's mode gives the plane, while it shows it (else UNSET)
    // CPU-side copies that register writes change. The DSP is pointed at DRAM copies, which
    // dsp_set_vout_restart refreshes from these.
    UW display_img[VOUT_DISPLAY_IMG_WORDS];
    UW dve_img[VOUT_DVE_IMG_WORDS];
};

struct state {
    vout_rec v[VOUT_NUM];
    osd_buf_info *buf_info;   // two, in their own cache lines
    UW *clut;                 // DRAM: 256 entries
    // Output v's image starts v * DISPLAY_IMG_BYTES into the buffer; the DVE buffer is split the
    // same way. Either pointer is null if its allocation failed.
    UB *display_dram;         // DRAM: two display images
    UB *dve_dram;             // DRAM: two DVE images
    // Bit v is set once dsp_set_vout_setup has run for output v. While the mask is 0,
    // dsp_vout_set_upd and vout_mark ignore requests.
    UW flg_vout_init;
    // Stays -1 if the mutex can't be created; vout_guard then locks nothing.
    ID mutex = -1;
    int dominant = -1;
};
state s;
alignas(32) osd_buf_info buf_info_blocks[VOUT_NUM * 2];

using guard = vout_guard;

// Takes the length from the array type, so a field table can grow without a separate count to
// maintain.
template <size_t N> constexpr size_t count_of(const dsp_field (&)[N]) { return N; }

// Finds the stored request for a command code. Reset and CLUT requests have no record because they
// are built on the stack when sent, so their codes give nullptr.
UB *record(vout_rec &o, UW code)
{
    switch (code) {
    case w::vout_mixer_setup::code: return o.mixer;
    case w::vout_video_setup::code: return o.video;
    case w::vout_osd_setup::code: return o.osd;
    case w::vout_osd_buffer_setup::code: return o.osd_buf;
    case w::vout_display_setup::code: return o.display;
    case w::vout_dve_setup::code: return o.dve;
    case w::vout_display_csc_setup::code: return o.csc;
    case w::vout_digital_output_mode_setup::code: return o.digital;
    default: return nullptr;
    }
}

// Finds a field by a linear name search in the command's table. The result is nullptr for an
// unknown code as well as for an unknown name.
const dsp_field *field(UW code, const char *name)
{
    const dsp_field *f = nullptr;
    size_t n = 0;
    switch (code) {
    case w::vout_mixer_setup::code: f = w::vout_mixer_setup::fields; n = count_of(w::vout_mixer_setup::fields); break;
    case w::vout_video_setup::code: f = w::vout_video_setup::fields; n = count_of(w::vout_video_setup::fields); break;
    case w::vout_osd_setup::code: f = w::vout_osd_setup::fields; n = count_of(w::vout_osd_setup::fields); break;
    case w::vout_osd_buffer_setup::code:
        f = w::vout_osd_buffer_setup::fields;
        n = count_of(w::vout_osd_buffer_setup::fields);
        break;
    case w::vout_display_setup::code: f = w::vout_display_setup::fields; n = count_of(w::vout_display_setup::fields); break;
    case w::vout_dve_setup::code: f = w::vout_dve_setup::fields; n = count_of(w::vout_dve_setup::fields); break;
    case w::vout_display_csc_setup::code:
        f = w::vout_display_csc_setup::fields;
        n = count_of(w::vout_display_csc_setup::fields);
        break;
    case w::vout_digital_output_mode_setup::code:
        f = w::vout_digital_output_mode_setup::fields;
        n = count_of(w::vout_digital_output_mode_setup::fields);
        break;
    default: return nullptr;
    }
    for (size_t i = 0; i < n; i++)
        if (strcmp(f[i].name, name) == 0) return &f[i];
    return nullptr;
}

// Field access on a record; request offsets are command offsets less 4.
UW get(const UB *rec, UW code, const char *name)
{
    const dsp_field *f = field(code, name);
    // An unknown field reads as 0, which looks the same as a field that holds 0.
    return f ? dsp_field_get(rec, *f, 4) : 0;
}
void put(UB *rec, UW code, const char *name, UW value)
{
    // An unknown name is dropped silently, which is why dsp_vout_rec_put checks the name before it
    // calls this.
    if (const dsp_field *f = field(code, name)) dsp_field_put(rec, *f, value, 4);
}

UW mixer(const vout_rec &o, const char *n) { return get(o.mixer, w::vout_mixer_setup::code, n); }
UW video(const vout_rec &o, const char *n) { return get(o.video, w::vout_video_setup::code, n); }

// A zero width or height means the mixer has not been configured. Set-up, restart and the public
// wait use this to pass over an output that has nothing to show.
bool sized(const vout_rec &o) { return mixer(o, "act_win_width") != 0 && mixer(o, "act_win_height") != 0; }

bool unknown_mode() { return get_dsp_operation_mode() == DSP_MODE_UNKNOWN; }

// The builders a sequence posts through: the DSP driver's, or their VOUT-only twins.
struct builders {
    // Each builder takes a request without the command's first four bytes. send_bit reads a
    // negative result as "not queued".
    int (*mixer)(const void *);
    int (*video)(const void *);
    int (*osd)(const void *);
    int (*osd_buf)(const void *);
    int (*clut)(const void *);
    int (*display)(const void *);
    int (*dve)(const void *);
    int (*reset)(const void *);
    int (*csc)(const void *);
    int (*digital)(const void *);
};
constexpr builders normal = {
    .mixer = dsp_vout_mixer_setup,
    .video = dsp_vout_video_setup,
    .osd = dsp_vout_osd_setup,
    .osd_buf = dsp_vout_osd_buf_setup,
    .clut = dsp_vout_osd_clut_setup,
    .display = dsp_vout_display_setup,
    .dve = dsp_vout_dve_setup,
    .reset = dsp_vout_reset,
    .csc = dsp_vout_display_csc_setup,
    .digital = dsp_vout_digital_output_mode_setup,
};
constexpr builders voutonly = {
    .mixer = dsp_voutonly_mixer_setup,
    .video = dsp_voutonly_video_setup,
    .osd = dsp_voutonly_osd_setup,
    .osd_buf = dsp_voutonly_osd_buf_setup,
    .clut = dsp_voutonly_osd_clut_setup,
    .display = dsp_voutonly_display_setup,
    .dve = dsp_voutonly_dve_setup,
    .reset = dsp_voutonly_reset,
    .csc = dsp_voutonly_display_csc_setup,
    .digital = dsp_voutonly_digital_output_mode_setup,
};

// Builds the reset request on the stack: the output number in bytes 0 and 1, little-endian, then
// two bytes set to 1. The default builder set suits callers outside the VOUT-only path.
int post_reset(int v, const builders &b = normal)
{
    UB req[4] = {};
    wr_le16(req, UW(v));
    req[2] = 1;
    req[3] = 1;
    return b.reset(req);
}

// One update bit of one output: -1 when the command was not queued, 0 when sent, 1 when the bit
// is held back by its condition.
int send_bit(int v, UW bit, const builders &b)
{
    vout_rec &o = s.v[v];
    switch (bit) {
    // A closed gate gives 1, so the caller keeps the bit and moves on to the next one. Only a
    // refused command gives -1 and ends the pass.
    case VOUT_UPD_MIXER_BIT: return o.mixer_ctrl ? (b.mixer(o.mixer) < 0 ? -1 : 0) : 1;
    case VOUT_UPD_VIDEO_BIT: return o.video_ctrl ? (b.video(o.video) < 0 ? -1 : 0) : 1;
    case VOUT_UPD_OSD_BIT: return o.osd_ctrl ? (b.osd(o.osd) < 0 ? -1 : 0) : 1;
    case VOUT_UPD_OSD_BUF_BIT: return b.osd_buf(o.osd_buf) < 0 ? -1 : 0;
    case VOUT_UPD_CLUT_BIT: {
        // The request carries the table's DRAM address, not its entries. Both outputs send the
        // same address, since there is one table.
        UB req[8] = {};
        wr_le16(req, UW(v));
        wr_le32(req + 4, UW(uintptr_t(s.clut)));
        return b.clut(req) < 0 ? -1 : 0;
    }
    // Held back until this output has been set up. With a mask of 2, output 1 sends (2 >> 1 & 1 is
    // 1) while output 0 keeps its bit.
    case VOUT_UPD_DISPLAY_CSC_BIT: return (s.flg_vout_init >> v) & 1 ? (b.csc(o.csc) < 0 ? -1 : 0) : 1;
    case VOUT_UPD_DIGITAL_MODE_BIT: return b.digital(o.digital) < 0 ? -1 : 0;
    default: return 1;
    }
}

// The order in which one output's pending commands are posted.
constexpr UW pass_order[] = {VOUT_UPD_MIXER_BIT, VOUT_UPD_VIDEO_BIT, VOUT_UPD_OSD_BIT, VOUT_UPD_OSD_BUF_BIT,
                             VOUT_UPD_CLUT_BIT, VOUT_UPD_DISPLAY_CSC_BIT, VOUT_UPD_DIGITAL_MODE_BIT};
// Limit on commands queued in one pass, counted across the outputs. Two outputs with all seven
// bits pending would need 14, so the last two wait for the next pass.
constexpr int PASS_MAX = 12;

// Sends pending set-ups output by output, in pass_order. Whatever is not sent keeps its bit, so
// the next pass picks it up without further bookkeeping.
void update_pass(const builders &b)
{
    int count = 0;
    for (int v = 0; v < VOUT_NUM; v++) {
        vout_rec &o = s.v[v];
        // The bits marked during a reset are kept and go out after the restart clears the flag.
        if (o.in_reset) continue;
        for (UW bit : pass_order) {
            if (!(o.upd & bit)) continue;
            if (count >= PASS_MAX) return;
            const int r = send_bit(v, bit, b);
            if (r < 0) return;   // later commands never overtake this one
            // Bits held back by a gate don't count towards PASS_MAX and remain set.
            if (r == 0) {
                count++;
                o.upd = UH(o.upd & ~bit);
            }
        }
    }
}

// Display and DVE set-ups of one output, never with a missing image.
void post_display(int v, const builders &b = normal)
{
    vout_rec &o = s.v[v];
    // The command would hand the DSP a zero image address, so neither set-up is sent. dve_pending
    // also survives for a later call.
    if (get(o.display, w::vout_display_setup::code, "disp_config_dram_addr") == 0) {
        iav_drvmsg_printf(LOG_ERR, "vout %d: no display setup buffer", UW(v));
        return;
    }
    b.display(o.display);
    // Without a DVE address the pending flag stays set, so the change is not lost.
    if (o.dve_pending && get(o.dve, w::vout_dve_setup::code, "dve_config_dram_addr")) {
        b.dve(o.dve);
        o.dve_pending = 0;
    }
}

// Polls every 1 ms until none of the bits is pending; -1 after 5000 polls.
int wait_bits(int v, UW mask)
{
    // 5000 sleeps of 1 ms make the limit about five seconds.
    for (int i = 0; i < 5000; i++) {
        if (!(s.v[v].upd & mask)) return 0;
        dly_tsk(1);
    }
    iav_drvmsg_printf(LOG_STATE, "wait dsp vout %d update %d time out", UW(v), mask);
    return -1;
}

// The pointer to member picks which gate to change, so one body serves OSD, mixer and video.
// Pending bits are left alone. v must be a valid output, as it is used directly as an index.
int ctrl(int v, UB vout_rec::*byte, int enable, const char *what)
{
    guard g;
    vout_rec &o = s.v[v];
    const UB val = enable ? 1 : 0;
    // Repeating the current setting writes no log line.
    if (o.*byte != val) {
        o.*byte = val;
        iav_drvmsg_printf(LOG_STATE, val ? "[ vout %d %s ctrl enable ]" : "[ vout %d %s ctrl disable ]", UW(v),
                          UW(uintptr_t(what)));
    }
    return 0;
}

// Returns a zeroed buffer aligned to 32 bytes, or nullptr after logging the failure. The raw
// pointer is not kept, so these buffers are meant to stay for good.
UB *dram_buffer(UW size, const char *failure)
{
    void *p = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&p, &raw, size, 32, 0) != 0 || !p) {
        iav_drvmsg_printf(LOG_ERR, failure);
        return nullptr;
    }
    memset(p, 0, size);
    return static_cast<UB *>(p);
}

// Register-image access for the register layer.
int reg_write_display(int v, UW i, UW value)
{
    // i counts 32-bit words, not bytes. The write changes the CPU-side image alone; the DRAM copy
    // follows at the next restart.
    if (v < 0 || v >= VOUT_NUM || i >= VOUT_DISPLAY_IMG_WORDS) return -1;
    guard g;
    s.v[v].display_img[i] = value;
    return 0;
}
int reg_write_dve(int v, UW i, UW value)
{
    // Output 1 alone takes DVE writes. Other outputs and indexes past the end are ignored and
    // still report success.
    if (v != 1 || i >= VOUT_DVE_IMG_WORDS) return 0;
    guard g;
    s.v[v].dve_img[i] = value;
    s.v[v].dve_pending = 1;
    return 0;
}
int reg_write_clut(int v, UW i, UW value)
{
    // The table pointer is null before init or after a failed allocation, so such writes are
    // refused.
    if (v < 0 || v >= VOUT_NUM || i >= VOUT_CLUT_ENTRIES || !s.clut) return -1;
    guard g;
    s.clut[i] = value;
    // The entry must leave the CPU cache before the DSP reads the table from DRAM, so it is
    // cleaned before the update bit is set.
    cache_clean_d_range(&s.clut[i], 4);
    s.v[v].upd |= VOUT_UPD_CLUT_BIT;
    return 0;
}
// Works in two steps: ordinary indexes store coefficients in the display image, then a write to
// VOUT_CSC_COMMIT packs the block chosen by type into a request and marks it for the next pass. In
// the commit step value is not used.
int reg_write_csc(int v, UW type, UW i, UW value)
{
    if (v < 0 || v >= VOUT_NUM) return -1;
    if (i != VOUT_CSC_COMMIT) return reg_write_display(v, i, value);
    if (type >= 3) {
        iav_drvmsg_printf(LOG_ERR, "display csc set:  error csc_type");
        return -1;
    }
    guard g;
    vout_rec &o = s.v[v];
    // The blocks differ in length, so a 6-word block would otherwise leave the tail of an earlier
    // 9-word one in the request.
    memset(o.csc, 0, sizeof o.csc);
    wr_le16(o.csc, UW(v));
    wr_le16(o.csc + 2, type);
    // Type 1 copies 6 words from byte 204, which are display image words 51 to 56. Type 0 takes
    // words 21 to 29 and type 2 words 71 to 79.
    memcpy(o.csc + 4, reinterpret_cast<const UB *>(o.display_img) + csc_block_byte[type], csc_block_words[type] * 4);
    o.upd |= VOUT_UPD_DISPLAY_CSC_BIT;
    return 0;
}
int reg_write_digital_mode(int v, UW value)
{
    if (v < 0 || v >= VOUT_NUM) return -1;
    guard g;
    vout_rec &o = s.v[v];
    memset(o.digital, 0, sizeof o.digital);
    wr_le16(o.digital, UW(v));
    wr_le32(o.digital + 4, value);
    // The mode is mirrored into the display image, so the image copied at the next restart agrees
    // with the separate command.
    o.display_img[36] = value;
    o.upd |= VOUT_UPD_DIGITAL_MODE_BIT;
    return 0;
}
UW reg_read_display(int v, UW i) { return v >= 0 && v < VOUT_NUM && i < VOUT_DISPLAY_IMG_WORDS ? s.v[v].display_img[i] : 0; }
UW reg_read_dve(int v, UW i) { return v >= 0 && v < VOUT_NUM && i < VOUT_DVE_IMG_WORDS ? s.v[v].dve_img[i] : 0; }
// The output number is ignored because the outputs share one table.
UW reg_read_clut(int, UW i) { return s.clut && i < VOUT_CLUT_ENTRIES ? s.clut[i] : 0; }
// CSC coefficients live in the display image, so i is a display word index and the type plays no
// part.
UW reg_read_csc(int v, UW, UW i) { return reg_read_display(v, i); }
UW reg_read_digital_mode(int v) { return v >= 0 && v < VOUT_NUM ? rd_le32(s.v[v].digital + 4) : 0; }

// Table through which the register layer reaches the images. The two empty slots are null.
constexpr vout_reg_ops reg_ops = {
    .write_display = reg_write_display,
    .write_dve = reg_write_dve,
    .write_clut = reg_write_clut,
    .write_csc = reg_write_csc,
    .write_digital_mode = reg_write_digital_mode,
    .empty5 = nullptr,
    .read_display = reg_read_display,
    .read_dve = reg_read_dve,
    .read_clut = reg_read_clut,
    .read_csc = reg_read_csc,
    .read_digital_mode = reg_read_digital_mode,
    .empty11 = nullptr,
};

}  // namespace

extern "C" void dsp_set_vout_init(void)
{
    const T_CMTX m = {};
    // acre_mtx returns a positive ID on success and a negative error code otherwise.
    const ER_ID id = acre_mtx(&m);
    s.mutex = id > 0 ? ID(id) : -1;
    if (id <= 0) iav_drvmsg_printf(LOG_ERR, "dsp_set_vout_init Create mutex fail");
    s.clut = reinterpret_cast<UW *>(dram_buffer(VOUT_CLUT_ENTRIES * 4, "allocate osd clut buffer fail"));
    s.display_dram = dram_buffer(2 * DISPLAY_IMG_BYTES, "allocate display setup buffer fail");
    s.dve_dram = dram_buffer(2 * DVE_IMG_BYTES, "allocate dve setup buffer fail");
    s.buf_info = buf_info_blocks;
    memset(buf_info_blocks, 0, sizeof buf_info_blocks);
    for (int v = 0; v < VOUT_NUM; v++) {
        vout_rec &o = s.v[v];
        // Clears everything first, so the non-zero defaults below must come after it.
        memset(&o, 0, sizeof o);
        o.mixer[8] = 128;   // background V, U, Y
        o.mixer[9] = 128;
        o.mixer[10] = 16;
        put(o.mixer, w::vout_mixer_setup::code, "highlight_thresh", 255);
        // Marks the source as not yet chosen; a caller that sets one before set-up keeps it.
        put(o.video, w::vout_video_setup::code, "src", VSRC_UNSET);
        o.mode_src = VSRC_UNSET;
        o.mixer_ctrl = o.video_ctrl = o.osd_ctrl = 1;
    }
    s.flg_vout_init = 0;
    s.dominant = -1;
    // Installed last, so register writes coming through the table find the buffers and records
    // ready.
    vout_hw_set_reg_ops(&reg_ops);
}

// Replaces the whole mask rather than adding to it. Passing 0 makes later marks through vout_mark
// and dsp_vout_set_upd do nothing.
extern "C" void set_vout_init_flg(UW mask)
{
    iav_drvmsg_printf(LOG_STATE, "set_vout_init_flg API, flg_vout_init:%x->%x", s.flg_vout_init, mask);
    s.flg_vout_init = mask;
}
extern "C" UW get_vout_init_flg(void) { return s.flg_vout_init; }

// Encode shows the encoder's picture, decode and VOUT-only show the decoder's, and any other mode
// falls back to the background colour.
UW vout_mode_video_src(int dsp_mode)
{
    return dsp_mode == DSP_MODE_ENCODE ? DSP_VOUT_SRC_ENCODER
           : dsp_mode == DSP_MODE_DECODE || dsp_mode == DSP_MODE_VOUT_ONLY ? DSP_VOUT_SRC_H264_DEC
                                                                           : DSP_VOUT_SRC_BG_COLOR;
}

// Brings up one output: reset, then mixer and video, then display and DVE. An output without a
// mixer size sends nothing, yet still counts as set up.
extern "C" int dsp_set_vout_setup(int mode, int v)
{
    const bool unknown = unknown_mode();
    // Bits 0 and 1 are both set, so both outputs are done and a repeated call changes nothing.
    if (s.flg_vout_init == 3) return 0;
    guard g;
    vout_rec &o = s.v[v];
    const builders &b = mode == 2 ? voutonly : normal;
    if (!sized(o)) {
        // Drops whatever was marked, since an output without a size has nothing to send.
        o.dve_pending = 0;
        o.upd = 0;
    } else {
        post_reset(v, b);
        // Fills in a source only where none was chosen. mode_src records that the mode supplied
        // it, which lets vout_mode_changed move it later.
        if (video(o, "src") == VSRC_UNSET) {
            o.mode_src = vout_mode_video_src(mode);
            put(o.video, w::vout_video_setup::code, "src", o.mode_src);
        }
        // With the operation mode still unknown the two set-ups are posted at once; otherwise they
        // are marked and go out with the next update pass.
        if (unknown) {
            b.mixer(o.mixer);
            b.video(o.video);
        } else {
            o.upd |= VOUT_UPD_MIXER_BIT | VOUT_UPD_VIDEO_BIT;
        }
        // Only the output number and delay are filled in here. The image address must already be
        // in the record, or post_display logs an error and sends nothing.
        put(o.display, w::vout_display_setup::code, "vout_id", UW(v));
        put(o.display, w::vout_display_setup::code, "dual_vout_vysnc_delay_ms_x10", vout_hw_dual_vsync_delay(v));
        post_display(v, b);
        o.active = 1;
    }
    s.flg_vout_init |= 1u << v;
    return 0;
}

// A switch of the DSP into another mode (encode for recording, decode for playback) moves each
// plane that still shows its old mode's own source to the new mode's; any other source a caller
// chose (the background, a held picture) stays. Runs in the VDSP interrupt, before the frame's
// update pass posts the marked set-ups.
static void vout_mode_changed(int mode)
{
    if (!s.flg_vout_init) return;
    const UW src = vout_mode_video_src(mode);
    guard g;
    for (vout_rec &o : s.v) {
        // Skips a plane that doesn't follow the mode, already shows the right source, or was given
        // another source since. Going from encode to decode, a plane on the encoder source moves
        // to the decoder, while one switched to the background stays there.
        if (o.mode_src == VSRC_UNSET || o.mode_src == src || video(o, "src") != o.mode_src) continue;
        o.mode_src = src;
        put(o.video, w::vout_video_setup::code, "src", src);
        o.upd |= VOUT_UPD_VIDEO_BIT;
    }
}

extern "C" void dsp_vout_mark_update(void)
{
    guard g;
    for (vout_rec &o : s.v)
        if (get(o.osd, w::vout_osd_setup::code, "en")) o.upd |= VOUT_UPD_OSD_BIT | VOUT_UPD_CLUT_BIT;
}

// Stops one output and forgets its set-ups. The register images, the CSC and digital mode requests
// and the pending bits are kept for the restart.
extern "C" int dsp_set_vout_reset(int v)
{
    {
        guard g;
        vout_rec &o = s.v[v];
        // A second reset before a restart returns here, so the DSP gets one reset command.
        if (!s.flg_vout_init || o.in_reset) return 0;
        o.in_reset = 1;
        post_reset(v);
        memset(o.mixer, 0, sizeof o.mixer);
        memset(o.video, 0, sizeof o.video);
        memset(o.osd, 0, sizeof o.osd);
        memset(o.osd_buf, 0, sizeof o.osd_buf);
        memset(o.display, 0, sizeof o.display);
        memset(o.dve, 0, sizeof o.dve);
        // The plane no longer follows the mode, so a mode change during the reset leaves it alone.
        o.mode_src = VSRC_UNSET;
        o.active = 0;
    }
    // Called after the guard's block ends, because picking may wait for a capture frame and should
    // not hold the mutex meanwhile.
    dsp_vout_pick_dominant();
    iav_drvmsg_printf(LOG_RESET, "vout %d reset", UW(v));
    return 0;
}

// Ends a reset: waits for the pending set-ups to go out, copies the register images to DRAM,
// rebuilds the display and DVE requests and posts them.
extern "C" int dsp_set_vout_restart(int v)
{
    vout_rec &o = s.v[v];
    // Must come before the wait below: update_pass skips an output in reset, so its bits would
    // stay pending until the timeout.
    o.in_reset = 0;
    if (!unknown_mode()) {
        if (sized(o)) {
            wait_bits(v, VOUT_UPD_ALL);
            iav_wait_vcap(1, 100);
            iav_wait_vout(v, 1, 100);
        }
    }
    bool sent = false;
    {
        guard g;
        // For output 1 the copy starts one whole image into the buffer. It happens before the
        // set-up is posted, so the command refers to the new contents.
        if (s.display_dram) memcpy(s.display_dram + v * DISPLAY_IMG_BYTES, o.display_img, DISPLAY_IMG_BYTES);
        if (s.dve_dram) memcpy(s.dve_dram + v * DVE_IMG_BYTES, o.dve_img, DVE_IMG_BYTES);
        memset(o.display, 0, sizeof o.display);
        wr_le16(o.display, UW(v));
        wr_le16(o.display + 2, vout_hw_dual_vsync_delay(v));
        // Without a buffer the address is 0, which post_display refuses to send.
        wr_le32(o.display + 4, s.display_dram ? UW(uintptr_t(s.display_dram + v * DISPLAY_IMG_BYTES)) : 0);
        memset(o.dve, 0, sizeof o.dve);
        wr_le16(o.dve, UW(v));
        wr_le32(o.dve + 4, s.dve_dram ? UW(uintptr_t(s.dve_dram + v * DVE_IMG_BYTES)) : 0);
        // Before any output is set up the records are only prepared; dsp_set_vout_setup posts them
        // later.
        if (s.flg_vout_init) {
            post_display(v);
            o.active = 1;
            sent = true;
        }
    }
    if (sent) {
        dsp_vout_pick_dominant();
        iav_drvmsg_printf(LOG_RESET, "vout %d restart", UW(v));
    }
    return 0;
}

extern "C" void dsp_vout_fill_def_cmds(void)
{
    guard g;
    update_pass(normal);
}

extern "C" void dsp_vout_fill_def_cmds_voutonly(void) { update_pass(voutonly); }

// Chooses the output whose frame rate paces the decode commands, and derives their period from
// that rate. With no active output the audio clock stands in.
extern "C" void dsp_vout_pick_dominant(void)
{
    int dom = -1;
    const char *why = nullptr;
    auto valid = [](const vout_rec &o) {
        const UW src = video(o, "src");
        // Sources 0 and 1 don't count as a real picture here; such an output is chosen only if no
        // active output has a better source.
        return src != 0 && src != 1;
    };
    // Output 1 wins over output 0 within each group, but an output 0 with a valid source beats an
    // output 1 without one.
    if (s.v[1].active && valid(s.v[1])) dom = 1, why = "vout1 dominant";
    else if (s.v[0].active && valid(s.v[0])) dom = 0, why = "vout0 dominant";
    else if (s.v[1].active) dom = 1, why = "vout1 dominant with invalid src";
    else if (s.v[0].active) dom = 0, why = "vout0 dominant with invalid src";
    UW rate;
    if (dom < 0) {
        const int hz = hal_get_audio_clock_freq();
        const UW freq = hz > 0 ? UW(hz) : 0;   // negative: no audio clock set
        // A clock of 12288000 Hz gives 60, and 11289600 Hz gives 55. The 64-bit product avoids
        // overflow for clocks above about 71 MHz.
        rate = UW(uint64_t(freq) * 60 / 12288000);
        iav_drvmsg_printf(LOG_STATE, "no vout dominant, audio freq %d", freq);
    } else {
        iav_drvmsg_printf(LOG_STATE, why);
        const vout_rec &o = s.v[dom];
        const UW code = mixer(o, "frm_rate"), interlaced = mixer(o, "interlaced");
        // Codes 0 and 1 are special, and 25 means 50 when interlaced. Any other code is the rate
        // itself, so a progressive 25 stays 25.
        if (code == 0) rate = interlaced == 1 ? 60 : 30;
        else if (code == 1) rate = 60;
        else if (code == 25 && interlaced == 1) rate = 50;
        else rate = code;
    }
    s.dominant = dom;
    // A rate of 0 (no audio clock, or a mixer without a rate) counts as 60; the period stays 1 ms
    // or more.
    if (rate == 0) rate = 60;
    // Whole milliseconds per frame, less 2: rate 60 gives 16 and then 14, rate 30 gives 33 and
    // then 31. A quotient of 3 or less uses 1, which also keeps the unsigned subtraction from
    // wrapping.
    const UW q = 1000 / rate;
    const UW period = q > 3 ? q - 2 : 1;
    if (!dsp_def_cfg_get()) iav_wait_vcap(1, 100);
    set_cmd_val_period(3, period);
    iav_drvmsg_printf(LOG_RESET, "set decode mode cmd period %d", period);
}

extern "C" int dsp_wait_vout_update(int v, UW mask)
{
    // Returns 0 at once for an output without a size, so 0 doesn't prove that a command was sent.
    if (!sized(s.v[v])) return 0;
    return wait_bits(v, mask);
}

extern "C" int dsp_vout_osd_ctrl(int v, int enable) { return ctrl(v, &vout_rec::osd_ctrl, enable, "osd"); }
extern "C" int dsp_vout_mixer_ctrl(int v, int enable) { return ctrl(v, &vout_rec::mixer_ctrl, enable, "mixer"); }
extern "C" int dsp_vout_video_ctrl(int v, int enable) { return ctrl(v, &vout_rec::video_ctrl, enable, "video"); }

extern "C" UW dsp_vout_upd_flags(int v) { return v >= 0 && v < VOUT_NUM ? s.v[v].upd : 0; }
// Gives a pointer into the live record, not a snapshot, so its contents can change after the call.
extern "C" const UB *dsp_vout_record(int v, UW code) { return v >= 0 && v < VOUT_NUM ? record(s.v[v], code) : nullptr; }
extern "C" const UW *dsp_vout_display_image(int v) { return v >= 0 && v < VOUT_NUM ? s.v[v].display_img : nullptr; }
extern "C" const UW *dsp_vout_dve_image(int v) { return v >= 0 && v < VOUT_NUM ? s.v[v].dve_img : nullptr; }
extern "C" const UW *dsp_vout_clut(void) { return s.clut; }
extern "C" int dsp_vout_dominant(void) { return s.dominant; }
extern "C" const osd_buf_info *dsp_vout_osd_buf_info(int v)
{
    // Each output owns two consecutive entries, so output 1 starts at index 2.
    return v >= 0 && v < VOUT_NUM && s.buf_info ? &s.buf_info[v * 2] : nullptr;
}

// Changes the stored request without marking it. The new value is sent once the matching bit is
// set, for example with dsp_vout_set_upd.
extern "C" int dsp_vout_rec_put(int v, UW code, const char *name, UW value)
{
    if (v < 0 || v >= VOUT_NUM) return -1;
    UB *rec = record(s.v[v], code);
    if (!rec || !field(code, name)) return -1;
    guard g;
    put(rec, code, name, value);
    return 0;
}
extern "C" UW dsp_vout_rec_get(int v, UW code, const char *name)
{
    if (v < 0 || v >= VOUT_NUM) return 0;
    const UB *rec = record(s.v[v], code);
    return rec ? get(rec, code, name) : 0;
}
extern "C" void dsp_vout_set_upd(int v, UW bits)
{
    // Marks made before any output is set up are dropped, not kept for later.
    if (v < 0 || v >= VOUT_NUM || !s.flg_vout_init) return;
    guard g;
    s.v[v].upd = UH(s.v[v].upd | bits);
}

vout_guard::vout_guard()
{
    // Interrupt code can't wait for a mutex, so there the guard locks nothing and the caller
    // simply goes on.
    if (s.mutex > 0 && !sns_ctx()) held = loc_mtx(s.mutex) == E_OK;
}
vout_guard::~vout_guard()
{
    // Releases only a lock this instance took, so a skipped or failed lock is not undone by
    // mistake.
    if (held) unl_mtx(s.mutex);
}

// Gives write access to a record but neither locks nor marks it; both are left to the caller.
UB *vout_rec_mut(int v, UW code) { return v >= 0 && v < VOUT_NUM ? record(s.v[v], code) : nullptr; }
UW vout_field_get(const UB *rec, UW code, const char *name) { return get(rec, code, name); }
void vout_field_put(UB *rec, UW code, const char *name, UW value) { put(rec, code, name, value); }
// Records whether a newly chosen source is the one the current mode would give. In encode mode the
// encoder source is remembered and follows later mode changes; the background is stored as unset
// and stays put.
void vout_note_src(int v, UW src)
{
    const int mode = get_dsp_operation_mode();
    const bool modes = mode != DSP_MODE_UNKNOWN && src == vout_mode_video_src(mode);
    if (v >= 0 && v < VOUT_NUM) s.v[v].mode_src = modes ? src : VSRC_UNSET;
}
// Unlike dsp_vout_set_upd, this takes no lock and doesn't check v.
void vout_mark(int v, UW bits)
{
    if (s.flg_vout_init) s.v[v].upd = UH(s.v[v].upd | bits);
}
osd_buf_info *vout_buf_info_mut(int v)
{
    return v >= 0 && v < VOUT_NUM && s.buf_info ? &s.buf_info[v * 2] : nullptr;   // none before the layer's init
}
int vout_wait_bits(int v, UW mask) { return wait_bits(v, mask); }

extern "C" void dsp_vout_fill_voutonly_cmds(void) { dsp_vout_fill_def_cmds_voutonly(); }

namespace {

void init_flag(UW mask) { set_vout_init_flg(mask); }

// The decoder's placement of the picture: flip, rotation and window (0 x 0: the whole mixer).
int set_video_win(int v, UB flip, UB rotate, UW x, UW y, UW width, UW height)
{
    if (v < 0 || v >= VOUT_NUM) return -1;
    {
        guard g;
        vout_rec &o = s.v[v];
        constexpr UW c = w::vout_video_setup::code;
        put(o.video, c, "flip", flip);
        put(o.video, c, "rotate", rotate);
        put(o.video, c, "win_offset_x", x);
        put(o.video, c, "win_offset_y", y);
        // A zero width or height is replaced on its own: 1280 x 0 on a 1920 x 1080 mixer gives
        // 1280 x 1080.
        put(o.video, c, "win_width", width ? width : mixer(o, "act_win_width"));
        put(o.video, c, "win_height", height ? height : mixer(o, "act_win_height"));
    }
    // Called after the block above has released the guard, because dsp_vout_set_upd takes its own.
    dsp_vout_set_upd(v, VOUT_UPD_VIDEO_BIT);
    return 0;
}

int get_video_win(int v, UW out[6])
{
    if (v < 0 || v >= VOUT_NUM || !out) return -1;
    guard g;
    const vout_rec &o = s.v[v];
    // This order fixes the layout of out: out[0] is the flip, and out[4] and out[5] are the window
    // size.
    const char *names[6] = {"flip", "rotate", "win_offset_x", "win_offset_y", "win_width", "win_height"};
    for (int i = 0; i < 6; i++) out[i] = video(o, names[i]);
    return 0;
}

// Entry points handed to the DSP driver, which calls back into this layer through them.
constexpr dsp_vout_hooks dsp_entries = {
    .boot_setup = dsp_set_vout_setup,
    .boot_done = dsp_vout_mark_update,
    .update = dsp_vout_fill_def_cmds,
    .update_voutonly = dsp_vout_fill_def_cmds_voutonly,
    .init_flag = init_flag,
    .set_video_win = set_video_win,
    .get_video_win = get_video_win,
    .mode_changed = vout_mode_changed,
};

}  // namespace

extern "C" void dsp_vout_register_entries(void) { dsp_vout_set_hooks(&dsp_entries); }
