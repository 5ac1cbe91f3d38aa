// What the DSP engine model needs of its encoder and decoder: the commands that steer them,
// one step per frame, and their part of the frame's message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zq4/dsp_ucode.h"

namespace soc::dspm {

// DRAM as the model reaches it: ARM addresses (a DSP address of 0 stays 0).
inline uint8_t *mem(uint32_t arm) { return reinterpret_cast<uint8_t *>(uintptr_t(arm)); }
inline uint32_t mem_rd32(uint32_t arm) { return dsp_rd32(mem(arm)); }
inline uint32_t mem_rd16(uint32_t arm) { return uint32_t(mem(arm)[0] | mem(arm)[1] << 8); }
inline uint32_t arm_of(uint32_t dsp) { return dsp ? dsp_arm_addr(dsp) : 0; }

// A model error: what the real DSP would choke on (printed, and kept for the tests).
void model_error(const std::string &what);

// Every address, size and count a command carries is checked against DRAM before the model
// touches the bytes: a bad one is a model error, never an access outside simulated DRAM.
// True when the n bytes at arm lie in DRAM; else a model error naming what they were.
bool dram_span_ok(uint32_t arm, uint32_t n, const char *what);
// The same without the error.
bool dram_span_usable(uint32_t arm, uint32_t n);

// The largest picture the model makes or scales (stills, encode sizes, decoded pages): what its
// buffers are sized for, and well inside 32-bit sizes.
inline constexpr uint32_t PICTURE_MAX_W = 4096, PICTURE_MAX_H = 4096;
// True when w x h is within that; else a model error naming what it was.
bool picture_size_ok(uint32_t w, uint32_t h, const char *what);
// The JPEG quantisation matrices a command points at: luma then chroma, 64 bytes each.
inline constexpr uint32_t JPEG_QM_SIZE = 128;

// A ring the DSP writes in DRAM (ARM addresses; limit = its last byte, next = the byte written next).
struct byte_ring {
    uint32_t base = 0, limit = 0, next = 0;
    // Set up, wholly in DRAM, with next inside it.
    bool ok() const;
    uint32_t size() const { return limit - base + 1; }
    bool holds(uint32_t a) const { return a >= base && a <= limit; }
};
// The ring a set-up command names (next 0: the base), or an empty ring and a model error naming
// it when it does not lie in DRAM, ends before it starts or its next byte lies outside it.
byte_ring byte_ring_from(uint32_t base, uint32_t limit, uint32_t next, const char *what);
// Writes n bytes at the ring's next byte, wrapping at its limit, and gives where they start;
// false (a model error, nothing written) when the ring is not set up or n exceeds it.
bool byte_ring_put(byte_ring &r, const uint8_t *p, uint32_t n, uint32_t *start = nullptr);
// A 32-byte frame descriptor at the ring's next slot (back to its base when the slot would run
// across the end); false when the ring cannot take it.
bool byte_ring_put_desc(byte_ring &r, const uint8_t *desc);
// A coded picture put on a 32-byte boundary of `bits` (wrapping to its base when it does not fit
// before the limit); false, with a model error naming `what`, when the ring cannot hold it.
bool jpeg_into_ring(byte_ring &bits, const std::vector<uint8_t> &jpeg, const char *what, uint32_t *start);

// Back to power-on (a board reset, a boot, RESET_OPERATION).
void codec_reset();
// An executed command of the current mode (cmd: the ARM address of its 128 bytes).
void codec_command(uint32_t mode, uint32_t code, uint32_t cmd, uint32_t stream);
// The main stream's encode size of the last VIDEO_PREPROCESSING (0 x 0: none, the input's).
void codec_main_encode_size(uint32_t *w, uint32_t *h);
// The frame period the codec sets (timer mode), 0 when the input sets it.
uint64_t codec_frame_period_ns(uint32_t mode);
// One frame's work in the current mode: pictures encoded or decoded.
void codec_frame(uint32_t mode);
// The codec fields of the frame's message (the slot is already zeroed and headed).
void codec_fill_msg(uint32_t mode, uint8_t *msg);

// The video outputs (vout.cpp): their state lives through mode changes, so only a board reset
// or a boot clears it, not codec_reset().
void vout_reset();
void vout_command(uint32_t code, uint32_t cmd);

// The decoder of DECODE mode (decode.cpp).
void dec_reset();
void dec_md5_reset();   // the pictures' MD5s kept for tests (a board reset)
void dec_command(uint32_t code, uint32_t cmd);
void dec_frame();
void dec_fill_msg(uint8_t *msg);
void codec_count_decoded();   // a picture decoded, for the model's statistics
// Host (wall) time spent coding in the H.264 encoder, for the model's statistics (a benchmark's
// counter; virtual time does not see it).
void codec_count_coding_ns(uint64_t ns);
bool dec_in_still();          // a JPEG still is what the decoder shows

// The JPEG side of the decoder (decode_jpeg.cpp): JPEG stills and multi-scene pages decoded into
// the DSP's buffer, and the JPEGs of a capture of the picture shown.
void jpeg_dec_reset();
// JPEG_DECODING_SETUP, JPEG_DECODE, MULTI_SCENE_DECODE, CAPTURE_STILL_PICTURE: true when taken;
// they move the decode state.
bool jpeg_dec_command(uint32_t code, uint32_t cmd, uint32_t *state);
// CAPTURE_VIDEO_PICTURE of the picture shown (NV12, w x h): its main, thumbnail and screennail JPEGs.
void jpeg_capture_video(uint32_t cmd, const std::vector<uint8_t> &pic, uint32_t w, uint32_t h);
uint32_t jpeg_dec_stills();    // JPEG stills decoded
uint32_t jpeg_dec_decoded();   // stills and scenes decoded
uint32_t jpeg_dec_errors();
uint32_t jpeg_dec_error_status();   // 0 or DEC_ERR_JPEG while the latest JPEG failed
inline constexpr uint32_t DEC_ERR_JPEG = 3;
// The still or page decoded last (NV12, w x h; empty before one).
const std::vector<uint8_t> &jpeg_dec_picture(uint32_t *w, uint32_t *h);
// The JPEG fields of the decode message.
void jpeg_dec_fill_msg(uint8_t *msg);
// One output frame of the JPEG decoder: a cross fade under way moves its alpha on.
void jpeg_dec_frame();
// Multi-scene pages ended (a command with its end flag) and the page decoded last (NV12); false
// when no page was decoded.
uint32_t jpeg_dec_pages();
// The page vout `vout` shows (its second-output page when the page has one for vout 0).
bool jpeg_dec_page(uint32_t vout, std::vector<uint8_t> &nv12, uint32_t *w, uint32_t *h);
void jpeg_dec_drop_page();
bool jpeg_dec_page_held();   // a page is the decoder's picture
// One H.264 access unit of a movie scene decoded on its own (decode_scene.cpp): "" or why not.
std::string scene_h264_decode(const uint8_t *p, size_t n, std::vector<uint8_t> &nv12, unsigned *w, unsigned *h);
// The multi-scene slot buffers in DRAM (thumb_slots.cpp): MULTI_SCENE_SETUP lays them out at the
// top of the DSP's buffer; a slot's picture is NV12 at its buffer's top-left corner.
struct slot_buf {
    uint32_t y = 0, uv = 0, pitch = 0, w = 0, h = 0;   // ARM addresses; the buffer's size
};
void slots_reset();
void slots_setup(uint32_t cmd);
// The buffer of slot {type, id}; false when it lies outside the layout.
bool slot_buffer(uint32_t type, uint32_t id, slot_buf *b);
// An NV12 picture of w x h into the slot's buffer (scaled down to fit it, keeping its aspect);
// false (a model error when the slot lies outside the layout) when it is not stored.
bool slot_store(uint32_t type, uint32_t id, const std::vector<uint8_t> &nv12, uint32_t w, uint32_t h);
// The slot's picture read from its buffer: in_w x in_h of it, or (0 x 0) the size it was given
// last; false when it never got one or the slot lies outside the layout (a model error).
bool slot_load(uint32_t type, uint32_t id, uint32_t in_w, uint32_t in_h, std::vector<uint8_t> &nv12, uint32_t *w,
               uint32_t *h);
uint32_t slots_low();   // the lowest address of the slot buffers (0: no layout)
void slots_fill_msg(uint8_t *msg);
// Blending and rescaling pictures in memory (decode_effects.cpp): true when the command was one
// of them; their done counters into the decode message.
void effects_reset();
bool effects_command(uint32_t code, uint32_t cmd);
void effects_fill_msg(uint8_t *msg);
// An NV12 picture scaled to w x h (even sizes) by box means; empty when a size is out of range.
void scene_scale(const std::vector<uint8_t> &src, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h, std::vector<uint8_t> &out);
// The input's I420 picture (dsp_vin_picture) in the JPEG coder's NV12 layout (still_in_rec.cpp);
// empty when the picture is shorter than w x h says.
void i420_to_nv12(const std::vector<uint8_t> &in, uint32_t w, uint32_t h, std::vector<uint8_t> &out);
// A model error (what the real DSP would choke on), reported by the engine.
void codec_error(const std::string &what);

// The still capture beside the video encoder (still_cap.cpp): true when it took the command; it
// moves the encoder's operation mode and state.
void still_reset();
// STILL_CAPTURE's processing block read and checked (still_proc.cpp).
void still_proc_check(uint32_t cmd);
// The I420 picture a still takes of capture n (w x h): through its block's warp and CA when its
// block holds them, else the input's picture as the video's passes left it.
std::vector<uint8_t> still_source(uint64_t n, uint32_t w, uint32_t h);
void still_proc_reset();
bool still_command(uint32_t code, uint32_t cmd, uint32_t *op, uint32_t *state);
void still_frame(uint32_t *state);
// The H.264 encoder's rings, which an MJPEG stream beside it writes when its set-up names the
// same object; one MJPEG frame beside the running H.264 encoder.
void still_share_video_rings(byte_ring *bits, byte_ring *info);
void still_frame_beside_video();
// The video encoder stopped all at once: the MJPEG stream beside it ends too (with `eos`, its EOS).
void still_end_beside_video(bool eos);
// The video encoder paused: the MJPEG stream beside it writes its end mark (the driver's pause
// marker) and codes nothing until the video encoder resumes; a stop while paused ends it with
// no further mark, as the paused H.264 streams.
void still_pause_beside_video();
void still_resume_beside_video();
void still_fill_msg(uint8_t *msg);
// The quantisation matrices of the last JPEG_ENCODING_SETUP (0 main, 1 thumbnail, 2 screennail;
// ARM addresses, 0 before one came).
uint32_t still_quant_matrix(unsigned which);
// The still capture in recording (still_in_rec.cpp): photos of the running video coded into its
// rings. The command is taken when it is STILL_CAPTURE_IN_REC; one request is served a frame.
void still_in_rec_reset(byte_ring *video_bits, byte_ring *video_info);
bool still_in_rec_command(uint32_t code, uint32_t cmd, uint32_t op, uint32_t state);
void still_in_rec_frame();
void still_in_rec_end();   // the video encoder went idle: requests not served yet are dropped
// The pictures coded so far (main, thumbnail, screennail), which the still capture's counters
// of the message include.
void still_in_rec_counts(uint32_t *jpeg, uint32_t *thumb, uint32_t *screen);
// The still encoder's rings for the ARM-paced capture: one picture encoded (scaled from sw x sh to
// w x h) with matrices 0 main, 1 thumbnail, 2 screennail as a descriptor of `type`, counted in
// the message; the session's end (EOS, the encoder idle).
bool still_encode_picture(const std::vector<uint8_t> &pic, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h,
                          unsigned matrices, uint32_t type);
void still_session_end(uint32_t *state);
void still_session_counters_reset();
// The ARM-paced still capture (still_paced.cpp): STILL_CAPTURE with raw_capture_control, its
// STILL_CAPTURE_ADV steps and JPEG_RAW_YUV_STOP (true when it took the command), its frames, its
// counters in the message.
void still_paced_reset();
bool still_paced_active();
bool still_paced_command(uint32_t code, uint32_t cmd, uint32_t *op, uint32_t *state);
bool still_paced_frame(uint32_t *state);
void still_paced_fill_msg(uint8_t *msg);
// The still processing stages (still_stages.cpp): a stage command taken (true) fills its outputs
// and counts in the message's ISP stage counter.
void still_stages_reset();
bool still_stage_command(uint32_t code, uint32_t cmd);
void still_stages_fill_msg(uint8_t *msg);
// Nearest-neighbour scaling of an NV12 picture (sw x sh) to w x h (both even); nothing out when
// a size is 0 or above the model's largest, or the source is shorter than its size.
void nv12_scale(const std::vector<uint8_t> &src, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h,
                std::vector<uint8_t> &out);
// An NV12 picture (sw x sh) scaled to w x h (made even) and encoded as a baseline JPEG in the
// fixed header layout with the 128-byte matrices at qm; false when the encoder fails. With
// `osd_pic` 0-2 the still OSD of that picture is laid over the scaled picture first.
bool still_jpeg_scaled(const std::vector<uint8_t> &nv12, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h,
                       const uint8_t *qm, std::vector<uint8_t> &out, int osd_pic = -1);

}  // namespace soc::dspm
