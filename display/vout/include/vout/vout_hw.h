// The register layer of the video outputs: each output's display registers are addressed by a
// byte offset in a virtual space (0x300-0x5ff output 0, 0x600-0x8ff output 1) and every finished
// register word goes through the register-image access table of the video-output API, so that
// only the DSP ever loads the hardware. It keeps a shadow of each output's registers and mode,
// converts colour-table entries and programs the standard colour-space matrices.
#pragma once

#include <itron.h>

#include <zq4/dsp_vout.h>

#include "vout/vout.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VOUT_HW_BLOCK0 0x300u
#define VOUT_HW_BLOCK1 0x600u
#define VOUT_HW_BLOCK_END 0x900u

#define VOUT_PATH_DIGITAL 0
#define VOUT_PATH_ANALOG 1
#define VOUT_PATH_HDMI 2

// A vout's current mode as its output device describes it.
typedef struct vout_mode_info {
    UH mode_id;
    UH option;
    UH zero;
    UH width;
    UH height;
    UH field_lines;
    UH aspect;
    UB frame_rate;   // 0 29.97, 1 59.94, else frames per second
    UB scan;
    char name[40];
    UB flags;
} vout_mode_info;

// The register-image access table (copied; -1 for none) and this layer's copy.
int vout_hw_set_reg_ops(const vout_reg_ops *ops);
const vout_reg_ops *vout_hw_get_reg_ops(void);
// One register word at a virtual offset; an offset outside both blocks (or past the image) prints
// "FATAL ERROR in vout programming!" and writes nothing (-1).
int vout_hw_write(UW offset, UW value);
UW vout_hw_read(UW offset);
// The deferred register list: up to VOUT_HW_REG_LIST_MAX {offset, value} writes held back until
// the next flush, which writes them in order (a refused offset is reported as any write is) and
// empties the list. Queuing into a full list is refused (-1) and writes nothing.
#define VOUT_HW_REG_LIST_MAX 100
int vout_hw_defer_reg(UW offset, UW value);
void vout_hw_flush_reg_list(void);

int vout_hw_reset_shadow(int vout);
void vout_hw_set_frame_size(int vout, UW htotal, UW vtotal0, UW vtotal1);
// The frame size last written (from the register shadow).
void vout_hw_get_frame_size(int vout, UW *htotal, UW *vtotal0, UW *vtotal1);
void vout_hw_set_active_win(int vout, UW col0, UW col1, UW line0, UW line1);
void vout_hw_set_active_win_field1(int vout, UW col0, UW col1, UW line0, UW line1);
void vout_hw_set_hsync(int vout, int path, UW start, UW end);
void vout_hw_set_vsync(int vout, int path, int field, UW a, UW b, UW c, UW d);
void vout_hw_set_bg_color(int vout, UB c0, UB c1, UB c2);
// The path's standard matrix and clamps; -1 for an index past its table or an unknown path.
int vout_hw_set_csc(int vout, int path, UW matrix, UW clamp);
int vout_hw_set_csc_custom(int vout, int path, const UW *matrix, const UW *clamp);
// One colour-table entry from RGB and alpha (raw: the bytes as given).
UW vout_hw_clut_entry(UB r, UB g, UB b, UB a, int raw);
void vout_hw_set_clut_entry(int vout, UW index, const UB *rgb, const UB *alpha, int raw);
void vout_hw_load_clut(int vout, const UB *rgb, const UB *alpha, int raw);
void vout_hw_set_mode_info(int vout, const vout_mode_info *info);
vout_mode_info *vout_hw_mode_info(int vout);
UW *vout_hw_control_shadow(int vout);

void vout_hw_set_sync_polarity(int vout, int path, UW h, UW v);
// Control bit 27, 28 or 29; "The path is not supported!" and -1 for another path.
int vout_hw_set_path_enable(int vout, int path, UW enable);
void vout_hw_set_control_bits(int vout, const UW *word);
void vout_hw_set_control_bit7(int vout, UW value);
void vout_hw_set_lock_enable(int vout, UW value);
void vout_hw_set_control_bit25(int vout, UW value);
// The output-control record: 22 words, fields of 0x024, 0x078 and (vout 1) 0x104.
#define VOUT_HW_OUTPUT_CTRL_FIELDS 22
UW *vout_hw_get_output_ctrl(int vout);
void vout_hw_set_output_ctrl(int vout, const UW *rec);
void vout_hw_set_output_bit2(int vout, UW value);
void vout_hw_set_output_bit5(int vout, UW value);
void vout_hw_set_output_bit5_inverted(int vout, UW value);
// {divider, enable, w0, w1, w2, w3}.
void vout_hw_set_digital_clock(int vout, const UW *clock);
void vout_hw_set_digital_clock_preset(int vout, UW kind);
void vout_hw_set_digital_mode(int vout, UW clock_kind, UW mode, UW bits21, UW bits24, UW bit6);
void vout_hw_set_timing_extra(int vout, UW a, UW b, UW c);
void vout_hw_set_analog_window(int vout, UW flag, UW a, UW b, UW c);
void vout_hw_set_reg154_bit0(int vout, UW value);
void vout_hw_set_reg154_bits(int vout, UW value);
void vout_hw_set_reg158(int vout, UW value);
void vout_hw_get_size(int vout, UW *width, UW *height);
void vout_hw_get_aspect(int vout, UW *aspect);
void vout_hw_get_mode_name(int vout, char *out);
UW vout_hw_get_analog_enabled(int vout);
void vout_hw_enable(int vout, UW enable);
void vout_hw_sync_reset(int vout);

// Both shadows in use, one event flag per output, the software PLL reset and its three
// interrupts attached (the reference line 39, vout 1's line 1 and vout 0's line 44); they are
// enabled at the first vout_hw_enable. 0.
int vout_irq_init(void);
void vout_swpll_irq_attach(void);
void vout_swpll_irq_detach(void);
int vout_swpll_irq_armed(void);
ID vout_hw_event_flag(int vout);

// The dual-output delay that goes into an output's display set-up (tenths of a millisecond); it
// also sets the software PLL's target delay and tolerance.
UH vout_hw_dual_vsync_delay(int vout);
// The software PLL's state words (21), as the interrupt handlers keep them.
const UW *vout_swpll_words(void);
void vout_swpll_reset(int which);
// The three frame-start handlers at a timer reading: the reference source, vout 1 and vout 0.
void vout_swpll_reference_at(UW timer);
void vout_swpll_vout1_at(UW timer);
void vout_swpll_vout0_at(UW timer);
// The time from a vout 1 frame start to a vout 0 one, in ticks, across a timer wrap.
UW vout_swpll_delay_ticks(UW vout1_timer, UW vout0_timer);

#ifdef __cplusplus
}
#endif
