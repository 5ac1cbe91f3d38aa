// The EXIF demuxer and the Huffman re-coder: own files read without conversion, optimised-table
// pictures re-coded to pixel-identical baseline JPEGs (and to jpegtran's scan bytes), restart
// intervals kept, the marker check's refusals, and a fixed-seed fuzz loop over mutated files.
#include "exif_files.h"

#include <random>

// What the DSP's decoder is told while a picture is copied: each count published, and whether the
// bytes it covers were in the buffer already (compared with the finished copy afterwards).
struct publication {
    std::vector<UW> counts;
    std::vector<std::vector<uint8_t>> seen;   // the covered bytes at each publication
    const uint8_t *at = nullptr;              // where the picture starts in the buffer
};
publication g_pub;
extern "C" int __real_iav_set_dec_shared_word(UW value);
extern "C" int __wrap_iav_set_dec_shared_word(UW value)
{
    g_pub.counts.push_back(value);
    if (g_pub.at && value != EXIF_PUBLISH_END) g_pub.seen.emplace_back(g_pub.at, g_pub.at + value);
    return __real_iav_set_dec_shared_word(value);
}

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
                if (out[i][k] == 0xFF && (out[i][k + 1] & 0xF8) == 0xD0) { EXPECT_EQ(out[i][k + 1], 0xD0 + (rst++ & 7)); }
            EXPECT_GT(rst, 8);
        }
    }
}


TEST_F(ExifDemux, OwnFilesReadWithoutConversion) {
    const bytes main = make_jpeg(640, 480, "", 1), thumb = make_jpeg(160, 120, "", 2), scr = make_jpeg(320, 240, "", 3);
    struct got_t {
        exif_image_info info{};
        bytes main, thumb, scr;
        uint64_t len = 0;
    };
    std::vector<got_t> got(4);
    const char *names[4] = {"D:\\M1.JPG", "D:\\M2.MPO", "D:\\M3.JPG", "D:\\K2.JPG"};
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(fmt_exifdemux_ops.init(), 0);
        for (uint32_t mode = 1; mode <= 3; mode++) {
            ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SCREENNAIL_MODE, mode), 0);
            ASSERT_EQ(mux_capture(names[mode - 1], EXIF_KIND_SCREENNAIL, main, thumb, scr, 320, 240), 0);
        }
        ASSERT_EQ(mux_capture(names[3], EXIF_KIND_NO_THUMB, main, thumb, {}, 0, 0), 0);
        for (int i = 0; i < 4; i++) {
            demux_run d(names[i]);
            ASSERT_EQ(d.open(), 0);
            got[size_t(i)].main = d.picture(EXIFDEMUX_MAIN);
            got[size_t(i)].thumb = d.picture(EXIFDEMUX_THUMB);
            got[size_t(i)].scr = d.picture(EXIFDEMUX_SCREENNAIL);
            got[size_t(i)].info = *d.info();
            d.close();
        }
    });
    const bytes pm = djpeg(main), pt = djpeg(thumb), ps = djpeg(scr);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(names[i]);
        const got_t &g = got[size_t(i)];
        EXPECT_EQ(g.info.main.std_tables, 0);
        EXPECT_EQ(g.info.main.width, 640);
        EXPECT_EQ(g.main.size(), main.size() - 34);   // the compacted picture behind an SOI
        EXPECT_TRUE(djpeg(g.main) == pm);
        EXPECT_EQ(g.info.maker_found, 1);
        EXPECT_EQ(g.info.maker_words[2], 0x99aabbccu);
        EXPECT_STREQ(g.info.date_text, "2026:12:24 17:30:05");
        EXPECT_EQ(g.info.info.exposure_time[1], 60u);
        EXPECT_EQ(g.info.info.iso, 100);
        EXPECT_EQ(g.info.orientation, 1);
        if (i < 3) {
            EXPECT_EQ(g.info.scr_storage, i + 1);
            EXPECT_TRUE(djpeg(g.thumb) == pt);
            EXPECT_TRUE(djpeg(g.scr) == ps);
            EXPECT_EQ(g.info.has_ifd1, 1);
        } else {
            // no IFD1 and no screennail: the main picture stands in for both
            EXPECT_TRUE(g.thumb == g.main);
            EXPECT_TRUE(g.scr == g.main);
        }
    }
    EXPECT_EQ(got[1].info.mp_count, 2u);
}

TEST_F(ExifDemux, MarkerCheckAndRefusals) {
    const bytes arith = make_jpeg(64, 48, "-arithmetic", 1), prog = make_jpeg(64, 48, "-progressive", 2),
                grey = make_jpeg(64, 48, "-grayscale -optimize", 3), plain = make_jpeg(64, 48, "", 4);
    bytes misspelt;
    int r_arith = 0, r_prog_parse = 0, r_prog_copy = 0, r_grey = 0, r_stop = 0, r_tiny = 0;
    uint8_t prog_marker = 0, prog_valid = 1;
    bytes miss_main;
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(fmt_exifdemux_ops.init(), 0);
        ASSERT_EQ(mux_capture("D:\\OWN.JPG", EXIF_KIND_THUMB, plain, plain, {}, 0, 0), 0);
        misspelt = files()["D:\\OWN.JPG"];
        misspelt[6 + 3] = 'v';   // "Exiv"
        files()["D:\\MISS.JPG"] = misspelt;
        files()["D:\\AR.JPG"] = arith;
        files()["D:\\PR.JPG"] = prog;
        files()["D:\\GR.JPG"] = grey;
        auto run = [](const char *n, uint32_t kind, demux_run &d) {
            EXPECT_EQ(d.open(), 0);
            const int r = fmt_exifdemux_ops.process(&d.ctx, kind, 0, 0);
            d.close();
            return r;
        };
        { demux_run d("D:\\AR.JPG"); r_arith = run("", EXIFDEMUX_MAIN, d); }
        {
            demux_run d("D:\\PR.JPG");
            r_prog_parse = run("", FMT_OP_INFO, d);
            prog_marker = d.info()->main.sof_marker;
            d.open();
            r_prog_copy = fmt_exifdemux_ops.process(&d.ctx, EXIFDEMUX_MAIN, 0, 0);
            prog_valid = d.media()->valid;
            d.close();
        }
        { demux_run d("D:\\GR.JPG"); r_grey = run("", EXIFDEMUX_MAIN, d); }
        {
            demux_run d("D:\\MISS.JPG");
            d.open();
            miss_main = d.picture(EXIFDEMUX_THUMB);
            d.close();
        }
        {
            demux_run d("D:\\OWN.JPG");
            d.info()->stop = 1;   // a stop request: nothing published, the write pointer stays
            d.open();
            uint8_t *wp = d.info()->dst_wp;
            r_stop = fmt_exifdemux_ops.process(&d.ctx, EXIFDEMUX_MAIN, 0, 0);
            EXPECT_EQ(d.info()->dst_wp, wp);
            d.close();
        }
        {
            demux_run d("D:\\OWN.JPG", 1000);   // a decoder buffer too small for the picture
            r_tiny = run("", EXIFDEMUX_MAIN, d);
        }
    });
    EXPECT_EQ(r_arith, -1);
    EXPECT_EQ(r_prog_parse, 0);
    EXPECT_EQ(prog_marker, 0xC2);
    EXPECT_EQ(r_prog_copy, -1);   // accepted by the check, not re-coded (several scans)
    EXPECT_EQ(prog_valid, 0);
    EXPECT_EQ(r_grey, -1);
    EXPECT_FALSE(miss_main.empty());
    EXPECT_TRUE(djpeg(miss_main) == djpeg(plain));
    EXPECT_EQ(r_stop, 0);
    EXPECT_EQ(r_tiny, -1);
    EXPECT_GE(posts(MW_FMT_ERR_DATA), 3);
}

// Mutated own and cjpeg-made files: the demuxer and the re-coder refuse or read them, never
// reading or writing outside their buffers (the AddressSanitizer build checks that).
TEST_F(ExifDemux, FuzzedFilesNeverCrash) {
    std::vector<bytes> corpus = {make_jpeg(96, 64, "-optimize", 1), make_jpeg(80, 48, "-optimize -restart 1", 2),
                                 make_jpeg(64, 64, "-progressive", 3)};
    int parsed = 0, copied = 0;
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(fmt_exifdemux_ops.init(), 0);
        const bytes m = make_jpeg(96, 64, "", 4), t = make_jpeg(32, 24, "", 5), sc = make_jpeg(48, 32, "", 6);
        for (uint32_t mode = 1; mode <= 3; mode++) {
            ASSERT_EQ(fmt_exifmux_ops.func(nullptr, EXIFMUX_SCREENNAIL_MODE, mode), 0);
            ASSERT_EQ(mux_capture("D:\\F.JPG", EXIF_KIND_SCREENNAIL, m, t, sc, 48, 32), 0);
            corpus.push_back(files()["D:\\F.JPG"]);
        }
        std::mt19937 rng(39);
        for (int it = 0; it < 600; it++) {
            bytes f = corpus[rng() % corpus.size()];
            const int edits = 1 + int(rng() % 6);
            for (int e = 0; e < edits; e++) {
                const uint32_t kind = rng() % 4;
                // most edits hit the headers, where offsets and lengths live
                const size_t at = (rng() % 4 ? rng() % std::min<size_t>(f.size(), 4096) : rng() % f.size());
                if (kind == 0) f[at] ^= uint8_t(1u << (rng() % 8));
                else if (kind == 1) f[at] = uint8_t(rng());
                else if (kind == 2 && at + 4 <= f.size()) for (int k = 0; k < 4; k++) f[at + size_t(k)] = uint8_t(rng() % 3 ? 0xFF : rng());
                else f.resize(std::max<size_t>(2, at));
            }
            files()["D:\\Z.JPG"] = f;
            demux_run d("D:\\Z.JPG", 2u << 20);
            ASSERT_EQ(d.open(), 0);
            if (fmt_exifdemux_ops.process(&d.ctx, FMT_OP_INFO, 0, 0) == 0) parsed++;
            for (uint32_t k : {EXIFDEMUX_MAIN, EXIFDEMUX_THUMB, EXIFDEMUX_SCREENNAIL, EXIFDEMUX_MPO_MAIN})
                if (!d.picture(k).empty()) copied++;
            d.close();
        }
    });
    // the loop did reach the copies, not only the refusals
    EXPECT_GT(parsed, 100);
    EXPECT_GT(copied, 100);
}
}  // namespace

// Progressive publication as the player asks for it (bit 28 of the kind): after each chunk read,
// the DSP's decoder is told how many bytes of the picture lie in its buffer, and those bytes are
// the picture's own already; once the picture is whole, 0xFFFFFFFF. A picture that must be
// re-coded is published only when it is whole; without the bit nothing is published.
TEST_F(ExifDemux, ProgressivePublicationFollowsTheChunks) {
    const bytes main = make_jpeg(640, 480, "", 1), thumb = make_jpeg(160, 120, "", 2);
    const bytes opt = make_jpeg(320, 240, "-optimize", 4);
    static bytes plain_copy, opt_copy;
    static std::vector<UW> plain_pub, quiet_pub, opt_pub;
    static std::vector<std::vector<uint8_t>> seen;
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(fmt_exifdemux_ops.init(), 0);
        ASSERT_EQ(fmt_exifdemux_ops.set(nullptr, EXIFDEMUX_CHUNK, 4096), 0);
        ASSERT_EQ(mux_capture("D:\\P.JPG", EXIF_KIND_THUMB, main, thumb, {}, 0, 0), 0);
        files()["D:\\OPT.JPG"] = opt;
        {
            demux_run d("D:\\P.JPG");
            ASSERT_EQ(d.open(), 0);
            ASSERT_EQ(fmt_exifdemux_ops.process(&d.ctx, FMT_OP_INFO, 0, 0), 0);
            g_pub = publication{};
            // the copy starts at the next 32-byte boundary
            g_pub.at = reinterpret_cast<const uint8_t *>((reinterpret_cast<uintptr_t>(d.info()->dst_wp) + 31) & ~uintptr_t(31));
            plain_copy = d.picture(EXIFDEMUX_MAIN | EXIFDEMUX_PROGRESSIVE);
            plain_pub = g_pub.counts;
            seen = g_pub.seen;
            g_pub = publication{};
            d.picture(EXIFDEMUX_THUMB);
            quiet_pub = g_pub.counts;
            d.close();
        }
        demux_run o("D:\\OPT.JPG");
        ASSERT_EQ(o.open(), 0);
        g_pub = publication{};
        opt_copy = o.picture(EXIFDEMUX_MAIN | EXIFDEMUX_PROGRESSIVE);
        opt_pub = g_pub.counts;
        o.close();
    });
    ASSERT_FALSE(plain_copy.empty());
    ASSERT_GE(plain_pub.size(), 3u);
    EXPECT_EQ(plain_pub.back(), EXIF_PUBLISH_END);
    EXPECT_EQ(plain_pub[plain_pub.size() - 2], plain_copy.size());
    for (size_t i = 0; i + 1 < plain_pub.size(); i++) {
        EXPECT_LE(plain_pub[i] - (i ? plain_pub[i - 1] : 2), 4096u) << i;
        EXPECT_GT(plain_pub[i], i ? plain_pub[i - 1] : 2) << i;
        ASSERT_LT(i, seen.size());
        EXPECT_TRUE(seen[i] == bytes(plain_copy.begin(), plain_copy.begin() + long(plain_pub[i]))) << i;
    }
    EXPECT_TRUE(djpeg(plain_copy) == djpeg(main));
    EXPECT_TRUE(quiet_pub.empty());
    ASSERT_FALSE(opt_copy.empty());
    EXPECT_EQ(opt_pub, std::vector<UW>{EXIF_PUBLISH_END});
    EXPECT_FALSE(djpeg(opt_copy).empty());
}
