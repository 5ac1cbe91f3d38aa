// The video outputs as the DSP loads them: the register images the host hands it with
// VOUT_DISPLAY_SETUP and VOUT_DVE_SETUP, the colour table, the gamma table and the 16-byte OSD
// buffer record it reads every frame (the commands' fields: zq4/dsp_cmd_fields.h). The register
// layer writes these words and the DSP model decodes them, so both read the layout from here.
//
// Decided (the commands leave the DSP's use of them open):
//  - a display image is 93 words, word n holding display register 4 n (the offsets below); the
//    DSP copies it whole at VOUT_DISPLAY_SETUP and takes its frame timing from it. An image
//    whose control word and frame size are both 0 programs nothing (the output keeps its
//    previous pace, and shows nothing); any other must have non-zero totals, an active window
//    inside them and a pixel clock, or the DSP refuses it.
//  - an output's pixel clock is the LCD PLL's for output 0 and the VOUT PLL's for output 1; its
//    frame period is horizontal total x vertical total (of field 0, plus field 1's for an
//    interlaced image) / pixel clock.
//  - the mixer works in 8-bit Y, Cb, Cr. The picture an output shows is the background colour,
//    then the video plane scaled into its window (nearest sample: source column x * source width
//    / window width), then the OSD blended over it, then the display path's colour conversion:
//    for each row r (G, B, R) out = ((c[r][0] Y + c[r][1] Cb + c[r][2] Cr) >> 10) + offset[r],
//    clamped to the row's clamp word (max in bits 31-16, min in bits 15-0) and then to 0..255.
//    The conversion is the CSC block of the first enabled path among digital and HDMI (as the
//    image loaded it, or as VOUT_DISPLAY_CSC_SETUP replaced it).
//  - the default image (video source 0) is NV12 of the video window's size: Y rows and then
//    interleaved Cb, Cr rows (one pair per 2 x 2 pixels), each `default_img_pitch` bytes apart.
//    The live picture (source 2) is the input's latest capture and the decoder's (source 3) the
//    picture it shows, each scaled into the window.
//  - the OSD: CLUT-mapped (one index byte per pixel; the 256 entries are A << 24 | Y << 16 |
//    Cb << 8 | Cr) or direct (16-bit pixels, little endian unless osd_swap_bytes, in one of the
//    formats below; RGB pixels go to Y, Cb, Cr with the BT.601 weights of the register layer's
//    colour table). A pixel blends as (video x (255 - a) + osd x a + 127) / 255 per component
//    (premultiplied: (video x (255 - a) + 127) / 255 + osd, at most 255); a global blend value
//    other than 0 scales every alpha by it ((a x g + 127) / 255); with the transparent colour
//    on, a pixel equal to it (CLUT mode: an index equal to its low byte) is left out. With the
//    rescaler on, the buffer holds rescaler_input_width x height pixels, scaled to the window
//    like the video plane. Flip 1 shows the plane's rows bottom up.
//  - OSD addresses: when the OSD set-up gives an osd_buf_info address, the buffer address and
//    pitch come from that record at every frame; otherwise from the last OSD or OSD buffer
//    set-up.
#pragma once

#include <stdint.h>

// Register offsets within a display block (the image word is offset / 4).
#define VOUT_REG_CONTROL 0x000u
#define VOUT_REG_STATUS 0x004u
#define VOUT_REG_FRAME_SIZE 0x008u
#define VOUT_REG_FRAME_SIZE_F1 0x00cu
#define VOUT_REG_ACTIVE_START 0x010u
#define VOUT_REG_ACTIVE_END 0x014u
#define VOUT_REG_ACTIVE_START_F1 0x018u
#define VOUT_REG_ACTIVE_END_F1 0x01cu
#define VOUT_REG_BG_COLOR 0x020u
#define VOUT_REG_OUTPUT_CTRL 0x024u
#define VOUT_REG_DIGITAL_HSYNC 0x028u
#define VOUT_REG_DIGITAL_VSYNC 0x02cu
#define VOUT_REG_DIGITAL_CSC 0x054u
#define VOUT_REG_ANALOG_POLARITY 0x078u
#define VOUT_REG_ANALOG_HSYNC 0x07cu
#define VOUT_REG_ANALOG_VSYNC 0x080u
#define VOUT_REG_ANALOG_CSC 0x0ccu
#define VOUT_REG_HDMI_POLARITY 0x104u
#define VOUT_REG_HDMI_HSYNC 0x108u
#define VOUT_REG_HDMI_VSYNC 0x10cu
#define VOUT_REG_HDMI_CSC 0x11cu
#define VOUT_REG_DISPLAY_ENABLE 0x160u
#define VOUT_REG_ENABLED 0x170u

// Control word bits.
#define VOUT_CTRL_STANDARD_MASK 0x1fu
#define VOUT_CTRL_INTERLACED (1u << 5)
#define VOUT_CTRL_DIGITAL_PATH (1u << 27)
#define VOUT_CTRL_ANALOG_PATH (1u << 28)
#define VOUT_CTRL_HDMI_PATH (1u << 29)

inline constexpr uint32_t DSP_VOUT_DISPLAY_IMAGE_SIZE = 372;   // 93 words
inline constexpr uint32_t DSP_VOUT_DVE_IMAGE_SIZE = 512;       // 128 words
inline constexpr uint32_t DSP_VOUT_CLUT_SIZE = 1024;           // 256 entries
inline constexpr uint32_t DSP_VOUT_GAMMA_SIZE = 3072;
inline constexpr uint32_t DSP_VOUT_CSC_WORDS = 9;              // six matrix words, three clamps

// The OSD buffer record (osd_buf_info), 16 bytes.
inline constexpr uint32_t DSP_OSD_BUF_INFO_SIZE = 16;
inline constexpr uint32_t DSP_OSD_BUF_INFO_ADDR = 0;         // 32-bit OSD buffer address
inline constexpr uint32_t DSP_OSD_BUF_INFO_PITCH = 4;        // 16-bit
inline constexpr uint32_t DSP_OSD_BUF_INFO_FLAGS = 6;        // 16-bit, bit 0 repeat field
inline constexpr uint32_t DSP_OSD_BUF_INFO_VIDEO_ADDR = 8;   // 32-bit OSD-video buffer address
inline constexpr uint32_t DSP_OSD_BUF_INFO_VIDEO_PITCH = 12;

// OSD sources and the direct formats (osd_direct_mode).
inline constexpr uint32_t DSP_OSD_SRC_CLUT = 0, DSP_OSD_SRC_DIRECT = 1;
enum dsp_osd_direct_mode : uint32_t {
    DSP_OSD_VYU_RGB_565 = 0,
    DSP_OSD_UYV_BGR_565 = 1,
    DSP_OSD_AYUV_4444 = 2,
    DSP_OSD_RGBA_4444 = 3,
    DSP_OSD_BGRA_4444 = 4,
    DSP_OSD_ABGR_4444 = 5,
    DSP_OSD_ARGB_4444 = 6,
    DSP_OSD_AYUV_1555 = 7,
    DSP_OSD_YUV_1555 = 8,
    DSP_OSD_RGBA_5551 = 9,
    DSP_OSD_BGRA_5551 = 10,
    DSP_OSD_ABGR_1555 = 11,
    DSP_OSD_ARGB_1555 = 12,
    DSP_OSD_DIRECT_MODES = 13,
};

// The TV encoder image: register n is word n; the subcarrier increment of a 27 MHz clock is
// registers 0x23-0x20, one byte each, high byte first. An image loaded while vout 1's display
// image has the analog path on must carry NTSC's increment for a 525-line frame and PAL's for a
// 625-line one, or the DSP refuses it.
inline constexpr uint32_t DSP_DVE_SUBCARRIER_HIGH = 0x23;
inline constexpr uint32_t DSP_DVE_NTSC_SUBCARRIER = 0x21F07C1Fu, DSP_DVE_PAL_SUBCARRIER = 0x2A098ACBu;
// The analog SD block's first word (display register 0x090) carries the wide-screen signalling
// of the TV picture: 0 for 4:3 (what an aspect of 0x403 writes), any other value 16:9.
inline constexpr uint32_t VOUT_REG_SD_WSS = 0x090u;

// Video sources (VOUT_VIDEO_SETUP's src).
inline constexpr uint32_t DSP_VOUT_SRC_DEFAULT_IMG = 0, DSP_VOUT_SRC_BG_COLOR = 1, DSP_VOUT_SRC_ENCODER = 2,
                          DSP_VOUT_SRC_H264_DEC = 3;
// In the host's records only (never sent): no source chosen yet; a DSP boot picks its mode's own.
inline constexpr uint32_t DSP_VOUT_SRC_UNSET = 15;
