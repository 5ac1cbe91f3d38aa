// The H.264 header parser against ffmpeg's own parser: streams made by libx264 at several
// profiles and options, and by the DSP model's encoder (the camera's own), are walked unit by unit, and every SPS, PPS and slice record is compared
// field by field with what `-bsf:v trace_headers` prints for the same unit. Crafted units check
// the bounds a file cannot break.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <testsupport/host_file.h>
#include <testsupport/temp_dir.h>

#include "core_fixture.h"
#include "h264_bits.h"
#include "host_tools.h"
#include "itron.h"
#include "mw/h264_parse.h"
#include "model_h264.h"

namespace {

using hosttools::sh;

// One SPS, PPS or slice header as ffmpeg's trace shows it: the heading line, and each field's name
// with its value. A name printed twice in the same unit keeps the value printed last.
struct section {
    std::string kind;   // "Sequence Parameter Set", "Picture Parameter Set", "Slice Header"
    std::map<std::string, long long> v;
};

// The units of the packets (the extradata copy is left out), in stream order.
std::vector<section> trace(const std::string &file)
{
    // The trace goes to ffmpeg's log on stderr, so 2>&1 is what puts it into the string. Copying
    // to the null muxer decodes nothing and writes no file. The path stands in single quotes and
    // must not contain one itself.
    const std::string out = sh("ffmpeg -v trace -i '" + file + "' -c copy -bsf:v trace_headers -f null - 2>&1");
    std::vector<section> r;
    bool in_packet = false;
    // A last line without a newline is still taken: nl becomes the size, at goes one past it and
    // the loop ends.
    for (size_t at = 0; at < out.size();) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        std::string line = out.substr(at, nl - at);
        at = nl + 1;
        // Lines of ffmpeg's other components are dropped. From the kept ones the "[trace_headers @
        // address] " prefix is cut, so the tests below see the bare text.
        const size_t tag = line.find("[trace_headers @ ");
        if (tag == std::string::npos) continue;
        line = line.substr(line.find("] ", tag) + 2);
        // The same parameter sets may be printed once for the extradata and again for the packet.
        // Only the packet's copy has a counterpart in the file, and a doubled SPS here would shift
        // every later pairing in agree_with_trace.
        if (line.rfind("Packet:", 0) == 0) in_packet = true;
        if (line == "Extradata") in_packet = false;
        if (!in_packet) continue;
        if (line == "Sequence Parameter Set" || line == "Picture Parameter Set" || line == "Slice Header") {
            r.push_back({line, {}});
            continue;
        }
        // Field lines start with a bit position, so a line with any other first character is a
        // heading or a message. The r.empty() test protects r.back() below when no section has
        // been opened yet.
        if (line.empty() || line[0] < '0' || line[0] > '9' || r.empty()) continue;
        // A field line reads: position, name, the raw bits, " = ", value. With "24   level_idc
        // 00011110 = 30" the digits and blanks are skipped, the name ends at the next blank, and
        // the value is read behind the last " = ". An index such as [0] stays part of the name,
        // which is why the tables below spell it out.
        const size_t eq = line.rfind(" = ");
        if (eq == std::string::npos) continue;
        size_t p = line.find_first_not_of("0123456789");
        p = line.find_first_not_of(' ', p);
        const std::string name = line.substr(p, line.find(' ', p) - p);
        // stoll accepts a minus sign, which the signed fields such as the QP offsets need.
        r.back().v[name] = std::stoll(line.substr(eq + 3));
    }
    return r;
}

// One row of the SPS comparison: how to find the value in the trace, what to expect when the trace
// lacks it, and how to read it from the parsed record.
struct field {
    const char *name;   // as ffmpeg names it
    long long absent;   // the value when the stream does not carry it
    std::function<long long(const fmt_h264_sps &)> get;
};
// expr is written in terms of s, the record. Every value is widened to long long, so unsigned and
// negative fields compare with the trace without wrapping.
#define SPSF(n, d, expr) field{n, d, [](const fmt_h264_sps &s) -> long long { return expr; }}
// The string must match ffmpeg's spelling exactly, while the member may be called something else
// (max_num_ref_frames is read from num_ref_frames). Two defaults are not zero: chroma_format_idc
// is 1 (4:2:0) and matrix_coefficients is 2 (unspecified) when not carried. A misspelt name fails
// the corpus check at the end of the ffmpeg test, because it is never seen.
const std::vector<field> sps_fields = {
    SPSF("profile_idc", 0, s.profile_idc),
    SPSF("constraint_set0_flag", 0, s.constraint_set0_flag),
    SPSF("constraint_set1_flag", 0, s.constraint_set1_flag),
    SPSF("constraint_set3_flag", 0, s.constraint_set3_flag),
    SPSF("level_idc", 0, s.level_idc),
    SPSF("seq_parameter_set_id", 0, s.seq_parameter_set_id),
    SPSF("chroma_format_idc", 1, s.chroma_format_idc),
    SPSF("separate_colour_plane_flag", 0, s.separate_colour_plane_flag),
    SPSF("bit_depth_luma_minus8", 0, s.bit_depth_luma_minus8),
    SPSF("bit_depth_chroma_minus8", 0, s.bit_depth_chroma_minus8),
    SPSF("qpprime_y_zero_transform_bypass_flag", 0, s.qpprime_y_zero_transform_bypass_flag),
    SPSF("seq_scaling_matrix_present_flag", 0, s.seq_scaling_matrix_present_flag),
    SPSF("seq_scaling_list_present_flag[0]", 0, s.seq_scaling_list_present_flag[0]),
    SPSF("seq_scaling_list_present_flag[6]", 0, s.seq_scaling_list_present_flag[6]),
    SPSF("log2_max_frame_num_minus4", 0, s.log2_max_frame_num_minus4),
    SPSF("pic_order_cnt_type", 0, s.pic_order_cnt_type),
    SPSF("log2_max_pic_order_cnt_lsb_minus4", 0, s.log2_max_pic_order_cnt_lsb_minus4),
    SPSF("max_num_ref_frames", 0, s.num_ref_frames),
    SPSF("gaps_in_frame_num_allowed_flag", 0, s.gaps_in_frame_num_value_allowed_flag),
    SPSF("pic_width_in_mbs_minus1", 0, s.pic_width_in_mbs_minus1),
    SPSF("pic_height_in_map_units_minus1", 0, s.pic_height_in_map_units_minus1),
    SPSF("frame_mbs_only_flag", 0, s.frame_mbs_only_flag),
    SPSF("mb_adaptive_frame_field_flag", 0, s.mb_adaptive_frame_field_flag),
    SPSF("direct_8x8_inference_flag", 0, s.direct_8x8_inference_flag),
    SPSF("frame_cropping_flag", 0, s.frame_cropping_flag),
    SPSF("frame_crop_left_offset", 0, s.frame_crop_left_offset),
    SPSF("frame_crop_right_offset", 0, s.frame_crop_right_offset),
    SPSF("frame_crop_top_offset", 0, s.frame_crop_top_offset),
    SPSF("frame_crop_bottom_offset", 0, s.frame_crop_bottom_offset),
    SPSF("vui_parameters_present_flag", 0, s.vui_parameters_present_flag),
    SPSF("aspect_ratio_info_present_flag", 0, s.aspect_ratio_info_present_flag),
    SPSF("aspect_ratio_idc", 0, s.aspect_ratio_idc),
    SPSF("sar_width", 0, s.sar_width),
    SPSF("sar_height", 0, s.sar_height),
    SPSF("video_signal_type_present_flag", 0, s.video_signal_type_present_flag),
    SPSF("video_format", 0, s.video_format),
    SPSF("video_full_range_flag", 0, s.video_full_range_flag),
    SPSF("colour_primaries", 0, s.colour_primaries),
    SPSF("transfer_characteristics", 0, s.transfer_characteristics),
    SPSF("matrix_coefficients", 2, s.matrix_coefficients),
    SPSF("chroma_loc_info_present_flag", 0, s.chroma_loc_info_present_flag),
    SPSF("chroma_sample_loc_type_top_field", 0, s.chroma_sample_loc_type_top_field),
    SPSF("chroma_sample_loc_type_bottom_field", 0, s.chroma_sample_loc_type_bottom_field),
    SPSF("timing_info_present_flag", 0, s.timing_info_present_flag),
    SPSF("num_units_in_tick", 0, s.num_units_in_tick),
    SPSF("time_scale", 0, s.time_scale),
    SPSF("fixed_frame_rate_flag", 0, s.fixed_frame_rate_flag),
    SPSF("nal_hrd_parameters_present_flag", 0, s.nal_hrd_parameters_present_flag),
    SPSF("vcl_hrd_parameters_present_flag", 0, s.vcl_hrd_parameters_present_flag),
    SPSF("cpb_cnt_minus1", 0, s.nal_hrd.cpb_cnt_minus1),
    SPSF("bit_rate_scale", 0, s.nal_hrd.bit_rate_scale),
    SPSF("cpb_size_scale", 0, s.nal_hrd.cpb_size_scale),
    SPSF("bit_rate_value_minus1[0]", 0, s.nal_hrd.bit_rate_value_minus1[0]),
    SPSF("cpb_size_value_minus1[0]", 0, s.nal_hrd.cpb_size_value_minus1[0]),
    SPSF("cbr_flag[0]", 0, s.nal_hrd.cbr_flag[0]),
    SPSF("initial_cpb_removal_delay_length_minus1", 0, s.nal_hrd.initial_cpb_removal_delay_length_minus1),
    SPSF("cpb_removal_delay_length_minus1", 0, s.nal_hrd.cpb_removal_delay_length_minus1),
    SPSF("dpb_output_delay_length_minus1", 0, s.nal_hrd.dpb_output_delay_length_minus1),
    SPSF("time_offset_length", 0, s.nal_hrd.time_offset_length),
    SPSF("low_delay_hrd_flag", 0, s.low_delay_hrd_flag),
    SPSF("pic_struct_present_flag", 0, s.pic_struct_present_flag),
    SPSF("bitstream_restriction_flag", 0, s.bitstream_restriction_flag),
    SPSF("motion_vectors_over_pic_boundaries_flag", 0, s.motion_vectors_over_pic_boundaries_flag),
    SPSF("max_bytes_per_pic_denom", 0, s.max_bytes_per_pic_denom),
    SPSF("max_bits_per_mb_denom", 0, s.max_bits_per_mb_denom),
    SPSF("log2_max_mv_length_horizontal", 0, s.log2_max_mv_length_horizontal),
    SPSF("log2_max_mv_length_vertical", 0, s.log2_max_mv_length_vertical),
    SPSF("max_num_reorder_frames", 0, s.num_reorder_frames),
    SPSF("max_dec_frame_buffering", 0, s.max_dec_frame_buffering),
};
// The PPS counterpart of SPSF, with p as the record. It builds a tuple in the order name, absent
// value, getter, which the loops unpack by position.
#define PPSF(n, d, expr) std::make_tuple(n, d, std::function<long long(const fmt_h264_pps &)>([](const fmt_h264_pps &p) -> long long { return expr; }))
// second_chroma_qp_index_offset is not in this table because its default is another field of the
// same PPS, not a constant; agree_with_trace compares it separately.
const std::vector<std::tuple<const char *, long long, std::function<long long(const fmt_h264_pps &)>>> pps_fields = {
    PPSF("pic_parameter_set_id", 0, p.pic_parameter_set_id),
    PPSF("seq_parameter_set_id", 0, p.seq_parameter_set_id),
    PPSF("entropy_coding_mode_flag", 0, p.entropy_coding_mode_flag),
    PPSF("bottom_field_pic_order_in_frame_present_flag", 0, p.bottom_field_pic_order_in_frame_present_flag),
    PPSF("num_slice_groups_minus1", 0, p.num_slice_groups_minus1),
    PPSF("num_ref_idx_l0_default_active_minus1", 0, p.num_ref_idx_l0_default_active_minus1),
    PPSF("num_ref_idx_l1_default_active_minus1", 0, p.num_ref_idx_l1_default_active_minus1),
    PPSF("weighted_pred_flag", 0, p.weighted_pred_flag),
    PPSF("weighted_bipred_idc", 0, p.weighted_bipred_idc),
    PPSF("pic_init_qp_minus26", 0, p.pic_init_qp_minus26),
    PPSF("pic_init_qs_minus26", 0, p.pic_init_qs_minus26),
    PPSF("chroma_qp_index_offset", 0, p.chroma_qp_index_offset),
    PPSF("deblocking_filter_control_present_flag", 0, p.deblocking_filter_control_present_flag),
    PPSF("constrained_intra_pred_flag", 0, p.constrained_intra_pred_flag),
    PPSF("redundant_pic_cnt_present_flag", 0, p.redundant_pic_cnt_present_flag),
    PPSF("transform_8x8_mode_flag", 0, p.transform_8x8_mode_flag),
    PPSF("pic_scaling_matrix_present_flag", 0, p.pic_scaling_matrix_present_flag),
    PPSF("pic_scaling_list_present_flag[0]", 0, p.pic_scaling_list_present_flag[0]),
    PPSF("pic_scaling_list_present_flag[1]", 0, p.pic_scaling_list_present_flag[1]),
    PPSF("pic_scaling_list_present_flag[7]", 0, p.pic_scaling_list_present_flag[7]),
};

// One x264 run. The name becomes the stream's file name and the label on failures. The options are
// pasted into a shell command behind the common ones, so they can override them: big_frame_num's
// "-frames:v 40" replaces the usual 8.
struct variant {
    const char *name, *opts;
};
// x264 at several profiles: CAVLC and CABAC, B frames, interlace, HRD, SAR, cropping, scaling
// lists, several slices, 4:2:2, 4:4:4, 10 bits.
const variant variants[] = {
    {"baseline", "-pix_fmt yuv420p -profile:v baseline"},
    {"main_interlaced", "-pix_fmt yuv420p -profile:v main -x264-params interlaced=1:tff=1:bframes=2"},
    {"high_hrd_sar", "-pix_fmt yuv420p -profile:v high -x264-params nal-hrd=vbr:vbv-maxrate=1000:vbv-bufsize=2000:sar=4/3"},
    {"high_cbr_sar255", "-pix_fmt yuv420p -vf setsar=13/7 -x264-params nal-hrd=cbr:bitrate=800:vbv-maxrate=800:vbv-bufsize=800"},
    {"high444", "-pix_fmt yuv444p -profile:v high444"},
    {"crop", "-pix_fmt yuv420p -x264-params crop-rect=2,4,6,8"},
    {"cqm_jvt", "-pix_fmt yuv420p -x264-params cqm=jvt:bframes=3"},
    {"cqm_custom", "-pix_fmt yuv420p -vf setsar=4/3 -chroma_sample_location center -x264-params "
                   "cqm4=17,17,17,17,17,17,17,17,17,17,17,17,17,17,17,20:cqm8=18,18,18,18,18,18,18,18,18,18,18,18,18,18,"
                   "18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,18,"
                   "18,18,18,18,18,18,18,18,18,18,18,18,18,24"},
    {"slices", "-pix_fmt yuv420p -x264-params slices=4:bframes=1"},
    {"high10", "-pix_fmt yuv420p10le -profile:v high10"},
    {"high422_colour", "-pix_fmt yuv422p -profile:v high422 -x264-params colorprim=bt709:transfer=bt709:colormatrix=bt709:chromaloc=1:fullrange=on"},
    {"big_frame_num", "-pix_fmt yuv420p -x264-params keyint=600:bframes=0 -frames:v 40"},
};

// Fixture for the comparison with ffmpeg, which needs the tool on the host and a directory for the
// streams.
class H264Parse : public coretest::Core {
protected:
    // Must stay declared before dir: members are initialised in declaration order, and dir is
    // taken from tmp.path().
    testsupport::temp_dir tmp{"h264parse"};
    std::string dir = tmp.path();
    void SetUp() override
    {
        coretest::Core::SetUp();
        hosttools::require({"ffmpeg"});
    }
};
// The crafted units need neither ffmpeg nor files, so this fixture leaves out the tool
// requirement.
class H264Bits : public coretest::Core {};

// Walks the Annex-B stream in f unit by unit and compares every SPS, PPS and slice record with
// ffmpeg's trace of the same unit; the names the trace carried are added to seen.
void agree_with_trace(const std::string &f, std::set<std::string> &seen)
{
    const std::vector<section> want = trace(f);
    std::vector<UB> b = testsupport::read_host_file(f);
    ASSERT_FALSE(b.empty());
    // The SPS and PPS records live across the whole walk, because a slice header can only be read
    // with the parameter sets before it: the width of frame_num, for one, comes from the SPS.
    // Reusing them also shows values left over from an earlier unit, since a field the stream
    // lacks must equal its absent value.
    fmt_h264_sps sps{};
    fmt_h264_pps pps{};
    size_t k = 0, units = 0;
    for (uint32_t at = 0; at < b.size();) {
        fmt_h264_nal nal;
        // The result is the distance from the scan start to the next unit, or to the buffer's end
        // for the last one. It must be positive, or the walk would not advance.
        const int next = fmt_h264_find_nal(b.data() + at, UW(b.size() - at), &nal);
        ASSERT_GT(next, 0);
        const UW type = nal.nal_unit_type;
        // SPS, PPS, non-IDR slice and IDR slice. Other units, such as SEI, are stepped over, and
        // trace() opens no section for them either, so the k-th unit here pairs with the k-th
        // section there.
        if (type == 7 || type == 8 || type == 1 || type == 5) {
            // Each unit alone through the walk that the demuxers use.
            std::vector<UB> unit(b.begin() + at, b.begin() + at + nal.lead_zeros + nal.start_code_len + nal.len);
            fmt_h264_slice sl{};
            // -1 is the normal result here: it says that no unit follows, not that parsing failed.
            // Success is read from the record's valid flag below.
            EXPECT_EQ(fmt_h264_parse_header(unit.data(), UW(unit.size()), &sps, &pps, &sl), -1);
            ASSERT_LT(k, want.size());
            const section &w = want[k++];
            // Tells whether the trace carried the name and notes it in seen if so. insert().second
            // is false for a name noted before, so "| true" keeps the answer true; && keeps names
            // the trace lacks out of seen.
            auto has = [&](const char *n) { return w.v.count(n) != 0 && seen.insert(n).second | true; };
            if (type == 7) {
                ASSERT_EQ(w.kind, "Sequence Parameter Set");
                ASSERT_EQ(sps.valid, 1u);
                for (const field &fd : sps_fields) {
                    // The HRD fields of ffmpeg's trace are the NAL set's when it is there.
                    EXPECT_EQ(fd.get(sps), has(fd.name) ? w.v.at(fd.name) : fd.absent) << fd.name;
                }
            } else if (type == 8) {
                ASSERT_EQ(w.kind, "Picture Parameter Set");
                ASSERT_EQ(pps.valid, 1u);
                for (const auto &[name, absent, get] : pps_fields)
                    EXPECT_EQ(get(pps), has(name) ? w.v.at(name) : absent) << name;
                // When the PPS ends before this field, H.264 gives it the value of
                // chroma_qp_index_offset.
                EXPECT_EQ(pps.second_chroma_qp_index_offset,
                          has("second_chroma_qp_index_offset") ? w.v.at("second_chroma_qp_index_offset")
                                                               : pps.chroma_qp_index_offset);
            } else {
                ASSERT_EQ(w.kind, "Slice Header");
                ASSERT_EQ(sl.valid, 1u);
                // These fields are in every slice header, so at() is used without a default and
                // throws if the trace lacks one.
                EXPECT_EQ(sl.first_mb_in_slice, w.v.at("first_mb_in_slice"));
                EXPECT_EQ(sl.slice_type, w.v.at("slice_type") % 5);
                EXPECT_EQ(sl.pic_parameter_set_id, w.v.at("pic_parameter_set_id"));
                EXPECT_EQ(sl.frame_num, w.v.at("frame_num"));
                EXPECT_EQ(sl.field_pic_flag, has("field_pic_flag") ? w.v.at("field_pic_flag") : 0);
                EXPECT_EQ(sl.bottom_field_flag, has("bottom_field_flag") ? w.v.at("bottom_field_flag") : 0);
                // Only IDR slices carry idr_pic_id. The record marks its absence with 0xffff,
                // because 0 is a valid id.
                EXPECT_EQ(sl.idr_pic_id, has("idr_pic_id") ? w.v.at("idr_pic_id") : 0xffff);
            }
            units++;
        }
        at += UW(next);
    }
    // Catches sections the walk never reached, as when the parser's walk misses a unit that ffmpeg
    // found.
    EXPECT_EQ(k, want.size());
    // Without a lower bound an empty trace and a walk that finds nothing would agree. The shortest
    // streams have 8 pictures, so one SPS, one PPS and 8 slices make 10.
    EXPECT_GE(units, 10u);
}

// The DSP model's pictures as one Annex-B stream.
void model_stream(const std::string &f, soc::dspm::h264_settings s, uint32_t frames)
{
    std::vector<UB> b;
    for (const auto &pic : isotest::model_pictures(s, frames)) b.insert(b.end(), pic.bytes.begin(), pic.bytes.end());
    std::FILE *fp = std::fopen(f.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    // A short write would otherwise turn up later as a puzzling mismatch at the stream's end.
    EXPECT_EQ(std::fwrite(b.data(), 1, b.size(), fp), b.size());
    std::fclose(fp);
}

TEST_F(H264Parse, RecordsAgreeWithFfmpegTraceHeaders)
{
    std::set<std::string> seen;   // names the corpus carries at least once
    for (const variant &v : variants) {
        // A fatal assertion inside agree_with_trace leaves only that function. The loop goes on
        // with the next variant, and this label tells which one failed.
        SCOPED_TRACE(v.name);
        const std::string f = dir + "/" + v.name + ".264";
        int st = 0;
        const std::string o = sh("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=30000/1001 -frames:v 8 -c:v libx264 "
                                 "-threads 1 -preset veryfast " + std::string(v.opts) + " -f h264 '" + f + "'", &st);
        ASSERT_EQ(st, 0) << o;
        agree_with_trace(f, seen);
    }
    // The DSP model's own streams, as the camera records them: M 1 and M 3 GOPs, two GOPs
    // with an I picture between the IDRs.
    for (const uint32_t M : {1u, 3u}) {
        SCOPED_TRACE("model M " + std::to_string(M));
        const soc::dspm::h264_settings s{
            .width = 320, .height = 240, .fps_num = 30000, .fps_den = 1001, .bitrate = 1000000, .M = M, .N = 6, .idr_interval = 2};
        const std::string f = dir + "/model_m" + std::to_string(M) + ".264";
        model_stream(f, s, 26);
        agree_with_trace(f, seen);
    }
    // The corpus exercises every field compared, except the SPS scaling lists (x264 writes its
    // lists into the PPS; the crafted units below cover the SPS form).
    std::string unseen;
    // Seen means carried at least once, even with the value 0. The exception covers only names
    // that begin with seq_scaling_list; seq_scaling_matrix_present_flag must still turn up.
    for (const field &fd : sps_fields)
        if (!seen.count(fd.name) && std::string(fd.name).find("seq_scaling_list") != 0) unseen += std::string(" ") + fd.name;
    for (const auto &[name, absent, get] : pps_fields)
        if (!seen.count(name)) unseen += std::string(" ") + name;
    // Comparing the collected string with "" makes a failure print the missing names.
    EXPECT_EQ(unseen, "");
}

// Exp-Golomb codes, scaling lists and the walk's edges, on crafted bits.
TEST_F(H264Bits, CodesAndWalk)
{
    // 010 011 00100 00101 = ue 1 2 3 4 = se 1 -1 2 -2
    const UB codes[] = {0x4c, 0x85, 0x00};
    // The bit reader is shared state: the read calls take no handle and continue where the last
    // one stopped, so each init starts a new sequence. The four codes fill exactly 16 bits, and
    // the third byte stays unread.
    fmt_bits_init(codes, sizeof codes);
    EXPECT_EQ(fmt_bits_read_se(), 1);
    EXPECT_EQ(fmt_bits_read_se(), -1);
    EXPECT_EQ(fmt_bits_read_se(), 2);
    EXPECT_EQ(fmt_bits_read_se(), -2);
    EXPECT_EQ(fmt_bits_overrun(), 0);
    // 33 zero bits: no code, and the reader stops at its end.
    const UB zeros[5] = {};
    fmt_bits_init(zeros, sizeof zeros);
    EXPECT_EQ(fmt_bits_read_ue(), 0u);
    EXPECT_EQ(fmt_bits_overrun(), 1);

    // Emulation prevention: 00 00 03 01 becomes 00 00 01.
    UB epb[] = {0x42, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00};
    UW n = 0;
    // Works in place and reports the new length: both 03 bytes go, so 9 bytes become 7. The second
    // one is followed by 00, which shows that the byte behind the 03 is kept whatever it is.
    EXPECT_EQ(fmt_h264_remove_epb(epb, sizeof epb, &n), 1);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(std::vector<UB>(epb, epb + n), (std::vector<UB>{0x42, 0, 0, 1, 0, 0, 0}));

    // Leading zeros only in front of the first unit; the last unit runs to the buffer's end.
    const UB walk[] = {0, 0, 0, 0, 0, 1, 0x67, 0x11, 0, 0, 1, 0x68, 0x22, 0, 0, 0, 0, 1, 0x65, 0x80};
    fmt_h264_nal nal;
    fmt_h264_sps sps{};
    fmt_h264_pps pps{};
    fmt_h264_slice sl{};
    // The size of 0 means the constant array is not written to despite the cast. The call must
    // come before the first find below, which relies on the flag to accept the zeros in front.
    EXPECT_EQ(fmt_h264_parse_header(const_cast<UB *>(walk), 0, &sps, &pps, &sl), -1);   // sets the first-unit flag
    // Two leading zeros, a 4-byte start code and the unit 67 11 make 2 + 4 + 2 = 8, the offset of
    // the next start code.
    EXPECT_EQ(fmt_h264_find_nal(walk, sizeof walk, &nal), 8);
    EXPECT_EQ(nal.start_code_len, 4);
    EXPECT_EQ(nal.lead_zeros, 2);
    EXPECT_EQ(nal.len, 2u);
    EXPECT_EQ(nal.nal_unit_type, 7);
    // The second unit starts at 8 and the next 4-byte code at 14. Of the four zeros from offset 13
    // on, the first belongs to neither unit nor start code: len stays 2, and the step is 3 + 2 + 1
    // = 6.
    EXPECT_EQ(fmt_h264_find_nal(walk + 8, sizeof walk - 8, &nal), 6);   // to the 4-byte code behind
    EXPECT_EQ(nal.start_code_len, 3);
    EXPECT_EQ(nal.len, 2u);
    // The header byte 0x68 is 0 11 01000: nal_ref_idc 3, type 8.
    EXPECT_EQ(nal.nal_ref_idc, 3);
    EXPECT_EQ(fmt_h264_find_nal(walk + 14, sizeof walk - 14, &nal), int(sizeof walk - 14));
    EXPECT_EQ(nal.len, 2u);   // 65 80: the stop byte is part of the unit
    const UB late[] = {0, 0, 0, 0, 1, 0x65};
    // One zero in front of a 4-byte start code. The finds above have used up the first-unit
    // allowance, so this is refused; moved ahead of them, the check would meet a different state.
    EXPECT_EQ(fmt_h264_find_nal(late, sizeof late, &nal), -1);
    const UB none[] = {0, 1, 0x65};
    // A start code needs at least two zeros before the 01, and here there is one.
    EXPECT_EQ(fmt_h264_find_nal(none, sizeof none, &nal), -1);
}

// A hand-made SPS and PPS: the records' defaults, the unsupported profile, and the units a
// file can make too long for the records, which are refused.
TEST_F(H264Bits, CraftedUnitsAreBoundedAndRefused)
{
    using h264test::bits;
    // Baseline, poc type 1 with `cycle` offsets, 320x240, VUI with idc 255 and 40:33.
    auto sps = [](UW profile, UW cycle) {
        bits s;
        s.put(profile, 8), s.put(0, 8), s.put(30, 8), s.ue(0);
        // High profile alone of the two used here carries the chroma format and bit depths: 4:2:0,
        // 8 + 2 = 10 bits for luma and chroma, no transform bypass, no scaling matrix.
        if (profile == 100) s.ue(1), s.ue(2), s.ue(2), s.bit(0), s.bit(0);
        // The leading ue(0) is log2_max_frame_num_minus4, so frame_num takes 4 bits; the crafted
        // slice at the end depends on that.
        s.ue(0), s.ue(1), s.bit(0), s.se(-3), s.se(2), s.ue(cycle);
        // The offsets count up from -1, so a cycle of 3 gives -1, 0, 1.
        for (UW i = 0; i < cycle; i++) s.se(int(i) - 1);
        // Sizes are stored in macroblocks minus 1: (19 + 1) * 16 = 320 and (14 + 1) * 16 = 240.
        // The last bit announces the VUI.
        s.ue(1), s.bit(0), s.ue(19), s.ue(14), s.bit(1), s.bit(1), s.bit(0), s.bit(1);
        s.bit(1), s.put(255, 8), s.put(40, 16), s.put(33, 16);
        // All remaining VUI flags off, from overscan_info_present_flag to
        // bitstream_restriction_flag.
        for (int i = 0; i < 8; i++) s.bit(0);
        return s.rbsp();
    };
    fmt_h264_sps s{};
    std::vector<UB> u = sps(66, 3);
    ASSERT_EQ(fmt_h264_parse_sps(u.data(), UW(u.size()), &s), 0);
    EXPECT_EQ(s.valid, 1u);
    // Profile 66 carries neither chroma format nor bit depth, so these are the parser's defaults.
    // matrix_coefficients below is one too, as the VUI has no colour description.
    EXPECT_EQ(s.chroma_format_idc, 1);
    EXPECT_EQ(s.bit_depth_luma_minus8, 0);
    EXPECT_EQ(s.offset_for_non_ref_pic, -3);
    EXPECT_EQ(s.offset_for_top_to_bottom_field, 2);
    EXPECT_EQ(s.offset_for_ref_frame[0], 0xff);   // -1, its low byte
    EXPECT_EQ(s.offset_for_ref_frame[2], 1);
    EXPECT_EQ(s.pic_width_in_mbs_minus1, 19u);
    EXPECT_EQ(s.aspect_ratio_idc, 255);
    EXPECT_EQ(s.sar_width, 40);
    EXPECT_EQ(s.sar_height, 33);
    EXPECT_EQ(s.matrix_coefficients, 2);
    u = sps(100, 0);
    ASSERT_EQ(fmt_h264_parse_sps(u.data(), UW(u.size()), &s), 0);
    EXPECT_EQ(s.bit_depth_luma_minus8, 2);
    EXPECT_EQ(s.bit_depth_chroma_minus8, 2);
    // H.264 allows 255 offsets; the record holds 32.
    u = sps(66, 33);
    // s was valid after the parse before, so this also shows that a refusal clears the flag. The
    // next call, with 32, proves the limit itself is still accepted.
    EXPECT_EQ(fmt_h264_parse_sps(u.data(), UW(u.size()), &s), -1);
    EXPECT_EQ(s.valid, 0u);
    u = sps(66, 32);
    EXPECT_EQ(fmt_h264_parse_sps(u.data(), UW(u.size()), &s), 0);
    // A unit cut anywhere is refused, never read beyond.
    u = sps(66, 3);
    // The unit is 125 bits and a stop bit, 16 bytes. The last byte holds five of the eight VUI
    // flags, so even the shortest cut, one byte, loses fields the parser must read. n = 0 covers
    // the empty buffer.
    for (size_t n = 0; n + 1 < u.size(); n++) {
        std::vector<UB> cut(u.begin(), u.begin() + long(n));
        EXPECT_EQ(fmt_h264_parse_sps(cut.data(), UW(cut.size()), &s), -1) << n;
        EXPECT_EQ(s.valid, 0u);
    }
    u = sps(67, 0);
    EXPECT_EQ(fmt_h264_parse_sps(u.data(), UW(u.size()), &s), -1);
    // The profile is stored even though the unit is refused, so a caller can tell which one it
    // was.
    EXPECT_EQ(s.profile_idc, 67);

    // PPS with slice-group map type 6: ids need the caller's room.
    auto pps = [](UW groups, UW units) {
        bits p;
        p.ue(0), p.ue(0), p.bit(0), p.bit(0), p.ue(groups);
        if (groups) p.ue(6), p.ue(units - 1);
        // Each id takes just enough bits for the group count: 1 bit for 2 groups, 2 for 3 or 4, 3
        // beyond that. The ids cycle, so with four groups unit 5 gets 1 and unit 7 gets 3, as
        // checked below.
        for (UW i = 0; groups && i < units; i++) p.put(i % (groups + 1), groups + 1 < 3 ? 1 : groups + 1 < 5 ? 2 : 3);
        p.ue(0), p.ue(0), p.bit(0), p.put(0, 2), p.se(0), p.se(0), p.se(-2), p.bit(1), p.bit(0), p.bit(0);
        return p.rbsp();
    };
    fmt_h264_pps q{};
    u = pps(3, 20);
    // q is all zero here, so the id pointer is null and the room 0.
    EXPECT_EQ(fmt_h264_parse_pps(u.data(), UW(u.size()), &q, 1), -1);   // no id array
    UB ids[20] = {};
    q.slice_group_id = ids, q.slice_group_id_room = 19;
    EXPECT_EQ(fmt_h264_parse_pps(u.data(), UW(u.size()), &q, 1), -1);   // one id too many
    q.slice_group_id_room = 20;
    ASSERT_EQ(fmt_h264_parse_pps(u.data(), UW(u.size()), &q, 1), 0);
    EXPECT_EQ(ids[5], 1);
    EXPECT_EQ(ids[7], 3);
    EXPECT_EQ(q.chroma_qp_index_offset, -2);
    EXPECT_EQ(q.second_chroma_qp_index_offset, -2);   // no more data: the same offset
    // Only 4 ids against room for 20, so the refusal comes from the group count: H.264 allows
    // eight.
    u = pps(8, 4);
    EXPECT_EQ(fmt_h264_parse_pps(u.data(), UW(u.size()), &q, 1), -1);   // nine slice groups

    // The three records from one buffer; a slice of type 7 is stored as 2.
    u = sps(66, 0);
    // bits adds no emulation prevention bytes. A body placed behind a start code must therefore
    // not contain 00 00 followed by a byte of 03 or less.
    std::vector<UB> buf = {0, 0, 0, 1, 0x67};
    buf.insert(buf.end(), u.begin(), u.end());
    std::vector<UB> p = pps(0, 0);
    buf.insert(buf.end(), {0, 0, 0, 1, 0x68});
    buf.insert(buf.end(), p.begin(), p.end());
    bits sl;
    // first_mb 0, type 7, PPS 0, frame_num 5 in the 4 bits the SPS sets, idr_pic_id 9. No
    // field_pic_flag stands between the last two because the SPS has frame_mbs_only_flag set, and
    // idr_pic_id is present because the header byte 0x65 makes this an IDR slice.
    sl.ue(0), sl.ue(7), sl.ue(0), sl.put(5, 4), sl.ue(9);
    const std::vector<UB> sr = sl.rbsp();
    buf.insert(buf.end(), {0, 0, 0, 1, 0x65});
    buf.insert(buf.end(), sr.begin(), sr.end());
    fmt_h264_sps rs{};
    fmt_h264_pps rp{};
    fmt_h264_slice rsl{};
    // As in the walk above, -1 only means that the buffer's end was reached; the valid flags show
    // that all three records were filled in one call.
    EXPECT_EQ(fmt_h264_parse_header(buf.data(), UW(buf.size()), &rs, &rp, &rsl), -1);
    EXPECT_EQ(rs.valid, 1u);
    EXPECT_EQ(rp.valid, 1u);
    EXPECT_EQ(rsl.valid, 1u);
    EXPECT_EQ(rsl.slice_type, 2);
    EXPECT_EQ(rsl.frame_num, 5u);
    EXPECT_EQ(rsl.idr_pic_id, 9);
    EXPECT_EQ(fmt_h264_parse_header(buf.data(), UW(buf.size()), nullptr, &rp, &rsl), -1);   // "SPS empty"
}

}  // namespace
