// Printers of the DSP driver's state (see dsp_print.h).
#include "dsp/dsp_print.h"

#include <core/byteorder.h>
#include <core/print.h>
#include <zq4/dsp_ucode.h>

#include "dsp/cmdq.h"
#include "dsp/drvmsg.h"
#include "dsp/iav_msg.h"
#include "dsp/sync.h"
#include "dsp/vout_setup.h"

// Prints the driver's view of the DSP on request: the message ring with the newest message's
// state, the preprocessing sizes and a video output's window. The printers read through the queue
// and info getters and change nothing. The two debug switches at the end do change state: each
// flips one category bit in the driver message log's show mask.
extern "C" int dsp_print_messages(void)
{
    const UW base = dsp_msg_queue_get_base(0), rd = dsp_msg_queue_get_rd(0);
    if (base == 0) {
        log_printf("DSP message ring is not set up");
        return -1;
    }
    const auto slot = [base](UW i) { return reinterpret_cast<const UB *>(uintptr_t(base + i * DSP_MSG_SLOT_SIZE)); };
    // The newest message: the one whose time code the next slot's does not follow.
    UW newest = 0;
    // Time codes rise from slot to slot until the point where the ring was last written: codes 9,
    // 10, 7, 8 stop at slot 1. If they rise all the way, the last slot is the newest; equal codes
    // stop the walk too.
    while (newest + 1 < DSP_MSG_SLOTS && dsp_rd32(slot(newest + 1) + DSP_MSG_TIMECODE) > dsp_rd32(slot(newest) + DSP_MSG_TIMECODE))
        newest++;
    // The read position is an address, so its distance from the base divided by the slot size
    // gives the slot number.
    log_printf("DSP message ring: 0x%08x, %u slots of %u bytes, next read slot %u, newest message in slot %u", unsigned(base),
               unsigned(DSP_MSG_SLOTS), unsigned(DSP_MSG_SLOT_SIZE), unsigned((rd - base) / DSP_MSG_SLOT_SIZE), unsigned(newest));
    for (UW i = 0; i < DSP_MSG_SLOTS; i++) {
        const UB *m = slot(i);
        const UW mode = dsp_rd32(m + DSP_MSG_OP_MODE);
        log_printf("%c slot %u: op_mode %u (%s), timecode %u, cmd_echo 0x%08x, num_cmds %u", i == newest ? '*' : ' ', unsigned(i),
                   unsigned(mode), dsp_op_mode_name(int(mode)), unsigned(dsp_rd32(m + DSP_MSG_TIMECODE)),
                   unsigned(dsp_rd32(m + DSP_MSG_CMD_ECHO)), unsigned(dsp_rd32(m + DSP_MSG_NUM_CMDS)));
    }
    // The status words of the newest message, by its mode.
    const UB *m = slot(newest);
    const UW mode = dsp_rd32(m + DSP_MSG_OP_MODE);
    if (mode == DSP_OP_ENCODE) {
        // The encode state is a 16-bit field while the operation mode beside it is a full word,
        // hence the two different reads. The decode state further down is a single byte.
        const UW op = dsp_rd32(m + DSP_MSG_ENC_OP_MODE), st = rd_le16(m + DSP_MSG_ENC_STATE);
        log_printf("encode op mode %u (%s), encode state %u (%s)", unsigned(op), dsp_enc_op_mode_name(int(op)), unsigned(st),
                   dsp_enc_state_name(int(st)));
    } else if (mode == DSP_OP_DECODE) {
        const UW st = m[DSP_MSG_DEC_STATE];
        log_printf("decode state %u (%s)", unsigned(st), dsp_dec_state_name(int(st)));
    }
    return 0;
}

extern "C" int dsp_print_vid_proc(void)
{
    iav_preproc_info p{};
    iav_get_preproc_info(&p);
    log_printf("video preprocessing: capture %ux%u, encode %ux%u, preview A %ux%u, preview B %ux%u", unsigned(p.cap_width),
               unsigned(p.cap_height), unsigned(p.encode_width), unsigned(p.encode_height), unsigned(p.preview_width_A),
               unsigned(p.preview_height_A), unsigned(p.preview_width_B), unsigned(p.preview_height_B));
    return 0;
}

extern "C" int dsp_print_vout_info(int vout)
{
    UW w[6] = {};
    if (dsp_vout_get_video_win(vout, w) != 0) {
        log_printf("vout%d: no such video output", vout);
        return -1;
    }
    // The window array starts with flip and rotate, followed by x, y, width and height, so the
    // arguments are not in index order.
    log_printf("vout%d (%s): video window %u,%u %ux%u (0x0: the whole mixer), flip %u, rotate %u", vout, vout ? "TV" : "LCD",
               unsigned(w[2]), unsigned(w[3]), unsigned(w[4]), unsigned(w[5]), unsigned(w[0]), unsigned(w[1]));
    return 0;
}

namespace {

constexpr int kShowMode = 2;   // the driver message log's show-mode selector

void show_category(UINT category, int on)
{
    // Categories count from 1, as in the log's own masks, so category 4 is bit 3, value 8. The
    // current mask is read first to leave the other categories as they are. A category of 0 would
    // give an invalid shift.
    const UW bit = 1u << (category - 1), mode = get_dsp_drvmsg_mode(kShowMode);
    set_dsp_drvmsg_mode(kShowMode, on ? mode | bit : mode & ~bit);
}

}  // namespace

// Affects only immediate printing: what the ring stores follows the log mask, and nothing prints
// while the log's on flag is clear. Before the log is initialized the call changes nothing.
extern "C" void dsp_vdsp_debug(int on) { show_category(IAV_ISR, on); }
extern "C" void dsp_debug_switch(int on) { show_category(IAV_DBG, on); }
