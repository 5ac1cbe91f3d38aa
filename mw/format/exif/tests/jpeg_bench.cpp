// Benchmark of the Huffman re-coder: megabytes of entropy-coded data re-coded per second, beside
// jpegtran re-coding the same optimised-table files to the standard tables, in one run. Both
// sides are whole processes, one a file, run alternately (this program re-codes one file when
// called as "jpeg_bench --recode IN OUT"); the re-coder in place in memory is shown beside.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "exif_fixture.h"
#include "testsupport/bench_proc.h"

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

// The re-coder as a command: IN re-coded to the standard tables into OUT.
int recode_one(const char *in, const char *out) {
    const bytes j = read_file(in);
    jpeg_marker_facts f;
    size_t scan = 0;
    if (!facts(j, f, &scan)) return 1;
    jpeg_recode_init();
    bytes work(0xC0000), buf = j;
    buf.resize(buf.size() * 2);
    if (jpeg_recode_start(buf.data(), uint32_t(j.size()), work.data(), uint32_t(work.size()), uint32_t(buf.size()),
                          &f) < 0)
        return 2;
    const int len = jpeg_recode_finish();
    if (len <= 0) return 2;
    buf.resize(size_t(len));
    write_file(out, buf);
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--recode") == 0) return recode_one(argv[2], argv[3]);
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
    // In memory, in place, on one core: the re-coder alone.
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
    // Whole processes, a file each: this program's re-coder against jpegtran, alternately.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string ours = "true", theirs = "true";
    for (int i = 0; i < n; i++) {
        const std::string b = tmpdir() + "/b" + std::to_string(i);
        write_file(b + ".jpg", files_in[size_t(i)]);
        ours += " && '" + self + "' --recode '" + b + ".jpg' '" + b + ".own.jpg'";
        theirs += " && jpegtran -copy none -outfile '" + b + ".std.jpg' '" + b + ".jpg'";
    }
    const double load0 = testsupport::bench::load_now();
    const testsupport::bench::pair_result p = testsupport::bench::alternate(ours, theirs, rounds);
    const double load1 = testsupport::bench::load_now();
    // Lossless both: each re-coded file decodes to the pixels of its source.
    bool same = p.a.all_ok() && p.b.all_ok();
    for (int i = 0; i < n && same; i++) {
        const std::string b = tmpdir() + "/b" + std::to_string(i);
        same = djpeg(read_file(b + ".own.jpg")) == djpeg(files_in[size_t(i)]) &&
               djpeg(read_file(b + ".std.jpg")) == djpeg(files_in[size_t(i)]);
    }
    const double mb = double(entropy) / 1e6;
    std::printf("jpeg re-coder: %d pictures of 1920x1080 (optimised tables), %.1f MB of entropy data\n", n, mb);
    std::printf("  re-coder in memory, in place, one core: %.1f MB/s (%d rounds in %.3f s)\n", mb * rounds / own,
                rounds, own);
    std::printf("  whole processes, a file each, medians of %d alternating rounds: re-coder %.1f MB/s (%s), "
                "jpegtran -copy none %.1f MB/s (%s): %.2fx jpegtran's time (pair by pair %.2f-%.2f; load average "
                "%.1f, %.1f at the end)%s\n",
                rounds, mb / p.a.wall().median, testsupport::bench::seconds_text(p.a.wall()).c_str(),
                mb / p.b.wall().median, testsupport::bench::seconds_text(p.b.wall()).c_str(), p.ratio.median,
                p.ratio.min, p.ratio.max, load0, load1, same ? "" : " -- A RUN FAILED OR A PICTURE DIFFERS");
    return same ? 0 : 1;
}
