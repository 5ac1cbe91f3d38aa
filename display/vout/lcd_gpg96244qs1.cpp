// The GiantPlus GPG96244QS1 panel: vout 0's 8-bit serial RGB stream (three clocks a panel pixel)
// in six modes, and its register port on SPI master 0, slave select 5 (16-bit frames: bit 15
// address bit 6, bits 13-8 address bits 5-0, bits 7-0 the value).
#include <string.h>

#include <peripheral/spi.h>

#include "core/print.h"
#include "vout/vout_dev.h"
#include "vout/vout_hw.h"

namespace {

// Drives the panel over two paths: picture timing goes through the vout register layer, and panel
// registers are written as SPI frames. Registration enters one operation table for both channels,
// with the record's id telling the operations which vout to program. Configuring a mode finds its
// table row, expands it into a timing record, applies that and then publishes the mode
// information, which the flip operation reads back to choose its output format. Setting a mode
// sends SPI frames alone; it ignores the channel, so both channels share one initialised flag.
constexpr UW PANEL_SPI = SPI_MASTER0, PANEL_SLAVE = 5, PANEL_SPI_MODE = 0, PANEL_FRAME_BITS = 15, PANEL_BAUD = 500000;
constexpr const char *PANEL_NAME = "GIANTPLUS GPG96244QS1";
constexpr UH ASPECT_16_9 = 0x1009;
constexpr UW FRAME_BRIGHTNESS = 0x0300, FRAME_CONTRAST = 0x0d00, FRAME_FLIP_OFF = 0x0407, FRAME_FLIP_ON = 0x0400;
constexpr UW DELAY_MS = 2;

// A mode's timing record (the words the timing routine reads) and its mode information.
struct panel_mode {
    int id;
    W htotal, vtotal, vsync_c, col0, col1, line0, line1, word27, output_mode, bits24, bit6, clock;
    UH width, height;
    UB rate, format;
};
// Column and line bounds are inclusive: mode 34 has 1110 - 151 + 1 = 960 active clocks and 260 -
// 21 + 1 = 240 lines. The clock follows from the totals, so change them together: 1716 x 263 x
// 59.94 gives 27051402, and mode 41 has 1728 x 313 x 50 = 27043200.
constexpr panel_mode panel_modes[] = {
    {34, 1716, 263, 1715, 151, 1110, 21, 260, 0, 0, 3, 0, 27051402, 960, 240, 1, 1},
    {36, 1716, 263, 1715, 240, 1679, 21, 260, 0, 2, 0, 0, 27051402, 360, 240, 1, 4},
    {38, 1716, 263, 1715, 240, 1679, 21, 260, 0, 2, 0, 0, 27051402, 320, 240, 1, 4},
    {41, 1728, 313, 1727, 151, 1110, 21, 260, 1, 0, 3, 0, 27043200, 960, 240, 50, 1},
    {37, 1728, 313, 1727, 240, 1679, 24, 311, 25, 2, 0, 1, 27043200, 360, 288, 1, 4},
    {39, 1728, 313, 1, 240, 1679, 24, 311, 25, 2, 0, 0, 27043200, 320, 288, 1, 4},
};

const panel_mode *mode_of(int id)
{
    for (const panel_mode &m : panel_modes)
        if (m.id == id) return &m;
    return nullptr;
}

void timing_of(const panel_mode &p, W out[VOUT_LCD_TIMING_WORDS])
{
    // Words not assigned below go out as 0, so the caller's uninitialised array needs this clear.
    memset(out, 0, sizeof(W) * VOUT_LCD_TIMING_WORDS);
    out[4] = p.htotal;
    out[5] = out[6] = p.vtotal;
    out[8] = 1;
    out[11] = out[12] = p.vsync_c;
    out[17] = out[18] = p.col0;
    out[19] = out[20] = p.col1;
    out[21] = out[22] = p.line0;
    out[23] = out[24] = p.line1;
    out[25] = 0x108080;
    out[26] = 2;
    out[27] = p.word27;
    out[29] = p.output_mode;
    out[31] = p.bits24;
    out[32] = p.bit6;
    out[33] = p.clock;
}

// Mode 34's initialisation, its frames in order; each is followed by 2 ms.
constexpr UH init_34[] = {0x051e, 0x055d, 0x2b01, 0x000b, 0x0b81, 0x01b4, 0x0695, 0x0797, 0x1600, 0x1777,
                          0x1833, 0x1900, 0x1a10, 0x9580, 0xaf04, 0xa5a2, 0xa612, 0xa706, 0x0407};
constexpr UH init_36[] = {0x051e, 0x055d, 0x2b01, 0x0b81, 0x0195, 0x0007, 0x055d, 0x0732, 0x1600,
                          0x1700, 0x1855, 0x1977, 0x1a77, 0x040f, 0x9703, 0x9602, 0xac90};
constexpr UH FRAME_DISPLAY_ON = 0x2f69;
constexpr size_t init_34_len = sizeof init_34 / sizeof init_34[0];

// Set once mode 34's sequence has gone out and never cleared (so a later 34 or 41 sends nothing).
bool panel_initialised;

void frame(UW f)
{
    const UH h = UH(f);
    // Set up again before each frame, so a frame does not depend on how the SPI master was last
    // configured.
    spi_config(PANEL_SPI, PANEL_SLAVE, PANEL_SPI_MODE, PANEL_FRAME_BITS, PANEL_BAUD);
    spi_write(PANEL_SPI, PANEL_SLAVE, &h, 1);
}

void frame_wait(UW f)
{
    frame(f);
    dly_tsk(DELAY_MS);
}

// Mode 34's sequence up to its flip frame, two frames replaced (0 keeps them); `upto` frames.
void send_34_like(UH reg1, UH reg7, size_t upto)
{
    for (size_t i = 0; i < upto; i++) {
        UH f = init_34[i];
        // The match is on the frame's top byte, so 0x01b4 becomes 0x0198 for mode 41 while its
        // place in the sequence stays.
        if (reg1 && (f >> 8) == 0x01) f = reg1;
        if (reg7 && (f >> 8) == 0x07) f = reg7;
        frame_wait(f);
    }
}

int config(vout_dev *dev, int mode, int aspect)
{
    log_printf("gpg96244qs1_config: mode %d", mode);
    const panel_mode *p = mode_of(mode);
    if (!p) return -1;
    W timing[VOUT_LCD_TIMING_WORDS];
    timing_of(*p, timing);
    vout_lcd_apply_timing(dev->id, timing);
    // Starts from the current information so that the flags, which are not set here, carry over.
    vout_mode_info info = *vout_hw_mode_info(dev->id);
    info.width = p->width;
    info.height = p->height;
    info.field_lines = p->height;
    info.frame_rate = p->rate;
    info.scan = p->format;
    strncpy(info.name, PANEL_NAME, sizeof info.name - 1);
    info.name[sizeof info.name - 1] = 0;
    info.mode_id = UH(mode);
    info.aspect = UH(aspect);
    info.option = 0;
    info.zero = 0;
    vout_hw_set_mode_info(dev->id, &info);
    return 0;
}

// The mask keeps a value out of the address bits: -1 sends 0x03ff.
void set_brightness(vout_dev *, int value) { frame(FRAME_BRIGHTNESS | (UW(value) & 0xff)); }
void set_contrast(vout_dev *, int value) { frame(FRAME_CONTRAST | (UW(value) & 0xff)); }
// Empty but registered, so the channel wrapper finds an operation to call instead of failing with
// -1.
void set_color(vout_dev *, int) {}
void stop(vout_dev *) {}

void set_flip(vout_dev *dev, int flip)
{
    frame(flip == 0 ? FRAME_FLIP_OFF : FRAME_FLIP_ON);
    log_printf("LCD:GP96244QS1_gpg96244qs1_gpg96244qs1_flip");
    const UH mode = vout_hw_mode_info(dev->id)->mode_id;
    // The wide format needs both a flip and mode 34 or 41, so the mode information must already
    // hold the current mode.
    const bool wide = (mode == 34 || mode == 41) && flip != 0;
    vout_hw_set_digital_mode(dev->id, 0, 0, wide ? 1 : 0, wide ? 5 : 3, 0);
}

}  // namespace

extern "C" int gpg96244qs1_set_mode(int, int mode, int)
{
    log_printf("gpg96244qs1_set_mode: mode %d", mode);
    switch (mode) {
    case 34:
        if (panel_initialised) break;
        send_34_like(0, 0, init_34_len);
        frame(FRAME_DISPLAY_ON);
        panel_initialised = true;
        break;
    case 41:
        if (panel_initialised) break;
        // Leaves the flag clear, so a later mode 34 still sends its full sequence and the
        // display-on frame.
        send_34_like(0x0198, 0, init_34_len);
        break;
    case 38:
        // Stops after 0xa706, so the panel keeps the flip setting it already had.
        send_34_like(0x018f, 0x0731, init_34_len - 1);   // without the flip frame
        break;
    case 36:
        for (UH f : init_36) frame(f);
        break;
    default: break;
    }
    return 0;
}

// Example: register 0x55 with value 0x80 gives 0x8000 | 0x1500 | 0x80 = 0x9580, a frame of mode
// 34's sequence.
extern "C" void gpg96244qs1_write_reg(UW reg, UW value) { frame((reg >> 6 & 1u) << 15 | (reg & 0x3fu) << 8 | (value & 0xffu)); }
extern "C" void gpg96244qs1_write_frame(UW f) { frame(f); }

extern "C" void gpg96244qs1_register(void)
{
    vout_dev d;
    memset(&d, 0, sizeof d);
    strncpy(d.name, PANEL_NAME, sizeof d.name - 1);
    d.ops = vout_dev_ops{
        .spare = nullptr,
        .config = config,
        .brightness = set_brightness,
        .contrast = set_contrast,
        .colour = set_color,
        .stop = stop,
        .flip = set_flip,
        .spare8 = nullptr,
        .spare9 = nullptr,
        .op10 = nullptr,
        .op11 = nullptr,
        .set_mode = gpg96244qs1_set_mode,
    };
    for (int ch = 0; ch < VOUT_DEV_CHANNELS; ch++) {
        d.id = ch;
        vout_dev_register(ch, &d);
        vout_hw_mode_info(ch)->aspect = ASPECT_16_9;
    }
}
