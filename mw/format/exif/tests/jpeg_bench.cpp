// Benchmark of the Huffman re-coder: megabytes of entropy-coded data re-coded per second, beside
// jpegtran re-coding the same optimised-table files to the standard tables, in one run.
#include <chrono>
#include <cstdio>

#include "exif_fixture.h"

using namespace exiftest;

namespace {

bool facts(const bytes &j, jpeg_marker_facts &f, size_t *scan) {
    f = jpeg_marker_facts{};
    for (size_t i = 2; i + 4 <= j.size();) {
        const uint8_t m = j[i + 1];
        const uint16_t len = uint16_t(j[i + 2] << 8 | j[i + 3]);
        if (m == 0xDB && f.ndqt < 3) f.dqt_pos[f.ndqt] = uint32_t(i), f.dqt_len[f.ndqt++] = len;
        if (m == 0xC4 && f.ndht < 4) f.dht_pos[f.ndht] = uint32_t(i), f.dht_len[f.ndht++] = len;
        if (m == 0xC0) f.sof_pos = uint32_t(i), f.sof_len = len;
        if (m == 0xDD) f.dri_pos = uint32_t(i), f.dri_len = len;
        if (m == 0xDA) {
            f.sos_pos = uint32_t(i);
            f.sos_len = len;
            *scan = j.size() - (i + 2 + len);
            return true;
        }
        i += 2 + len;
    }
    return false;
}

}  // namespace

int main() {
    const int n = 4, rounds = 5;
    std::vector<bytes> files_in;
    size_t entropy = 0;
    for (int i = 0; i < n; i++) files_in.push_back(make_jpeg(1920, 1080, "-optimize -quality 90", i));
    std::vector<jpeg_marker_facts> fs(n);
    for (int i = 0; i < n; i++) {
        size_t s = 0;
        if (!facts(files_in[size_t(i)], fs[size_t(i)], &s)) return 1;
        entropy += s;
    }
    jpeg_recode_init();
    bytes work(0xC0000), buf;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        for (int i = 0; i < n; i++) {
            buf = files_in[size_t(i)];
            buf.resize(buf.size() * 2);
            if (jpeg_recode_start(buf.data(), uint32_t(files_in[size_t(i)].size()), work.data(), uint32_t(work.size()),
                                  uint32_t(buf.size()), &fs[size_t(i)]) < 0 || jpeg_recode_finish() <= 0)
                return 2;
        }
    const double own = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int i = 0; i < n; i++) write_file(tmpdir() + "/b" + std::to_string(i) + ".jpg", files_in[size_t(i)]);
    const auto t1 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        for (int i = 0; i < n; i++) {
            const std::string b = tmpdir() + "/b" + std::to_string(i);
            sh("jpegtran -copy none -outfile " + b + ".std.jpg " + b + ".jpg");
        }
    const double jt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    const double mb = double(entropy) * rounds / 1e6;
    std::printf("jpeg re-coder: %d pictures of 1920x1080 (optimised tables), %.1f MB of entropy data, %d rounds\n", n,
                double(entropy) / 1e6, rounds);
    std::printf("  re-coder (in place, one core)         %7.1f MB/s  (%.3f s)\n", mb / own, own);
    std::printf("  jpegtran -copy none (a process each)   %7.1f MB/s  (%.3f s)\n", mb / jt, jt);
    return 0;
}
