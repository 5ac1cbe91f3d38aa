// The pictures the DSP codes after an IDR picture and shows before it (its leading pictures):
// with B pictures (M > 1) every I and IDR picture is followed, in coded order, by the M - 1
// pictures shown just before it. After a non-IDR I they are B pictures leaning on the GOP before
// (libx264 codes them so). After an IDR nothing before it may be referenced, so they are
// non-reference P pictures predicted from the IDR alone, with picture order counts below the
// IDR's. libx264 cannot code those in its own stream: the model codes each with a second encoder
// (the IDR, then the picture as a P picture) and rewrites that P picture's slice header into the
// main stream's syntax (its parameter sets, frame number, order count, no reference marking).
// The slice data is taken bit for bit; it decodes the same because the second encoder's IDR is
// the main one's, checked slice data against slice data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soc::dspm {

// What a slice header's syntax depends on, from one stream's SPS and PPS.
struct h264_params {
    bool ok = false;
    uint32_t log2_max_frame_num = 4, poc_type = 0, log2_max_poc_lsb = 4;
    bool frame_mbs_only = true;
    uint32_t pps_id = 0;
    bool cabac = false, bottom_field_pic_order = false, weighted_pred = false, deblock_control = false,
         redundant_pic_cnt = false;
    uint32_t weighted_bipred = 0, num_ref_l0_default = 1;
    int pic_init_qp = 26;
};

// The SPS and PPS of an Annex-B picture into p: false when it has none, or one this parser does
// not take (scaling matrices, slice groups, order count type 1).
bool h264_params_parse(const std::vector<uint8_t> &annexb, h264_params &p);

// The P picture `aux` (Annex-B, one slice, coded by a stream with parameters `ap` right after
// its IDR) as a leading picture of the main stream (parameters `mp`): a non-reference P slice
// with frame number 1 and order count `poc` (below the IDR's 0). Empty, with *why, when its
// header cannot be carried over.
std::vector<uint8_t> h264_leading_from(const std::vector<uint8_t> &aux, const h264_params &ap, const h264_params &mp,
                                       int32_t poc, std::string *why);

// Whether two Annex-B pictures carry the same slice data (the macroblocks after the headers),
// each read with its own stream's parameters.
bool h264_same_slice_data(const std::vector<uint8_t> &a, const h264_params &ap, const std::vector<uint8_t> &b,
                          const h264_params &bp);
// The same, unescaping the two into `room`, kept by a caller that compares picture after picture
// (an IDR's slice is most of a megabyte: new room each time would be paged in afresh).
struct h264_rbsp_room {
    std::vector<uint8_t> a, b;
};
bool h264_same_slice_data(const std::vector<uint8_t> &a, const h264_params &ap, const std::vector<uint8_t> &b,
                          const h264_params &bp, h264_rbsp_room &room);

}  // namespace soc::dspm
