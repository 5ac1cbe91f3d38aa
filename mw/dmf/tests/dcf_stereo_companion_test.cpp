// A stereo capture on a card with the DCF engine: the EXIF muxer writes the MPO and, with the
// companion JPEG on, the left view as a JPEG whose name the DCF layer gives (the synonym of the
// MPO with the extension JPG). Without the DCF layer's answer the MPO alone is written, whole.
// The files are judged by exiftool and djpeg.
#include "dcf_engine_fixture.h"
#include "exif_fixture.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mw/dmf.h"
#include "mw/format.h"
#include "storage/cfs.h"
#include "storage/mwfio.h"

using namespace dcfeng;

namespace {

// The six pictures of a stereo capture (main, thumbnail and screennail of each view).
struct stereo {
    exiftest::bytes main[2], thumb[2], scr[2];
    stereo()
    {
        for (int v = 0; v < 2; v++) {
            main[v] = exiftest::make_jpeg(640, 480, "", 1 + v);
            thumb[v] = exiftest::make_jpeg(160, 120, "", 3 + v);
            scr[v] = exiftest::make_jpeg(320, 240, "", 5 + v);
        }
    }
};

// The MPO written through a file stream, as the recorder does: 0 or the process result.
int write_stereo(const stereo &st, const char *name)
{
    static exiftest::still_double d;
    d = exiftest::still_double{};
    d.name(name);
    d.s.main_w = 640, d.s.main_h = 480, d.s.thumb_w = 160, d.s.thumb_h = 120, d.s.scr_w = 320, d.s.scr_h = 240;
    size_t at = 0;
    for (int v = 0; v < 2; v++) {
        d.add(st.main[v], EXIF_PIC_MAIN, at);
        d.add(st.thumb[v], EXIF_PIC_THUMB, at += 0x80000);
        d.add(st.scr[v], EXIF_PIC_SCREENNAIL, at += 0x40000);
        at += 0x80000;
    }
    return exiftest::mux_through_file_stream(d, EXIF_KIND_STEREO);
}

class StereoCard : public Engine {
protected:
    // The engine registered as the start-up does (with its answers to the format manager),
    // image names with JPG as a synonym, the file stream and the EXIF muxer up.
    static void start(bool companion)
    {
        G_dcf = nullptr;
        mw_dmf_reset();
        mw_set_active_slot(3);
        ASSERT_EQ(mw_dcf_select(), 0);
        add_root(3);
        dmf_dcf_config c = defaults();
        c.syno_mode = 1;
        ASSERT_EQ(set_config(c), 0);
        ASSERT_EQ(cmd(MW_DMF_CONFIG_SYNONYM_FILE, 0, {0, w("JPG")}), 0);
        ASSERT_EQ(mq_mem_init(), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        ASSERT_EQ(cfs_init(), 0);
        ASSERT_EQ(mw_fio_init(), 0);
        rtc_init();
        UW sid = 0, id = 0;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, w(&str_fio_ops), w(&sid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, w(&fmt_exifmux_ops), w(&id)), 0);
        ASSERT_EQ(fmt_exifmux_ops.set(nullptr, EXIFMUX_COMPANION_JPEG, companion ? 1 : 0), 0);
    }
    std::string copy_out(const std::string &img, const std::string &card_name, const std::string &local)
    {
        auto r = run("mcopy -n " + m(img) + " ::/DCIM/100ZELIV/" + card_name + " '" + path(local) + "'");
        return r.status == 0 ? path(local) : "";
    }
    static std::string exif(const std::string &args, const std::string &file)
    {
        return exiftest::sh("exiftool -q -q -s3 " + args + " '" + file + "'");
    }
};

TEST_F(StereoCard, CompanionJpegNamedByTheDcfLayer)
{
    hosttools::require({"exiftool", "djpeg", "cjpeg", "mcopy"});
    static const stereo st;
    std::string img = card({});
    static std::string mpo;
    static int r = -9;
    run_card(img, [] {
        start(true);
        mpo = create("MPO", 0);
        ASSERT_FALSE(mpo.empty());
        r = write_stereo(st, mpo.c_str());
    });
    ASSERT_EQ(r, 0);
    ASSERT_EQ(mpo, "D:\\DCIM\\100ZELIV\\ZELI0001.MPO");
    const std::string m_file = copy_out(img, "ZELI0001.MPO", "s.mpo"), j_file = copy_out(img, "ZELI0001.JPG", "s.jpg");
    ASSERT_FALSE(m_file.empty());
    ASSERT_FALSE(j_file.empty()) << run("mdir -/ " + m(img) + " ::").text;
    // the MPO: four pictures, the two views at 640x480
    EXPECT_EQ(exif("-MPF:NumberOfImages", m_file), "4\n");
    // the companion: the left view, its screennail as the second picture, a maker tail of zeros
    const exiftest::bytes jpg = exiftest::read_file(j_file);
    const exiftest::bytes ppm = exiftest::djpeg(jpg);
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 10)), "P6\n640 480");
    EXPECT_EQ(exif("-MPF:NumberOfImages", j_file), "2\n");
    EXPECT_EQ(exif("-MPImage2:MPImageType", j_file).empty(), false);
    EXPECT_EQ(exiftest::sh("exiftool -q -q -b -MPImage2:PreviewImage '" + j_file + "' | djpeg | head -c 10"), "P6\n320 240")
        << exiftest::sh("exiftool -a -G1 '" + j_file + "'");
    expect_clean(img);
}

TEST_F(StereoCard, WithoutTheDcfLayersAnswerTheMpoAloneIsWritten)
{
    hosttools::require({"exiftool", "djpeg", "cjpeg", "mcopy"});
    static const stereo st;
    std::string img = card({});
    static int r = -9;
    run_card(img, [] {
        start(true);
        fmt_set_dcf_parts(nullptr);
        const std::string mpo = create("MPO", 0);
        ASSERT_FALSE(mpo.empty());
        r = write_stereo(st, mpo.c_str());
        EXPECT_TRUE(logtext::printed("fmt_exifmux_gen_another_jpg: no companion name for " + mpo +
                                     ", no companion JPEG written"));
    });
    EXPECT_EQ(r, 0);
    const std::string m_file = copy_out(img, "ZELI0001.MPO", "s.mpo");
    ASSERT_FALSE(m_file.empty());
    EXPECT_TRUE(copy_out(img, "ZELI0001.JPG", "s.jpg").empty());
    EXPECT_EQ(exif("-MPF:NumberOfImages", m_file), "4\n");
    EXPECT_EQ(exiftest::sh("exiftool -q -q -b -MPImage3 '" + m_file + "' | djpeg | head -c 10"), "P6\n640 480");
    expect_clean(img);
}

}  // namespace
