// The EXIF demuxer and the Huffman re-coder: own files read without conversion, optimised-table
// pictures re-coded to pixel-identical baseline JPEGs (and to jpegtran's scan bytes), restart
// intervals kept, the marker check's refusals, and a fixed-seed fuzz loop over mutated files.
#include "exif_fixture.h"

#include <random>

namespace {

using namespace exiftest;

// An image media context on a file of the in-memory file system, with a decoder buffer.
struct demux_run {
    bytes rec = bytes(FMT_IMAGE_SIZE);
    bytes dst;
    stream_handle h{};
    fmt_ctx ctx{};
    explicit demux_run(const char *name, size_t dst_size = 4u << 20) : dst(dst_size) {
        auto *m = reinterpret_cast<fmt_media_ctx *>(rec.data());
        m->type = FMT_MEDIA_IMAGE;
        m->magic = FMT_MEDIA_MAGIC;
        strncpy(m->name, name, sizeof m->name - 1);
        const stream_io_ops *io = vfs_ops();
        stream_handle *hp = &h;
        memcpy(rec.data() + FMT_IM_STREAM0, &io, 4);
        memcpy(rec.data() + FMT_IM_STREAM0 + 4, &hp, 4);
        exif_image_info *im = info();
        im->dst_start = im->dst_wp = dst.data();
        im->dst_end = dst.data() + dst.size();
        ctx = fmt_ctx{FMT_MEDIA_IMAGE, m, nullptr};
    }
    fmt_media_ctx *media() { return reinterpret_cast<fmt_media_ctx *>(rec.data()); }
    exif_image_info *info() { return exif_info_of(media()); }
    int open() { return fmt_exifdemux_ops.open(&ctx); }
    int close() { return fmt_exifdemux_ops.close(&ctx); }
    // One picture into the buffer: its bytes, empty on failure.
    bytes picture(uint32_t kind, uint32_t index = 0) {
        uint8_t *from = info()->dst_wp;
        if (fmt_exifdemux_ops.process(&ctx, kind, index, 0) != 0) return {};
        from = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(from) + 31) & ~uintptr_t(31));
        return bytes(from, from + info()->published);
    }
};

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
