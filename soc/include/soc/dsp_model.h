// The video DSP as a device model: its engine registers, the boot handshake, the per-frame
// command hand-off and messages, and the VDSP, VIN and VOUT interrupt lines, on the virtual clock.
// It keeps the contract of zq4/dsp_ucode.h and nothing more: it reads only what the driver
// published (the init data, the default list, the command area) and answers only through the
// message ring, the VDSP info record and the interrupt lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "soc/board.h"
#include "soc/clock.h"

namespace soc {

// Faults a test can switch on; all off after a board reset.
struct dsp_faults {
    bool vdsp_lost = false;        // the DSP goes on working but never raises its VDSP line
    int64_t vdsp_shift_ns = 0;     // each VDSP interrupt this much after (> 0) or before (< 0) its frame
    sim_time boot_time = 20 * ms;  // engine start to the first message (a slow boot: > 3 s)
    uint32_t switch_error = 0;     // error word left in slot 0 by a boot or switch (0: none)
    bool stop_consuming = false;   // offered batches stay untaken ("wait cmd processing")
    // The encoder waits for the consumer instead of overwriting (the real DSP does not): a frame
    // whose descriptor slot still holds an unconsumed descriptor (pic_size not 0) is not encoded.
    bool enc_stall = false;
    bool corrupt_stats = false;    // statistics entries claim six slices (3 x 2), more than a frame has
    // An illegal video signal (the error code the encoder reports, 13 to 15; 0: none): the encode
    // messages carry it, and an encoder recording video ends its streams (no EOS: the driver marks
    // the end) and drops into timer mode by itself.
    uint32_t illegal_signal = 0;
    // The encoder does not take ENCODING_STOP: its streams go on as if no stop had come.
    bool refuse_stop = false;
    // The encoder never leaves timer mode: a new pipeline set-up (VIDEO_PREPROCESSING) leaves the
    // encode op mode at timer (6).
    bool timer_stuck = false;
    // Each output's pixel clock this many parts per million off what its PLL is set to.
    int32_t vout_clock_ppm[2] = {0, 0};
    // The output's frame interrupts are lost (its frames go on).
    bool vout_irq_lost[2] = {false, false};
    // Decoder errors in the decode messages: a run-time error status (0x1c a macroblock error, 1
    // a missing 4-byte header, others; 0: the decoder's own) and errors added to its total.
    uint32_t dec_error_status = 0;
    uint32_t dec_error_total = 0;
    // The decoder's page, blend and rescale counters and its multi-scene decoded-picture number
    // stand still (the work itself is done).
    bool dec_counters_stuck = false;
    // The JPEG decoder's CABAC and rescale queue fullness in the decode messages (the model's own
    // queues are always empty, 0; 0xffff: none reported).
    uint16_t jpeg_cabac_fullness = 0, jpeg_rescale_fullness = 0;
};
dsp_faults &dsp_model_faults();

// Rates: the display (VOUT lines, and the VDSP outside ENCODE) and the video input (VDSP in
// ENCODE). A change takes effect from the next frame.
void dsp_model_set_display_hz(uint32_t hz);
void dsp_model_set_vin_fps(uint32_t fps);

// One executed command.
struct dsp_trace_entry {
    uint64_t frame = 0;         // the model's frame count when it ran (0: at boot)
    sim_time at = 0;
    uint32_t mode = 0;          // the DSP's operation mode then
    uint32_t code = 0, chan = 0, stream = 0;
    bool from_default = false;  // taken from the default list at a boot or switch
    std::array<uint32_t, 7> words{};   // words 1-7 of the command
};
const std::vector<dsp_trace_entry> &dsp_model_trace();
void dsp_model_trace_clear();

// Model errors: what the real DSP would choke on (an unknown command, a batch over 31, init data
// outside DRAM). Each is also printed on stderr.
const std::vector<std::string> &dsp_model_errors();
void dsp_model_errors_clear();

// STILL_CAPTURE's processing configurations as the model read them, in order: the address and
// still_process_mode the command gave, the quick-view block the full-view block linked to, and
// whether every bin was there, in DRAM, of its size and cleaned (else why not). A board reset
// clears them.
struct dsp_still_proc_read {
    uint32_t addr = 0, mode = 0, qv_addr = 0;
    bool ok = true;
    std::string why;
    // The full-view block's warp and CA controls as read: on, and the horizontal table's address
    // and points (columns x rows).
    bool warp = false, ca = false;
    uint32_t warp_hor = 0, warp_cols = 0, warp_rows = 0;
};
const std::vector<dsp_still_proc_read> &dsp_model_still_proc_reads();
void dsp_model_still_proc_clear();
// A test option: the debug output address the model leaves in each block it reads (0: none, the
// default; a board reset clears it).
void dsp_model_set_still_debug_addr(uint32_t addr);
// What the model does with the processing block of a STILL_CAPTURE command image at `cmd` (the
// same read as a command taken from a batch), for tests of the firmware that fills the blocks
// without a booted DSP.
void dsp_model_read_still_capture(uint32_t cmd);

struct dsp_model_status {
    bool running = false;       // booted and producing frames
    uint32_t mode = 3;          // the operation mode it runs in (3 before a boot)
    uint64_t frames = 0;        // frames since power-on
    uint64_t vdsp_raised = 0;   // VDSP interrupts raised
    uint64_t vout_frames = 0;
    uint32_t last_seq = 0;      // seq of the last batch taken
    uint32_t msg_index = 0;     // time code of the last message
    uint32_t code_addr[2] = {};  // main and motion-estimation code addresses written
    uint32_t prep_writes = 0;    // hardware-preparation register writes recorded
};
dsp_model_status dsp_model_state();

// What the encoder and decoder did since the last clear.
struct dsp_codec_stats {
    uint64_t h264_pictures = 0;   // pictures encoded (each with its descriptor)
    uint64_t descs_written = 0;   // descriptors written, EOS included
    uint64_t eos_written = 0;
    uint64_t decoded = 0;
    uint64_t refused = 0;         // encode starts without rings set up
    uint64_t stalled = 0;         // frames not encoded under enc_stall
    uint64_t stops_refused = 0;   // ENCODING_STOP commands not taken under refuse_stop
    uint64_t h264_host_ns = 0;    // host (wall) nanoseconds spent coding in the H.264 encoder (not
                                  // bringing its input to the encode size)
};
dsp_codec_stats dsp_model_codec();
void dsp_model_codec_clear();

// The decoder's pictures in the order shown, each as the MD5 (32 hex digits) that ffmpeg's
// framemd5 gives for it in yuv420p: kept once switched on, until a board reset (which also
// switches it off); a mode change or a new decode start keeps them.
void dsp_model_keep_picture_md5s(bool on);
std::vector<std::string> dsp_model_picture_md5s();
// The multi-scene page vout `vout` shows (NV12): the main page, or for vout 0 the second
// output's page while the current page has scenes in second windows; false when none is held.
bool dsp_model_scene_page(uint32_t vout, std::vector<uint8_t> &nv12, uint32_t *w, uint32_t *h);

// A video output as the VOUT commands set it up (kept through mode changes; cleared by a board
// reset, a boot and VOUT_RESET).
inline constexpr uint32_t DSP_VOUTS = 2;
struct dsp_vout_window {
    bool en = false;
    uint32_t x = 0, y = 0, w = 0, h = 0;
};
struct dsp_vout_state {
    bool mixer_set = false, interlaced = false;
    uint32_t width = 0, height = 0, frame_rate = 0;   // the mixer's active window and rate code
    uint8_t bg_y = 0, bg_u = 0, bg_v = 0;
    dsp_vout_window video, osd;
    uint32_t video_src = 0;
    uint32_t osd_buf = 0, osd_pitch = 0;             // as the commands give them
    bool display_set = false;
    uint32_t display_config = 0;                      // the display configuration block's address
    uint32_t commands = 0;                            // VOUT commands taken for this output
};
dsp_vout_state dsp_model_vout(uint32_t id);

// The rest of an output's set-up as the commands gave it, and what the DSP read per frame.
struct dsp_vout_detail {
    uint32_t mixer_444 = 0;
    struct { uint32_t y = 0, u = 0, v = 0, thresh = 0; } highlight;
    bool reverse = false, mixer_csc_en = false;
    std::array<uint32_t, 9> mixer_csc{};
    uint32_t video_flip = 0, video_rotate = 0;
    uint32_t default_y = 0, default_uv = 0, default_pitch = 0, default_repeat_field = 0;
    uint32_t osd_src = 0, osd_flip = 0, osd_global_blend = 0, osd_in_w = 0, osd_in_h = 0, osd_repeat_field = 0;
    bool osd_rescaler = false, osd_premultiplied = false, osd_transparent_en = false, osd_swap = false;
    uint32_t osd_direct_mode = 0, osd_transparent = 0;
    uint32_t osd_info_addr = 0;                 // the osd_buf_info record's address (0: none)
    dsp_vout_window osd_video;
    uint32_t osd_video_mode = 0, osd_video_buf = 0, osd_video_pitch = 0;
    // The OSD buffer as read at the latest frame (from osd_buf_info when the set-up gave one).
    uint32_t frame_osd_buf = 0, frame_osd_pitch = 0, frame_osd_video_buf = 0, frame_osd_video_pitch = 0;
    bool clut_loaded = false, gamma_loaded = false, gamma_en = false, dve_loaded = false;
    // The TV encoder image's subcarrier increment (registers 0x23-0x20, high byte first) and the
    // standard it is: 1 NTSC (0x21F07C1F), 2 PAL (0x2A098ACB), 0 neither.
    uint32_t dve_subcarrier = 0, dve_standard = 0;
    uint32_t csc_commits = 0;                   // VOUT_DISPLAY_CSC_SETUP commands taken
    uint32_t digital_mode = 0;
    bool digital_mode_set = false;
    uint32_t vsync_delay_x10 = 0;               // the display set-up's dual-output delay
};
dsp_vout_detail dsp_model_vout_detail(uint32_t id);

// The timing a loaded display image programs, decoded (zq4/dsp_vout.h).
struct dsp_vout_timing {
    bool loaded = false;        // VOUT_DISPLAY_SETUP loaded an image
    bool valid = false;         // it programs a timing the output runs by
    std::string refused;        // why the image was refused ("" when it was not)
    uint32_t control = 0, output_ctrl = 0;
    bool interlaced = false;
    uint32_t htotal = 0, vtotal0 = 0, vtotal1 = 0;
    struct window {
        uint32_t col0 = 0, line0 = 0, col1 = 0, line1 = 0;
    };
    window active[2];
    struct sync {
        uint32_t start = 0, end = 0;
    };
    sync hsync[3];                              // digital, analog, HDMI
    uint32_t vsync[3][4] = {};                  // the four vertical sync words of each path
    std::array<uint32_t, 9> csc[3]{};           // each path's CSC block (a CSC set-up replaces it)
    double clock_hz = 0;                        // the pixel clock at the latest frame
    double period_ns = 0;                       // the frame period then (0: the board's rate)
};
dsp_vout_timing dsp_model_vout_timing(uint32_t id);
// The display image (93 words) or the TV encoder image (128 words) the output loaded last.
std::vector<uint32_t> dsp_model_vout_image(uint32_t id, bool dve);
// The start times of the output's latest frames (up to 16, oldest first).
std::vector<sim_time> dsp_model_vout_frame_starts(uint32_t id);

// One frame of the output as the mixer composes it and the display path converts it, as 8-bit
// RGB rows (zq4/dsp_vout.h). "" on success, else why there is no picture.
std::string dsp_model_vout_grab(uint32_t id, std::vector<uint8_t> &rgb, uint32_t *w, uint32_t *h);
// The same frame written as a PNG; "" on success, else why not (nothing is written then).
std::string dsp_model_vout_screenshot(uint32_t id, const std::string &path);
// What the LCD panel shows of vout 0: in output mode 0 three clocks (R, G, B) make one panel
// pixel, in the others each clock is one; then the panel's contrast (c / 64 around mid-grey),
// brightness (+ b - 64; 0 in either register counts as neutral) and vertical flip, and the
// picture at the panel's 16:9 (240 lines: 427 wide). "" or why there is no picture (the panel
// not switched on, vout 0 not set up).
std::string dsp_model_lcd_view(std::vector<uint8_t> &rgb, uint32_t *w, uint32_t *h);
// What a TV set shows of vout 1's analog output: the mixer's frame leaves as two fields (its
// even lines, then its odd ones), decoded as BT.601 YCbCr; the set weaves them into 720 x 480
// (or 576) and shows them with square pixels at the aspect the SD block signals (register 0x090:
// 0 is 4:3, else 16:9). With raw, the two fields as produced, field 0 above field 1. Only while
// the analog path is on, interlaced, with a TV encoder image of the frame's standard; "" or why
// there is no picture.
std::string dsp_model_tv_view(bool raw, std::vector<uint8_t> &rgb, uint32_t *w, uint32_t *h);
// What an HDMI sink shows of vout 1: its frame at the active size while the transmitter's output
// is on and not muted, or the transmitter's test pattern (eight bars at the video unit's size)
// while that is on; "" or why there is no picture.
std::string dsp_model_hdmi_view(std::vector<uint8_t> &rgb, uint32_t *w, uint32_t *h);
// An RGB frame written as a PNG; "" or why not (nothing is written then).
std::string dsp_model_write_png(const std::vector<uint8_t> &rgb, uint32_t w, uint32_t h, const std::string &path);

// The video input: frames of the configured size in I420, from a synthetic scene (a moving
// pattern with the frame number and the virtual time burnt in) or from a raw YUV file.
struct vin_format {
    uint32_t width = 1280, height = 720, fps = 30;
};
void dsp_vin_set_format(const vin_format &f);
vin_format dsp_vin_format();
// The size the input captures at (what dsp_vin_picture gives): the one SET_VIN_CAPTURE_WIN's
// window or VIDEO_PREPROCESSING's vidcap_w x vidcap_h set last, the source scaled to it (the
// synthetic scene drawn at it); the source's own size until a command sets one. A board reset
// clears it.
vin_format dsp_vin_capture_format();
// Frames from this raw I420 file from now on ("" for the synthetic scene); "" on success, else why
// not (the source is then unchanged).
std::string dsp_vin_set_file(const std::string &path);
bool dsp_vin_enabled();
// Frames the input captured since it was enabled.
uint64_t dsp_vin_frames();
// The picture of capture number n (the latest capture when n is past it).
const std::vector<uint8_t> &dsp_vin_picture(uint64_t n);
// The scene of capture number n as the sensor sees it, before the image stage (I420).
const std::vector<uint8_t> &dsp_vin_scene(uint64_t n);
// The virtual time of capture number n (0 when it is not among the last 64).
sim_time dsp_vin_capture_time(uint64_t n);
// The lens darkens the picture towards its corners (to about 60 %) while on; the sensor has n hot
// and dead pixels at positions that follow from the seed (0: none), listed for a w x h picture.
void dsp_vin_set_lens_shading(bool on);
void dsp_vin_set_sensor_defects(uint32_t n, uint32_t seed);
struct dsp_vin_defect {
    uint32_t x, y;
    bool hot;
};
std::vector<dsp_vin_defect> dsp_vin_sensor_defects(uint32_t w, uint32_t h);
// A raw 14-bit frame of the sensor, w x h in rows of `pitch` 16-bit pixels: dark (the lens
// covered: the black level 256 with a little noise, the hot pixels at 4000) or flat (an even field
// at 8000 with noise, the dead pixels at 200); frame numbers give other noise.
std::vector<uint16_t> dsp_vin_sensor_raw(bool flat, uint32_t w, uint32_t h, uint32_t pitch, uint32_t frame);
// The lens's relative illumination at point (x, y) of a w x h picture of the sensor's array as it
// reads out unturned (a flipped or mirrored read-out shows it flipped or mirrored).
double dsp_vin_lens_shading_at(double x, double y, uint32_t w, uint32_t h);
// The lens's geometry (both off by default): radial distortion, a point at radius r (of the
// picture's half-diagonal) from the centre seen at r (1 + k1 r^2 + k2 r^4); lateral chromatic
// aberration, the red and blue images magnified by their scales about the centre. The image
// point of scene point (x, y) of a w x h picture (green, through the distortion).
void dsp_vin_set_lens_distortion(double k1, double k2);
void dsp_vin_set_lens_ca(double red_scale, double blue_scale);
void dsp_vin_lens_image_point(double x, double y, uint32_t w, uint32_t h, double *qx, double *qy);
// A lens with a focus motor in front of the sensor (the board's own lens is fixed-focus: none
// until a subject is set). The motor runs from 0 (infinity) to DSP_FOCUS_NEAR at DSP_FOCUS_SPEED
// positions a second; a subject `cm` away is sharp at DSP_FOCUS_K / cm (at most DSP_FOCUS_NEAR),
// and the scene blurs by one pixel of radius per DSP_FOCUS_PER_PX positions off that (at most
// DSP_FOCUS_BLUR_MAX). Setting a subject fits the lens (the motor at 0) the first time.
inline constexpr int32_t DSP_FOCUS_NEAR = 400, DSP_FOCUS_SPEED = 1200, DSP_FOCUS_PER_PX = 20, DSP_FOCUS_BLUR_MAX = 12;
inline constexpr uint32_t DSP_FOCUS_K = 4000;
void dsp_focus_set_subject(uint32_t cm);
void dsp_focus_off();
bool dsp_focus_fitted();
int32_t dsp_focus_in_focus();
int32_t dsp_focus_position();
bool dsp_focus_busy();
// Starts a move towards `target` (clamped to the range); -1 without the lens.
int dsp_focus_move(int32_t target);
// The same lens's zoom motor, from 0 (wide) to DSP_ZOOM_TELE: a move runs towards `target`
// (clamped) at `speed` positions a second, speed 0 stops it where it stands; -1 without the
// lens. Zooming in brings a subject's in-focus position nearer: a subject `cm` away is sharp at
// DSP_FOCUS_K / cm x (DSP_ZOOM_TELE + zoom) / DSP_ZOOM_TELE (at most DSP_FOCUS_NEAR), so at
// zoom 0 as without the zoom and twice as near at the tele end. dsp_focus_in_focus is that at
// the zoom motor's position.
inline constexpr int32_t DSP_ZOOM_TELE = 1000;
int32_t dsp_zoom_focus(uint32_t cm, int32_t zoom);
int32_t dsp_zoom_position();
bool dsp_zoom_busy();
int dsp_zoom_move(int32_t target, uint32_t speed);
// The sharpness of a w x h luma plane: the sum of its squared Laplacians.
uint64_t dsp_focus_sharpness(const std::vector<uint8_t> &pic, uint32_t w, uint32_t h);
// A word of the VIN block as last written (zq4/regs/vin.h word numbers 0x00-0x3f).
uint32_t dsp_vin_word(uint32_t n);
// The sensor's MIPI stream started or stopped: the lane status reads the ready pattern of the
// lane code a short time after it starts, unless the lanes are stuck ("mipi stuck on").
void dsp_vin_mipi_stream(bool on);
void dsp_vin_set_lanes_stuck(bool stuck);
// The image sensor wired to the input. `period_ns` answers its frame period while it streams (0
// when it does not); while it streams it paces the VIN and VDSP frames of ENCODE in place of the
// VIN frame rate. `exposure_at` answers the exposure time x gain of the frame it read out at a
// virtual time (0 when none): the scene (the pattern, a chart, or the frames of --vin as its
// reflectance), lit as "scene light LUX [KELVIN]" sets it, is integrated over it and clipped at
// full scale; that linear frame is what the CFA statistics see. `orientation` answers its
// readout order: bit 0 bottom row first, bit 1 right column first. A default record unwires it.
// `short_exposure_at` answers the same of the second exposure a sensor in HDR stacks in the frame
// (0 when it delivers one): the image stage blends the two as its HDR mixer says.
struct dsp_vin_sensor {
    uint64_t (*period_ns)() = nullptr;
    double (*exposure_at)(uint64_t t_ns) = nullptr;
    double (*short_exposure_at)(uint64_t t_ns) = nullptr;
    unsigned (*orientation)() = nullptr;
    // The colour of the sensor's first pixels as it reads them out: 0 RGGB, 1 BGGR, 2 GRBG,
    // 3 GBRG (top-left first, row by row). The still raw's mosaic follows it; RGGB without it.
    unsigned (*bayer)() = nullptr;
};
void dsp_vin_set_sensor(const dsp_vin_sensor &s);

void dsp_board_init(const board_config &cfg);
void dsp_board_reset();
void dsp_board_shutdown();

}  // namespace soc
