// The frames the ISO muxer tests feed: H.264 made by libx264 through the host's ffmpeg (standing
// in for the encoder, with the encoder's 4-byte start codes), AAC made by ffmpeg's encoder, and a
// frame feed that hands them to the muxer as the mux manager would.
#pragma once

#include <testsupport/host_file.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_tools.h"
#include "mw/iso.h"

namespace isotest {

using hosttools::sh;

struct access_unit {
    std::vector<UB> bytes;   // NAL units with 4-byte start codes
    bool idr = false;
    UW display = 0;          // position in display order
};

using testsupport::read_host_file;

// Access units of an elementary stream, split at its access-unit delimiters, with every start
// code made 4 bytes long; the display order comes from ffprobe (the packet position of each
// frame as the decoder shows it), or for a stream without B pictures (`decode_order`) is the
// order of the units.
inline std::vector<access_unit> split_units(const std::string &file, bool decode_order = false)
{
    const std::vector<UB> b = read_host_file(file);
    std::vector<size_t> nal;   // payload starts
    std::vector<size_t> code;  // start-code starts
    for (size_t i = 0; i + 3 < b.size(); i++)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            const size_t c = i > 0 && b[i - 1] == 0 ? i - 1 : i;
            code.push_back(c), nal.push_back(i + 3);
            i += 2;
        }
    std::vector<access_unit> aus;
    std::vector<size_t> au_pos;
    for (size_t k = 0; k < nal.size(); k++) {
        const size_t end = k + 1 < nal.size() ? code[k + 1] : b.size();
        const int type = b[nal[k]] & 0x1f;
        if (type == 9 || aus.empty()) aus.push_back({}), au_pos.push_back(code[k]);
        access_unit &au = aus.back();
        static const UB sc[4] = {0, 0, 0, 1};
        au.bytes.insert(au.bytes.end(), sc, sc + 4);
        au.bytes.insert(au.bytes.end(), b.begin() + nal[k], b.begin() + end);
        if (type == 5) au.idr = true;
    }
    if (decode_order) {
        for (size_t k = 0; k < aus.size(); k++) aus[k].display = UW(k);
        return aus;
    }
    const std::string order = sh("ffprobe -v error -show_entries frame=pkt_pos -of csv=p=0 '" + file + "'");
    UW shown = 0;
    for (size_t at = 0; at < order.size();) {
        const size_t nl = order.find('\n', at);
        const std::string line = order.substr(at, nl - at);
        at = nl == std::string::npos ? order.size() : nl + 1;
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;
        const size_t pos = std::stoull(line);
        for (size_t k = 0; k < au_pos.size(); k++)
            if (au_pos[k] == pos) aus[k].display = shown;
        shown++;
    }
    return aus;
}

// `frames` frames of a test pattern: IDR every 15 frames, `bframes` B frames between anchors.
inline std::string encode_h264(const std::string &dir, const std::string &name, int frames, int bframes,
                               const std::string &size = "320x240", const std::string &extra = "",
                               const std::string &source = "testsrc")
{
    const std::string f = dir + "/" + name;
    int st = 0;
    const std::string out = sh("ffmpeg -v error -y -f lavfi -i " + source + "=size=" + size + ":rate=30000/1001 -frames:v " +
                                   std::to_string(frames) + " -c:v libx264 -threads 1 -preset ultrafast -pix_fmt yuv420p " +
                                   extra + " -x264-params keyint=15:min-keyint=15:scenecut=0:aud=1:b-adapt=0:bframes=" +
                                   std::to_string(bframes) + ":b-pyramid=none -f h264 '" + f + "' 2>&1",
                               &st);
    EXPECT_EQ(st, 0) << out;
    return f;
}

// Raw AAC frames (ADTS headers taken off) of a tone, 48 kHz stereo unless asked otherwise.
inline std::vector<std::vector<UB>> encode_aac(const std::string &dir, double seconds, int rate = 48000,
                                               int channels = 2, const std::string &source = "sine=frequency=440")
{
    const std::string f = dir + "/a.aac";
    int st = 0;
    const std::string out = sh("ffmpeg -v error -y -f lavfi -i \"" + source + ":sample_rate=" +
                                   std::to_string(rate) + "\" -t " + std::to_string(seconds) + " -ac " +
                                   std::to_string(channels) + " -c:a aac -b:a 128k -f adts '" + f + "' 2>&1",
                               &st);
    EXPECT_EQ(st, 0) << out;
    const std::vector<UB> b = read_host_file(f);
    std::vector<std::vector<UB>> frames;
    for (size_t i = 0; i + 7 <= b.size();) {
        const size_t len = size_t(b[i + 3] & 3) << 11 | size_t(b[i + 4]) << 3 | b[i + 5] >> 5;
        const size_t head = (b[i + 1] & 1) ? 7 : 9;
        if (len < head || i + len > b.size()) break;
        frames.emplace_back(b.begin() + i + head, b.begin() + i + len);
        i += len;
    }
    return frames;
}

// The feed of one file. Video: each unit's decode stamp is its index, its presentation stamp
// its display position (90 kHz ticks of 3003). Each track ends with an EOS mark unless the
// test holds it back.
struct feeder {
    std::vector<access_unit> video;
    std::vector<std::vector<UB>> audio;
    std::vector<std::string> text;   // samples of extra track 0
    size_t v = 0, a = 0, t = 0;
    size_t v_end = ~size_t(0), a_end = ~size_t(0), t_end = ~size_t(0);   // where a track stops (nothing queued)
    size_t pause_at = ~size_t(0);
    bool eos = true;
    UW vticks = 3003;
    fmt_mux_feed ops{peek, release, this};

    static int peek(void *user, uint32_t track, uint32_t n, fmt_mux_frame *f)
    {
        feeder &s = *static_cast<feeder *>(user);
        if (track == 0) {
            const size_t i = s.v + n;
            if (i == s.pause_at) return f->flags = FMT_FRAME_PAUSE, 0;
            if (i >= s.v_end) return 1;
            if (i >= s.video.size()) return s.eos ? (f->flags = FMT_FRAME_EOS, 0) : 1;
            access_unit &au = s.video[i];
            f->data = au.bytes.data(), f->size = UW(au.bytes.size());
            f->pic_type = au.idr ? 1 : 3;
            f->dts = uint64_t(i) * s.vticks, f->pts = uint64_t(au.display) * s.vticks;
            return 0;
        }
        if (track >= 2) {
            if (s.t >= s.t_end) return 1;
            if (s.t >= s.text.size()) return s.eos ? (f->flags = FMT_FRAME_EOS, 0) : 1;
            f->data = reinterpret_cast<UB *>(s.text[s.t].data()), f->size = UW(s.text[s.t].size());
            return 0;
        }
        if (s.a >= s.a_end) return 1;
        if (s.a >= s.audio.size()) return s.eos ? (f->flags = FMT_FRAME_EOS, 0) : 1;
        f->data = s.audio[s.a].data(), f->size = UW(s.audio[s.a].size());
        return 0;
    }
    static int release(void *user, uint32_t track)
    {
        feeder &s = *static_cast<feeder *>(user);
        if (track == 0) {
            if (s.v == s.pause_at) s.pause_at = ~size_t(0);
            else s.v++;
        } else {
            (track == 1 ? s.a : s.t)++;
        }
        return 0;
    }
};

}  // namespace isotest
