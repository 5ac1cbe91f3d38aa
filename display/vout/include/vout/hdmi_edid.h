// The HDMI sink description: the sink's E-EDID as read over the DDC (blocks 0-3, each checked
// by its sum), the parse of the base block and of the CEA-861 extension (data blocks, detailed
// timings, the HDMI vendor-specific data block with its HDMI VICs and 3D presets), the timing
// list the parse fills, and the capability mask over the HDMI output modes. Also the CEA-861
// timing table by format index and the lookups of a format by VIC and of a VIC by timing.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the sink description.
#define EDID_OK 0
#define EDID_BAD_HEADER 8
#define EDID_BAD_VERSION 9
#define EDID_NO_EXTENSION 12
#define EDID_NO_HDMI 13
#define EDID_BAD_BLOCK_MAP 14
#define EDID_HOTPLUG_FAILED 16
#define EDID_READ_FAILED 17
#define EDID_UNREAD 255

// Signal kinds and cable states.
#define EDID_SIGNAL_HDMI 2
#define EDID_SIGNAL_PARSE_ERROR 4
#define HDMI_CABLE_CHECK_EDID 1
#define HDMI_CABLE_HDMI 3
#define HDMI_CABLE_DVI 4
#define HDMI_CABLE_UNPLUGGED 16
#define HDMI_CABLE_DVI_NO_RX 19

#define EDID_BLOCK 128
#define EDID_TIMINGS 32
#define EDID_PRESETS 16
#define EDID_HDMI_VICS 7
#define EDID_3D_ENTRIES 10

// One timing of the sink (free while its horizontal or vertical active size is 0).
typedef struct edid_timing {
    UH pclk_10khz;
    UH h_active, v_active, h_blank, v_blank;
    UH h_front, v_front, h_sync, v_sync;
    UH h_mm, v_mm;
    UB h_border, v_border, interlaced, stereo, sync_type;
    UB spare[2];
    UB vic;
} edid_timing;

// The HDMI vendor-specific data block as received (45 bytes).
typedef struct edid_vsdb {
    UB oui[3];
    UB phys[2];           // nibbles A.B, C.D
    UB fields[7];         // VSDB bytes 6-12: flags, maximum TMDS clock, latency flags, latencies
    UB flags_3d;          // 3D_present (bit 7), 3D_Multi_present (bits 5-6)
    UB lengths;           // HDMI_VIC_LEN << 5 | HDMI_3D_LEN
    UB hdmi_vic[EDID_HDMI_VICS];
    UB structure_all[2];  // high byte first
    UB mask_3d[2];
    UB entries[EDID_3D_ENTRIES][2];   // 2D_VIC_order << 4 | 3D_Structure, 3D_Detail << 4
} edid_vsdb;

typedef struct edid_preset {
    UB vic;
    UH structures;   // bit n: 3D_Structure n
    UH details;
} edid_preset;

typedef struct edid_sink {
    UB result, signal, cable, ext_in_block1;
    UB *block0_p;
    UB block0[EDID_BLOCK];
    UB *block1_p;
    UB block1[EDID_BLOCK];
    UB *block_map;
    UB *std_timing[8];
    UB *descriptor[4];
    UB *block2_p;
    UB block2[EDID_BLOCK];
    UB *block3_p;
    UB block3[EDID_BLOCK];
    edid_timing timing[EDID_TIMINGS];
    UH format;        // format index of the current output, a second byte
    UB not_cea, sd_default, hz50;
    edid_vsdb vsdb;
    UB colour;        // bit 0 RGB, bit 1 YCbCr 4:4:4, bit 2 YCbCr 4:2:2
    UW audio;         // 0x0d or-ed in for basic audio
    UB vout, cur_3d_structure, cur_3d_detail, cur_hdmi_vic;
    UW on_3d, ext_res;
    edid_preset preset[EDID_PRESETS];
} edid_sink;

// An entry of the timing table (by format index).
typedef struct edid_format {
    UB vic, vic2, variant;
    UW pclk;          // 10 kHz (the 3840 x 2160 entries in kHz)
    UB flags;         // bit 0 horizontal sync positive, bit 1 vertical positive, bit 2 interlaced
    UH rate_x100, h_total, v_total, h_sync_bp, v_sync_bp, h_active, v_active, aspect;
    UH h_sync, v_sync, v_back, h_back, h_front, v_front, half_line;
    UB repetition;
} edid_format;

#define EDID_FORMATS 101
#define EDID_FMT_INTERLACED 0x04u

// Clears a description and marks it unread.
void edid_sink_clear(edid_sink *s);
// Reads blocks 0-3 over the DDC; result 17 and cable status 16 on a failure. 0 or -1.
int edid_read(edid_sink *s);
// Parses what was read; returns (and stores) the result code. An extension whose data blocks
// run past their bounds is not used: result 12, as for a sink without a CEA extension.
int edid_parse(edid_sink *s);
int edid_timing_by_index(int index, edid_format *out);
const edid_format *edid_format_at(int index);
void edid_add_cea_format(edid_sink *s, int vic);
int edid_find_timing(const edid_sink *s, int h_active, int v_active, int h_front, int interlaced);
int edid_vic_of_timing(const edid_timing *t);
// The capability mask (bit n: vout mode n; bits 28-31 the 3840 x 2160 modes), printed.
UW edid_build_capabilities(const edid_sink *s, UW *mask);
// The SD fallback of a sink with an old or unreadable E-EDID (results 9, 12, 17): mask with
// 480p and 576p, whose formats (VICs 2 and 17) join the timing list.
UW edid_add_sd_fallback(edid_sink *s, UW mask);
UB edid_block_sum(const UB *block);
// The same sum under its other name.
UB edid_block_checksum(const UB *block);
void edid_preset_set_vic(edid_sink *s, int n, int vic);
void edid_preset_set_structures(edid_sink *s, int n, UH mask);
void edid_preset_add(edid_sink *s, int n, int structure, int detail);
// The vout mode a VIC names, or -1.
int edid_mode_of_vic(int vic);
// The sink's physical address, the A nibble in bits 12-15 and D in bits 0-3.
UH edid_phys_addr(const edid_sink *s);

#ifdef __cplusplus
}
#endif
