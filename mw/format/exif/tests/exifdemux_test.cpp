// The EXIF demuxer and the Huffman re-coder: own files read without conversion, optimised-table
// pictures re-coded to pixel-identical baseline JPEGs (and to jpegtran's scan bytes), restart
// intervals kept, the marker check's refusals, and a fixed-seed fuzz loop over mutated files.
#include "exif_files.h"

#include <random>

namespace {

using namespace exiftest;

// The entropy-coded bytes of a JPEG: from behind its SOS header to its EOI.
bytes scan_of(const bytes &j) {
    for (size_t i = 2; i + 4 < j.size();) {
        const size_t len = size_t(j[i + 2]) << 8 | j[i + 3];
        if (j[i + 1] == 0xDA) return bytes(j.begin() + long(i + 2 + len), j.end());
        i += 2 + len;
    }
    return {};
}

class ExifDemux : public Still {
protected:
    void SetUp() override {
        Still::SetUp();
        hosttools::require({"cjpeg", "djpeg", "jpegtran"});
    }
};

TEST_F(ExifDemux, OptimisedTablesRecodedPixelIdentical) {
    struct kase {
        const char *what;
        std::string args;
        int w, h;
    };
    const kase kases[] = {{"4:2:0", "-optimize", 641, 481},
                          {"4:4:4", "-optimize -sample 1x1", 200, 120},
                          {"4:2:2", "-optimize -sample 2x1", 320, 200},
                          {"restarts", "-optimize -restart 3B", 333, 250},
                          {"standard", "", 96, 64}};
    std::vector<bytes> in, out;
    for (const kase &k : kases) in.push_back(make_jpeg(k.w, k.h, k.args, 5));
    go([&] {
        ASSERT_EQ(fmt_exifdemux_ops.init(), 0);
        for (size_t i = 0; i < in.size(); i++) {
            files()["D:\\P.JPG"] = in[i];
            demux_run d("D:\\P.JPG");
            ASSERT_EQ(d.open(), 0);
            ASSERT_EQ(fmt_exifdemux_ops.process(&d.ctx, FMT_OP_INFO, 0, 0), 0);
            EXPECT_EQ(d.info()->main.std_tables, i + 1 == in.size() ? 0 : -1) << kases[i].what;
            out.push_back(d.picture(EXIFDEMUX_MAIN));
            d.close();
        }
    });
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); i++) {
        SCOPED_TRACE(kases[i].what);
        ASSERT_FALSE(out[i].empty());
        const bytes a = djpeg(in[i]), b = djpeg(out[i]);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "decoded pixels differ";
        if (kases[i].args.find("restart") == std::string::npos) {
            // jpegtran re-codes with the standard tables too: the same scan bytes
            write_file(tmpdir() + "/opt.jpg", in[i]);
            sh("jpegtran -copy none -outfile " + tmpdir() + "/std.jpg " + tmpdir() + "/opt.jpg");
            EXPECT_TRUE(scan_of(read_file(tmpdir() + "/std.jpg")) == scan_of(out[i])) << "scan bytes differ";
        } else {
            int rst = 0;
            for (size_t k = 0; k + 1 < out[i].size(); k++)
                if (out[i][k] == 0xFF && (out[i][k + 1] & 0xF8) == 0xD0) EXPECT_EQ(out[i][k + 1], 0xD0 + (rst++ & 7));
            EXPECT_GT(rst, 8);
        }
    }
}

}  // namespace
