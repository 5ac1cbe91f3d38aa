// The model's video outputs as the VOUT commands set them up (the layouts and the decided
// behaviour: zq4/dsp_vout.h). The outputs run on through mode changes (RESET_OPERATION) with the
// set-up they have: only a board reset, a new boot or VOUT_RESET clears it, so a switch between
// ENCODE, DECODE and VOUT-only keeps the display. An output paces its frames by the display image
// it loaded and its pixel clock; without one it keeps the board's display rate.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "codec_internal.h"
#include "soc/cache.h"
#include "soc/clk.h"
#include "soc/dsp_model.h"
#include "soc/hdmi_tx.h"
#include "vout_internal.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"
#include "zq4/dsp_vout.h"

namespace soc {
namespace dspm {
namespace {

namespace W = dsp_wire;
using W::dsp_field_named;
namespace MX = W::vout_mixer_setup;
namespace VS = W::vout_video_setup;
namespace OS = W::vout_osd_setup;
namespace OB = W::vout_osd_buffer_setup;
namespace CL = W::vout_osd_clut_setup;
namespace DS = W::vout_display_setup;
namespace DV = W::vout_dve_setup;
namespace RS = W::vout_reset;
namespace CS = W::vout_display_csc_setup;
namespace DM = W::vout_digital_output_mode_setup;
namespace GM = W::vout_gamma_setup;
// (every VOUT command names its output in the same field)
constexpr const dsp_field &VO_ID = dsp_field_named(MX::fields, "vout_id");
// vout_command reads the output number through VO_ID before it looks at the command code, so a
// layout with the field elsewhere would pick another output's state. Only the offsets are compared
// here.
static_assert(VO_ID.off == dsp_field_named(VS::fields, "vout_id").off && VO_ID.off == dsp_field_named(OS::fields, "vout_id").off &&
                  VO_ID.off == dsp_field_named(OB::fields, "vout_id").off &&
                  VO_ID.off == dsp_field_named(DS::fields, "vout_id").off && VO_ID.off == dsp_field_named(RS::fields, "vout_id").off &&
                  VO_ID.off == dsp_field_named(CL::fields, "vout_id").off && VO_ID.off == dsp_field_named(DV::fields, "vout_id").off &&
                  VO_ID.off == dsp_field_named(CS::fields, "vout_id").off && VO_ID.off == dsp_field_named(DM::fields, "vout_id").off &&
                  VO_ID.off == dsp_field_named(GM::fields, "vout_id").off,
              "the VOUT commands name their output alike");

// A field of the command at `cmd`.
template <const auto &T, W::field_name Name>
uint32_t fld(uint32_t cmd)
{
    // `cmd` is an address in the model's memory, not a host pointer. The value comes back as a
    // plain uint32_t, so flags are compared with 0 by the caller.
    return dsp_field_get(mem(cmd), W::field<T, Name>);
}
// The window a video or OSD plane takes.
template <const auto &T>
dsp_vout_window plane_of(uint32_t cmd)
{
    // The order must follow dsp_vout_window (enable, x, y, width, height). Any field table with
    // these five names will do; the video and OSD set-ups share it.
    return {fld<T, "en">(cmd) != 0, fld<T, "win_offset_x">(cmd), fld<T, "win_offset_y">(cmd), fld<T, "win_width">(cmd),
            fld<T, "win_height">(cmd)};
}

// A DRAM address as a command carries it (a DSP bus address or an ARM one): the ARM address.
uint32_t arm_addr(uint32_t a) { return a ? arm_of(a & 0x1fffffffu) : 0; }

// Copies n bytes the command points at, after checking them; false (a model error) when they do
// not lie in DRAM or the processor did not clean what it wrote there.
bool load(uint32_t addr, uint32_t n, const char *what, void *to)
{
    // Only the span check decides the result, and it has to come before mem() is read. On false
    // `to` is untouched, so a caller that loads straight into its table keeps the old one.
    const uint32_t a = arm_addr(addr);
    if (!dram_span_ok(a, n, what)) return false;
    cache_device_reads(a, n);
    std::memcpy(to, mem(a), n);
    return true;
}

// Everything the model keeps for one output. The default member values are the reset state,
// because vout_reset() assigns a fresh out_state; a new field needs a default that means "not set
// up".
struct out_state {
    dsp_vout_state pub;
    dsp_vout_detail det;
    dsp_vout_timing tim;
    // The display image as loaded, one word for each register: word() divides a register's byte
    // offset by 4 to index it.
    std::array<uint32_t, DSP_VOUT_DISPLAY_IMAGE_SIZE / 4> disp{};
    std::array<uint32_t, DSP_VOUT_DVE_IMAGE_SIZE / 4> dve{};
    // One word per pixel index: alpha in the top byte, then the three components that osd_plane()
    // blends, the last in the low byte.
    std::array<uint32_t, 256> clut{};
    std::array<uint8_t, DSP_VOUT_GAMMA_SIZE> gamma{};
    double carry = 0;                  // the frame period's fraction of a nanosecond carried on
    std::array<sim_time, 16> starts{};   // the latest frame starts, a ring
    // Counts on past the ring's size: modulo 16 it gives the slot of the next start, and its value
    // tells how many slots are filled. VOUT_RESET leaves it and the ring alone.
    uint64_t frames = 0;
};

// Indexed without a check by the functions inside dspm, so the range test belongs to vout_command
// and the dsp_model_ functions. osd_setup() also derives the output number from an element's place
// here, so it must not be given a copy.
out_state outs[DSP_VOUTS];

uint32_t word(const out_state &o, uint32_t reg) { return o.disp[reg / 4]; }
// The timing registers pack two 14-bit numbers, in bits 29-16 and 13-0. For example 0x01df0027
// gives hi14 479 and lo14 39.
uint32_t hi14(uint32_t w) { return w >> 16 & 0x3fff; }
uint32_t lo14(uint32_t w) { return w & 0x3fff; }

// The timing a loaded display image programs; "" when the model can run by it (or it programs
// nothing), else why not.
std::string decode_image(uint32_t id, out_state &o)
{
    // The timing starts empty so that nothing of an earlier image, or of a CSC command, survives.
    // `loaded` is set even for an image refused below, which lets compose() tell "no image" from
    // "refused".
    dsp_vout_timing &t = o.tim;
    t = dsp_vout_timing{};
    t.loaded = true;
    t.control = word(o, VOUT_REG_CONTROL);
    const uint32_t size = word(o, VOUT_REG_FRAME_SIZE);
    if (t.control == 0 && size == 0) return "";   // nothing programmed yet: nothing to run by
    // The registers hold the totals less one: 857 means 858 columns. An unset size would thus read
    // as 1 x 1, which is why the checks test the raw word for 0.
    t.htotal = hi14(size) + 1;
    t.vtotal0 = lo14(size) + 1;
    t.vtotal1 = lo14(word(o, VOUT_REG_FRAME_SIZE_F1)) + 1;
    t.interlaced = (t.control & VOUT_CTRL_INTERLACED) != 0;
    // Start and end alternate, so field f has its pair at 2f and 2f + 1: field 1 uses w[2] and
    // w[3]. Columns are in the high half and lines in the low half.
    const uint32_t w[4] = {word(o, VOUT_REG_ACTIVE_START), word(o, VOUT_REG_ACTIVE_END), word(o, VOUT_REG_ACTIVE_START_F1),
                           word(o, VOUT_REG_ACTIVE_END_F1)};
    for (int f = 0; f < 2; f++) {
        t.active[f] = {hi14(w[2 * f]), lo14(w[2 * f]), hi14(w[2 * f + 1]), lo14(w[2 * f + 1])};
    }
    // The path order (0 digital, 1 analog, 2 HDMI) is shared: grab_rgb() takes csc[0] or csc[2] by
    // it, and the CSC command's type indexes the same rows.
    constexpr uint32_t hs[3] = {VOUT_REG_DIGITAL_HSYNC, VOUT_REG_ANALOG_HSYNC, VOUT_REG_HDMI_HSYNC};
    constexpr uint32_t vs[3] = {VOUT_REG_DIGITAL_VSYNC, VOUT_REG_ANALOG_VSYNC, VOUT_REG_HDMI_VSYNC};
    constexpr uint32_t csc[3] = {VOUT_REG_DIGITAL_CSC, VOUT_REG_ANALOG_CSC, VOUT_REG_HDMI_CSC};
    for (int p = 0; p < 3; p++) {
        t.hsync[p] = {hi14(word(o, hs[p])), lo14(word(o, hs[p]))};
        for (int i = 0; i < 4; i++) t.vsync[p][i] = word(o, vs[p] + 4 * i);
        for (uint32_t i = 0; i < DSP_VOUT_CSC_WORDS; i++) t.csc[p][i] = word(o, csc[p] + 4 * i);
    }
    t.output_ctrl = word(o, VOUT_REG_OUTPUT_CTRL);
    // The two fields of an interlaced frame may differ in length, so their totals are added: 262 +
    // 263 gives 525 lines.
    const uint32_t lines = t.interlaced ? t.vtotal0 + t.vtotal1 : t.vtotal0;
    if (size == 0) return "frame size 0";
    // The window's ends are inclusive, hence the >= against the totals: with 858 columns an end of
    // 857 fits and 858 is refused.
    const dsp_vout_timing::window &a = t.active[0];
    if (a.col0 > a.col1 || a.line0 > a.line1 || a.col1 >= t.htotal || a.line1 >= lines)
        return "active window " + std::to_string(a.col0) + "-" + std::to_string(a.col1) + " x " + std::to_string(a.line0) +
               "-" + std::to_string(a.line1) + " outside the totals " + std::to_string(t.htotal) + " x " +
               std::to_string(lines);
    // The clock must already run when the display set-up arrives. vout_frame() asks for the rate
    // again at each frame, but an image refused here stays refused until the next display set-up.
    if (rct_vout_pll_hz(id) <= 0) return "no pixel clock";
    t.valid = true;
    return "";
}

void display_setup(uint32_t id, out_state &o, uint32_t cmd)
{
    dsp_vout_state &p = o.pub;
    p.display_set = true;
    p.display_config = fld<DS::fields, "disp_config_dram_addr">(cmd);
    o.det.vsync_delay_x10 = fld<DS::fields, "dual_vout_vysnc_delay_ms_x10">(cmd);
    // Cleared before the image is fetched: if the address is 0 or the load fails, the output has
    // no valid timing and vout_frame() falls back to the board's period.
    o.tim = dsp_vout_timing{};
    o.carry = 0;
    uint8_t img[DSP_VOUT_DISPLAY_IMAGE_SIZE];
    if (!p.display_config) return model_error("vout " + std::to_string(id) + ": display set-up without an image");
    if (!load(p.display_config, sizeof img, "display image", img)) return;
    for (uint32_t i = 0; i < o.disp.size(); i++) o.disp[i] = dsp_rd32(img + 4 * i);
    const std::string why = decode_image(id, o);
    if (!why.empty()) {
        o.tim.valid = false;
        // Kept beside the report so that compose() can give the same reason when a picture of this
        // output is asked for later.
        o.tim.refused = why;
        model_error("vout " + std::to_string(id) + ": display image refused: " + why);
    }
}

// The TV encoder image's standard, and whether the frame the display image programs can use it.
void check_dve(uint32_t id, out_state &o)
{
    dsp_vout_detail &d = o.det;
    d.dve_subcarrier = 0;
    // Each of the four words gives its low byte, from the high register downwards: low bytes 0x12,
    // 0x34, 0x56, 0x78 make 0x12345678.
    for (uint32_t i = 0; i < 4; i++) d.dve_subcarrier = d.dve_subcarrier << 8 | (o.dve[DSP_DVE_SUBCARRIER_HIGH - i] & 0xff);
    // 1 is NTSC, 2 PAL and 0 neither. `want` below and dsp_model_tv_view() use the same numbers,
    // so they can be compared directly.
    d.dve_standard = d.dve_subcarrier == DSP_DVE_NTSC_SUBCARRIER ? 1 : d.dve_subcarrier == DSP_DVE_PAL_SUBCARRIER ? 2 : 0;
    const dsp_vout_timing &t = o.tim;
    // The standard is stored before this return, so dsp_model_tv_view() can compare it later. The
    // report itself needs a valid interlaced timing on the analog path to be there already.
    if (!t.valid || !(t.control & VOUT_CTRL_ANALOG_PATH) || !t.interlaced) return;
    const uint32_t lines = t.vtotal0 + t.vtotal1;
    const uint32_t want = lines == 525 ? 1 : lines == 625 ? 2 : 0;
    if (want && d.dve_standard != want) {
        char b[160];
        std::snprintf(b, sizeof b, "vout %u: TV encoder image refused: subcarrier 0x%08x for a %u-line frame", id,
                      d.dve_subcarrier, lines);
        model_error(b);
    }
}

void osd_setup(out_state &o, uint32_t cmd)
{
    dsp_vout_state &p = o.pub;
    dsp_vout_detail &d = o.det;
    p.osd = plane_of<OS::fields>(cmd);
    p.osd_buf = fld<OS::fields, "osd_buf_dram_addr">(cmd);
    p.osd_pitch = fld<OS::fields, "osd_buf_pitch">(cmd);
    d.osd_src = fld<OS::fields, "src">(cmd);
    d.osd_flip = fld<OS::fields, "flip">(cmd);
    d.osd_rescaler = fld<OS::fields, "rescaler_en">(cmd) != 0;
    d.osd_premultiplied = fld<OS::fields, "premultiplied">(cmd) != 0;
    d.osd_global_blend = fld<OS::fields, "global_blend">(cmd);
    d.osd_in_w = fld<OS::fields, "rescaler_input_width">(cmd);
    d.osd_in_h = fld<OS::fields, "rescaler_input_height">(cmd);
    d.osd_repeat_field = fld<OS::fields, "osd_buf_repeat_field">(cmd);
    d.osd_direct_mode = fld<OS::fields, "osd_direct_mode">(cmd);
    d.osd_transparent = fld<OS::fields, "osd_transparent_color">(cmd);
    d.osd_transparent_en = fld<OS::fields, "osd_transparent_color_en">(cmd) != 0;
    d.osd_swap = fld<OS::fields, "osd_swap_bytes">(cmd) != 0;
    d.osd_info_addr = fld<OS::fields, "osd_buf_info_dram_addr">(cmd);
    d.osd_video = {fld<OS::fields, "osd_video_en">(cmd) != 0, fld<OS::fields, "osd_video_win_offset_x">(cmd),
                   fld<OS::fields, "osd_video_win_offset_y">(cmd), fld<OS::fields, "osd_video_win_width">(cmd),
                   fld<OS::fields, "osd_video_win_height">(cmd)};
    d.osd_video_mode = fld<OS::fields, "osd_video_mode">(cmd);
    d.osd_video_buf = fld<OS::fields, "osd_video_buf_dram_addr">(cmd);
    d.osd_video_pitch = fld<OS::fields, "osd_video_buf_pitch">(cmd);
    // A plane that is off may carry any source or mode. An unsupported one is reported but still
    // stored, and osd_plane() refuses it when a frame is composed.
    if (p.osd.en && d.osd_src == DSP_OSD_SRC_DIRECT && d.osd_direct_mode >= DSP_OSD_DIRECT_MODES)
        model_error("vout OSD: direct mode " + std::to_string(d.osd_direct_mode) + " is not supported");
    if (p.osd.en && d.osd_src > DSP_OSD_SRC_DIRECT) model_error("vout OSD: source " + std::to_string(d.osd_src));
    // The frame_ values are what osd_plane() scans out. They take the command's buffer first, then
    // the info block, when one is named, replaces them; the other way round the command would hide
    // the block.
    d.frame_osd_buf = p.osd_buf, d.frame_osd_pitch = p.osd_pitch;
    vout_read_osd_info(uint32_t(&o - outs));
}

}  // namespace

void vout_reset()
{
    // Unlike VOUT_RESET this also clears the tables, the frame count and the recorded starts.
    for (out_state &o : outs) o = out_state{};
}

void vout_command(uint32_t code, uint32_t cmd)
{
    if ((code & dsp_wire::family_mask) != dsp_wire::vout_family) return;
    const uint32_t id = dsp_field_get(mem(cmd), VO_ID);
    // Checked before `outs` is indexed. A command refused here changes no output and is not
    // counted.
    if (id >= DSP_VOUTS) return model_error("VOUT command 0x" + std::to_string(code) + " for vout " + std::to_string(id));
    out_state &o = outs[id];
    dsp_vout_state &p = o.pub;
    dsp_vout_detail &d = o.det;
    switch (code) {
    case MX::code:
        p.mixer_set = true;
        p.interlaced = fld<MX::fields, "interlaced">(cmd) != 0;
        p.frame_rate = fld<MX::fields, "frm_rate">(cmd);
        p.width = fld<MX::fields, "act_win_width">(cmd);
        p.height = fld<MX::fields, "act_win_height">(cmd);
        p.bg_y = uint8_t(fld<MX::fields, "back_ground_y">(cmd)), p.bg_u = uint8_t(fld<MX::fields, "back_ground_u">(cmd)),
        p.bg_v = uint8_t(fld<MX::fields, "back_ground_v">(cmd));
        d.mixer_444 = fld<MX::fields, "mixer_444">(cmd);
        d.highlight = {fld<MX::fields, "highlight_y">(cmd), fld<MX::fields, "highlight_u">(cmd),
                       fld<MX::fields, "highlight_v">(cmd), fld<MX::fields, "highlight_thresh">(cmd)};
        d.reverse = fld<MX::fields, "reverse_en">(cmd) != 0;
        d.mixer_csc_en = fld<MX::fields, "csc_en">(cmd) != 0;
        // Nine consecutive words, read by offset: six matrix words and three clamp words, as
        // csc_apply() takes them. They have an effect only while csc_en is set.
        for (uint32_t i = 0; i < 9; i++) d.mixer_csc[i] = mem_rd32(cmd + 24 + 4 * i);
        break;
    case VS::code:
        p.video = plane_of<VS::fields>(cmd);
        p.video_src = fld<VS::fields, "src">(cmd);
        d.video_flip = fld<VS::fields, "flip">(cmd);
        d.video_rotate = fld<VS::fields, "rotate">(cmd);
        // The addresses are stored as the command gives them; video_plane() translates and checks
        // them when it composes a frame.
        d.default_y = fld<VS::fields, "default_img_y_addr">(cmd);
        d.default_uv = fld<VS::fields, "default_img_uv_addr">(cmd);
        d.default_pitch = fld<VS::fields, "default_img_pitch">(cmd);
        d.default_repeat_field = fld<VS::fields, "default_img_repeat_field">(cmd);
        break;
    case OS::code: osd_setup(o, cmd); break;
    case OB::code:
        p.osd_buf = fld<OB::fields, "osd_buf_dram_addr">(cmd);
        p.osd_pitch = fld<OB::fields, "osd_buf_pitch">(cmd);
        d.osd_repeat_field = fld<OB::fields, "osd_buf_repeat_field">(cmd);
        // With an info block named, the block decides what is scanned out, so this buffer is only
        // noted in the public state.
        if (!d.osd_info_addr) d.frame_osd_buf = p.osd_buf, d.frame_osd_pitch = p.osd_pitch;
        break;
    case CL::code: {
        uint8_t t[DSP_VOUT_CLUT_SIZE];
        // A failed load leaves the earlier table and its flag in place, and the command still
        // counts. The other image loads below end the same way.
        if (!load(fld<CL::fields, "clut_dram_addr">(cmd), sizeof t, "OSD colour table", t)) break;
        for (uint32_t i = 0; i < o.clut.size(); i++) o.clut[i] = dsp_rd32(t + 4 * i);
        d.clut_loaded = true;
        break;
    }
    case GM::code:
        d.gamma_en = fld<GM::fields, "enable">(cmd) != 0;
        // The table is fetched only when the command asks for it, so gamma can be switched on or
        // off without loading it again.
        if (fld<GM::fields, "setup_gamma_table">(cmd) &&
            load(fld<GM::fields, "gamma_dram_addr">(cmd), DSP_VOUT_GAMMA_SIZE, "gamma table", o.gamma.data()))
            d.gamma_loaded = true;
        break;
    case DS::code: display_setup(id, o, cmd); break;
    case DV::code: {
        uint8_t img[DSP_VOUT_DVE_IMAGE_SIZE];
        if (!load(fld<DV::fields, "dve_config_dram_addr">(cmd), sizeof img, "TV encoder image", img)) break;
        for (uint32_t i = 0; i < o.dve.size(); i++) o.dve[i] = dsp_rd32(img + 4 * i);
        d.dve_loaded = true;
        check_dve(id, o);
        break;
    }
    case CS::code: {
        const uint32_t type = fld<CS::fields, "csc_type">(cmd);
        // The type becomes an array index, so it is bounded before the write.
        if (type > 2) {
            model_error("vout display CSC of type " + std::to_string(type));
            break;
        }
        // Written into the decoded timing, not into the stored image: dsp_model_vout_image() still
        // shows the loaded words, and the next display set-up puts its own matrices in place of
        // these.
        for (uint32_t i = 0; i < DSP_VOUT_CSC_WORDS; i++) o.tim.csc[type][i] = mem_rd32(cmd + 8 + 4 * i);
        d.csc_commits++;
        break;
    }
    case DM::code:
        d.digital_mode = fld<DM::fields, "output_mode">(cmd);
        d.digital_mode_set = true;
        break;
    case RS::code:
        // The mixer with its planes, and the display, each on its own flag.
        if (fld<RS::fields, "reset_mixer">(cmd)) {
            // A copy, since `p` is a reference and is cleared two lines on. The display's set-up
            // and the command count are then put back by hand; a field added to either struct is
            // lost on a mixer reset unless it is restored here too.
            const dsp_vout_state keep = p;
            const uint32_t commands = p.commands;
            p = dsp_vout_state{};
            p.display_set = keep.display_set, p.display_config = keep.display_config, p.commands = commands;
            const dsp_vout_detail keep_d = d;
            d = dsp_vout_detail{};
            d.vsync_delay_x10 = keep_d.vsync_delay_x10;
            d.clut_loaded = keep_d.clut_loaded, d.digital_mode = keep_d.digital_mode, d.digital_mode_set = keep_d.digital_mode_set;
        }
        if (fld<RS::fields, "reset_disp">(cmd)) {
            p.display_set = false, p.display_config = 0;
            // Without a valid timing the next vout_frame() returns the board's period again.
            o.tim = dsp_vout_timing{};
            o.disp.fill(0);
            o.carry = 0;
        }
        break;
    default:
        // A code of the VOUT family with no case here is dropped without being counted.
        return;
    }
    p.commands++;
}

void vout_read_osd_info(uint32_t id)
{
    // Runs at the OSD set-up and again at every frame start, so a program can change buffers by
    // rewriting the block in DRAM, with no command. If the block does not lie in usable memory,
    // the last values stay.
    out_state &o = outs[id];
    dsp_vout_detail &d = o.det;
    if (!d.osd_info_addr) return;
    const uint32_t a = arm_addr(d.osd_info_addr);
    if (!dram_span_usable(a, DSP_OSD_BUF_INFO_SIZE)) return;
    cache_device_reads(a, DSP_OSD_BUF_INFO_SIZE);
    d.frame_osd_buf = mem_rd32(a + DSP_OSD_BUF_INFO_ADDR);
    d.frame_osd_pitch = mem_rd16(a + DSP_OSD_BUF_INFO_PITCH);
    d.frame_osd_video_buf = mem_rd32(a + DSP_OSD_BUF_INFO_VIDEO_ADDR);
    d.frame_osd_video_pitch = mem_rd16(a + DSP_OSD_BUF_INFO_VIDEO_PITCH);
}

// While the HDMI transmitter sends vout 1 with its video unit on, the unit's timing must be the
// one vout 1's display image runs: the active size and, for a progressive frame, the totals. A
// mismatch is reported once while it lasts.
static void check_hdmi_video_unit(const dsp_vout_timing &t)
{
    const hdmi_sink_view v = hdmi_sink_view_now();
    if (!t.valid || !v.clock || !v.output || !v.video_unit) return;
    // Both ends belong to the window, hence the + 1: columns 100 to 819 are 720 pixels.
    const uint32_t width = t.active[0].col1 + 1 - t.active[0].col0, height = t.active[0].line1 + 1 - t.active[0].line0;
    const uint32_t htotal = v.pixels + v.h_front + v.h_sync + v.h_back, vtotal = v.lines + v.v_front + v.v_sync + v.v_back;
    std::string why;
    if (v.pixels != width || htotal != t.htotal)
        why = "pixels " + std::to_string(v.pixels) + " of " + std::to_string(htotal) + " against the display image's " +
              std::to_string(width) + " of " + std::to_string(t.htotal);
    else if (!t.interlaced && (v.lines != height || vtotal != t.vtotal0))
        why = "lines " + std::to_string(v.lines) + " of " + std::to_string(vtotal) + " against the display image's " +
              std::to_string(height) + " of " + std::to_string(t.vtotal0);
    // One string is enough because only vout 1 is checked. A mismatch with other numbers is
    // reported anew, and the early return above leaves the text as it was.
    static std::string said;   // the mismatch reported last (cleared by a frame that matches)
    if (why.empty()) said.clear();
    if (why.empty() || why == said) return;
    said = why;
    model_error("HDMI video unit does not match vout 1: " + why);
}

// To be called once at the start of each frame: it records the start, picks up the OSD buffer for
// this frame and returns the time until the next one. `id` must be in range.
sim_time vout_frame(uint32_t id, sim_time board_period, int32_t ppm)
{
    out_state &o = outs[id];
    // The slot is taken before the count goes up, so the 17th frame overwrites the first slot.
    o.starts[o.frames % o.starts.size()] = now();
    o.frames++;
    vout_read_osd_info(id);
    if (id == 1) check_hdmi_video_unit(o.tim);
    dsp_vout_timing &t = o.tim;
    // Read at each frame, so a changed PLL takes effect at the next one. `ppm` shifts the clock:
    // 27 MHz with 100 ppm runs at 27,002,700 Hz.
    const double clock = t.valid ? rct_vout_pll_hz(id) * (1.0 + ppm * 1e-6) : 0;
    t.clock_hz = clock;
    if (clock <= 0) {
        t.period_ns = 0;
        o.carry = 0;
        return board_period;
    }
    const double lines = t.interlaced ? double(t.vtotal0) + t.vtotal1 : double(t.vtotal0);
    // For 858 x 525 at 27 MHz this is 450,450 clocks, or 16,683,333.33 ns.
    t.period_ns = double(t.htotal) * lines * 1e9 / clock;
    const double want = t.period_ns + o.carry;
    // The whole nanoseconds are returned and the rest is carried, so the example above gains about
    // one nanosecond every three frames instead of drifting. The lower bound `us` makes time move
    // on even for a tiny frame.
    const sim_time n = std::max<sim_time>(sim_time(want), us);
    o.carry = want - double(n);
    return n;
}

// References to the live state, without a range check: the values change with later commands and
// frames.
const dsp_vout_detail &vout_detail(uint32_t id) { return outs[id].det; }
const std::array<uint32_t, 256> &vout_clut(uint32_t id) { return outs[id].clut; }

}  // namespace dspm

// Copies, so a caller's snapshot stays as it was. An output number out of range gives a default
// state, which reads as not set up.
dsp_vout_state dsp_model_vout(uint32_t id) { return id < DSP_VOUTS ? dspm::outs[id].pub : dsp_vout_state{}; }
dsp_vout_timing dsp_model_vout_timing(uint32_t id) { return id < DSP_VOUTS ? dspm::outs[id].tim : dsp_vout_timing{}; }
dsp_vout_detail dsp_model_vout_detail(uint32_t id) { return id < DSP_VOUTS ? dspm::outs[id].det : dsp_vout_detail{}; }

std::vector<uint32_t> dsp_model_vout_image(uint32_t id, bool dve)
{
    if (id >= DSP_VOUTS) return {};
    const dspm::out_state &o = dspm::outs[id];
    // The words as loaded, indexed by register offset / 4 for the display image; zeros where no
    // image has been loaded.
    return dve ? std::vector<uint32_t>(o.dve.begin(), o.dve.end()) : std::vector<uint32_t>(o.disp.begin(), o.disp.end());
}

std::vector<sim_time> dsp_model_vout_frame_starts(uint32_t id)
{
    std::vector<sim_time> v;
    if (id >= DSP_VOUTS) return v;
    const dspm::out_state &o = dspm::outs[id];
    const uint64_t n = std::min<uint64_t>(o.frames, o.starts.size());
    // Oldest first. After 20 frames this runs from 4 to 19, that is slots 4 to 15 and then 0 to 3;
    // with fewer than 16 frames it starts at slot 0.
    for (uint64_t i = o.frames - n; i < o.frames; i++) v.push_back(o.starts[i % o.starts.size()]);
    return v;
}

}  // namespace soc
