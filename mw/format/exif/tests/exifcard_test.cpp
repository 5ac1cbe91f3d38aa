// The still formats on a FAT card through the file stream back-end and the format manager: a
// capture written by the muxer, read back through the manager's image cache by the demuxer,
// its orientation edited, then the card checked by fsck.fat and the file by exiftool and jpeginfo.
#include "card_drive.h"
#include "exif_fixture.h"
#include "storage/cfs.h"
#include "storage/mwfio.h"

namespace {

using namespace exiftest;

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

class ExifCard : public cardtest::CardDrive {};

TEST_F(ExifCard, CaptureReadBackAndEditedOnTheCard) {
    hosttools::require({"exiftool", "jpeginfo", "cjpeg", "fsck.fat", "mcopy"});
    static const bytes main = make_jpeg(640, 480, "", 1), thumb = make_jpeg(160, 120, "", 2);
    static uint16_t width = 0, orient = 0;
    static uint32_t words = 0, info_w = 0, info_h = 0;
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([] {
        ASSERT_EQ(cfs_init(), 0);
        ASSERT_EQ(mw_fio_init(), 0);   // the bounce buffer of reads into unaligned buffers
        rtc_init();
        UW sid = 0, id = 0;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&sid)), 0);
        for (const fmt_module_ops *m : {&fmt_exifmux_ops, &fmt_exifdemux_ops, &fmt_exifedit_ops}) {
            ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(m), u(&id)), 0);
        }
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        // the capture, written through a file stream
        still_double d;
        d.name("d:\\IMG0001.JPG");
        d.s.main_w = 640; d.s.main_h = 480; d.s.thumb_w = 160; d.s.thumb_h = 120;
        d.add(main, EXIF_PIC_MAIN, 0);
        d.add(thumb, EXIF_PIC_THUMB, 1u << 20);
        ASSERT_EQ(mux_through_file_stream(d, EXIF_KIND_THUMB), 0);
        // found by name, parsed once by the demuxer through the manager's cache
        UW found[2] = {};
        int probe = 0;
        found[0] = u(&id);
        found[1] = u(&probe);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_FIND_DEMUX, u("d:\\IMG0001.JPG"), u(found)), 0);
        fmt_create_rec r{};
        strcpy(r.name, "d:\\IMG0001.JPG");
        r.p_fmt = &fmt_exifdemux_ops;
        r.strio[0] = &str_fio_ops;
        fmt_media_ctx *m = nullptr;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CREATE_IMAGE_CTX, u(&m), u(&r)), 0);
        ASSERT_NE(m, nullptr);
        width = exif_info_of(m)->main.width;
        words = exif_info_of(m)->maker_words[0];
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REL_IMAGE_CTX, u(m), FMT_CACHE_PARSED), 0);
        // The media information of the picture: its size from the demuxer's findings.
        uint8_t rec[144] = {2};
        UW args[4] = {u(&fmt_exifdemux_ops), u("d:\\IMG0001.JPG"), u(rec), sid};
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(args), 0), 0);
        memcpy(&info_w, rec + 8, 4);
        memcpy(&info_h, rec + 12, 4);
        exif_edit_req e{};
        e.strio_id = sid;
        strcpy(e.name, "d:\\IMG0001.JPG");
        e.value = 3;
        EXPECT_EQ(fmt_exifedit_ops.process(nullptr, EXIFEDIT_ORIENTATION, u(&e), 0), 0);
        orient = 3;
    });
    EXPECT_EQ(width, 640);
    EXPECT_EQ(info_w, 640u);
    EXPECT_EQ(info_h, 480u);
    EXPECT_EQ(words, 0x11223344u);
    int st = 0;
    const std::string fsck = sh("fsck.fat -n '" + img + "'", &st);
    EXPECT_EQ(st, 0) << fsck;
    const std::string out = tmpdir() + "/card.jpg";
    sh("mcopy -n -i '" + img + "' ::IMG0001.JPG " + out, &st);
    ASSERT_EQ(st, 0);
    const std::string ji = sh("jpeginfo -c " + out, &st);
    EXPECT_EQ(st, 0) << ji;
    EXPECT_EQ(sh("(exiftool -s3 -n -IFD0:Orientation " + out + " 2>/dev/null)"), std::to_string(orient) + "\n");
    EXPECT_EQ(sh("(exiftool -s3 -ThumbnailLength " + out + " 2>/dev/null)"), std::to_string(thumb.size() - 34) + "\n");
}

}  // namespace
