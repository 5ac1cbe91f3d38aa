// Colour correction: the CC reg and CC 3D tuning files with their version match, the send rule
// (a channel's first COLOR_CORRECTION goes out once both its 3-D table and its tone curve were
// given), the digital-effect table modes, the image-mode-9 defaults and the 3-D table builder.
#include <math.h>
#include <string.h>

#include <zq4/byteorder.h>
#include <zq4/dsp_cc.h>

#include "idsp_internal.h"

using idsp::call;

namespace {

// Sizes the shadows in cc_state and their copies: a loaded reg or 3-D file is read for its full
// fixed length, so the caller's buffer must be at least that long.
constexpr unsigned REG_FILE = IDSP_CC_REG_FILE_SIZE, CUBE_FILE = IDSP_CC_3D_FILE_SIZE;
// Byte offsets of the tables inside the two files. The version words lie ahead of them, at the
// very start of each file.
constexpr unsigned REG_TABLE_AT = 9344, CUBE_TABLE_AT = 128;
constexpr UW GAIN_HALF = 0x8000, GAIN_ONE = 0x10000;

// One set for the whole system: the reg file and its shadows, per channel the 3-D file's shadows
// and whether a 3-D table and a tone curve were given.
struct cc_state {
    bool reg_loaded;
    // Both copies receive the same file. The index is the channel when a 3-D file is matched and
    // when the register table is copied out.
    UB reg[2][REG_FILE];
    bool cube_loaded[2];
    UB cube[2][2][CUBE_FILE];   // channel, shadow
    bool tone_updated[2];
};
cc_state g_cc;

// Words 0 and 1 are the two halves of the version, printed as "word0.word1"; both must agree
// between the reg and 3-D files.
UW version(const UB *file, int word) { return rd_le32(file + 4 * word); }

constexpr dsp_field F_ENABLE = FLD(color_correction, "enable"), F_NO_INTERP = FLD(color_correction, "no_interpolation"),
                    F_YUV422 = FLD(color_correction, "yuv422_foramt"), F_UV_CENTER = FLD(color_correction, "uv_center"),
                    F_GROUP = FLD(color_correction, "group_index"), F_BYPASS = FLD(color_correction, "output_lookup_bypass");
constexpr dsp_field F_GAINS[3] = {FLD(color_correction, "multi_red"), FLD(color_correction, "multi_green"),
                                  FLD(color_correction, "multi_blue")};

// Always enables the block and gives the three colours one gain. It leaves the bypass flag, the
// group index and the table addresses as they were, so a caller that needs those changed sets them
// itself.
void set_flags(idsp_img<G_CC> &img, UB no_interp, UB yuv422, UB uv_center, UW gain)
{
    idsp::put(img, F_ENABLE, 1);
    idsp::put(img, F_NO_INTERP, no_interp);
    idsp::put(img, F_YUV422, yuv422);
    idsp::put(img, F_UV_CENTER, uv_center);
    for (const dsp_field &f : F_GAINS) idsp::put(img, f, gain);
}

// Turns a 32-bit address from the command set into a pointer. Address 0 becomes null, hence the
// buffers() test before any table is written.
UB *buf(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }

int node_position(int n) { return dsp_cc::node_position(n); }

// Clamps while still in long, so the narrowing to int cannot lose bits for the ranges used here.
int lim(long v, long lo, long hi) { return int(v < lo ? lo : v > hi ? hi : v); }

// One 768-byte third of a register table: 176 words of two 12-bit values, the last 16 words 0.
void put_third(UB *third, const int *v)
{
    // The 176 words fill 704 bytes, and this clear supplies the 64 zero bytes after them. The pair
    // 1, 2 packs to 0x2001; a value of 5000 is stored as 4095.
    memset(third, 0, 768);
    for (int n = 0; n < 176; n++)
        wr_le32(third + 4 * n, UW(lim(v[2 * n], 0, 4095)) | UW(lim(v[2 * n + 1], 0, 4095)) << 12);
}

// Entry n holds the position of node n itself, which makes the third an identity curve. The 352
// positions are exactly the 176 packed pairs.
void node_third(UB *third)
{
    int v[352];
    for (int n = 0; n < 352; n++) v[n] = node_position(n);
    put_third(third, v);
}

// Packs r into bits 0-9, g into 10-19 and b into 20-29, each held to 0..1023, and takes the top
// two bits from keep. With keep 0, the colour 1023, 0, 1 gives 0x001003ff.
UW cube_word(UW keep, int r, int g, int b)
{
    return (keep & 0xc0000000u) | UW(lim(r, 0, 1023)) | UW(lim(g, 0, 1023)) << 10 | UW(lim(b, 0, 1023)) << 20;
}

// Digital effect 2 (a photographic negative): the register table passes the input through, the
// 3-D table maps every colour to its complement through the curve below, and the tone table is
// the identity. Node positions are spread evenly over the 14-bit range.
void de2_curve(W curve[256])
{
    // Adding 127 before dividing by 255 rounds to the nearest step: i = 0 gives 1023, i = 128
    // gives 1023 - 514 = 509 and i = 255 gives 0.
    for (int i = 0; i < 256; i++) curve[i] = W(1023 - (i * 1023 + 127) / 255);
}
void de2_positions(W pos[16])
{
    // The division truncates, so node 1 sits at 1092, while node 15 lands exactly on 16383, the
    // end of the range.
    for (int i = 0; i < 16; i++) pos[i] = W(i * 16383 / 15);
}

// Call this after the last write to the tables; a write made later is not covered by it.
void clean3(const idsp_chan_cmds &c)
{
    idsp::clean(buf(c.cc_addr), IDSP_CC_SIZE);
    idsp::clean(buf(c.cube_addr), IDSP_CUBE_SIZE);
    idsp::clean(buf(c.tone_addr), IDSP_TONE_SIZE);
}

// All three buffers are required even by callers that fill only two, because a channel's tables
// are sent together.
bool buffers(const call &c)
{
    const idsp_chan_cmds &k = c.cmd->ch[c.ch];
    if (k.cc_addr && k.cube_addr && k.tone_addr) return true;
    log_printf_color(COLOR_RED, "%s: the colour buffers of mode 0x%x are not set up (slot not initialised)", c.name, unsigned(c.id));
    return false;
}

}  // namespace

// Computes a * 32 / b, truncated, in 64 bits so that the product cannot overflow. A zero divisor
// gives the limit. Only the upper side is capped: 100 and 30 give 106, and a negative quotient
// passes through.
extern "C" int img_util_scale(W a, W b, W limit)
{
    if (b == 0) return limit;
    const int64_t v = int64_t(a) * 32 / b;
    return v > limit ? limit : int(v);
}

// As img_util_scale, but the truncated quotient is then rounded to a multiple of 8: 106 becomes
// 104 and 108 becomes 112. The limit is applied last, so a capped result is the limit itself even
// when that is no multiple of 8.
extern "C" int img_util_scale_round8(W a, W b, W limit)
{
    if (b == 0) return limit;
    const int64_t q = int64_t(a) * 32 / b;
    const int64_t v = (q + 4) / 8 * 8;
    return v > limit ? limit : int(v);
}

// Reads a 256-entry curve with entries 64 input steps apart, interpolating between neighbours.
// curve32 wins when it is not null; otherwise curve16 must be valid.
extern "C" void img_util_curve_lookup3(const W in[3], W out[3], const W *curve32, const H *curve16)
{
    auto at = [&](int i) -> int64_t { return curve32 ? curve32[i] : curve16[i]; };
    for (int c = 0; c < 3; c++) {
        const int64_t a = in[c] < 0 ? 0 : in[c];
        // 16320 is 255 * 64, the position of the last entry. Returning that entry from here on
        // keeps idx + 1 within the table below.
        if (a >= 16320) {
            out[c] = W(at(255));
            continue;
        }
        const int idx = int(a / 64), f = int(a % 64);
        // The 32 rounds the division by 64. Input 100 gives idx 1 and f 36; between entries 10 and
        // 20 that is 10 + ((360 + 32) >> 6) = 16.
        out[c] = W(at(idx) + ((f * (at(idx + 1) - at(idx)) + 32) >> 6));
    }
}

// Maps the 16 node positions through the curve once, then fills all 4096 words from those results.
// The same curve serves all three axes: the plane index i drives the low field, j the middle one
// and k the high one.
extern "C" void img_util_build_3d_lut(UW *lut, const W pos[16], const W curve[256])
{
    W mapped[16];
    for (int i = 0; i < 16; i++) {
        const W in[3] = {pos[i], pos[i], pos[i]};
        W out[3];
        img_util_curve_lookup3(in, out, curve, nullptr);
        mapped[i] = out[0];
    }
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 16; j++)
            for (int k = 0; k < 16; k++) {
                // The old word is read because its top two bits are kept, so the table must hold
                // defined contents before the call.
                UW &w = lut[i * 256 + j * 16 + k];
                w = cube_word(w, mapped[i], mapped[j], mapped[k]);
            }
}

// Takes a pointer to the file pointer. A reg file must be loaded before
// img_dsp_set_color_correction will accept a 3-D file outside mode 9.
extern "C" int img_dsp_load_cc_reg(const void *const *file)
{
    if (!file || !*file) {
        log_printf_color(COLOR_RED, "Error: Color correction reg file format error!");
        return -1;
    }
    const UB *f = static_cast<const UB *>(*file);
    // The third word of the file is its own size and serves as the format check.
    if (rd_le32(f + 8) != REG_FILE) {
        log_printf_color(COLOR_RED, "Error: Color correction reg file format error!");
        return -1;
    }
    // A mismatch here only warns and the new reg file still replaces the old one. The 3-D file
    // compared is channel 0's; the strict check comes with the next 3-D file.
    if (g_cc.cube_loaded[0]) {
        const UB *cur = g_cc.cube[0][0];
        if (version(f, 0) != version(cur, 0) || version(f, 1) != version(cur, 1)) {
            log_printf_color(COLOR_RED, "Warning: Color correction reg file is programmed to Ver %d.%d. Current CC_3D version is %d.%d",
                             int(version(f, 0)), int(version(f, 1)), int(version(cur, 0)), int(version(cur, 1)));
            log_printf_color(COLOR_RED, "         A New CC_3D table is required");
        }
    }
    g_cc.reg_loaded = true;
    memcpy(g_cc.reg[0], f, REG_FILE);
    memcpy(g_cc.reg[1], f, REG_FILE);
    idsp_input_param *in;
    // The shadows hold copies, but slot 0's channel parameters keep the caller's pointer. If slot
    // 0 cannot be had, the load still succeeds.
    if (get_input_param(0, &in, nullptr) == 0)
        for (idsp_chan_param &p : in->ch) p.cc_reg_file = f;
    return 0;
}

// Returns 0 without posting while a table is still awaited, so 0 does not prove that a command
// went out. Missing buffers give -1.
extern "C" int img_dsp_send_color_correction(img_path_id id)
{
    call c;
    idsp::begin(c, id, "img_dsp_send_color_correction");
    if (!idsp::find(c)) return -1;
    // Mode 9 does not wait for the 3-D table and tone curve.
    const bool mode9 = IMG_ID_MODE(id) == 9;
    if (!mode9 && !(g_cc.cube_loaded[c.ch] && g_cc.tone_updated[c.ch])) return 0;
    if (!buffers(c)) return -1;
    idsp_chan_cmds &k = c.cmd->ch[c.ch];
    auto &img = k.cc;
    idsp::put(img, FLD(color_correction, "in_lookup_table_addr"), k.cc_addr);
    idsp::put(img, FLD(color_correction, "matrix_addr"), k.cube_addr);
    idsp::put(img, FLD(color_correction, "out_lookup_table_addr"), k.tone_addr);
    // The tables are cleaned before the post hands the command over.
    clean3(k);
    idsp::route(img, id);
    return idsp_post.color_correction(img.b);
}

// Checks a request against the loaded reg file, copies the tables into the channel's buffers, sets
// the flags and then tries to send. In mode 9 neither file is consulted and only the flags are
// set.
extern "C" int img_dsp_set_color_correction(img_path_id id, const idsp_cc_request *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_color_correction");
    if (!r) return -1;
    if (!idsp::find(c)) return -1;
    idsp_chan_param &p = c.in->ch[c.ch];
    // Stored before the later checks, so a request that is then refused remains the recorded one.
    p.cc_req = *r;
    auto &img = c.cmd->ch[c.ch].cc;
    if (IMG_ID_MODE(id) == 9) {
        set_flags(img, 0, 0, 0, GAIN_HALF);
    } else {
        if (!g_cc.reg_loaded) {
            log_printf_color(COLOR_RED, "Error! Please input color correction reg dual file first!");
            return -1;
        }
        const UB *f = static_cast<const UB *>(r->cube_file);
        if (!f) return -1;
        const UB *reg = g_cc.reg[c.ch];
        // Both version words have to be equal; there is no ordering, so a newer 3-D file is
        // refused just like an older one.
        if (version(reg, 0) != version(f, 0) || version(reg, 1) != version(f, 1)) {
            log_printf_color(COLOR_RED, "Error: Color correction reg file/3D file version mismatch! CC_reg ver %d.%d and CC_3D ver %d.%d",
                             int(version(reg, 0)), int(version(reg, 1)), int(version(f, 0)), int(version(f, 1)));
            return -1;
        }
        if (!buffers(c)) return -1;
        idsp_chan_cmds &k = c.cmd->ch[c.ch];
        memcpy(g_cc.cube[c.ch][0], f, CUBE_FILE);
        memcpy(g_cc.cube[c.ch][1], f, CUBE_FILE);
        // The register table comes from the reg file's shadow, while the 3-D table below comes
        // straight from the caller's file.
        memcpy(buf(k.cc_addr), reg + REG_TABLE_AT, IDSP_CC_SIZE);
        set_flags(img, 0, 0, 0, GAIN_ONE);
        // Refuses a file whose table is the destination buffer itself, which would make the copy's
        // source and target the same memory.
        if (k.cube_addr == idsp::addr(f + CUBE_TABLE_AT)) {
            log_printf_color(COLOR_RED, "Error: Using IMGDSP interal memory as Color correction input is not allowed!");
            return -1;
        }
        memcpy(buf(k.cube_addr), f + CUBE_TABLE_AT, IDSP_CUBE_SIZE);
        idsp::put(img, F_GROUP, 0);
    }
    // Has to precede the send, which tests this flag. Every refusal above returns before it is
    // set.
    g_cc.cube_loaded[c.ch] = true;
    return img_dsp_send_color_correction(id);
}

namespace idsp {

// Marks one half of the send rule as met; it sends nothing itself.
void tone_curve_given(int ch) { g_cc.tone_updated[ch] = true; }
// Also drops the reg file, so after a reset it must be loaded again before a 3-D file is accepted.
void cc_reset() { memset(&g_cc, 0, sizeof g_cc); }

}  // namespace idsp

// Writes the effect straight into the channel's buffers and command image. It posts nothing and
// leaves the shadows and send flags alone, so the effect goes out with a later send.
extern "C" int img_dsp_set_cc_de_mode(img_path_id id, const idsp_cc_de *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_cc_de_mode");
    if (!r) return -1;
    if (r->cc_de_mode != 1 && r->cc_de_mode != 2) {
        log_printf_color(COLOR_RED, "Error: Wrong cc_de_mode %d!, should be 1 or 2", int(r->cc_de_mode));
        return -1;
    }
    if (!idsp::find(c) || !buffers(c)) return -1;
    idsp_chan_cmds &k = c.cmd->ch[c.ch];
    UB *reg = buf(k.cc_addr);
    UW *cube = reinterpret_cast<UW *>(buf(k.cube_addr));
    auto &img = k.cc;
    if (r->cc_de_mode == 1) {
        memset(reg, 0, IDSP_CC_SIZE);
        memset(cube, 0, IDSP_CUBE_SIZE);
        // The register curve is a logistic step; it is held to 0..4095, and a quotient that is
        // not a number or beyond the field (P1 huge, the exponential overflowing) is taken at the
        // nearer end rather than converted unchecked.
        int e[352];
        // Each entry is 4095 - p0 / (exp((i + p1) * p2) + 1). With p0 = 4095, p1 = -176 and p2 =
        // 0.05, entry 176 has x = 0 and q = 2047.5, truncated to 2047, and so becomes 2048.
        for (int i = 0; i < 352; i++) {
            const float x = (float(i) + r->p[1]) * r->p[2];
            const double q = double(r->p[0]) / (exp(double(x)) + 1.0);
            // Converting an out-of-range double to an integer is undefined. The caps of a thousand
            // million keep both the cast and 4095 - t inside even a 32-bit long.
            long t;
            if (q != q) t = 4095;   // not a number: the curve's resting value
            else if (q > 1e9) t = 1000000000L;
            else if (q < -1e9) t = -1000000000L;
            else t = long(q);
            e[i] = lim(4095 - t, 0, 4095);
        }
        // Only the first third carries the step; the other two pass their input through.
        put_third(reg, e);
        node_third(reg + 768);
        node_third(reg + 1536);
        for (int pl = 0; pl < 16; pl++)
            for (int j = 0; j < 16; j++)
                for (int kk = 0; kk < 16; kk++) {
                    // Multiplying by 17 spreads 0..15 over 0..255, and subtracting 128 centres it.
                    // The first output is the plane value weighted down with distance from that
                    // centre: w is 661 at j = kk = 0 and 1000 at j = kk = 8. The other two outputs
                    // follow j and kk.
                    const int u = 17 * j - 128, v = 17 * kk - 128;
                    float s = float(sqrt(double(u * u + v * v)) / 512.0);
                    if (s > 1) s = 1;
                    const int w = int((1 - s) * 1023);
                    cube[pl * 256 + j * 16 + kk] = cube_word(0, (w * pl + 7) / 15, (1023 * j + 7) / 15, (1023 * kk + 7) / 15);
                }
        clean3(k);
        set_flags(img, 0, 1, 1, GAIN_HALF);
        // This mode writes no tone table, so the output lookup is bypassed.
        idsp::put(img, F_BYPASS, 1);
        return 0;
    }
    node_third(reg);
    node_third(reg + 768);
    node_third(reg + 1536);
    W pos[16], curve[256];
    de2_positions(pos);
    de2_curve(curve);
    // The builder keeps the top two bits of each word; clearing first makes them 0.
    memset(cube, 0, IDSP_CUBE_SIZE);
    img_util_build_3d_lut(cube, pos, curve);
    UB *tone = buf(k.tone_addr);
    // The same 10-bit value goes into all three fields: i = 128 gives 514 and the word 0x20280a02.
    for (int i = 0; i < 256; i++) {
        const UW v = UW((i * 1023 + 127) / 255);
        wr_le32(tone + 4 * i, v | v << 10 | v << 20);
    }
    clean3(k);
    set_flags(img, 0, 0, 0, GAIN_ONE);
    // Undoes the bypass that mode 1 may have left, since the tone table just written has to take
    // effect.
    idsp::put(img, F_BYPASS, 0);
    return 0;
}

// Returns 1 when the defaults were written, 0 when the path is not in mode 9 and nothing was
// touched, and -1 on failure. It does not send, and the tone buffer is left as it is.
extern "C" int img_dsp_set_mode9_cc_defaults(img_path_id id)
{
    if (IMG_ID_MODE(id) != 9) return 0;
    call c;
    idsp::begin(c, id, "img_dsp_set_mode9_cc_defaults");
    if (!idsp::find(c) || !buffers(c)) return -1;
    idsp_chan_cmds &k = c.cmd->ch[c.ch];
    set_flags(k.cc, 0, 0, 0, GAIN_HALF);
    UB *reg = buf(k.cc_addr);
    for (int t = 0; t < 3; t++) node_third(reg + 768 * t);
    // The built-in table: red at full scale everywhere, green and blue following the row.
    UW *cube = reinterpret_cast<UW *>(buf(k.cube_addr));
    for (int p = 0; p < 16; p++)
        for (int j = 0; j < 16; j++)
            for (int kk = 0; kk < 16; kk++) {
                // Truncates rather than rounds: row 8 gives 545 and row 15 gives 1023.
                const int gb = 17 * j * 1023 / 255;
                cube[p * 256 + j * 16 + kk] = cube_word(0, 1023, gb, gb);
            }
    idsp::clean(reg, IDSP_CC_SIZE);
    idsp::clean(cube, IDSP_CUBE_SIZE);
    return 1;
}

// Hands out the live buffers, not copies. When the tables are not ready it still returns 0 with
// the cleared result, so callers must test the pointers as well as the return code.
extern "C" int img_dsp_get_color_tables(img_path_id id, idsp_color_tables *out)
{
    call c;
    idsp::begin(c, id, "img_dsp_get_color_tables");
    if (!out || !idsp::find(c)) return -1;
    *out = idsp_color_tables{};
    const idsp_chan_cmds &k = c.cmd->ch[c.ch];
    // Both flags are required here in every mode, including mode 9, which the send lets through
    // without them.
    if (!(g_cc.cube_loaded[c.ch] && g_cc.tone_updated[c.ch]) || !(k.cc_addr && k.cube_addr && k.tone_addr)) return 0;
    out->reg = buf(k.cc_addr);
    out->cube = buf(k.cube_addr);
    out->tone = buf(k.tone_addr);
    return 0;
}
