// The IDSP parameter layer's slot records, command images and the steps every setter shares.
#pragma once

#include <stdint.h>

#include <core/print.h>
#include <zq4/dsp_cmd_fields.h>

#include "idsp/idsp.h"

// A field of a DSP command's table by name, found at compile time.
#define FLD(ns, name) dsp_wire::dsp_field_named(dsp_wire::ns::fields, name)

// A command image: the DSP command's body (the command from its byte 4 on) of `G` bytes, then the
// three routing bytes theme, channel, stage, where the IAV layer reads its batch group.
template <unsigned G>
struct alignas(4) idsp_img {
    static constexpr unsigned grp = G;
    UB b[(G + 3 + 3) / 4 * 4];
};

// Body sizes (= the offset of the routing bytes) of the commands the setters send.
enum : unsigned {
    G_LEAK = 13, G_AA = 12, G_FPN = 45, G_BLC = 28, G_GAIN = 21, G_DGAIN = 20, G_VIG = 20, G_LE = 16,
    G_Y2R = 28, G_CSCALE = 24, G_BPC = 20, G_CFAN = 30, G_DEMO = 16, G_CMED = 24, G_LUMA = 20,
    G_FIR = 24, G_LEVEL = 26, G_BLEND = 20, G_RESAMP = 8, G_HDR = 16, G_EDGE = 3, G_CNF = 20, G_CC = 36,
};

// Level-control images by their select value.
enum idsp_level_img : unsigned { LV_MIN = 0, LV_OVERALL, LV_11, LV_2, LV_1, LV_COUNT };
inline constexpr UW idsp_level_select[LV_COUNT] = {8, 10, 11, 2, 1};

struct idsp_sharp_param {
    UB coring[256];
    idsp_fir fir;
    idsp_spatial_filter spatial;
    idsp_sharp_level level_min, level_overall;
    idsp_max_change max_change;
    UB retain_level;
    UB alpha_strength[4];   // the alpha table's four strengths (spatial mode 0)
};

struct idsp_chan_param {
    idsp_static_bpc sbpc;
    idsp_cfa_leakage leak;
    UB aa_strength;
    idsp_wb_gain wb;
    UW wb_norm[3];            // r, g, b normalised to green (4096)
    idsp_tone_curve tone;
    UB tone_updated;
    idsp_vignette vig;
    idsp_gbgr gbgr;
    idsp_black_level blc;
    idsp_dbp dbp;
    idsp_cfa_noise cfan;
    idsp_local_exposure le;
    idsp_dgain_sat dgain;
    idsp_rgb2yuv y2r;
    idsp_chroma_scale cscale;
    idsp_chroma_median cmed;
    idsp_demosaic demo;
    idsp_resampler resamp;
    UB def_blc_type;
    H def_blc_amount[3];      // red, green, blue
    W gain_off[3];            // gain-dependent black offsets, red, green, blue
    UB de_value, de_coring;   // digital effect and its coring value
    UB def_fir_shift;         // the shift of the default FIR (0 after initialisation)
    idsp_directional dir;
    idsp_chroma_filter chroma;
    idsp_cc_request cc_req;
    const void *cc_reg_file;   // the CC reg file last loaded
};

struct idsp_input_param {
    idsp_chan_param ch[2];
    idsp_sharp_param sharp0[IDSP_IMAGE_MODES];
    idsp_sharp_param sharp1;
    idsp_hdr_mixer hdr;
    idsp_mctf_gmv gmv;
    UB hdr_ctrl[24];
    UB fpn_hiso_mode;   // set by the still-ISO code: static correction in mode 3 when enabled
    idsp_aaa_stat_info aaa;   // the 3A statistics windows (slot 0)
    UB aaa_set;
    UW aaa_sent_awb_max;      // the AWB and AE pixel maxima as last sent (after the black adjustment)
    UW aaa_sent_ae_max;
};

struct idsp_sharp_cmds {
    idsp_img<G_LUMA> luma;
    idsp_img<G_FIR> fir;
    idsp_img<G_LEVEL> level[LV_COUNT];
    idsp_img<G_EDGE> edge;
};

struct idsp_chan_cmds {
    idsp_img<G_BPC> bpc;
    idsp_img<G_FPN> fpn;
    idsp_img<G_LEAK> leak;
    idsp_img<G_AA> aa;
    idsp_img<G_GAIN> gain;
    idsp_img<G_VIG> vig;
    idsp_img<G_CFAN> cfan;
    idsp_img<G_BLC> blc;
    idsp_img<G_LE> le;
    idsp_img<G_DGAIN> dgain;
    idsp_img<G_Y2R> y2r;
    idsp_img<G_CSCALE> cscale;
    idsp_img<G_CMED> cmed;
    idsp_img<G_DEMO> demo;
    idsp_img<G_RESAMP> resamp;
    idsp_img<G_CNF> cnf;
    idsp_img<G_CC> cc;
    UW tone_addr, cc_addr, cube_addr, allocated;   // the DRAM colour buffers
};

struct idsp_cmd_set {
    idsp_chan_cmds ch[2];
    idsp_sharp_cmds sharp0[IDSP_IMAGE_MODES];
    idsp_sharp_cmds sharp1;
    idsp_img<G_BLEND> blend;
    idsp_img<G_HDR> hdr;
    UB bayer;   // 0-3
};

// DRAM tables the command images point at.
struct idsp_sharp_tables {
    UB fir1[256], fir2[256], coring[256];
};
struct alignas(32) idsp_table_area {
    idsp_sharp_tables sharp[IDSP_IMAGE_MODES + 1];   // channel 0 per image mode, then channel 1
    UB alpha[2][512];
    UB cscale[2][256];
    UB le_curve[2][512];
};
static_assert(sizeof(idsp_table_area) == 11776, "the table area is 11776 bytes");

inline constexpr unsigned IDSP_TONE_SIZE = 1024, IDSP_CC_SIZE = 2304, IDSP_CUBE_SIZE = 16384;

// The IAV operations the setters post through (replaceable by tests).
struct idsp_post_ops {
    int (*bad_pixel)(const void *);
    int (*fpn)(const void *);
    int (*leakage)(const void *);
    int (*anti_aliasing)(const void *);
    int (*rgb_gain)(const void *);
    int (*vignette)(const void *);
    int (*cfa_noise)(const void *);
    int (*black_level)(const void *);
    int (*local_exposure)(const void *);
    int (*dgain_sat)(const void *);
    int (*rgb_to_yuv)(const void *);
    int (*chroma_scale)(const void *);
    int (*chroma_median)(const void *);
    int (*demosaic)(const void *);
    int (*resampler)(const void *);
    int (*resampler_direct)(const void *);
    int (*hdr_mixer)(const void *);
    int (*mctf_gmv)(const void *);
    int (*hdr_ctrl)(const void *);
    int (*luma_sharpening)(const void *);
    int (*luma_fir)(const void *);
    int (*luma_level)(const void *);
    int (*luma_edge)(const void *);
    int (*chroma_noise)(const void *);
    int (*luma_blend)(const void *);
    int (*color_correction)(const void *);
    int (*mctf)(void *);
    int (*ae_stat)(const void *);
    int (*awb_stat)(const void *);
    int (*af_stat)(const void *);
    int (*aaa_stat_dual)(const void *, const UB *);   // the 88-byte set-up of one channel, 3 on flags
    int (*obj_buffer)(UW, UW *);                       // an IAV object's buffers (iavobj_bits_buf_info)
    // The statistics reads: the RGB table, then the CFA block.
    int (*raw_stat)(UB *, UB *);
    int (*aaa_stat)(UB *, UB *);
};
extern idsp_post_ops idsp_post;

namespace idsp {

// One setter call: the channel, the slot's records and the count of repaired fields.
struct call {
    img_path_id id;
    const char *name;
    int ch;
    idsp_input_param *in;
    idsp_cmd_set *cmd;
    idsp_table_area *tab;
    int errors;
};

// Step 1: the channel.
void begin(call &c, img_path_id id, const char *name);
// Step 3: the slot; false (reported; nothing stored or sent, result -1) when the mode id decodes
// to no slot.
bool find(call &c);

// Step 2: a field outside lo..hi is reported with `fmt` ("...%d...%s") and set to the bound it
// crossed; `idx` >= 0 puts an index before the value.
template <typename T>
void check(call &c, const char *fmt, T &v, long lo, long hi, int idx = -1)
{
    const long x = long(v);
    if (x >= lo && x <= hi) return;
    if (idx >= 0)
        log_printf_color(COLOR_RED, fmt, idx, int(x), c.name);
    else
        log_printf_color(COLOR_RED, fmt, int(x), c.name);
    v = T(x < lo ? lo : hi);
    c.errors++;
}

// Step 6: the routing bytes of a command image from the mode id's route id.
template <unsigned G>
void route(idsp_img<G> &img, img_path_id id)
{
    const img_path_id r = img_util_get_route_id(id);
    img.b[G] = UB(IMG_ID_THEME(r));
    img.b[G + 1] = UB(IMG_ID_CHANNEL(r));
    img.b[G + 2] = UB(IMG_ID_STAGE(r));
}

// Step 8.
inline int result(int rv, int errors) { return rv < 0 ? rv : errors ? -2 : rv; }

// Field f of a command's table in an image (a body: the command's byte 4 is byte 0).
template <unsigned G>
void put(idsp_img<G> &img, const dsp_field &f, UW v)
{
    dsp_field_put(img.b, f, v, 4);
}
// The same in a body of its own.
inline void put4(UB *body, const dsp_field &f, UW v) { dsp_field_put(body, f, v, 4); }
template <unsigned G>
UW get(const idsp_img<G> &img, const dsp_field &f)
{
    return dsp_field_get(img.b, f, 4);
}

// The ARM address of a record the DSP reads.
inline UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// Cleans a table the DSP reads from the data cache.
void clean(const void *p, UW len);

// The sharpening parameters, images and tables of the call's channel and image mode.
idsp_sharp_param &sharp_param(call &c);
idsp_sharp_cmds &sharp_cmds(call &c);
idsp_sharp_tables &sharp_tables(call &c);

// Gain-dependent black offset of a colour from its gain (4096 = 1.0) and default amount.
W gain_offset(UW gain, H amount);
void recompute_offsets(call &c);

// Re-sends used by the white-balance and default black-level setters.
int send_black_level(call &c);
int send_dgain(call &c);
int send_cfa_noise(call &c);
int send_local_exposure(call &c);
// The LOCAL_EXPOSURE body of a request with a channel's black amounts and offsets, its 256 gains
// copied into `curve` (512 bytes, cleaned); the HDR_MIXER body of a request likewise.
void build_local_exposure(const idsp_chan_param &p, const idsp_local_exposure &q, UB *curve, UB *body);
void build_hdr_mixer(const idsp_chan_param &p, const idsp_hdr_mixer &r, UW mode, UB *body);
int send_aaa_statistics(call &c);
// The CFA statistics object the windows are sent with (its FIFO is the statistics memory).
UW stat_cfa_obj();
// The default FIR (FIR1 passes the picture, FIR2 off) and the default level image of a setter,
// which the sharpening setters apply while the channel's digital effect is on.
int apply_default_fir(call &c);
int apply_default_level(call &c, bool overall);
// The alpha table of spatial mode 0 from its four strengths.
void build_alpha(UB *t, const UB s[4]);
// A tone curve reached the channel's buffer (the colour correction may go out now).
void tone_curve_given(int ch);
// The two MCTF filter descriptors: enabled, each at its channel's configuration.
void mctf_init();
// Forgets the tuning files and the flags (the layer's start).
void cc_reset();
// Forgets the statistics header words of the last read (the layer's start).
void stat_read_reset();
// Forgets the video HDR frames (the layer's start).
void hdr_reset();
// The white-balance override gain of a colour from the last statistics read (0 r, 1 g, 2 b), or
// `requested` when the DSP gave none (all ones, or no gain).
UW wb_override(int colour, UW requested);

}  // namespace idsp
