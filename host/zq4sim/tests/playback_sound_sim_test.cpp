// A clip the booted car recorder recorded, played back on the booted camera: the mode key twice
// (photo mode, then the thumbnail browser), the record key opens the clip under the cursor in
// the single-file player and a second tap plays it. Its sound comes out at the board's audio
// output and its pictures on the LCD.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sim_card_dir.h"

namespace {

constexpr int kRate = 48000;

// The left channel of a sound file as ffmpeg decodes it (48 kHz, 16-bit).
std::vector<int16_t> left_channel(const std::string &file, const std::string &raw) {
    int st;
    const std::string o = zq4sim_test::sh("ffmpeg -v error -y -i '" + file + "' -map 0:a -af 'pan=mono|c0=c0' -ar 48000 "
                                          "-f s16le -acodec pcm_s16le '" + raw + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
    std::ifstream in(raw, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> v(b.size() / 2);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = int16_t(uint16_t(uint8_t(b[2 * i])) | uint16_t(uint8_t(b[2 * i + 1])) << 8);
    return v;
}

// The normalised cross-correlation of `len` samples of `got` from `at` with `want` from `r`.
double corr(const std::vector<int16_t> &got, size_t at, const std::vector<int16_t> &want, size_t r, size_t len) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < len; i += 4) {
        const double x = got[at + i], y = want[r + i];
        xy += x * y, xx += x * x, yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// 8 x 4 box means (RGB) of each picture ffmpeg decodes from `file` (one vector of 96 per picture).
std::vector<std::vector<int>> picture_means(const std::string &file, const std::string &raw) {
    int st;
    const std::string o = zq4sim_test::sh("ffmpeg -v error -y -i '" + file + "' -map 0:v -vf scale=8:4:flags=area "
                                          "-f rawvideo -pix_fmt rgb24 '" + raw + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
    std::ifstream in(raw, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<int>> v;
    for (size_t p = 0; p + 96 <= b.size(); p += 96) {
        std::vector<int> m;
        for (size_t i = 0; i < 96; i++) m.push_back(uint8_t(b[p + i]));
        v.push_back(m);
    }
    return v;
}

std::vector<int> screenshot_means(const std::string &png) {
    int st;
    const std::string o = zq4sim_test::sh("convert '" + png + "' -filter box -resize 8x4! -depth 8 rgb:- | od -An -tu1 -v", &st);
    std::vector<int> v;
    std::istringstream in(o);
    for (int n; in >> n;) v.push_back(n);
    EXPECT_EQ(v.size(), 96u) << o;
    return v;
}

// The microphone hears a rising chirp (every moment its own pitch, so the correlation has one
// peak) while the camera records a clip of about 10 s; the record key stops it, the microphone
// goes quiet and two taps of the mode key reach the browser. With the board's output captured
// from the play key on:
// - the track's first sound comes out within 400 ms of the play key;
// - every 1024-sample block of the track, as ffmpeg decodes it, is in the capture at one and the
//   same place (SNR at least 30 dB): nothing lost, repeated or moved;
// - nothing is heard after the track's end;
// - the LCD shows a picture of the clip 3 s into the play (its 8 x 4 box means within 24 levels
//   of one of ffmpeg's pictures of the clip, and not black).
TEST(SimCardvPlayback, ARecordedClipPlaysWithItsSoundAndPictures) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "mdir", "ffmpeg", "convert"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-pbsound-");
    const std::string dir = tmp.path();
    int st;
    std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img && "
                                    "ffmpeg -v error -f lavfi -i \"aevalsrc='0.3*sin(2*PI*(200*t+100*t*t))':s=48000:d=30\" "
                                    "-ac 2 -c:a pcm_s16le chirp.wav 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim audio in chirp.wav\n@sim wait 10s\n@sim key rec tap\n"
                                      "@sim audio in silence\n@sim wait 3s\n@sim key lock tap\n@sim wait 3s\n@sim key lock tap\n@sim wait 5s\n"
                                      "@sim key rec tap\n@sim wait 3s\n@sim audio capture out.wav\n@sim key rec tap\n"
                                      "@sim wait 3s\n@sim screenshot mid.png raw\n@sim wait 7s\n@sim audio capture stop\n"
                                      "@sim power cut\n";
    st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    ASSERT_NE(out.find("[pb_multi]Video forward play: speed = 0x100"), std::string::npos) << out;
    EXPECT_EQ(out.find("plays silent"), std::string::npos) << out;
    const std::string list = zq4sim_test::sh("mdir -b -i '" + dir + "/card.img' ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    const std::string clip = list.substr(0, list.find('\n'));
    o = zq4sim_test::sh("mcopy -o -i '" + dir + "/card.img' '" + clip + "' '" + dir + "/clip.mov' 2>&1", &st);
    ASSERT_EQ(st, 0) << o;

    const std::vector<int16_t> want = left_channel(dir + "/clip.mov", dir + "/want.raw");
    const std::vector<int16_t> got = left_channel(dir + "/out.wav", dir + "/got.raw");
    ASSERT_GT(want.size(), size_t(5 * kRate));
    ASSERT_GT(got.size(), want.size());
    // Where the clip's track sits in the capture (capture sample x holds reference sample x + shift):
    // located by the half second of the track 1 s in.
    size_t wa = 0, wb = want.size();
    while (wa < want.size() && std::abs(int(want[wa])) < 300) wa++;
    while (wb > wa && std::abs(int(want[wb - 1])) < 300) wb--;
    const size_t len = kRate / 2;
    long shift = 0;
    {
        // the capture's window: the reference's second 1 to 1.5, searched within 1 s of it
        // the track's first sound within half a second of the capture's start
        const size_t r0 = wa + kRate;
        double bv = -2;
        size_t best = 0;
        for (size_t at = kRate; at < size_t(kRate) * 3 / 2 + 2 && at + len < got.size(); at += 2)
            if (const double v = corr(got, at, want, r0, len); v > bv) bv = v, best = at;
        for (size_t at = best > 0 ? best - 1 : 0; at <= best + 1 && at + len < got.size(); at++)
            if (const double v = corr(got, at, want, r0, len); v > bv) bv = v, best = at;
        shift = long(r0) - long(best);
        EXPECT_GT(bv, 0.99);
    }
    const long start = long(wa) - shift;   // the capture sample of the track's first sound
    EXPECT_GE(start, 0);
    EXPECT_LT(start, long(kRate) * 4 / 10) << "the sound started late";
    // Every 1024-sample block of the track is in the capture at that one place, as ffmpeg decodes it.
    int bad = 0;
    for (size_t r = wa; r + 1024 <= wb && long(r) - shift + 1024 <= long(got.size()); r += 1024) {
        double sig = 0, err = 0;
        for (size_t i = 0; i < 1024; i++) {
            const double x = got[size_t(long(r + i) - shift)], y = want[r + i];
            sig += y * y, err += (x - y) * (x - y);
        }
        if (10 * std::log10(std::max(sig, 1.0) / std::max(err, 1.0)) < 30 && bad++ < 5)
            ADD_FAILURE() << "reference block at sample " << r << " differs in the capture";
    }
    ASSERT_GT(long(got.size()), long(wb) - shift) << "the capture ends before the track";
    // After the track nothing more is heard.
    for (size_t x = size_t(long(wb) - shift) + kRate / 20; x < got.size(); x++)
        if (std::abs(int(got[x])) >= 300) {
            ADD_FAILURE() << "sound after the track's end at capture sample " << x;
            break;
        }

    const std::vector<int> shown = screenshot_means(dir + "/mid.png");
    ASSERT_EQ(shown.size(), 96u);
    int sum = 0;
    for (int x : shown) sum += x;
    EXPECT_GT(sum, 96 * 20) << "the LCD is black";
    int best = 1 << 30;
    for (const std::vector<int> &p : picture_means(dir + "/clip.mov", dir + "/pictures.raw")) {
        int worst = 0;
        for (size_t i = 0; i < 96; i++) worst = std::max(worst, std::abs(p[i] - shown[i]));
        best = std::min(best, worst);
    }
    EXPECT_LE(best, 24);
}

}  // namespace
