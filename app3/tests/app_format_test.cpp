// The format library on a FAT32 card image with the real format manager and modules: the module
// table and the record-format map, media information of an MP4 written by the system's own MP4
// muxer (judged by ffprobe), the EXIF getters on a JPEG (tagged by exiftool, judged by exiftool),
// media contexts, and the messages and results of missing or mismatched files.
#include <mw/format.h>
#include <dsp/iavobj.h>
#include <mw/stream.h>
#include <mw/streamer_thumb.h>
#include <storage/cfs.h>
#include <storage/mwfio.h>

#include "exif_fixture.h"
#include "iso_fixture.h"
#include "app3/app_format.h"
#include "app3/app_stream.h"

namespace {

using hosttools::sh;

class AppFormat : public isotest::IsoMux {
protected:
    isotest::feeder feed;
    std::string logged;
    bool logged_has(const std::string &s)
    {
        log_flush();
        logged += console->take_output();
        return logged.find(s) != std::string::npos;
    }
    // A FAT32 card with DCIM\100MEDIA\PIC0001.JPG (made by ffmpeg, EXIF Make, Model and DateTime
    // by exiftool).
    void media_card()
    {
        hosttools::require({"ffmpeg", "ffprobe", "exiftool", "mcopy", "mmd", "fsck.fat"});
        make_card("-F 32", 65536);
        const std::string jpg = dir + "/pic.jpg";
        int st = 0;
        const std::string o = sh("ffmpeg -v error -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + jpg +
                                     "' && exiftool -q -overwrite_original -Make=ZELVARINE '-Model=ZQ4 Dash' "
                                     "'-ModifyDate=2026:12:28 01:02:03' '" + jpg + "' && mmd -i '" + img +
                                     "' ::/DCIM ::/DCIM/100MEDIA && mcopy -i '" + img + "' '" + jpg +
                                     "' ::/DCIM/100MEDIA/PIC0001.JPG 2>&1",
                                 &st);
        ASSERT_EQ(st, 0) << o;
    }
    // Runs body on the card after the MP4 muxer wrote DCIM\100MEDIA\CLIP0001.MP4 (60 frames at
    // 29.97 per second, 320x240, M = 3, with 2 s of AAC) and the modules were registered as the application does.
    void with_media(std::function<void()> body, std::function<void()> before = nullptr)
    {
        static std::function<void()> b, pre;
        b = std::move(body);
        pre = std::move(before);
        clip(feed, 60, 2, 2.0);
        describe(feed, "d:\\DCIM\\100MEDIA\\CLIP0001.MP4");
        with_card([this] {
            media_services();
            start_formats();   // the muxers' and demuxers' start-up
            if (pre)
                pre();
            ASSERT_EQ(record(), 0);
            b();
        });
    }
    // The muxer fixture's services but the muxers' own start, which their registration does.
    static void media_services()
    {
        irq_table_reset();
        ASSERT_EQ(rtc_init(), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        ASSERT_EQ(cfs_init(), 0);
        mw_set_active_slot(3);
        idx_raw_set_device(&idxtest::ram_part);
        UW id = 9;
        ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, isotest::u(idx_raw_ops()), isotest::u(&id)), 0);
    }
    static void start_formats()
    {
        ASSERT_EQ(mw_fio_init(), 0);
        mw_set_active_slot(3);
        ASSERT_EQ(app_stream_init(), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        app_format_reset();
        ASSERT_EQ(app_format_register_record_muxers(), 0);
        ASSERT_EQ(app_format_register_exif_muxer(), 0);
        ASSERT_EQ(app_format_register_demuxers(), 0);
        ASSERT_EQ(app_format_register_editors(), 0);
    }
    std::string probe(const std::string &what, const std::string &file)
    {
        return sh("ffprobe -v error -select_streams v -show_entries stream=" + what + " -of csv=p=0 '" + file + "'");
    }
    std::string exif(const std::string &tag, const std::string &file) { return sh("exiftool -s3 -" + tag + " '" + file + "'"); }
};

constexpr const char *CLIP = "D:\\DCIM\\100MEDIA\\CLIP0001.MP4";
constexpr const char *PIC = "D:\\DCIM\\100MEDIA\\PIC0001.JPG";
constexpr const char *CAP = "D:\\DCIM\\100MEDIA\\CAP0001.JPG";

// A capture written by the system's EXIF muxer through a file stream: 640x480 with a 160x120
// thumbnail, the camera's picture information with a device-setting description.
void write_capture(const char *name, const std::vector<uint8_t> &dvc)
{
    static const exiftest::bytes main = exiftest::make_jpeg(640, 480, "", 1), thumb = exiftest::make_jpeg(160, 120, "", 2);
    static exiftest::still_double d;
    d = exiftest::still_double{};
    d.name(name);
    d.s.main_w = 640, d.s.main_h = 480, d.s.thumb_w = 160, d.s.thumb_h = 120;
    d.s.info.device_setting = dvc.data();
    d.s.info.device_setting_len = static_cast<uint32_t>(dvc.size());
    d.add(main, EXIF_PIC_MAIN, 0);
    d.add(thumb, EXIF_PIC_THUMB, 1u << 20);
    ASSERT_EQ(exiftest::mux_through_file_stream(d, EXIF_KIND_THUMB), 0);
}

}  // namespace

TEST_F(AppFormat, ModuleTableAndRecordFormats)
{
    make_card("-F 32", 65536);
    with_card([this] {
        media_services();
        start_formats();
        const int mp4 = app_format_get_mux_id(APP_FMT_MUX_MP4), mov = app_format_get_mux_id(APP_FMT_MUX_MOV),
                  avi = app_format_get_mux_id(APP_FMT_MUX_AVI);
        for (int slot : {0, 8, 9, 10, 11, 12, 17, 21}) EXPECT_GE(app_format_get_mux_id(slot), 0) << slot;
        for (int slot : {0, 4, 11}) EXPECT_GE(app_format_get_demux_id(slot), 0) << slot;
        for (int slot : {0, 1}) EXPECT_GE(app_format_get_edit_id(slot), 0) << slot;
        EXPECT_EQ(app_format_get_edit_id(2), -1);
        EXPECT_EQ(app_format_get_mw_mux_id(APP_REC_FMT_MOV), mov);
        EXPECT_EQ(app_format_get_mw_mux_id(APP_REC_FMT_MP4), mp4);
        EXPECT_EQ(app_format_get_mw_mux_id(APP_REC_FMT_AVI), avi);
        EXPECT_EQ(app_format_get_mw_mux_id(APP_REC_FMT_JPEG), app_format_get_mux_id(APP_FMT_MUX_EXIF));
        EXPECT_EQ(app_format_get_mux_id(22), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_get_mux_id> No such format!"));
        EXPECT_EQ(app_format_get_mux_id(1), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] Muxer 1 was not registered successfully! Please check menuconfig"));
        EXPECT_EQ(app_format_get_demux_id(15), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_get_demux_id> No such format!"));
        // A quiet code: only the "not defined" line.
        logged.clear();
        EXPECT_EQ(app_format_get_mw_mux_id(14), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] Muxer 14 was not defined!"));
        EXPECT_FALSE(logged_has("No such format!"));
        // A code with a slot nobody fills, and one outside the table.
        EXPECT_EQ(app_format_get_mw_mux_id(1), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] Muxer 6 was not registered successfully!"));
        EXPECT_EQ(app_format_get_mw_mux_id(0), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_get_mw_mux_id> No such format!"));
        EXPECT_TRUE(logged_has("[RiviZoz - Format] Muxer 0 was not defined!"));
        // Parameters reach the modules; a bad value is refused before.
        EXPECT_EQ(app_format_set_cluster_insert(static_cast<UW>(mp4), 2), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Format]: <app_format_set_cluster_insert> invalid setting value..."));
        EXPECT_EQ(app_format_set_iso_mux_param_2017(1), 0);
        EXPECT_EQ(app_format_set_avi_param_2042(1), -1);   // editor slot 2 is never filled
        EXPECT_EQ(app_video_set_makernote_info(1, 2, "x", 7), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_video_set_makernote_info> unknown format!!!"));
        app_format_set_still_format(0);
        EXPECT_EQ(app_format_get_still_format(), 0u);
        // A name longer than a media context's 64-byte field is refused, not cut short.
        const std::string longer = "D:\\DCIM\\100MEDIA\\" + std::string(60, 'A') + ".MP4";
        fmt_media_ctx *m = reinterpret_cast<fmt_media_ctx *>(1);
        EXPECT_EQ(app_format_open_movie_context(longer.c_str(), &m, 0), -1);
        EXPECT_EQ(m, nullptr);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_open_media_context> the file name does not fit a media context"));
    });
}

TEST_F(AppFormat, MediaInformationOfAnMp4AgreesWithFfprobe)
{
    media_card();
    static UB info[APP_MEDIA_INFO_BYTES];
    static int r = -9;
    with_media([this] {
        r = app_format_get_media_info2(CLIP, info);
    });
    ASSERT_EQ(r, 0);
    UW type = 0, width = 0, height = 0, duration = 0;
    double rate = 0;
    memcpy(&type, info, 4);
    memcpy(&width, info + 16, 4);
    memcpy(&height, info + 20, 4);
    memcpy(&duration, info + 24, 4);
    memcpy(&rate, info + 32, 8);
    const std::string file = dir + "/clip.mp4";
    int st = 0;
    sh("mcopy -n -i '" + img + "' ::DCIM/100MEDIA/CLIP0001.MP4 '" + file + "'", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(type, static_cast<UW>(APP_FILE_MOVIE));
    EXPECT_EQ(std::to_string(width) + "," + std::to_string(height) + "\n", probe("width,height", file));
    EXPECT_EQ(probe("r_frame_rate", file), "30000/1001\n");
    EXPECT_NEAR(rate, 30000.0 / 1001, 0.01);
    EXPECT_NEAR(duration, std::stod(probe("duration", file)) * 1000, 40);
}

TEST_F(AppFormat, ExifGettersAgreeWithExiftool)
{
    media_card();
    static std::string make, model, date;
    static UW make_len = 0;
    static int missing = 0;
    with_media([this] {
        const char *p = nullptr;
        UW n = 0;
        ASSERT_EQ(app_format_get_exif_make(PIC, &p, &make_len), 0);
        make = p;
        ASSERT_EQ(app_format_get_exif_model(PIC, &p, &n), 0);
        model = p;
        ASSERT_EQ(app_format_get_exif_datetime(PIC, &p, &n), 0);
        date = p;
        // A movie is not the EXIF demuxer's.
        missing = app_format_get_exif_make(CLIP, &p, &n);
        EXPECT_EQ(p, nullptr);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_get_exif_make> exifdemux cannot handle this file."));
    });
    const std::string file = dir + "/pic.jpg";
    EXPECT_EQ(make + "\n", exif("Make", file));
    EXPECT_EQ(make_len, make.size());
    EXPECT_EQ(model + "\n", exif("Model", file));
    EXPECT_EQ(date + "\n", exif("IFD0:ModifyDate", file));
    EXPECT_EQ(missing, -1);
}

TEST_F(AppFormat, ContextsAndMissingOrMismatchedFiles)
{
    media_card();
    static int missing = 0, stat_err = 0, as_image = 0, as_sound = 0, movie = -9, image = -9, closed = 0;
    static UW w = 0, type_movie = 0, type_image = 0;
    with_media([this] {
        static UB info[APP_MEDIA_INFO_BYTES];
        missing = app_format_get_media_info2("D:\\DCIM\\100MEDIA\\NONE.MP4", info);
        ff_stat st{};
        stat_err = ff_fstat("D:\\DCIM\\100MEDIA\\NONE.MP4", &st);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_get_media_info2> D:\\DCIM\\100MEDIA\\NONE.MP4 does not exist!"));
        // A file opened as a context of another type: refused without a word.
        logged.clear();
        fmt_media_ctx *m = nullptr;
        as_image = app_format_open_image_context(CLIP, &m, 0);
        as_sound = app_format_open_sound_context(CLIP, &m, 0);
        EXPECT_EQ(m, nullptr);
        EXPECT_FALSE(logged_has("RiviZoz"));
        movie = app_format_open_movie_context(CLIP, &m, 0);
        if (m) {
            type_movie = m->type;
            w = fmt_mc_u32(m, FMT_MV_WIDTH);
            closed = app_format_close_media_context(m);
        }
        image = app_format_open_image_context(PIC, &m, 0);
        if (m) {
            type_image = m->type;
            app_format_close_media_context(m);
        }
        // Opening again and again keeps nothing behind (contexts and instances go back).
        for (int i = 0; i < 40; i++) {
            fmt_media_ctx *x = nullptr;
            ASSERT_EQ(app_format_open_movie_context(CLIP, &x, 0), 0) << i;
            app_format_close_media_context(x);
        }
        fmt_media_ctx *c = nullptr;
        EXPECT_EQ(app_format_get_movie_context(CLIP, &c), 0);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(fmt_mc_u32(c, FMT_MV_WIDTH), 320u);
        EXPECT_EQ(app_format_get_image_context(CLIP, &c), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_get_image_context> Not image file"));
        // the two-file movie: a copy of the clip linked to it
        {
            ff_file *in = ff_fopen(CLIP, "r"), *out = ff_fopen("D:\\DCIM\\100MEDIA\\CLIP0002.MP4", "w");
            ASSERT_TRUE(in && out);
            static UB buf[4096];
            for (UW n; (n = ff_fread(buf, 1, sizeof buf, in)) > 0;)
                ASSERT_EQ(ff_fwrite(buf, 1, n, out), n);
            ff_fclose(in);
            ff_fclose(out);
        }
        fmt_media_ctx *pair = nullptr, *sub = nullptr;
        ASSERT_EQ(app_format_get_movie_context2(CLIP, "D:\\DCIM\\100MEDIA\\CLIP0002.MP4", &pair), 0);
        fmt_media_ctx *first = nullptr;
        ASSERT_EQ(app_format_get_movie_context(CLIP, &first), 0);
        ASSERT_EQ(pair, first);
        memcpy(&sub, fmt_mc_at(pair, FMT_MV_SUB), sizeof sub);
        ASSERT_NE(sub, nullptr);
        EXPECT_STREQ(sub->name, "D:\\DCIM\\100MEDIA\\CLIP0002.MP4");
        EXPECT_EQ(fmt_mc_u32(sub, FMT_MV_WIDTH), 320u);
        EXPECT_EQ(app_format_get_movie_context2(CLIP, "D:\\DCIM\\100MEDIA\\CLIP0002.MP4", &pair), 0);
        EXPECT_EQ(app_format_get_movie_context2(CLIP, "D:\\DCIM\\100MEDIA\\NONE.MP4", &pair), -1);
        EXPECT_EQ(pair, nullptr);
        EXPECT_EQ(app_format_get_media_type(CLIP), APP_FILE_MOVIE);
        EXPECT_EQ(app_format_get_media_type(PIC), APP_FILE_IMAGE);
    });
    EXPECT_LT(missing, 0);
    EXPECT_EQ(missing, stat_err);   // the file system's own error
    EXPECT_EQ(as_image, -1);
    EXPECT_EQ(as_sound, -1);
    EXPECT_EQ(movie, 0);
    EXPECT_EQ(type_movie, APP_CTX_MOVIE);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(closed, -1);   // always, as callers expect
    EXPECT_EQ(image, 0);
    EXPECT_EQ(type_image, APP_CTX_IMAGE);
    fsck();
}

// The getters that copy an entry out of a file, on files the system's own muxers wrote: the
// EXIF dates and the device-setting description of a capture (judged by exiftool), and the
// maker note the MP4 muxer put into the movie's user data (found in the file by its box).
TEST_F(AppFormat, DatesDeviceSettingsAndMakerNotesOfTheSystemsFiles)
{
    hosttools::require({"cjpeg"});
    media_card();
    static const std::vector<uint8_t> dvc = {0, 0, 0, 0, 'Z', 0, 'Q', 0, '4', 0, 0, 0, 7};
    static const uint8_t note[] = "ZQ4 maker note: lens 3, sensor ov4689";
    static const UW NOTE_TYPE = 0x5a4d4b4eu;   // "ZMKN"
    static std::string orig, digit, dvc_got, note_got;
    static UW orig_n = 0, digit_n = 0;
    static int r_dates = -9, r_dvc = -9, r_note = -9, r_other = -9, r_fmt = -9, r_plain = -9;
    with_media(
        [this] {
            write_capture(CAP, dvc);
            const char *o = nullptr, *g = nullptr;
            r_dates = app_format_get_exif_datetime_original_digitized(CAP, &o, &orig_n, &g, &digit_n);
            if (r_dates == 0)
                orig = o, digit = g;
            const UB *p = nullptr;
            UW n = 0;
            r_dvc = app_format_get_exif_dvcsetdesc_info(CAP, &p, &n);
            if (r_dvc == 0)
                dvc_got.assign(reinterpret_cast<const char *>(p), n);
            // a JPEG of another camera (ffmpeg and exiftool): no Exif dates, no device settings
            logged.clear();
            UW on = 9, gn = 9;
            r_plain = app_format_get_exif_datetime_original_digitized(PIC, &o, &on, &g, &gn);
            EXPECT_EQ(o, nullptr);
            EXPECT_EQ(on + gn, 0u);
            EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_get_exif_datetime_original_digitized> Media is not valid"));
            EXPECT_EQ(app_format_get_exif_dvcsetdesc_info(PIC, &p, &n), -1);
            r_note = app_format_get_makernote_info(CLIP, NOTE_TYPE, &p, &n, APP_REC_FMT_MP4);
            if (r_note == 0)
                note_got.assign(reinterpret_cast<const char *>(p), n);
            logged.clear();
            r_other = app_format_get_makernote_info(CLIP, 0x41424344u, &p, &n, APP_REC_FMT_MP4);
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(n, 0u);
            EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_get_makernote_info> Cannot found makernote 1094861636"));
            r_fmt = app_format_get_makernote_info(CLIP, NOTE_TYPE, &p, &n, APP_REC_FMT_JPEG);
            EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_get_makernote_info> unknown format!!!"));
        },
        [] { ASSERT_EQ(app_video_set_makernote_info(NOTE_TYPE, sizeof note, note, APP_REC_FMT_MP4), 0); });
    const std::string jpg = dir + "/cap.jpg", mp4 = dir + "/clip.mp4";
    int st = 0;
    sh("mcopy -n -i '" + img + "' ::DCIM/100MEDIA/CAP0001.JPG '" + jpg + "' && mcopy -n -i '" + img +
           "' ::DCIM/100MEDIA/CLIP0001.MP4 '" + mp4 + "'",
       &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(r_dates, 0);
    EXPECT_EQ(orig + "\n", exif("ExifIFD:DateTimeOriginal", jpg));
    EXPECT_EQ(digit + "\n", exif("ExifIFD:CreateDate", jpg));
    EXPECT_EQ(orig_n, 20u);
    EXPECT_EQ(digit_n, 20u);
    ASSERT_EQ(r_dvc, 0);
    EXPECT_EQ(dvc_got, std::string(dvc.begin(), dvc.end()));
    EXPECT_EQ(dvc_got, sh("exiftool -q -q -b -DeviceSettingDescription '" + jpg + "'"));
    EXPECT_EQ(r_plain, -1);
    ASSERT_EQ(r_note, 0);
    EXPECT_EQ(note_got, std::string(reinterpret_cast<const char *>(note), sizeof note));
    // the box in the file: its size, its type, the note
    const std::string file = exiftest::sh("cat '" + mp4 + "'");
    std::string box = {0, 0, 0, static_cast<char>(sizeof note + 8), 'Z', 'M', 'K', 'N'};
    EXPECT_NE(file.find(box + note_got), std::string::npos);
    EXPECT_EQ(r_other, -1);
    EXPECT_EQ(r_fmt, -1);
    fsck();
}

// A thumbnail request: a movie with its thumbnail box and a capture are checked and handed to
// the thumbnail streamer, whose FIFO then holds the movie's first frame (H.264) or the capture's
// thumbnail (a 160x120 JPEG, decoded by djpeg); a missing file and a streamer that is not
// running fail the request.
TEST_F(AppFormat, ThumbnailRequestsReachTheStreamer)
{
    hosttools::require({"cjpeg", "djpeg"});
    media_card();
    static const exiftest::bytes thm_jpeg = exiftest::make_jpeg(160, 120, "", 3);
    static std::vector<uint8_t> thm;
    thm.assign({'Z', 'Q', '4', 'T', 'H', 'U', 'M', 'B', 0, 0, 0, 0});
    const uint32_t n = static_cast<uint32_t>(thm_jpeg.size());
    for (int i = 0; i < 4; i++) thm[8 + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    thm.insert(thm.end(), thm_jpeg.begin(), thm_jpeg.end());
    static int r_idle = -9, r_movie = -9, r_image = -9, r_missing = -9;
    static exiftest::bytes movie_fifo, image_fifo;
    auto fifo = [] {
        UW info[6] = {};
        EXPECT_EQ(iavobj_bits_buf_info(UW(streamer_thumb_fifo_id()), info), 0);
        const UB *base = reinterpret_cast<const UB *>(uintptr_t(info[1]));
        const UW wp = iavobj_get_bitsbuffer_wp(UW(streamer_thumb_fifo_id()));
        return exiftest::bytes(base, base + (wp - info[1]));
    };
    with_media(
        [&] {
            write_capture(CAP, {});
            ASSERT_GT(cre_iav_buf(), 0);
            logged.clear();
            r_idle = app_format_get_thumbnail(CLIP, 0, 0);
            EXPECT_TRUE(logged_has("[RiviZoz - Format] <app_format_get_thumbnail> the thumbnail streamer took no picture of " +
                                   std::string(CLIP)));
            ASSERT_EQ(streamer_thumb_init(), 0);
            r_movie = app_format_get_thumbnail(CLIP, 0, 0);
            movie_fifo = fifo();
            r_image = app_format_get_thumbnail(CAP, 0, 0);
            image_fifo = fifo();
            logged.clear();
            r_missing = app_format_get_thumbnail("D:\\DCIM\\100MEDIA\\NONE.MP4", 0, 0);
            EXPECT_TRUE(logged_has("[app_format_get_thumbnail] open file context fail"));
            streamer_thumb_release();
        },
        [this] {
            fmt_mc_set_u32(m(), FMT_MV_THM, isotest::u(thm.data()));
            fmt_mc_set_u32(m(), FMT_MV_THM_LEN, static_cast<UW>(thm.size()));
        });
    EXPECT_EQ(r_idle, -1);
    EXPECT_EQ(r_movie, 1);
    ASSERT_GE(movie_fifo.size(), 5u);
    EXPECT_EQ(exiftest::bytes(movie_fifo.begin(), movie_fifo.begin() + 4), (exiftest::bytes{0, 0, 0, 1}));
    EXPECT_EQ(r_image, 2);
    const exiftest::bytes ppm = exiftest::djpeg(image_fifo);
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 10)), "P6\n160 120");
    EXPECT_EQ(r_missing, -1);
    fsck();
}
