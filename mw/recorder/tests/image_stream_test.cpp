// The still-image stream on a FAT card image: JPEG pictures as the DSP writes them into the JPEG
// ring (made by cjpeg), one still written through the EXIF muxer and judged by exiftool, jpeginfo,
// identify and fsck.fat; the defaults, the refusal of a still the card has no room for (nothing
// written, the storage-full message posted, the pictures released), a failed open that still
// releases the pictures, and the stop with and without pictures pending.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "core/byteorder.h"
#include "core/heap.h"
#include "dispmw/d1.h"
#include "dsp/dsp.h"
#include "dsp/iavobj.h"
#include "exif_fixture.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mw/exif.h"
#include "mw/format_api.h"
#include "mw/stream.h"
#include "mwsys/dsp_ops.h"
#include "mwsys/msgmgr.h"
#include "mwsys/resource.h"
#include "peripheral/peripheral.h"
#include "peripheral/rtc.h"
#include "dsp/idsp_batch.h"
#include "recorder/image_stream.h"
#include "recorder/pccam_recorder.h"
#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/plyrphoto_recorder.h"
#include "recorder/raw_cap.h"
#include "recorder/raw_cap_shot.h"
#include "recorder/rec_shutter.h"
#include "recorder/rec_still_setup.h"
#include "recorder/still_mem.h"
#include "recorder/still_jpeg.h"
#include "imgstill/mf_search.h"
#include "recorder/rec_codes.h"
#include "still_jpeg_encode.h"
#include "system/services.h"
#include "storage/cfs.h"
#include "storage/ff.h"
#include "storage/fsutil.h"
#include "storage/mwfio.h"
#include "testsupport/mw_fakes.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_ucode.h"

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// The names the recorder callback hands out and what it was told.
struct naming {
    static naming &get()
    {
        static naming n;
        return n;
    }
    std::string next = "d:\\IMG_0001.JPG";
    std::string companion = "d:\\MOV_0001.THM";   // the second name ("": refused)
    std::vector<UW> cmds, flags;
    bool pull_at_name = false;   // the card is pulled once the name is given
    UW pull_after = 0;           // sectors still written after it
    fatkit::file_disk *card = nullptr;
};

int rec_cb(UW cmd, UB, UW, fmt_media_ctx *, mmgr_dmf_req *req)
{
    naming &n = naming::get();
    n.cmds.push_back(cmd);
    n.flags.push_back(req ? req->flags : 0);
    if (cmd == MMGR_CB_SECOND_NAME) {
        if (n.companion.empty()) return -1;
        snprintf(req->name, MMGR_NAME_LEN, "%s", n.companion.c_str());
    }
    if (cmd == MMGR_CB_NAME) {
        EXPECT_EQ(req->flags, MMGR_IMG_NAME_MAIN);
        snprintf(req->name, MMGR_NAME_LEN, "%s", n.next.c_str());
        if (n.pull_at_name && n.card)
            n.card->fail_after_writes = UW(n.card->sectors_written) + n.pull_after;
    }
    return 0;
}

// The image-algorithm manager's picture information: an exposure of 1/250 s at f/2.8, ISO 200
// (or a refusal).
struct algo_info {
    static bool &refuse()
    {
        static bool r = false;
        return r;
    }
    static int command(UW cmd, UW, UW out)
    {
        if (cmd == IMG_CMD_HDR_FRAME)
            return 2;   // the current HDR frame of the still pipeline
        if (cmd != IMG_CMD_CAPTURE_INFO || refuse())
            return -1;
        exif_pic_info &i = *reinterpret_cast<exif_pic_info *>(uintptr_t(out));
        i = exif_pic_info{};
        i.exposure_time[0] = 1, i.exposure_time[1] = 250;
        i.f_number[0] = 28, i.f_number[1] = 10;
        i.iso = 200;
        return 0;
    }
};
int algo_init() { return 0; }
const mw_component_ops algo_ops = {.init = algo_init, .command = algo_info::command};

// An image stream record with its media context, as a glue's pool holds it.
struct image_slot {
    mmgr_stream s{};
    alignas(8) UB ctx[FMT_IMAGE_SIZE] = {};
    // An empty image stream on its fresh media context; false when the context cannot be reset.
    bool reset()
    {
        *this = image_slot{};
        fmt_media_ctx *c = reinterpret_cast<fmt_media_ctx *>(ctx);
        c->type = FMT_MEDIA_IMAGE;
        s.in_use = 1;
        s.media_type = FMT_MEDIA_IMAGE;
        s.stream_class = MMGR_CLASS_IMAGE;
        s.ctx = c;
        return fmt_reset_media_context(c, "") == 0;
    }
};

class ImageStream : public cardtest::Card {
protected:
    void SetUp() override
    {
        cardtest::Card::SetUp();
        naming::get() = naming{};
        algo_info::refuse() = false;
    }
    // One boot of the still stream for a table of capture scenarios: per_row(i, instance) for
    // each of n rows, the instance with a capture under way against a fresh scripted DSP.
    void captures_in_a_row(size_t n, const std::function<void(size_t, photo_instance &)> &per_row);
    // The managers a still needs, the JPEG ring with the given pictures (type, bytes), and an
    // image stream on it; then body.
    void run(const std::string &img, std::vector<std::pair<UW, exiftest::bytes>> pics, UB fno_t,
             std::function<void(mmgr_stream *, UW ring)> body, UW flags = 0, UB op_mode = 0)
    {
        static std::function<void(mmgr_stream *, UW)> b;
        static std::vector<std::pair<UW, exiftest::bytes>> p;
        static UB fno, mode;
        static UW fl;
        b = std::move(body);
        p = std::move(pics);
        fno = fno_t;
        mode = op_mode;
        fl = flags;
        run_card(img, [] {
            ASSERT_EQ(cfs_init(), 0);
            ASSERT_EQ(mw_fio_init(), 0);
            rtc_init();
            rtc_tm t{};
            t.year = 2026; t.mon = 11; t.mday = 28; t.hour = 17; t.min = 5; t.sec = 9;
            ASSERT_EQ(rtc_set_tm(&t), 0);
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_EQ(mw_msgmgr_init(), 0);
            ASSERT_GE(testsupport::msg_recorder::get().install(), 0);
            ASSERT_EQ(iav_init(), 0);
            int algo = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_IMG_ALGO, &algo_ops, &algo), 0);
            UW sid = 0, fid = 0;
            ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&sid)), 0);
            ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_exifmux_ops), u(&fid)), 0);
            const int ring = iavobj_create(512u << 10, 16 * BITS_INFO_SIZE);
            ASSERT_GT(ring, 0);
            ASSERT_EQ(set_iavobj_mode(PIC_ENCODE_ID, UW(ring)), 0);
            iav_obj o{};
            ASSERT_EQ(iavobj_get(UW(ring), &o), 0);
            UW at = o.bits_base;
            for (const auto &[type, bytes] : p) {
                UB *q = reinterpret_cast<UB *>(uintptr_t(iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit)));
                if (!bytes.empty()) memcpy(reinterpret_cast<void *>(uintptr_t(at)), bytes.data(), bytes.size());
                const UW size = bytes.empty() ? 600u * 1024u : UW(bytes.size());   // empty: a size alone
                dsp_wr32(q + BI_FRAME_NUM, 1);
                dsp_wr32(q + BI_START_ADDR, dsp_addr(at));
                dsp_wr32(q + BI_TYPE_SIZE, bi_type_size(type, 0, size));
                dsp_wr32(q + BI_STREAM, 0);
                ASSERT_EQ(iavobj_update_buffer_wp(UW(ring)), 1);
                ASSERT_EQ(iavobj_get(UW(ring), &o), 0);
                at += (size + 31) & ~31u;
            }
            static image_slot slot;
            ASSERT_TRUE(slot.reset());
            mmgr_image_cfg cfg{};
            cfg.iav = UW(ring);
            cfg.main_w = 640, cfg.main_h = 480, cfg.thumb_w = 160, cfg.thumb_h = 120;
            cfg.stream_type = sid;
            cfg.fmt_id = fid;
            memcpy(cfg.tag, "JPG", 4);
            cfg.fno_t = fno;
            cfg.op_mode = mode;
            cfg.flags = fl;
            cfg.rec_cb = rec_cb;
            last_cfg() = cfg;
            ASSERT_EQ(mmgr_image_init_still(&slot.s, &cfg), 0);
            ASSERT_EQ(mmgr_image_format_open(&slot.s), 0);
            ASSERT_EQ(mmgr_image_start(&slot.s), 0);
            b(&slot.s, UW(ring));
            mmgr_image_close(&slot.s);
            dly_tsk(10);   // the Message Manager hands over what was posted
        });
    }
    static int posts(UW id) { return int(testsupport::msg_recorder::get().count(id)); }
    static mmgr_image_cfg &last_cfg()
    {
        static mmgr_image_cfg c;
        return c;
    }
    std::string md5(const std::string &f) { return hosttools::sh("md5sum < '" + f + "'"); }
};

TEST(ImageStreamDefaults, PictureCountAndMuxerMode)
{
    struct row {
        UB fno_cfg, stream_no, op_cfg, fno, op;
    };
    const row rows[] = {
        {3, 3, 0, 3, EXIF_KIND_SCREENNAIL}, {1, 3, 0, 1, EXIF_KIND_NO_THUMB}, {2, 3, 0, 2, EXIF_KIND_THUMB},
        {0, 3, 0, 3, EXIF_KIND_SCREENNAIL}, {0, 4, 0, 1, EXIF_KIND_NO_THUMB},  {0, 5, 0, 1, EXIF_KIND_NO_THUMB},
        {3, 3, 28, 3, 28},
    };
    for (const row &r : rows) {
        const UB fno = mmgr_image_default_fno(r.fno_cfg, r.stream_no);
        EXPECT_EQ(fno, r.fno) << int(r.fno_cfg) << " " << int(r.stream_no);
        EXPECT_EQ(mmgr_image_default_op_mode(r.op_cfg, fno), r.op) << int(r.fno_cfg);
    }
    // 1500 KB free: a 600 KB still needs 1624 KB; 476 KB fits, one byte more does not
    EXPECT_FALSE(mmgr_image_space_ok(1500, 600 * 1024));
    EXPECT_TRUE(mmgr_image_space_ok(1500, 476 * 1024));
    EXPECT_FALSE(mmgr_image_space_ok(1500, 477 * 1024));
}

TEST_F(ImageStream, AStillBecomesAJpegWithExifAndAThumbnailOnTheCard)
{
    hosttools::require({"exiftool", "jpeginfo", "identify", "cjpeg"});
    const exiftest::bytes main = exiftest::make_jpeg(640, 480, "", 1), thumb = exiftest::make_jpeg(160, 120, "", 2);
    const std::string img = pc_card("card.img", 64, "-F 32");
    int r = -1, after = -1;
    UB state = 0;
    run(img, {{PIC_TYPE_JPEG, main}, {PIC_TYPE_THUMB, thumb}}, 2, [&](mmgr_stream *s, UW) {
        r = mmgr_image_data_ready(1, s);
        state = s->state;
        mmgr_desc d{};
        after = mmgr_peek_image_impl(s, 1, &d);   // both pictures gone
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(state, MMGR_ST_RUNNING);
    EXPECT_NE(after, MMGR_OK);
    EXPECT_EQ(naming::get().cmds, (std::vector<UW>{MMGR_CB_NAME, MMGR_CB_CLOSED}));
    expect_clean(img);
    int st = 0;
    const std::string out = path("still.jpg");
    hosttools::sh("mcopy -n " + m(img) + " ::IMG_0001.JPG '" + out + "'", &st);
    ASSERT_EQ(st, 0);
    const std::string ji = hosttools::sh("jpeginfo -c '" + out + "'", &st);
    EXPECT_EQ(st, 0) << ji;
    const std::string tags = hosttools::sh("exiftool -a -G1 '" + out + "' 2>&1");
    EXPECT_NE(tags.find("[ExifIFD]       Date/Time Original              : 2026:12:28 17:05:09"), std::string::npos) << tags;
    EXPECT_NE(tags.find("[IFD1]"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Exposure Time                   : 1/250"), std::string::npos) << tags;
    EXPECT_NE(tags.find("F Number                        : 2.8"), std::string::npos) << tags;
    const std::string th = hosttools::sh("exiftool -b -ThumbnailImage '" + out + "' | identify -format '%w %h' - 2>&1");
    EXPECT_EQ(th, "160 120") << th;
    EXPECT_EQ(hosttools::sh("identify -format '%w %h %Q' '" + out + "'"), "640 480 85");
}

// A still on the second-name road is the last movie's companion file: the naming's second-name
// request (0x4007) gives its name, the closed notice carries the same flags, and with the
// movie-thumbnail mode the file is the 160 x 120 thumbnail alone (exiftool reads a THM file of
// that size; it is the thumbnail's JPEG byte for byte). A refused second name writes nothing and
// still releases the pictures.
class ImageStreamCompanion : public ImageStream {
protected:
    // Writes a main picture and its thumbnail on the second-name road; the result, and whether
    // the ring still held a picture afterwards.
    void write(const std::string &img, int *r, int *after)
    {
        run(img, {{PIC_TYPE_JPEG, main_}, {PIC_TYPE_THUMB, thumb_}}, 2,
            [r, after](mmgr_stream *s, UW) {
                *r = mmgr_image_data_ready(1, s);
                mmgr_desc d{};
                *after = mmgr_peek_image_impl(s, 1, &d);
            },
            MMGR_IMG_SECOND_NAME, EXIF_KIND_MOVIE_THM);
    }
    const exiftest::bytes main_ = exiftest::make_jpeg(640, 480, "", 1), thumb_ = exiftest::make_jpeg(160, 120, "", 2);
};

TEST_F(ImageStreamCompanion, AStillNamedAsTheMoviesCompanionBecomesItsThumbnailFile)
{
    hosttools::require({"exiftool", "jpeginfo"});
    const std::string img = pc_card("card.img", 64, "-F 32");
    int r = -1, after = -1;
    write(img, &r, &after);
    EXPECT_EQ(r, 0);
    EXPECT_NE(after, MMGR_OK);   // both pictures released
    EXPECT_EQ(naming::get().cmds, (std::vector<UW>{MMGR_CB_SECOND_NAME, MMGR_CB_CLOSED}));
    EXPECT_EQ(naming::get().flags, (std::vector<UW>{MMGR_IMG_NAME_SECOND, MMGR_IMG_NAME_SECOND}));
    expect_clean(img);
    int st = 0;
    const std::string out = path("companion.thm");
    hosttools::sh("mcopy -n " + m(img) + " ::MOV_0001.THM '" + out + "'", &st);
    ASSERT_EQ(st, 0);
    const std::string ji = hosttools::sh("jpeginfo -c '" + out + "'", &st);
    EXPECT_EQ(st, 0) << ji;
    const std::string tags = hosttools::sh("exiftool -s -s -s -FileType -ImageWidth -ImageHeight '" + out + "' 2>&1");
    EXPECT_EQ(tags, "THM\n160\n120\n") << tags;
    std::ifstream in(out, std::ios::binary);
    const exiftest::bytes got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(got == thumb_) << got.size() << " bytes against " << thumb_.size();
}

TEST_F(ImageStreamCompanion, ARefusedCompanionNameWritesNothingAndReleasesThePictures)
{
    naming::get().companion.clear();
    const std::string img = pc_card("card.img", 64, "-F 32");
    const std::string before = md5(img);
    int r = -1, after = -1;
    write(img, &r, &after);
    EXPECT_EQ(r, MMGR_IMG_NAME_FAILED);
    EXPECT_NE(after, MMGR_OK);
    EXPECT_EQ(naming::get().cmds, (std::vector<UW>{MMGR_CB_SECOND_NAME}));
    EXPECT_EQ(md5(img), before);
}

// 600 KB of pictures with less than 1624 KB free: refused before anything is written.
TEST_F(ImageStream, AStillTheCardHasNoRoomForIsRefusedAndItsPicturesReleased)
{
    const std::string img = pc_card("card.img", 4, "-F 12");
    // fill the card (3 MiB behind its first MiB) to about 1500 KB free
    const std::string filler = path("filler.bin");
    {
        std::ofstream f(filler, std::ios::binary);
        std::vector<char> z(1536 * 1024);
        f.write(z.data(), std::streamsize(z.size()));
    }
    int st = 0;
    hosttools::sh("mcopy " + m(img) + " '" + filler + "' ::FILL.BIN", &st);
    ASSERT_EQ(st, 0);
    const std::string before = md5(img);
    int r = -1, after = -1, full = 0;
    UW free_kb = 0;
    run(img, {{PIC_TYPE_JPEG, {}}}, 1, [&](mmgr_stream *s, UW) {
        free_kb = fs_get_free_space_kb('D');
        r = mmgr_image_data_ready(1, s);
        mmgr_desc d{};
        after = mmgr_peek_image_impl(s, 1, &d);
        dly_tsk(10);
        full = posts(HMSG_STORAGE_FULL);
    });
    EXPECT_LT(free_kb, 600u + MMGR_IMG_RESERVE_KB);
    EXPECT_GT(free_kb, 600u);
    EXPECT_EQ(r, MMGR_IMG_NO_SPACE);
    EXPECT_EQ(full, 1);
    EXPECT_NE(after, MMGR_OK);
    EXPECT_EQ(naming::get().cmds, (std::vector<UW>{MMGR_CB_NAME, MMGR_CB_CLOSED, MMGR_CB_UNUSED_NAME}));
    EXPECT_EQ(md5(img), before);   // the card as it was
}

// A still for a drive that is not there (no room on it), or a still whose picture information
// the image-algorithm manager refuses, still releases the pictures.
TEST_F(ImageStream, AFailedStillReleasesItsPictures)
{
    const exiftest::bytes main = exiftest::make_jpeg(64, 48, "", 1);
    struct row {
        bool refuse_info;
        const char *name;
        int want;
    };
    const row rows[] = {{false, "x:\\IMG_0001.JPG", MMGR_IMG_NO_SPACE}, {true, "d:\\IMG_0001.JPG", MMGR_IMG_NOTIFY_FAILED}};
    for (const row &w : rows) {
        SCOPED_TRACE(w.name);
        if (&w != rows) {
            TearDown();
            SetUp();
        }
        const std::string img = pc_card("card.img", 64, "-F 32");
        naming::get().next = w.name;
        algo_info::refuse() = w.refuse_info;
        int r = -1, after = -1;
        run(img, {{PIC_TYPE_JPEG, main}}, 1, [&](mmgr_stream *s, UW) {
            r = mmgr_image_data_ready(1, s);
            mmgr_desc d{};
            after = mmgr_peek_image_impl(s, 1, &d);
        });
        EXPECT_EQ(r, w.want);
        EXPECT_NE(after, MMGR_OK);
    }
}

TEST_F(ImageStream, AStopDropsWhatIsPendingAndPrintsOnlyWhileWriting)
{
    const exiftest::bytes main = exiftest::make_jpeg(64, 48, "", 1);
    const std::string img = pc_card("card.img", 64, "-F 32");
    UB idle_state = 0, run_state = 0;
    bool idle_printed = true, run_printed = false;
    int left = MMGR_OK;
    run(img, {{PIC_TYPE_JPEG, main}, {PIC_TYPE_JPEG, main}}, 1, [&](mmgr_stream *s, UW) {
        mmgr_stop_still_capture(s);   // state 1: nothing written yet
        idle_state = s->state;
        idle_printed = logtext::printed("mmgr_stop_still_capture() : force stop!!");
        s->state = MMGR_ST_RUNNING;
        mmgr_stop_still_capture(s);
        run_state = s->state;
        run_printed = logtext::printed("mmgr_stop_still_capture() : force stop!!");
        mmgr_desc d{};
        left = mmgr_peek_image_impl(s, 1, &d);
    });
    EXPECT_EQ(idle_state, MMGR_ST_ENDED);
    EXPECT_FALSE(idle_printed);
    EXPECT_EQ(run_state, MMGR_ST_ENDED);
    EXPECT_TRUE(run_printed);
    EXPECT_NE(left, MMGR_OK);
}

// A picture in video for a recording movie: its thumbnail-type picture becomes the movie's
// thumbnail, both pictures leave the ring and the stream is done (65).
TEST_F(ImageStream, APictureInVideoPutsItsThumbnailIntoTheMovie)
{
    const exiftest::bytes main = exiftest::make_jpeg(320, 240, "", 1), thumb = exiftest::make_jpeg(160, 120, "", 2);
    const std::string img = pc_card("card.img", 64, "-F 32");
    int r = -1, after = MMGR_OK;
    exiftest::bytes got;
    run(img, {{PIC_TYPE_JPEG, main}, {PIC_TYPE_THUMB, thumb}}, 2, [&](mmgr_stream *, UW) {
        ASSERT_EQ(mmgr_task_create(), 0);
        static mmgr_stream movie;
        movie = mmgr_stream{};
        movie.in_use = 1;
        movie.media_type = FMT_MEDIA_MOVIE;
        movie.stream_class = MMGR_CLASS_MOVIE;
        movie.thumb_mode = MMGR_THUMB_FROM_IMAGE;
        const int slot = mw_mmgr_mark(0, 0, &movie);
        ASSERT_GE(slot, 0);
        static image_slot piv;
        ASSERT_TRUE(piv.reset());
        mmgr_image_cfg cfg = last_cfg();
        cfg.flags = MMGR_IMG_THUMB_FOR_MOVIE;
        cfg.op_mode = EXIF_KIND_MOVIE_THM;
        ASSERT_EQ(mmgr_image_init_piv(&piv.s, &cfg), 0);
        ASSERT_EQ(mmgr_image_start(&piv.s), 0);
        r = mmgr_piv_data_ready(1, &piv.s);
        mmgr_desc d{};
        after = mmgr_peek_image_impl(&piv.s, 1, &d);
        if (movie.thumb) {
            const UB *p = static_cast<const UB *>(movie.thumb);
            got.assign(p, p + movie.thumb_size);
            rel_mpl_align_buf_heap(movie.thumb_raw, 1);
        }
        mw_mmgr_unmark(UW(slot));
    });
    EXPECT_EQ(r, MMGR_IMG_DONE);
    EXPECT_NE(after, MMGR_OK);
    EXPECT_EQ(got, thumb);
    EXPECT_EQ(mmgr_image_thumb_type(EXIF_KIND_NO_THUMB), UW(EXIF_PIC_MAIN));
    EXPECT_EQ(mmgr_image_thumb_type(4), UW(EXIF_PIC_SCREENNAIL));
}

// ---- the photo recorder ----------------------------------------------------------------------------

// The photo recorder registered and its instance created; the mux manager up for its streams.
void photo_up()
{
    photo_recorder_reset();
    ASSERT_EQ(mw_mmgr_set_mode(1), 0);   // the mux manager serves its notices at once
    ASSERT_EQ(mmgr_task_create(), 0);
    INT id = -1;
    ASSERT_EQ(mw_recorder_register(&photo_recorder_impl_ops, &id), 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(photo_recorder_impl_ops.create(0), 0);
}

bool block_holds(unsigned i, int q)
{
    UB want[JPEG_QTABLE_BYTES];
    jpeg_qtable_scale(want, q);
    const idsp_batch_area *a = idsp_batch_area_get();
    return a->jpeg_qmatrix[i].valid &&
           memcmp(reinterpret_cast<const void *>(uintptr_t(a->jpeg_qmatrix[i].buf)), want, sizeof want) == 0;
}

TEST_F(ImageStream, PhotoRecorderCommands)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static int dummy_fn_calls;
    struct {
        int busy = 0, ok = 0, bad_format = 0, format = 0, q255 = 0, q80 = 0, thm = 0, second = -2;
        bool busy_said = false, format_said = false, base = false, scaled = false, thm_block = false, unchanged = false;
        bool proc = false, options = false, pools = false, kind = false, mem = false, none_unbuilt = false;
        UB slot_after_busy = 0, slot_after = 0;
    } g;
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        g.second = photo_recorder_impl_ops.create(0);   // a single instance
        const rec_postproc_reg pp = {[](UW, UW) { return dummy_fn_calls++; }, 0};
        ASSERT_EQ(mw_photo_cmd(REC_CMD_POSTPROC_REGISTER, 0, u(&pp)), 0);
        const rec_postproc_enable on = {0, POSTPROC_RAW, 0};
        photo_snapshot_busy(0, 1);
        g.busy = mw_photo_cmd(REC_CMD_POSTPROC_ENABLE, 0, u(&on));
        g.busy_said = logtext::printed("Do not call MW_REC_ENABLE_POSTPROC_FUNC while snapshot is busy");
        g.slot_after_busy = photo_inst(0)->postproc.raw_slot[0];
        photo_snapshot_busy(0, 0);
        g.ok = mw_photo_cmd(REC_CMD_POSTPROC_ENABLE, 0, u(&on));
        g.slot_after = photo_inst(0)->postproc.raw_slot[0];
        const UW kind3[4] = {3, 9, 0, 0}, kind2[4] = {PHOTO_TRACK_STILL, 9, 0, 0};   // no extension named
        g.bad_format = mw_photo_cmd(REC_CMD_SET_FILE_FORMAT, 0, u(kind3));
        g.format_said = logtext::printed("MW_REC_SET_FILE_FORMAT no support this type");
        g.format = mw_photo_cmd(REC_CMD_SET_FILE_FORMAT, 0, u(kind2));
        ASSERT_EQ(idsp_batch_init(), 0);
        g.q255 = mw_photo_cmd(REC_CMD_JPEG_QUALITY, 0, 255);
        g.base = block_holds(0, -1) && photo_inst(0)->still.base_table == 1;
        g.q80 = mw_photo_cmd(REC_CMD_JPEG_QUALITY, 0, 80);
        g.scaled = block_holds(0, 80) && photo_inst(0)->still.base_table == 0;
        g.thm = mw_photo_cmd(REC_CMD_THM_QUALITY, 0, 60);
        g.thm_block = block_holds(1, 60) && block_holds(0, 80);
        g.unchanged = photo_inst(0)->still.main_quality == 80;
        // The still processing record is kept for the flow control; the option commands keep
        // their bytes and bit and tell the image-algorithm manager its options; the pool queries
        // answer the pools' free bytes; the post-process kind becomes the still's ISO mode.
        static const UB proc_rec[16] = {};
        g.proc = mw_photo_cmd(REC_CMD_STILL_PROC_RECORD, 0, u(proc_rec)) == 0 &&
                 photo_stored(0, REC_CMD_STILL_PROC_RECORD) == u(proc_rec);
        testsupport::img_algo_fake::get().install();
        g.options = mw_photo_cmd(PCCAM_CMD_OPTION_PAIR, 0, 0x21) == 0 && photo_inst(0)->options[0] == 1 &&
                    photo_inst(0)->options[1] == 2 && mw_photo_cmd(PCCAM_CMD_ENC_FLAG14, 0, 3) == 0 &&
                    photo_inst(0)->option_bit == 1 && mw_photo_cmd(PCCAM_CMD_ALGO_OPTIONS, 0, 0x44) == 0 &&
                    testsupport::img_algo_fake::get().count(IMG_CMD_PCCAM_OPTIONS) == 1 &&
                    testsupport::img_algo_fake::get().calls_of(IMG_CMD_PCCAM_OPTIONS)[0].p1 == 0x44u;
        g.pools = mw_photo_cmd(REC_CMD_POOL_FREE_A, 0, 0) == int(rec_pool_free(MPL_IDX_BITS_FIFO)) &&
                  mw_photo_cmd(REC_CMD_POOL_FREE_B, 0, 0) == int(rec_pool_free(MPL_IDX_NCACHED)) &&
                  rec_pool_free(MPL_IDX_NCACHED) > 0;
        g.kind = mw_photo_cmd(REC_CMD_PP_KIND, 0, PP_KIND_LISO) == 0 && photo_inst(0)->still.pp_kind == PP_KIND_LISO &&
                 mw_photo_cmd(REC_CMD_PP_KIND, 0, 5) == -1 && photo_inst(0)->still.pp_kind == PP_KIND_LISO;
        rec_internal_mem m{};
        m.size = 7;
        g.mem = mw_photo_cmd(REC_CMD_INTERNAL_MEM_INFO, 0, u(&m)) == 0 && m.size == 0 &&
                mw_photo_cmd(REC_CMD_INTERNAL_MEM_RELEASE, 0, 0) == -1;
        g.none_unbuilt = !logtext::printed("not built");
    });
    EXPECT_TRUE(g.proc);
    EXPECT_TRUE(g.options);
    EXPECT_TRUE(g.pools);
    EXPECT_TRUE(g.kind);
    EXPECT_TRUE(g.mem);
    EXPECT_TRUE(g.none_unbuilt);
    EXPECT_EQ(g.second, -1);
    EXPECT_EQ(g.busy, -1);
    EXPECT_TRUE(g.busy_said);
    EXPECT_EQ(g.slot_after_busy, REC_POSTPROC_EMPTY);
    EXPECT_EQ(g.ok, 0);
    EXPECT_EQ(g.slot_after, 0);
    EXPECT_EQ(g.bad_format, -1);
    EXPECT_TRUE(g.format_said);
    EXPECT_EQ(g.format, 0);
    EXPECT_EQ(g.q255, 0);
    EXPECT_TRUE(g.base);
    EXPECT_EQ(g.q80, 0);
    EXPECT_TRUE(g.scaled);
    EXPECT_EQ(g.thm, 0);
    EXPECT_TRUE(g.thm_block);
    EXPECT_TRUE(g.unchanged);
}

// Stills pending at once each hold a stream of the pool and a mark of the mux manager: the mux
// manager's eight marks run out before the pool's ten streams; a released stream is taken again.
TEST_F(ImageStream, PhotoStreamsPendingAtOnceRunOutAndComeBack)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    int made = 0;
    bool again = false, full_said = false;
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        std::vector<mmgr_stream *> v;
        for (int i = 0; i < 11; i++) {
            mmgr_stream *s = photo_mux_create_stream(0, &last_cfg());
            if (!s) break;
            v.push_back(s);
        }
        made = int(v.size());
        full_said = logtext::printed("mw_mmgr_mark(" + std::to_string(photo_inst(0)->kind) + "): too many instances") ||
                    logtext::printed("photo_mux_create_stream: no free stream");
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.back()->state, MMGR_ST_START_REQ);
        EXPECT_EQ(photo_mux_close_stream(v.back()), 0);
        v.pop_back();
        mmgr_stream *s = photo_mux_create_stream(0, &last_cfg());
        again = s != nullptr;
        if (s) v.push_back(s);
        for (mmgr_stream *k : v) photo_mux_close_stream(k);
    });
    EXPECT_EQ(made, int(MMGR_MARKS));   // the ninth finds no mark (the fixture's own stream is not marked)
    EXPECT_TRUE(full_said);
    EXPECT_TRUE(again);
}

// The mux manager's JPEG-ready notice reaches the photo recorder's stream, which writes the
// still to the card.
TEST_F(ImageStream, ThePhotoRecordersStreamWritesTheStillAtTheMuxManagersNotice)
{
    hosttools::require({"jpeginfo", "exiftool"});
    const exiftest::bytes main = exiftest::make_jpeg(640, 480, "", 3), thumb = exiftest::make_jpeg(160, 120, "", 4);
    const std::string img = pc_card("card.img", 64, "-F 32");
    naming::get().next = "d:\\PHOTO001.JPG";
    UB state = 0;
    int after = MMGR_OK;
    run(img, {{PIC_TYPE_JPEG, main}, {PIC_TYPE_THUMB, thumb}}, 2, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        mmgr_stream *s = photo_mux_create_stream(0, &last_cfg());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(mq_snd_msg(G_mmgr.queue_id, MMGR_IMAGE_DATA_READY, 1, 0), 0);
        dly_tsk(20);
        state = s->state;
        mmgr_desc d{};
        after = mmgr_peek_image_impl(s, 1, &d);
        photo_mux_close_stream(s);
    });
    EXPECT_EQ(state, MMGR_ST_RUNNING);
    EXPECT_NE(after, MMGR_OK);
    expect_clean(img);
    int st = 0;
    const std::string out = path("photo.jpg");
    hosttools::sh("mcopy -n " + m(img) + " ::PHOTO001.JPG '" + out + "'", &st);
    ASSERT_EQ(st, 0);
    const std::string ji = hosttools::sh("jpeginfo -c '" + out + "'", &st);
    EXPECT_EQ(st, 0) << ji;
    EXPECT_EQ(hosttools::sh("exiftool -s3 -ThumbnailLength '" + out + "' 2>/dev/null"), std::to_string(thumb.size() - 34) + "\n");
}

// ---- the photo flow control ------------------------------------------------------------------

constexpr UW STATE_REQUEST = 0x40010001u;

// State requests from a given state: the result, the state after and the state report posted.
TEST_F(ImageStream, PhotoStateRequests)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    struct row {
        const char *what;
        UB from, to;
        UW flags;
        UB vin_type;
        int result;
        UB after;
        int report;   // the 0xba000000 + state posted after, -1 none
        const char *said;
        int before = -1;   // a state posted before the report (the focus lock), -1 none
    };
    static const row rows[] = {
        {"refused pair", STM_IDLE, STM_CAPTURE, 0, 2, -1, STM_IDLE, STM_IDLE, nullptr},
        {"refused pair", STM_PREVIEW, STM_MRECORD, 0, 2, -1, STM_PREVIEW, STM_PREVIEW, nullptr},
        {"refused pair", STM_CAPTURE, STM_IDLE, 0, 2, -1, STM_CAPTURE, STM_CAPTURE, nullptr},
        {"refused in focus falls back to preview", STM_FFOCUS, STM_IDLE, 0, 2, -1, STM_PREVIEW, STM_PREVIEW, nullptr},
        {"focus lock", STM_FFOCUS, STM_FLOCK, 0, 2, 0, STM_FLOCK, STM_FLOCK, nullptr},
        {"raw sensor preview", STM_IDLE, STM_PREVIEW, 0, 2, 0, STM_PREVIEW, STM_PREVIEW, nullptr},
        {"preview to idle", STM_PREVIEW, STM_IDLE, 0, 2, 0, STM_IDLE, STM_IDLE, nullptr},
        {"focus lock without report", STM_FFOCUS, STM_FLOCK, PHOTO_REQ_QUIET, 2, 0, STM_FLOCK, -1, nullptr},
        {"YUV source preview", STM_IDLE, STM_PREVIEW, 0, 1, 0, STM_PREVIEW, STM_PREVIEW, "No process YUV source in photo pipe "},
        {"S1 on a YUV source", STM_PREVIEW, STM_FFOCUS, 0, 1, 0, STM_FFOCUS, STM_FFOCUS, "Invalid vin src(1)"},
        {"capture without S1 or S2", STM_PREVIEW, STM_CAPTURE, 0, 2, -1, STM_PREVIEW, STM_PREVIEW, nullptr},
        {"a capture never stops at once", STM_CAPTURE, STM_PREVIEW, 0, 2, -1, STM_CAPTURE, STM_CAPTURE, nullptr},
        {"S1 capture from focus, no lock", STM_FFOCUS, STM_CAPTURE, PHOTO_REQ_S1, 1, 0, STM_CAPTURE, STM_CAPTURE,
         "[PH][HALT]Wait FOCUS_LOCKED timeout!!!! Stuck!!!", STM_FLOCK},
        {"S2 capture from focus", STM_FFOCUS, STM_CAPTURE, PHOTO_REQ_S2, 1, 0, STM_CAPTURE, STM_CAPTURE, "Invalid vin src(1)"},
    };
    struct got {
        int result = 9;
        UB after = 99;
        std::vector<UW> posted;
        bool said = true, done = false;
        INT pic_iav = 0;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            photo_instance *in = photo_inst(0);
            in->rec_stm_state = r.from;
            G_recorder.vin_src_type[0] = r.vin_type;
            dly_tsk(10);
            const size_t n0 = testsupport::msg_recorder::get().ids().size();
            g[i].result = photofctl_process(STATE_REQUEST, r.to | r.flags | PHOTO_REQ_DONE, 0);
            g[i].after = in->rec_stm_state;
            g[i].pic_iav = in->pic_iav;
            FLGPTN f = 0;
            g[i].done = twai_flg(in->flag_id, REC_EVT_STM_DONE | REC_EVT_STM_LOCK, TWF_ANDW, &f, 0) == E_OK;
            dly_tsk(10);
            const std::vector<UW> ids = testsupport::msg_recorder::get().ids();
            for (size_t k = n0; k < ids.size(); k++)
                if ((ids[k] & 0xffffff00u) == HMSG_NEW_MW_STATE_BASE)
                    g[i].posted.push_back(ids[k]);
            if (r.said)
                g[i].said = logtext::printed(r.said);
        }
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].result, r.result);
        EXPECT_EQ(g[i].after, r.after);
        std::vector<UW> want;
        if (r.before >= 0)
            want.push_back(HMSG_NEW_MW_STATE_BASE + UW(r.before));
        if (r.report >= 0)
            want.push_back(HMSG_NEW_MW_STATE_BASE + UW(r.report));
        EXPECT_EQ(g[i].posted, want);
        EXPECT_TRUE(g[i].said);
        EXPECT_TRUE(g[i].done) << "the state-change bit and the completion bit are set again";
        if (r.from == STM_IDLE && r.to == STM_PREVIEW && r.vin_type == 2) {
            EXPECT_GT(g[i].pic_iav, 0) << "a raw sensor's preview makes the picture object";
        }
        if (r.to == STM_IDLE && r.result == 0) {
            EXPECT_EQ(g[i].pic_iav, -1) << "the way to idle deletes it";
        }
    }
}

// A stop request in a running capture, and the messages that end or stop it.
TEST_F(ImageStream, PhotoCaptureStopsAndNotices)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    struct row {
        const char *what;
        UW msg, param, cap_flags;
        int result;
        UB stop_state, stop_marker;
        UW notice;   // posted, 0 none
    };
    static const row rows[] = {
        {"stop request", STATE_REQUEST, STM_PREVIEW, 0, -1, PHOTO_STOP_REQUESTED, 4, 0},
        {"forced stop", STATE_REQUEST, STM_PREVIEW | PHOTO_REQ_FORCED, 0, -1, PHOTO_STOP_REQUESTED, 0, 0},
        {"stop at the target", STATE_REQUEST, STM_PREVIEW, PHOTO_CAP_BIT17, -1, PHOTO_STOP_AT_TARGET, 0, 0},
        {"encode event", 0xa2000043u, 0, 0, 0, PHOTO_STOP_REQUESTED, 0, HMSG_UNSAVED_OVER},
        {"storage notice", 0xba00102au, 0, 0, 0, PHOTO_STOP_REQUESTED, 0, HMSG_STORAGE_FULL},
        {"stream notice", 0xba00102bu, 0, 0, 0, PHOTO_STOP_REQUESTED, 0, HMSG_STREAM_ERROR},
        {"sensor lost", ILLEGAL_VIDEO_SIGNAL, 0, 0, -1, PHOTO_STOP_RUNNING, 0, 0},
        {"sensor lost notice", 0xba00102eu, 0, 0, -1, PHOTO_STOP_RUNNING, 0, 0},
        {"ignored", 0xba001026u, 0, 0, 0, PHOTO_STOP_RUNNING, 0, 0},
        {"ignored", YUV422_IMAGE_DATA_READY, 0, 0, 0, PHOTO_STOP_RUNNING, 0, 0},
        {"unknown", 0xba001099u, 0, 0, -1, PHOTO_STOP_RUNNING, 0, 0},
    };
    struct got {
        int result = 9;
        UB stop_state = 99, stop_marker = 99, state = 99;
        size_t notices = 0;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    static UW remaining_after_stop = 9, remaining_after_last = 9;
    static bool lost_said = false, last_said = false;
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        photo_instance *in = photo_inst(0);
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            in->rec_stm_state = STM_CAPTURE;
            in->cap = photofctl_cap{};
            in->cap.run_flags = PHOTO_RUN_ACTIVE;
            in->cap_flags = r.cap_flags;
            dly_tsk(10);
            const size_t before = r.notice ? testsupport::msg_recorder::get().count(r.notice) : 0;
            g[i].result = photofctl_process(r.msg, r.param, 0);
            g[i].stop_state = in->cap.stop_state;
            g[i].stop_marker = in->cap.stop_marker;
            g[i].state = in->rec_stm_state;
            dly_tsk(10);
            g[i].notices = (r.notice ? testsupport::msg_recorder::get().count(r.notice) : 0) - before;
        }
        lost_said = logtext::printed(" sensor signal lose in photo pipe ");
        in->cap.remaining = 5;
        photofctl_process(0xba001034u, 0, 0);
        remaining_after_stop = in->cap.remaining;
        photofctl_process(0xba001036u, 0, 0);
        remaining_after_last = in->cap.remaining;
        last_said = logtext::printed("Recorder: Last capture comes");
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].result, r.result);
        EXPECT_EQ(g[i].stop_state, r.stop_state);
        EXPECT_EQ(g[i].stop_marker, r.stop_marker);
        EXPECT_EQ(g[i].state, STM_CAPTURE) << "the change waits for the capture to wind up";
        if (r.notice) {
            EXPECT_EQ(g[i].notices, 1u);
        }
    }
    EXPECT_TRUE(lost_said);
    EXPECT_EQ(remaining_after_stop, 0u);
    EXPECT_EQ(remaining_after_last, 1u);
    EXPECT_TRUE(last_said);
}

// The shot callbacks the application stored run from the shutter controller: the first shot of a
// capture gets the capture's words (scene = the capture mode, capture index 0, the following bit
// clear) and the photo recorder's still start (0xba001077) starts the DSP's still capture from
// within it, once: a second start, or one while no capture waits, starts nothing. Without a stored
// shot the first exposure starts the DSP's capture itself; a shot that fails ends the capture with
// the notice.
namespace shots {
struct seen {
    int calls = 0, setups_before = -1;
    UW flags = 99, scene = 99, index = 99;
    int starts[2] = {9, 9};
    UW out_word = 9;
    int result = 0;   // what the shot answers
};
seen &S()
{
    static seen s;
    return s;
}
int &setups()
{
    static int n = 0;
    return n;
}
UW &raw_buf()
{
    static UW a = 0;
    return a;
}
int setup(const rec_still_setup_req *r) { return raw_buf() = r->raw_buf, ++setups(), 0; }
int raw_hook(UW, UW) { return 0; }
int first(UW flags, UW scene, UW index, UW, UW, W, raw_cap_ob_cb)
{
    seen &s = S();
    s.calls++;
    s.setups_before = setups();
    s.flags = flags, s.scene = scene, s.index = index;
    for (int &r : s.starts) {
        UW req[3] = {1, 0, 7};
        r = mw_photo_cmd(REC_CMD_STILL_START, 0, u(req));
        s.out_word = req[2];
    }
    return s.result;
}
}  // namespace shots

TEST_F(ImageStream, PhotoShotsRunFromTheShutterControllerAndStartTheDspCaptureOnce)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    struct row {
        const char *what;
        bool stored;
        int shot_result;
        int shots, setups;
        bool notice;
        bool raw_hook;   // a raw callback is enabled: the capture names a raw buffer
    };
    static const row rows[] = {
        {"a stored shot", true, 0, 1, 1, false, false},
        {"no stored shot", false, 0, 0, 1, false, false},
        {"a failed shot", true, -1, 1, 1, true, false},
        {"a raw hook on the pipe", true, 0, 1, 1, false, true},
        {"no raw hook after one", true, 0, 1, 1, false, false},
    };
    struct got {
        shots::seen s;
        int setups = -1, idle_start = 9, idle_setups = -1;
        size_t notices = 0;
        UW raw_buf = 9, dsp_top = 0;
        UW sp_base = 0, sp_pitch = 0, sp_size = 0;
        UH sp_w = 0, sp_h = 0;
    };
    static const rec_postproc_fn hook = shots::raw_hook;
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        G_rec_shutter_cntl = rec_sh_ctl{};   // a new kernel: the controller is made afresh
        rec_still_setup_register(shots::setup);
        ASSERT_NO_FATAL_FAILURE(photo_up());
        photo_instance *in = photo_inst(0);
        G_recorder.vin_src_type[0] = 2;
        in->rec_stm_state = STM_IDLE;
        ASSERT_EQ(photofctl_process(STATE_REQUEST, STM_PREVIEW | PHOTO_REQ_DONE, 0), 0);
        ASSERT_GT(in->pic_iav, 0);
        in->still.main_w = 1920, in->still.main_h = 1080;
        in->cap_mode = 0;
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            shots::S() = shots::seen{};
            shots::S().result = r.shot_result;
            shots::setups() = 0;
            // Nothing waits for a still start in preview.
            UW req[3] = {1, 0, 7};
            g[i].idle_start = mw_photo_cmd(REC_CMD_STILL_START, 0, u(req));
            g[i].idle_setups = shots::setups();
            const UW shot = r.stored ? u(reinterpret_cast<const void *>(shots::first)) : 0;
            ASSERT_EQ(mw_photo_cmd(REC_CMD_CB_FIRST_SHOT, 0, shot), 0);
            const size_t n0 = testsupport::msg_recorder::get().count(HMSG_UNSAVED_OVER);
            if (r.raw_hook) {
                in->postproc.fn[0] = hook, in->postproc.raw_slot[0] = 0;
                // The running input's size, which the raw buffer is made for.
                rec_vin_info vi{};
                vi.width = 2688, vi.height = 1512;
                testsupport::sensor_img_fake::get().install();
                testsupport::sensor_img_fake::get().answer(SIMG_CMD_VIN_INFO, 0, &vi, sizeof vi);
                // The DSP's working memory as a booted DSP reports it (this DSP is not booted).
                static mw_dsp_ops with_mem{};
                if (const mw_dsp_ops *d = mw_dsp_driver()) with_mem = *d;
                with_mem.dsp_buf_info = [](UW *a, UW *sz) {
                    if (a) *a = 0xc8300000u;
                    if (sz) *sz = 0x7d00000u;
                };
                mw_dsp_register(&with_mem);
                rec_vin_info vin{};
                if (rec_vin_info_read(G_recorder.vin_source, &vin) == 0)
                    rec_get_dsp_memory(photofctl_align32(2u * vin.width) * vin.height, &g[i].dsp_top);
            }
            shots::raw_buf() = 9;
            photofctl_process(STATE_REQUEST, STM_CAPTURE | PHOTO_REQ_S2 | PHOTO_REQ_DONE, 0);
            dly_tsk(300);   // the shutter controller's first exposure
            g[i].s = shots::S();
            g[i].setups = shots::setups();
            g[i].raw_buf = shots::raw_buf();
            g[i].sp_base = in->sp.raw_base, g[i].sp_pitch = in->sp.raw_pitch, g[i].sp_size = in->sp.raw_size;
            g[i].sp_w = in->sp.raw_w, g[i].sp_h = in->sp.raw_h;
            rec_postproc_clear(in->postproc);
            g[i].notices = testsupport::msg_recorder::get().count(HMSG_UNSAVED_OVER) - n0;
            // The next row from preview again (no raw comes from this DSP).
            zelv_shutter_cntl_enable(0);
            zelv_shutter_cntl_force_stop(0);
            in->cap = photofctl_cap{};
            in->dsp_still_wanted = 0;
            in->rec_stm_state = STM_PREVIEW;
            in->snapshot_busy = 0;
            mw_resource_func(RES_CMD_RELEASE, RES_STILL, 0);
        }
        rec_still_setup_register(nullptr);
    });
    for (size_t k = 0; k < std::size(rows); k++) {
        const row &r = rows[k];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[k].idle_start, 0);
        EXPECT_EQ(g[k].idle_setups, 0);
        EXPECT_EQ(g[k].s.calls, r.shots);
        EXPECT_EQ(g[k].setups, r.setups) << "one DSP still capture per capture";
        if (r.shots) {
            EXPECT_EQ(g[k].s.setups_before, 0) << "the DSP capture waits for the shot";
            EXPECT_EQ(g[k].s.flags & RAW_CAP_F_FOLLOWING, 0u);
            EXPECT_EQ(g[k].s.scene, 0u);
            EXPECT_EQ(g[k].s.index, 0u);
            EXPECT_EQ(g[k].s.starts[0], 0);
            EXPECT_EQ(g[k].s.starts[1], 0);
            EXPECT_EQ(g[k].s.out_word, 0u) << "no extra frame is asked for";
        }
        EXPECT_EQ(g[k].notices, r.notice ? 1u : 0u);
        if (r.raw_hook) {
            EXPECT_NE(g[k].dsp_top, 0u);
            EXPECT_EQ(g[k].raw_buf, g[k].dsp_top) << "one raw's buffer at the top of the DSP's work memory";
            // The pictures' records name their raws there, in the geometry the DSP writes them.
            EXPECT_EQ(g[k].sp_base, g[k].raw_buf);
            EXPECT_EQ(g[k].sp_pitch, 2688u * 2);
            EXPECT_EQ(g[k].sp_size, 2688u * 2 * 1512);
            EXPECT_EQ(g[k].sp_w, 2688u);
            EXPECT_EQ(g[k].sp_h, 1512u);
        } else {
            EXPECT_EQ(g[k].raw_buf, 0u) << "without a raw hook the DSP keeps its raws";
            EXPECT_EQ(g[k].sp_base, 0u) << "a capture without a raw hook names no raw of an earlier one";
        }
    }
}

// The picture events of a capture that was asked to stop, and its end once the image pipeline is
// idle (within a bound when it never becomes idle).
TEST_F(ImageStream, PhotoPictureEventsOfAStoppingCapture)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    struct row {
        const char *what;
        UW msg;
        UB stop_state, stop_marker, active;
        UW remaining;
        bool idsp_idle;
        UB stop_after;
        const char *said;
    };
    static const row rows[] = {
        {"start with the stop marker", RAW_IMAGE_CAPTURE_START, 1, 4, 1, 3, true, 1, nullptr},
        {"YUV ready with the stop marker", YUV_IMAGE_DATA_READY, 1, 4, 1, 3, true, 1, nullptr},
        {"preview A with the stop marker", 0xa200001bu, 1, 4, 1, 3, true, 1, nullptr},
        {"advance with the stop marker", 0xba001031u, 1, 4, 1, 3, true, 1, nullptr},
        {"phase done with the stop marker", 0xa2000014u, 1, 4, 1, 3, true, 1, nullptr},
        {"complete once nothing remains", RAW_IMAGE_CAPTURE_COMPLETE, 0, 0, 1, 0, true, 0, "[FCL] : Rcv RAW_IMAGE_CAPTURE_COMPLETE 0 0"},
        {"complete after the capture", RAW_IMAGE_CAPTURE_COMPLETE, 0, 0, 0, 2, true, 0, nullptr},
        {"all done after the capture", 0xba001039u, 0, 0, 0, 0, true, 0, nullptr},
        {"phase done of a stopped capture", 0xa2000014u, 1, 0, 1, 3, true, 0, "Reset IDSP ... ~@~@"},
        {"phase done, pipeline never idle", 0xa2000014u, 3, 0, 1, 3, false, 0, "[PH_FCL] IDSP not idle within 300 ms, capture ended"},
    };
    struct got {
        int result = 9;
        UB stop_after = 99;
        bool said = true;
        size_t starts = 0;
        UW waited = 0;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        photo_instance *in = photo_inst(0);
        G_recorder.stm_wait_timeout = 300;
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            in->rec_stm_state = STM_CAPTURE;
            in->cap = photofctl_cap{};
            in->cap.stop_state = r.stop_state;
            in->cap.stop_marker = r.stop_marker;
            in->cap.run_flags = r.active ? PHOTO_RUN_ACTIVE : 0;
            in->cap.remaining = r.remaining;
            clr_flg(in->flag_id, ~PHOTO_EVT_IDSP_IDLE);
            if (r.idsp_idle)
                set_flg(in->flag_id, PHOTO_EVT_IDSP_IDLE);
            const size_t before = testsupport::msg_recorder::get().count(HMSG_RAW_CAPTURE_START);
            SYSTIM t0{}, t1{};
            get_tim(&t0);
            g[i].result = photofctl_process(r.msg, 0, 0);
            get_tim(&t1);
            g[i].waited = UW(t1.ltime - t0.ltime);
            g[i].stop_after = in->cap.stop_state;
            dly_tsk(10);
            g[i].starts = testsupport::msg_recorder::get().count(HMSG_RAW_CAPTURE_START) - before;
            if (r.said)
                g[i].said = logtext::printed(r.said);
        }
        G_recorder.stm_wait_timeout = -1;
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].result, 0);
        EXPECT_EQ(g[i].stop_after, r.stop_after);
        EXPECT_TRUE(g[i].said);
        EXPECT_EQ(g[i].starts, r.msg == RAW_IMAGE_CAPTURE_START ? 1u : 0u);
        if (!r.idsp_idle) {
            EXPECT_GE(g[i].waited, 300u);
            EXPECT_LE(g[i].waited, 301u) << "the wait for a pipeline that never becomes idle is bounded";
        }
    }
}

// ---- the playback-photo recorder ----------------------------------------------------------------------

// Names IMG_0001.JPG, IMG_0002.JPG ... in turn.
int numbered_names(UW cmd, UB, UW, fmt_media_ctx *, mmgr_dmf_req *req)
{
    static UW n = 0;
    if (cmd == MMGR_CB_NAME) snprintf(req->name, MMGR_NAME_LEN, "d:\\IMG_%04u.JPG", unsigned(++n));
    return 0;
}

// The playback-photo recorder registered with its instance, the mux manager up, a flow-control
// queue for its notices.
void plyrphoto_up(ID *stm_queue)
{
    plyrphoto_recorder_reset();
    ASSERT_EQ(mw_mmgr_set_mode(1), 0);
    ASSERT_EQ(mmgr_task_create(), 0);
    INT id = -1;
    ASSERT_EQ(mw_recorder_register(&plyrphoto_recorder_impl_ops, &id), 0);   // initialises it
    ASSERT_EQ(plyrphoto_recorder_impl_ops.create(UW(id)), 0);
    *stm_queue = mq_cre(16);
    ASSERT_GT(*stm_queue, 0);
    G_recorder.stm_queue = *stm_queue;
}

// The capture record's tables (all zero: the base tables at quality 85) reach the DSP's block 0;
// track kinds other than 6 change nothing; one instance; the flow control is the player's.
TEST_F(ImageStream, PlaybackPhotoRecorderCommands)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ID q = 0;
        ASSERT_NO_FATAL_FAILURE(plyrphoto_up(&q));
        EXPECT_EQ(plyrphoto_recorder_impl_ops.create(0), -1);
        EXPECT_TRUE(logtext::printed("ZELV pbcapture_recorder has too many instances"));
        EXPECT_EQ(plyrphoto_recorder_impl_ops.init(), -1);
        EXPECT_TRUE(logtext::printed("mw_plyrphoto_init: Already initialized"));
        plyrphoto_instance &in = *plyrphoto_inst(0);
        EXPECT_EQ(in.capture.value, 3u);
        ASSERT_EQ(idsp_batch_init(), 0);
        plyrphoto_capture c{};
        EXPECT_EQ(mw_plyrphoto_cmd(REC_CMD_PB_CAPTURE, 0, u(&c)), 0);
        EXPECT_TRUE(block_holds(0, PLYRPHOTO_QUALITY_DEFAULT));
        memset(c.qtable, 9, sizeof c.qtable);
        EXPECT_EQ(mw_plyrphoto_cmd(REC_CMD_PB_CAPTURE, 0, u(&c)), 0);
        const idsp_batch_area *a = idsp_batch_area_get();
        EXPECT_EQ(memcmp(reinterpret_cast<const void *>(uintptr_t(a->jpeg_qmatrix[0].buf)), c.qtable, sizeof c.qtable), 0);

        const plyrphoto_instance before = in;
        const UW kind2[5] = {2, 7, 0, 0x4745504au, 0};   // "JPEG"
        EXPECT_EQ(mw_plyrphoto_cmd(REC_CMD_SET_FILE_FORMAT, 0, u(kind2)), 0);
        EXPECT_EQ(memcmp(&before, &in, sizeof in), 0);
        const UW kind6[5] = {PLYRPHOTO_TRACK_STILL, 7, 0, 0x4745504au, 0x33u};
        EXPECT_EQ(mw_plyrphoto_cmd(REC_CMD_SET_FILE_FORMAT, 0, u(kind6)), 0);
        EXPECT_EQ(in.still_format, 7u);
        EXPECT_EQ(std::string(in.still_tag), std::string("JPEG3"));
        const UW stream6[2] = {PLYRPHOTO_TRACK_STILL, 4};
        EXPECT_EQ(mw_plyrphoto_cmd(REC_CMD_SET_STREAM, 0, u(stream6)), 0);
        EXPECT_EQ(in.still_stream, 4u);
        EXPECT_EQ(mw_plyrphoto_cmd(REC_CMD_PB_OPTION_A, 0, 0x1234), 0);
        EXPECT_EQ(in.option_a, 0x34);
        EXPECT_EQ(mw_plyrphoto_cmd(REC_CMD_GET_STATE, 0, 0), 0);
        EXPECT_EQ(plyrphoto_recorder_impl_ops.state_message(SMSG_CONFIG, 0, 0), -1);
        EXPECT_TRUE(logtext::printed("plyrphoto flow control not registered"));
    });
}

// Two pictures pending hold the pool's two streams: a third creation fails. The blended picture
// is written through the mux manager's notice as a JPEG with EXIF (judged by jpeginfo and
// exiftool), the end mark ends the stream and the flow control hears that the picture is done;
// the direct stream writes its picture with a writer found for the files' extension.
TEST_F(ImageStream, PlaybackPhotoStreamsWriteTheCapturedPicture)
{
    hosttools::require({"exiftool", "jpeginfo", "cjpeg"});
    const exiftest::bytes main = exiftest::make_jpeg(640, 480, "", 3);
    static exiftest::bytes main2;
    main2 = exiftest::make_jpeg(320, 240, "", 4);
    static const exiftest::bytes *second;
    second = &main2;
    const std::string img = pc_card("card.img", 64, "-F 32");
    int third = 1, first = -1, dfirst = -1, end = -1, dend = -1;
    UB state = 0, dstate = 0;
    size_t done = 0;
    run(img, {{PIC_TYPE_JPEG, main}, {PIC_TYPE_JPEG, {}}}, 1, [&](mmgr_stream *own, UW ring) {
        mmgr_image_close(own);   // the fixture's own stream is not needed
        ID q = 0;
        ASSERT_NO_FATAL_FAILURE(plyrphoto_up(&q));
        mmgr_image_cfg cfg = last_cfg();
        cfg.iav = ring;
        cfg.rec_cb = numbered_names;
        // The direct stream's capture in a ring of its own: its picture and its end mark.
        const int ring2 = iavobj_create(256u << 10, 8 * BITS_INFO_SIZE);
        ASSERT_GT(ring2, 0);
        ASSERT_EQ(iavobj_set_ext_use_mode(UW(ring2)), 0);
        iav_obj o{};
        ASSERT_EQ(iavobj_get(UW(ring2), &o), 0);
        memcpy(reinterpret_cast<void *>(uintptr_t(o.bits_base)), (*second).data(), (*second).size());
        for (const UW size : {UW((*second).size()), BI_SIZE_EOS}) {
            UB *q2 = reinterpret_cast<UB *>(uintptr_t(iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit)));
            dsp_wr32(q2 + BI_FRAME_NUM, 1);
            dsp_wr32(q2 + BI_START_ADDR, dsp_addr(o.bits_base));
            dsp_wr32(q2 + BI_TYPE_SIZE, bi_type_size(PIC_TYPE_JPEG, 0, size));
            dsp_wr32(q2 + BI_STREAM, 0);
            ASSERT_EQ(iavobj_update_buffer_wp(UW(ring2)), 1);
            ASSERT_EQ(iavobj_get(UW(ring2), &o), 0);
        }
        mmgr_image_cfg cfg2 = cfg;
        cfg2.iav = UW(ring2);
        cfg2.main_w = 320, cfg2.main_h = 240;
        mmgr_stream *blend = plyrphoto_mux_create_blend_stream(0, &cfg);
        mmgr_stream *dir = plyrphoto_mux_create_direct_stream(0, &cfg2);
        ASSERT_NE(blend, nullptr);
        ASSERT_NE(dir, nullptr);
        EXPECT_EQ(blend->state, MMGR_ST_START_REQ);
        third = plyrphoto_mux_create_blend_stream(0, &cfg) != nullptr;
        // The blended picture: the first descriptor. The second (a size alone) is swapped for
        // the session's end mark before the next notice.
        first = plyrphoto_mux_handler(MMGR_IMAGE_DATA_READY, 1, blend->mark_id, 0);
        dfirst = plyrphoto_mux_handler(MMGR_IMAGE_DATA_READY, 1, dir->mark_id, 0);
        bits_info_t bi{};
        const int at = iavobj_peek_frame_desc(ring, 2, &bi);
        ASSERT_NE(at, -1);
        dsp_wr32(reinterpret_cast<UB *>(uintptr_t(UW(at))) + BI_TYPE_SIZE, bi_type_size(PIC_TYPE_JPEG, 0, BI_SIZE_EOS));
        end = plyrphoto_mux_handler(MMGR_IMAGE_DATA_READY, 1, blend->mark_id, 0);
        dend = plyrphoto_mux_handler(MMGR_IMAGE_DATA_READY, 1, dir->mark_id, 0);
        state = blend->state;
        dstate = dir->state;
        UW id, p1, p2;
        while (mq_prcv_msg(q, &id, &p1, &p2) == 0) done += id == RECORDER_NOTIFY_PHOTO_REACH_NUMBER;
        EXPECT_EQ(plyrphoto_mux_close_stream(blend), 0);
        EXPECT_EQ(plyrphoto_mux_close_stream(dir), 0);
    });
    EXPECT_EQ(third, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(dfirst, 0);
    EXPECT_EQ(end, MMGR_END);
    EXPECT_EQ(dend, MMGR_END);
    EXPECT_EQ(state, MMGR_ST_ENDED);
    EXPECT_EQ(dstate, MMGR_ST_ENDED);
    EXPECT_EQ(done, 2u);
    expect_clean(img);
    for (const char *name : {"IMG_0001.JPG", "IMG_0002.JPG"}) {
        int st = 0;
        const std::string out = path(std::string("pb_") + name);
        hosttools::sh("mcopy -n " + m(img) + " ::" + name + " '" + out + "'", &st);
        ASSERT_EQ(st, 0) << name;
        const std::string ji = hosttools::sh("jpeginfo -c '" + out + "'", &st);
        EXPECT_EQ(st, 0) << ji;
        const std::string v = hosttools::sh("exiftool -validate -warning -a '" + out + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << v;
        EXPECT_NE(hosttools::sh("exiftool -s3 -ImageWidth '" + out + "'"), "") << name;
    }
}

// The capture services of the playback snapshot: the mux set-up of a request makes a still
// stream on the request's picture object with the pipe's still format and stream; the DSP's
// pictures (main, thumbnail, screennail, end mark) announced to the mux manager become one JPEG
// on the card and the flow control hears that it is done. The capture set-up refuses another
// pipe kind and, outside the decode mode, fails with the DSP's refusal.
TEST_F(ImageStream, PlaybackSnapshotCaptureServicesWriteTheRequestedPicture)
{
    hosttools::require({"exiftool", "jpeginfo", "cjpeg"});
    static exiftest::bytes main, thumb, scr;
    main = exiftest::make_jpeg(640, 480, "", 3);
    thumb = exiftest::make_jpeg(160, 120, "", 4);
    scr = exiftest::make_jpeg(320, 240, "", 5);
    const std::string img = pc_card("card.img", 64, "-F 32");
    int setup = 0, other_kind = 0, idle_pipe = 0, no_decode = 0, reset = -1;
    size_t done = 0;
    UB state = 0;
    run(img, {{PIC_TYPE_JPEG, main}, {PIC_TYPE_THUMB, thumb}, {PIC_TYPE_SCREEN, scr}}, 1, [&](mmgr_stream *own, UW ring) {
        mmgr_image_close(own);
        ID q = 0;
        ASSERT_NO_FATAL_FAILURE(plyrphoto_up(&q));
        const mmgr_image_cfg fix = last_cfg();
        const UW fmt[5] = {PLYRPHOTO_TRACK_STILL, fix.fmt_id, 0, 0x0047504au, 0};   // "JPG"
        const UW str[2] = {PLYRPHOTO_TRACK_STILL, fix.stream_type};
        ASSERT_EQ(mw_plyrphoto_cmd(REC_CMD_SET_FILE_FORMAT, 0, u(fmt)), 0);
        ASSERT_EQ(mw_plyrphoto_cmd(REC_CMD_SET_STREAM, 0, u(str)), 0);
        plyrphoto_cap_request rq{};
        rq.iav = ring;
        rq.pic_w = 640, rq.pic_h = 480, rq.thumb_w = 160, rq.thumb_h = 120, rq.size_a = 320, rq.size_b = 240;
        rq.pipe = 0;
        plyrphoto_cap_request idle = rq;
        idle.pipe = 1;
        idle_pipe = plyrphotorec_mux_setup(&idle);
        reset = rec_capture_tbl_reset();
        const UB kind = plyrphoto_inst(0)->kind;
        const auto streams = [kind] {
            std::vector<mmgr_stream *> v;
            for (UW slot = 0; slot < MMGR_MARKS; slot++) {
                const mmgr_mark *m = mmgr_mark_entry(slot);
                if (m && m->used && m->kind == kind) v.push_back(m->stream);
            }
            return v;
        };
        // A capture that does not start gives its stream back: the pool's two never run out.
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(plyrphotorec_mux_setup(&rq), 0) << i;
            (i == 0 ? other_kind : no_decode) = rec_capture_setup(i == 0 ? kind + 1u : kind, &rq);
            EXPECT_TRUE(streams().empty()) << i;
        }
        setup = plyrphotorec_mux_setup(&rq);
        // The stream made, its still given a name.
        ASSERT_EQ(streams().size(), 1u);
        mmgr_stream *s = streams()[0];
        mmgr_image_of(s)->cfg.rec_cb = [](UW cmd, UB, UW, fmt_media_ctx *, mmgr_dmf_req *req) {
            if (cmd == MMGR_CB_NAME) snprintf(req->name, MMGR_NAME_LEN, "d:\\SNAP.JPG");
            return 0;
        };
        // The end mark after the three pictures, as the DSP writes it, and its notices.
        iav_obj o{};
        ASSERT_EQ(iavobj_get(ring, &o), 0);
        UB *d = reinterpret_cast<UB *>(uintptr_t(iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit)));
        dsp_wr32(d + BI_FRAME_NUM, 1);
        dsp_wr32(d + BI_START_ADDR, 0xffffffffu);
        dsp_wr32(d + BI_TYPE_SIZE, bi_type_size(PIC_TYPE_JPEG, 0, BI_SIZE_EOS));
        dsp_wr32(d + BI_STREAM, 0);
        ASSERT_EQ(iavobj_update_buffer_wp(ring), 1);
        ASSERT_EQ(mq_snd_msg(G_mmgr_queue_id, MMGR_IMAGE_DATA_READY, 3, 0), 0);
        constexpr UW NOTIFY_END = 0xffffu;   // the DSP's parameter of the end mark's notice
        ASSERT_EQ(mq_snd_msg(G_mmgr_queue_id, MMGR_IMAGE_DATA_READY, NOTIFY_END, 0), 0);
        dly_tsk(200);
        state = s->in_use ? s->state : UB(MMGR_ST_ENDED);
        UW id, p1, p2;
        while (mq_prcv_msg(q, &id, &p1, &p2) == 0) done += id == RECORDER_NOTIFY_PHOTO_REACH_NUMBER;
    });
    EXPECT_EQ(idle_pipe, -1);
    EXPECT_TRUE(logtext::printed("plyrphotorec_mux_setup: no capture to mux"));
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(setup, 0);
    EXPECT_EQ(other_kind, -1);
    EXPECT_TRUE(logtext::printed("rec_capture_setup: pipe kind 1 has no capture on decode"));
    EXPECT_EQ(no_decode, -1);   // the DSP is not in decode mode
    EXPECT_EQ(state, MMGR_ST_ENDED);
    EXPECT_EQ(done, 1u);
    expect_clean(img);
    int st = 0;
    const std::string out = path("SNAP.JPG");
    hosttools::sh("mcopy -n " + m(img) + " ::SNAP.JPG '" + out + "'", &st);
    ASSERT_EQ(st, 0);
    const std::string ji = hosttools::sh("jpeginfo -c '" + out + "'", &st);
    EXPECT_EQ(st, 0) << ji;
    const std::string v = hosttools::sh("exiftool -validate -warning -a '" + out + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << v;
    EXPECT_EQ(hosttools::sh("exiftool -s3 -ImageWidth -ImageHeight '" + out + "'"), "640\n480\n");
}

// ---- raw advance, selection and raw-to-raw passes ------------------------------------------------

// The scripted DSP of the still stages: each command is recorded by kind (a advance with its
// flags, 2 raw to raw, x capture release); a raw-to-raw pass answers with ISP_CMDS_DATA_READY on the
// state-transition queue as the DSP does when a stage ends.
struct still_dsp {
    static still_dsp &get()
    {
        static still_dsp d;
        return d;
    }
    std::string kinds;
    std::vector<UW> adv_flags, adv_raw;
    bool answer_pending = false;
    static int adv(const void *r)
    {
        get().kinds += 'a';
        get().adv_flags.push_back(dsp_rd32(static_cast<const UB *>(r)));   // request byte 0: the flags word
        namespace A = dsp_wire::still_capture_adv;
        get().adv_raw.push_back(dsp_field_get(static_cast<const UB *>(r), dsp_wire::field<A::fields, "raw_buf_addr">, 4));
        return 0;
    }
    std::vector<UB> r2r_req, roi_req;   // the last raw-to-raw and multi-ROI requests
    static int r2r(const void *r)
    {
        get().kinds += '2';
        get().answer_pending = true;
        get().r2r_req.assign(static_cast<const UB *>(r), static_cast<const UB *>(r) + 48);
        return 0;
    }
    static int roi(const void *r)
    {
        get().kinds += 'R';
        get().answer_pending = true;
        get().roi_req.assign(static_cast<const UB *>(r), static_cast<const UB *>(r) + 64);
        return 0;
    }
    static int other(const void *) { return get().kinds += '?', 0; }
    std::vector<std::vector<UB>> y2y_reqs;   // the YUV resample requests
    static int y2y(const void *r)
    {
        get().y2y_reqs.emplace_back(static_cast<const UB *>(r), static_cast<const UB *>(r) + 64);
        return other(r);
    }
    static int release() { return get().kinds += 'x', 0; }
};
const photo_dsp_ops still_dsp_ops = {
    .capture_adv = still_dsp::adv,
    .raw2yuv = still_dsp::other,
    .resample_yuv = still_dsp::y2y,
    .blend = still_dsp::other,
    .vwarp = still_dsp::other,
    .raw2raw = still_dsp::r2r,
    .subtract = still_dsp::other,
    .combine = still_dsp::other,
    .timer_mode = still_dsp::other,
    .release = still_dsp::release,
    .multi_roi = still_dsp::roi,
};

// Runs the state-transition queue dry: each message the flow control queued to itself is handled
// (and the DSP's answer to a stage queued after it); the identifiers in order, phase done left
// unhandled (its chain is not part of these cases).
std::vector<UW> run_queue(ID q)
{
    std::vector<UW> seen;
    for (int n = 0; n < 64; n++) {
        if (still_dsp::get().answer_pending) {
            still_dsp::get().answer_pending = false;
            mq_snd_msg(q, ISP_CMDS_DATA_READY, 0, 0);
        }
        UW id = 0, p1 = 0, p2 = 0;
        if (mq_prcv_msg(q, &id, &p1, &p2) != 0)
            break;
        seen.push_back(id);
        if (id != 0xa2000014u)
            photofctl_process(id, p1, 0);
    }
    return seen;
}

// The state-transition queue and the scripted DSP for one scenario, given back at its end.
struct still_session {
    still_session()
    {
        G_recorder.stm_queue = mq_cre(32);
        EXPECT_GT(G_recorder.stm_queue, 0);
        photofctl_dsp_ops_set(&still_dsp_ops);
    }
    ~still_session()
    {
        photofctl_dsp_ops_set(nullptr);
        mq_del(G_recorder.stm_queue);
        G_recorder.stm_queue = 0;
    }
};

void capture_under_way(photo_instance &in)
{
    in.rec_stm_state = STM_CAPTURE;
    in.cap = photofctl_cap{};
    in.cap.run_flags = PHOTO_RUN_ACTIVE;
    in.cap.dsp_job_slots = 2, in.cap.yuv_slots = 2, in.cap.jpeg_slots = 1;
    in.cap.raw_proc_mode = 1;
    in.cap_flags = 0, in.cap_mode = 0;
    set_flg(in.flag_id, PHOTO_EVT_IDSP_IDLE);
}

void ImageStream::captures_in_a_row(size_t n, const std::function<void(size_t, photo_instance &)> &per_row)
{
    static const std::function<void(size_t, photo_instance &)> *body;
    static size_t rows;
    body = &per_row, rows = n;
    run(pc_card("card.img", 64, "-F 32"), {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        still_session session;
        photo_instance &in = *photo_inst(0);
        for (size_t i = 0; i < rows; i++) {
            still_dsp::get() = still_dsp{};
            capture_under_way(in);
            (*body)(i, in);
        }
    });
}

// The messages the flow control queued to itself, taken off the state-transition queue.
std::vector<UW> queued_to_self()
{
    std::vector<UW> v;
    UW id = 0, p1 = 0, p2 = 0;
    while (mq_prcv_msg(G_recorder.stm_queue, &id, &p1, &p2) == 0)
        v.push_back(id);
    return v;
}

// A raw waiting for raw-to-YUV with two-frame HDR: the advance is parked for a raw-to-raw pass,
// sent again once the pass ends, and counted once.
TEST_F(ImageStream, PhotoParkedAdvanceIsSentAgainOnceAfterItsPass)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static std::vector<UW> seen;
    static photofctl_cap after;
    static size_t raw_states = 0;
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        still_session session;
        still_dsp::get() = still_dsp{};
        photo_instance &in = *photo_inst(0);
        capture_under_way(in);
        in.cap.pending = 1, in.cap.raw_count = 1;
        in.cap.progress = PHOTO_PROGRESS_TWO_FRAME_HDR;
        const size_t before = testsupport::msg_recorder::get().count(HMSG_NEW_MW_STATE_BASE + STM_RAW_PROC);
        mq_snd_msg(G_recorder.stm_queue, 0xba001031u, 0, 0);
        seen = run_queue(G_recorder.stm_queue);
        // A stray advance afterwards finds nothing pending.
        photofctl_process(0xba001031u, 0, 0);
        after = in.cap;
        dly_tsk(10);
        raw_states = testsupport::msg_recorder::get().count(HMSG_NEW_MW_STATE_BASE + STM_RAW_PROC) - before;
    });
    EXPECT_EQ(seen, (std::vector<UW>{0xba001031u, 0xba001037u, ISP_CMDS_DATA_READY, 0xba001031u}));
    EXPECT_EQ(still_dsp::get().kinds, "2a") << "one pass, then one advance";
    ASSERT_EQ(still_dsp::get().adv_flags.size(), 1u);
    EXPECT_EQ(still_dsp::get().adv_flags[0] & 0x3fu, 2u) << "raw to YUV";
    EXPECT_EQ(after.raw2yuv_issued, 1u);
    EXPECT_EQ(after.pending, 0);
    EXPECT_EQ(after.r2r_requests, 1u);
    EXPECT_EQ(after.r2r_passes, 1u);
    EXPECT_EQ(after.resent, 0u);
    EXPECT_EQ(after.parked, 0u);
    EXPECT_EQ(after.pic_state[1], STM_RAW_PROC);
    EXPECT_EQ(raw_states, 1u);
}

// The end of a YUV selection: the selection mask keeps the first picture to encode; with every bit
// clear all pictures are discarded, the capture released without a JPEG and phase done queued.
TEST_F(ImageStream, PhotoYuvSelectionWalk)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    struct row {
        const char *what;
        UW mask;
        const char *kinds;
        std::vector<UW> discards_then_jpeg;   // the advance flags in order
        UW yuv2jpeg;
        bool phase_done;
    };
    static const row rows[] = {
        {"all discarded", 0x0, "aaax", {0x20, 0x20, 0x20}, 0, true},
        {"the second kept", 0x2, "aa", {0x20, 0x01}, 1, false},
    };
    struct got {
        std::string kinds;
        std::vector<UW> flags, seen;
        UW yuv2jpeg = 99;
        UB sel_ctl = 99, active = 99, queue_len = 99;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        still_session session;
        photo_instance &in = *photo_inst(0);
        for (size_t i = 0; i < std::size(rows); i++) {
            still_dsp::get() = still_dsp{};
            capture_under_way(in);
            in.cap_flags = PHOTO_CAP_SEL_YUV;
            in.cap_mode = 2;
            in.cap.sel_ctl = PHOTO_SEL_DONE;
            in.cap.queue_len = 1, in.cap.sel_total = 3;
            in.cap.sel_mask = rows[i].mask;
            mq_snd_msg(G_recorder.stm_queue, 0xba001035u, 0, 0);
            g[i].seen = run_queue(G_recorder.stm_queue);
            g[i].kinds = still_dsp::get().kinds;
            for (UW f : still_dsp::get().adv_flags)
                g[i].flags.push_back(f & 0x3fu);
            g[i].yuv2jpeg = in.cap.yuv2jpeg_issued;
            g[i].sel_ctl = in.cap.sel_ctl;
            g[i].active = in.cap.run_flags & PHOTO_RUN_ACTIVE;
            g[i].queue_len = in.cap.queue_len;
        }
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].kinds, r.kinds);
        EXPECT_EQ(g[i].flags, r.discards_then_jpeg);
        EXPECT_EQ(g[i].yuv2jpeg, r.yuv2jpeg);
        std::vector<UW> want{0xba001035u};
        if (r.phase_done)
            want.push_back(0xa2000014u);
        EXPECT_EQ(g[i].seen, want);
        EXPECT_NE(g[i].active, 0) << "a released capture stays active until its end winds it up";
        EXPECT_EQ(g[i].sel_ctl, r.phase_done ? PHOTO_SEL_NONE : PHOTO_SEL_ADVANCE);
    }
}

// Phase done of a running capture by capture mode: the next phase (the restart marks picture 0 for
// capture, enters the DSP timer mode and asks the photo recorder for the next sequence), the zoom
// buffers' next window, capture mode 10's second sequence, or the wind-up with 0xba001039 (within a
// bound when the pipeline never becomes idle).
TEST_F(ImageStream, PhotoPhaseDoneByCaptureMode)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static const photo_zoom_window wins[2] = {{16, 8, 320, 240}, {64, 32, 640, 480}};
    static const photo_zoom_table zoom{2, 0, wins, nullptr};
    constexpr UW Y = 0xc6000000u;
    struct row {
        const char *what;
        UW mode;
        UB phase, count;
        bool active, idle;
        UW mask, fourth, qv;
        std::vector<UW> queued;
        UB phase_after;
        bool restarted;
        const char *said;
    };
    static const row rows[] = {
        {"a plain mode ends", 5, 0, 0, true, true, 0, 0, 0, {0xba001039u}, 0, false, nullptr},
        {"an inactive capture", 101, 0, 2, false, true, 0, 0, 0, {}, 0, false, nullptr},
        {"multi-phase restarts", 101, 0, 2, true, true, 0, 0, 0, {}, 1, true, "[PH_FCL] next sequence not started"},
        {"all phases done", 101, 2, 2, true, true, 0, 0, 0, {0xba001039u}, 2, false, "Reset IDSP ... ~@~"},
        {"all phases done, pipeline never idle", 101, 2, 2, true, false, 0, 0, 0, {0xba001039u}, 2, false,
         "[PH_FCL] IDSP not idle within 300 ms, capture aborted"},
        {"zoom buffers: the next window", 108, 0, 3, true, true, 0, 0, 0, {}, 1, true,
         "[ZB] ph_1, yuv 0xC6003C10, sz(1920,1080), cor(16, 8), fs 0"},
        {"mode 10: the second sequence", 10, 0, 1, true, true, 1, 2, 8, {}, 1, true, nullptr},
        {"mode 10: nothing kept", 10, 0, 1, true, true, 0, 2, 8, {0xba001039u}, 0, false, "[RER] Strange decision!!!"},
        {"mode 10 without the second shot", 10, 0, 1, true, true, 1, 1, 8, {0xba001039u}, 0, false, nullptr},
    };
    struct got {
        std::vector<UW> queued;
        UB phase = 99, pic0 = 99;
        UW flags = 99, zoom_y = 0;
        std::string kinds;
        bool said = true;
        size_t aborts = 0;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    static std::vector<UW> twice;
    twice.clear();
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        still_session session;
        G_recorder.stm_wait_timeout = 300;
        photo_instance &in = *photo_inst(0);
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            still_dsp::get() = still_dsp{};
            capture_under_way(in);
            if (!r.active)
                in.cap.run_flags = 0;
            clr_flg(in.flag_id, ~PHOTO_EVT_IDSP_IDLE);
            if (r.idle)
                set_flg(in.flag_id, PHOTO_EVT_IDSP_IDLE);
            in.cap_mode = r.mode;
            in.cap_flags = PHOTO_CAP_SEL_RAW;
            in.cap.phase_index = r.phase, in.cap.phase_count = r.count;
            in.cap.sel_mask = r.mask, in.cap.fourth_count = r.fourth;
            in.sp.cap_param_flags = r.qv;
            in.sp.y_base = Y, in.sp.main_w = 1920, in.sp.main_h = 1080, in.sp.zoom_table = &zoom;
            const size_t aborts = testsupport::msg_recorder::get().count(HMSG_UNSAVED_OVER);
            photofctl_process(0xa2000014u, 0, 0);
            UW id = 0, p1 = 0, p2 = 0;
            while (mq_prcv_msg(G_recorder.stm_queue, &id, &p1, &p2) == 0)
                g[i].queued.push_back(id);
            g[i].phase = in.cap.phase_index;
            g[i].pic0 = in.cap.pic_state[0];
            g[i].flags = in.cap_flags;
            g[i].zoom_y = in.sp.zoom_y;
            g[i].kinds = still_dsp::get().kinds;
            if (r.said)
                g[i].said = logtext::printed(r.said);
            dly_tsk(10);
            g[i].aborts = testsupport::msg_recorder::get().count(HMSG_UNSAVED_OVER) - aborts;
        }
        // A phase done that comes again (the flow control's own after a release, then the DSP's
        // end of the session) ends the capture once; the next capture's end is queued again.
        for (UW mode : {9u, 101u}) {
            capture_under_way(in);
            in.cap_mode = mode, in.cap_flags = PHOTO_CAP_SEL_RAW;
            in.cap.phase_index = in.cap.phase_count = mode == 101 ? 2 : 0;
            photofctl_process(0xa2000014u, 0, 0);
            photofctl_process(0xa2000014u, 0, 0);
            UW id = 0, p1 = 0, p2 = 0;
            while (mq_prcv_msg(G_recorder.stm_queue, &id, &p1, &p2) == 0)
                twice.push_back(id);
        }
        G_recorder.stm_wait_timeout = -1;
    });
    EXPECT_EQ(twice, (std::vector<UW>{0xba001039u, 0xba001039u})) << "one end per capture";
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].queued, r.queued);
        EXPECT_EQ(g[i].phase, r.phase_after);
        EXPECT_TRUE(g[i].said);
        EXPECT_EQ(g[i].aborts, r.idle ? 0u : 1u);
        if (r.restarted) {
            EXPECT_EQ(g[i].pic0, STM_CAPTURE);
            EXPECT_EQ(g[i].flags, PHOTO_CAP_RAW_FLOW) << "raw capture flow for the next sequence";
            EXPECT_EQ(g[i].kinds, "?") << "the DSP timer mode";
        } else {
            EXPECT_EQ(g[i].flags, PHOTO_CAP_SEL_RAW);
            EXPECT_EQ(g[i].kinds, "");
        }
    }
    EXPECT_EQ(g[5].zoom_y, Y + 16 + 1920 * 8) << "the first window of the zoom table";
}

// The phase enders: multi-frame high ISO (104) and S-HDR (111) after their phase 1, HDR (106) and
// night portrait (107) after phase 0. The next sequence starts (the DSP timer mode, the photo
// recorder told) with the mode's capture flags and counts; S-HDR's in what the first phase's
// pictures (4 x Y), planes (3 frames x UV) and screen buffer leave of the capture area; HDR and
// night portrait take the DSP memory again and move the capture area past what phase 0 keeps
// (106: 3 raws and 3 Y pictures below four frames, 5 raws and 1 Y picture at five; 107: 2 Y
// pictures and a raw); none of it when they took more.
TEST_F(ImageStream, PhotoPhaseEnders)
{
    constexpr UW AREA = 0x1000000u, Y = 0x100000u, UV = 0x80000u, SCREEN = 0x40000u, RAW = 0x200000u;
    constexpr UW START = 0xc4000000u;
    struct row {
        const char *what;
        UW mode;
        UB phase;
        UH frames;
        UW area;
        UW flags;
        UB hdr_frames;
        UW remaining, area_after, moved;
        const char *said;
    };
    static const row rows[] = {
        {"multi-frame high ISO", 104, 1, 3, AREA, PHOTO_CAP_RAW_FLOW, 1, 1, AREA, 0, nullptr},
        {"S-HDR", 111, 1, 3, AREA, PHOTO_CAP_RAW_FLOW | PHOTO_CAP_SEL_RAW, 5, 4, AREA - (4 * Y + 3 * UV + SCREEN), 0, nullptr},
        {"S-HDR, area too small", 111, 1, 3, Y, PHOTO_CAP_RAW_FLOW | PHOTO_CAP_SEL_RAW, 5, 4, 0, 0,
         "[PH_FCL] capture area of 1048576 bytes holds no 6029312 bytes of pictures"},
        {"HDR phase 0, three frames", 106, 0, 3, AREA, PHOTO_CAP_SEL_RAW, 0, 1, AREA - (3 * RAW + 3 * Y), 3 * RAW + 3 * Y, nullptr},
        {"HDR phase 0, five frames", 106, 0, 5, AREA, PHOTO_CAP_SEL_RAW, 0, 1, AREA - (5 * RAW + Y), 5 * RAW + Y, nullptr},
        {"night portrait phase 0", 107, 0, 3, AREA, PHOTO_CAP_RAW_FLOW | PHOTO_CAP_SEL_RAW, 1, 1, AREA - (2 * Y + RAW), 2 * Y + RAW,
         nullptr},
        {"night portrait, area too small", 107, 0, 3, Y, PHOTO_CAP_RAW_FLOW | PHOTO_CAP_SEL_RAW, 1, 1, 0, Y,
         "[PH_FCL] capture area of 1048576 bytes holds no 4194304 bytes of pictures"},
    };
    struct got {
        std::vector<UW> queued;
        UB phase = 99, pic0 = 99, hdr_frames = 99;
        UW flags = 99, remaining = 99, area = 99, start = 0, taken = 0;
        std::string kinds;
        bool said = true;
    };
    std::vector<got> g(std::size(rows));
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        in.sp = photo_still_params{};
        const row &r = rows[i];
        in.cap_mode = r.mode;
        in.cap_flags = PHOTO_CAP_SEL_RAW;
        in.pic_count = 4;
        in.cap.phase_index = r.phase, in.cap.phase_count = 3, in.cap.hdr_frames = 5;
        in.sp.cap_area = START;
        in.sp.cap_size = r.area, in.sp.y_size = Y, in.sp.uv_size = UV, in.sp.frame_count = r.frames, in.sp.screen_size = SCREEN;
        in.sp.raw_size = RAW;
        // Where the DSP memory is taken again for the capture area (the area as it was when none).
        g[i].taken = START;
        UW a = 0;
        if (r.moved && rec_get_dsp_memory(r.area, &a) == 0 && a)
            g[i].taken = a;
        photofctl_process(0xa2000014u, 0, 0);
        g[i].queued = queued_to_self();
        g[i].phase = in.cap.phase_index;
        g[i].pic0 = in.cap.pic_state[0];
        g[i].hdr_frames = in.cap.hdr_frames;
        g[i].flags = in.cap_flags;
        g[i].remaining = in.cap.remaining;
        g[i].area = in.sp.cap_size;
        g[i].start = in.sp.cap_area;
        g[i].kinds = still_dsp::get().kinds;
        if (r.said)
            g[i].said = logtext::printed(r.said);
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].queued, std::vector<UW>{}) << "no end of the capture";
        EXPECT_EQ(g[i].phase, r.phase + 1);
        EXPECT_EQ(g[i].pic0, STM_CAPTURE);
        EXPECT_EQ(g[i].flags, r.flags);
        EXPECT_EQ(g[i].hdr_frames, r.hdr_frames);
        EXPECT_EQ(g[i].remaining, r.remaining);
        EXPECT_EQ(g[i].area, r.area_after);
        EXPECT_EQ(g[i].start, g[i].taken + (r.moved == 0 ? 0 : r.area_after ? r.moved : r.area)) << "the capture area's start";
        EXPECT_EQ(g[i].kinds, "?") << "the DSP timer mode";
        EXPECT_TRUE(g[i].said);
    }
}

// The phases a capture set-up gives each multi-phase mode, walked by phase-done messages: each
// message runs the mode's step for its phase (the events that advance a phase inside it, such
// as mode 104's last motion estimation, are stood in for) until the last one winds the capture up.
TEST_F(ImageStream, PhotoPhasesOfEachMultiPhaseMode)
{
    static const photo_zoom_window wins[2] = {{16, 8, 320, 240}, {64, 32, 640, 480}};
    static const photo_zoom_table zoom{2, 0, wins, nullptr};
    struct row {
        const char *what;
        UW mode, count;
        UW advanced_in;               // bit p: an event inside phase p advances the phase
        std::vector<UB> seen;         // the phase index at each phase done
    };
    static const row rows[] = {
        {"multi-phase, three pictures", 101, 3, 0, {0, 1, 2, 3}},
        {"multi-frame high ISO", 104, 4, 1u << 0, {1, 2}},
        {"HDR in phases", 106, 3, 1u << 1, {0, 2, 3}},
        {"night portrait", 107, 3, 0, {0, 1, 2}},
        {"zoom buffers, two windows twice", 108, 4, 0, {0, 1, 2, 3, 4}},
        {"custom capture 2", 109, 3, 1u << 0, {1, 2}},
        {"S-HDR", 111, 4, 1u << 0, {1, 2}},
        {"descriptor-driven", 122, 3, 0, {0}},
        {"motion-estimation study", 200, 3, 0, {0}},
    };
    struct got {
        std::vector<UB> seen;
        std::vector<UW> queued;
    };
    std::vector<got> g(std::size(rows));
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        const row &r = rows[i];
        in.sp = photo_still_params{};
        in.sp.zoom_table = &zoom;
        in.sp.y_base = 0xc6000000u, in.sp.main_w = 1920, in.sp.main_h = 1080;
        in.cap_mode = r.mode, in.pic_count = r.count;
        in.cap.phase_count = photofctl_phase_count(r.mode, r.count);
        for (int step = 0; step < 8 && g[i].queued.empty(); step++) {
            if (in.cap.phase_index < 32 && (r.advanced_in >> in.cap.phase_index & 1u))
                in.cap.phase_index++;
            g[i].seen.push_back(in.cap.phase_index);
            photofctl_process(0xa2000014u, 0, 0);
            g[i].queued = queued_to_self();
        }
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(g[i].seen, rows[i].seen);
        EXPECT_EQ(g[i].queued, std::vector<UW>{0xba001039u}) << "the capture wound up once";
    }
}

// Advance raw to YUV by capture mode: one pending raw per message, the raw the request names, the
// selection mask's discards, and nothing while a ring is full.
TEST_F(ImageStream, PhotoAdvanceRawByCaptureMode)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    constexpr UW RAW = 0xc5000000u, RAW_SIZE = 0x100000u;
    struct row {
        const char *what;
        UW mode;
        UB sel_ctl, phase, sel_total, pending, queue_len;
        UW mask;
        UB pre_kind;
        UW expo, frames;
        bool full;
        std::vector<UW> flags, raws;
        UW issued;
        UB pending_after;
        std::vector<UW> queued;
        const char *said;
        UB hdr = 0;
        UW issued_before = 0;
    };
    constexpr UW HDR = 1u << 15, AFTER_CALLBACKS = 1u << 17, NATURE_SECOND = 1u << 18;
    static const row rows[] = {
        {"HDR: the first frame at once", 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, false, {HDR}, {RAW + 2 * RAW_SIZE}, 0, 0, {}, nullptr},
        {"HDR: a later frame after the callbacks", 106, 0, 1, 0, 1, 0, 0, 0, 0, 0, false, {HDR | AFTER_CALLBACKS}, {RAW}, 0,
         0, {}, nullptr, 1},
        {"multi-frame high ISO: its own raw to YUV", 104, 0, 0, 0, 1, 0, 0, 0, 0, 0, false, {}, {}, 1, 0, {}, nullptr},
        {"a pending raw goes on", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, false, {2}, {0}, 1, 0, {}, nullptr},
        {"a full DSP job ring waits", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, true, {}, {}, 0, 1, {}, nullptr},
        {"nothing pending", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, {}, {}, 0, 0, {}, nullptr},
        {"pre-capture nominee", 1, 0, 0, 0, 1, 0, 0, 1, 7, 4, false, {2}, {RAW + 3 * RAW_SIZE}, 1, 0, {},
         "[PreCapture] raw_idx 3, cap_cnt 7, r2y_sent 0, nominee 4"},
        {"night portrait phase 0", 107, PHOTO_SEL_END, 0, 3, 1, 0, 0, 0, 0, 0, false, {2}, {RAW + RAW_SIZE}, 1, 0, {}, nullptr},
        {"night portrait phase 1", 107, PHOTO_SEL_END, 1, 3, 1, 0, 0, 0, 0, 0, false, {2}, {RAW}, 1, 0, {}, nullptr},
        {"raw selection keeps the picture", 2, PHOTO_SEL_END, 0, 3, 2, 3, 0x2, 1, 0, 0, false, {2}, {RAW + RAW_SIZE}, 1, 1, {}, nullptr},
        {"raw selection discards the picture", 2, PHOTO_SEL_END, 0, 3, 2, 3, 0x1, 1, 0, 0, false, {0x10}, {0}, 0, 1,
         {0xba001031u}, "[FCL] : Pic 2 is discarded  ~~"},
        {"the last raw discarded ends the capture", 2, PHOTO_SEL_END, 0, 3, 1, 1, 0x0, 1, 0, 0, false, {0x10}, {0}, 0, 1,
         {0xa2000014u}, "Reset IDSP ... @"},
        {"nature capture: the first shot's picture", 110, 0, 0, 0, 2, 0, 0, 0, 0, 0, false, {2}, {0}, 1, 1, {}, nullptr},
        {"nature capture: the second shot's picture marked", 110, 0, 0, 0, 1, 0, 0, 0, 0, 0, false, {2 | NATURE_SECOND}, {0}, 2,
         0, {}, nullptr, 0, 1},
    };
    struct got {
        std::vector<UW> flags, raws, queued;
        UW issued = 99;
        UB pending = 99;
        bool said = true;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        still_session session;
        photo_instance &in = *photo_inst(0);
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            still_dsp::get() = still_dsp{};
            capture_under_way(in);
            in.cap_mode = r.mode;
            in.cap.sel_ctl = r.sel_ctl, in.cap.phase_index = r.phase, in.cap.sel_total = r.sel_total;
            in.cap.pending = r.pending, in.cap.queue_len = r.queue_len, in.cap.sel_mask = r.mask;
            in.cap.expo_count = r.expo;
            in.cap.hdr_frames = r.hdr, in.cap.raw2yuv_issued = r.issued_before;
            if (r.full)
                in.cap.dsp_job_mask = 0x3;
            in.sp = photo_still_params{};
            in.sp.raw_base = RAW, in.sp.raw_size = RAW_SIZE, in.sp.raw_w = 1000, in.sp.raw_h = 750, in.sp.raw_pitch = 2016;
            in.sp.pre_kind = r.pre_kind, in.sp.pre_option = 1, in.sp.pre_raw_count = 8, in.sp.frame_count = UH(r.frames);
            photofctl_process(0xba001031u, 0, 0);
            UW id = 0, p1 = 0, p2 = 0;
            while (mq_prcv_msg(G_recorder.stm_queue, &id, &p1, &p2) == 0)
                g[i].queued.push_back(id);
            g[i].flags = still_dsp::get().adv_flags;
            for (UW &f : g[i].flags)
                f &= 0x3fu | HDR | AFTER_CALLBACKS | NATURE_SECOND;
            g[i].raws = still_dsp::get().adv_raw;
            g[i].issued = in.cap.raw2yuv_issued;
            g[i].pending = in.cap.pending;
            if (r.said)
                g[i].said = logtext::printed(r.said);
        }
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].flags, r.flags);
        EXPECT_EQ(g[i].raws, r.raws);
        EXPECT_EQ(g[i].issued, r.issued);
        EXPECT_EQ(g[i].pending, r.pending_after);
        EXPECT_EQ(g[i].queued, r.queued);
        EXPECT_TRUE(g[i].said);
    }
}

// Nature capture (110) without raw selection: the first shot's raw ends the first shot (the
// DSP's capture advanced past it with an empty request, the capture inactive, the pre-flash run
// again for the second shot); the second shot's raw has both pictures advanced.
TEST_F(ImageStream, PhotoNatureCaptureRaws)
{
    struct row {
        const char *what;
        UW raws_before;
        std::vector<UW> flags, queued;
        UB pending, active;
        const char *said;
    };
    static const row rows[] = {
        {"the first shot's raw", 0, {0}, {}, 0, 0, "**(NC) Switch to BG 0 0"},
        {"the second shot's raw", 1, {}, {0xba001031u}, 2, PHOTO_RUN_ACTIVE, nullptr},
    };
    struct got {
        std::vector<UW> flags, queued;
        UB pending = 99, active = 99, state = 99;
        bool said = true;
    };
    std::vector<got> g(std::size(rows));
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        const row &r = rows[i];
        in.sp = photo_still_params{};
        in.cap_mode = 110, in.cap_flags = 0;
        in.cap.raw_count = r.raws_before, in.cap.remaining = 2;
        photofctl_process(RAW_IMAGE_CAPTURE_COMPLETE, 0, 0);
        g[i].queued = queued_to_self();
        g[i].flags = still_dsp::get().adv_flags;
        g[i].pending = in.cap.pending;
        g[i].active = in.cap.run_flags & PHOTO_RUN_ACTIVE;
        g[i].state = in.rec_stm_state;
        if (r.said)
            g[i].said = logtext::printed(r.said);
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].flags, r.flags);
        EXPECT_EQ(g[i].queued, r.queued);
        EXPECT_EQ(g[i].pending, r.pending);
        EXPECT_EQ(g[i].active, r.active);
        EXPECT_TRUE(g[i].said);
    }
    EXPECT_EQ(g[0].state, STM_FLOCK) << "the first shot ended in focus lock";
}

// The small quick view's scaling for the thumbnail sheet, each direction alone: a window not
// larger than the sheet scales the picture down by sheet / window, a larger one up by window /
// sheet, both as whole percentages, the result rounded up to 4; nothing to scale gives 0.
TEST(PhotoNature, SmallQuickViewScale)
{
    struct row {
        UW window, sheet, pic, out, ratio;
        UB down;
    };
    static const row rows[] = {
        {320, 640, 100, 52, 200, 1},    // 50 rounded up to 4
        {640, 640, 101, 104, 100, 1},   // the same size: down, the picture only rounded
        {960, 640, 100, 152, 150, 0},
        {1000, 300, 90, 300, 333, 0},   // 299.7 truncated to 299, rounded up to 300
        {320, 640, 0, 0, 200, 1},
        {0, 640, 100, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.window) + " on " + std::to_string(r.sheet));
        UW ratio = 99;
        UB down = 99;
        EXPECT_EQ(photofctl_nature_scale(r.window, r.sheet, r.pic, &ratio, &down), r.out);
        EXPECT_EQ(ratio, r.ratio);
        EXPECT_EQ(down, r.down);
    }
}

// Nature capture's RER decisions: phase 1's is logged and the phase restarted (a stored decision
// of 6 ends the capture); the first picture's decision 5 aborts (every phase done, the option
// cleared), 0 releases the capture unless the option keeps it and advances the phase, any other
// changes nothing.
TEST_F(ImageStream, PhotoNatureRerDecisions)
{
    struct row {
        const char *what;
        bool phase_done;
        UB phase, option;
        int decision;
        UW stored;
        UB phase_after, option_after;
        std::vector<UW> queued;
        std::string kinds;
        const char *said;
    };
    static const row rows[] = {
        {"phase 1 passes", true, 1, 1, 0, 0, 2, 1, {}, "?", "[Nature_RER] RER_Pass!!!"},
        {"phase 1 fails", true, 1, 1, 3, 0, 2, 1, {}, "?", "[Nature_RER] RER_fail!!!"},
        {"phase 1 after a decision of 6", true, 1, 1, 0, 6, 1, 1, {0xba001039u}, "", "[Nature_RER] RER_fail!!! TBD"},
        {"first picture: abort", false, 0, 1, 5, 0, 2, 0, {}, "", "[Nature_RER] RER_abort!!!"},
        {"first picture: pass releases the capture", false, 0, 1, 0, 0, 1, 1, {}, "x", nullptr},
        {"first picture: pass, the capture kept", false, 0, 3, 0, 0, 1, 3, {}, "", nullptr},
        {"first picture: another decision", false, 0, 1, 4, 0, 0, 1, {}, "", nullptr},
    };
    static int decision;
    static std::vector<UW> args;
    struct got {
        UB phase = 99, option = 99;
        UW stored = 99;
        std::vector<UW> queued, args;
        std::string kinds;
        bool said = true;
    };
    std::vector<got> g(std::size(rows));
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        const row &r = rows[i];
        in.sp = photo_still_params{};
        in.sp.y_base = 0xc6000000u, in.sp.y_size = 0x100000u, in.sp.screen_base = 0xc7000000u;
        in.sp.rer_option = r.option;
        decision = r.decision;
        args.clear();
        in.sp.rer_decide = [](UW y, UW uv, UW qy, UW quv) {
            args = {y, uv, qy, quv};
            return decision;
        };
        in.cap_mode = 110, in.cap_flags = PHOTO_CAP_RAW_FLOW;
        in.cap.raw_count = 2, in.cap.phase_index = r.phase, in.cap.phase_count = photofctl_phase_count(110, 0);
        in.cap.rer_decision = r.stored;
        if (r.phase_done)
            photofctl_process(0xa2000014u, 0, 0);
        else
            photofctl_nature_rer_yuv(in);
        g[i].queued = queued_to_self();
        g[i].phase = in.cap.phase_index;
        g[i].option = in.sp.rer_option;
        g[i].stored = in.cap.rer_decision;
        g[i].kinds = still_dsp::get().kinds;
        g[i].args = args;
        if (r.said)
            g[i].said = logtext::printed(r.said);
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].phase, r.phase_after);
        EXPECT_EQ(g[i].option, r.option_after);
        EXPECT_EQ(g[i].queued, r.queued);
        EXPECT_EQ(g[i].kinds, r.kinds);
        EXPECT_TRUE(g[i].said);
        if (r.stored != 6) {
            EXPECT_EQ(g[i].args, (std::vector<UW>{0xc6000000u, 0xc6080000u, 0xc7000000u, 0xc71fa400u}))
                << "the main picture and the quick view judged";
        }
        if (r.phase_done && r.stored != 6) {
            EXPECT_EQ(g[i].stored, UW(r.decision)) << "phase 1's decision kept";
        }
    }
}

// S-HDR's advance (mode 111): only phase 1 converts a raw, and only after the two-frame HDR
// raw-to-raw passes, with a DSP job and a YUV slot free, the first frame at once and each later
// one once the motion search has reached the frame before it; no picture state is posted.
TEST_F(ImageStream, PhotoShdrAdvanceWaitsForItsPassesAndTheMotionSearch)
{
    struct row {
        const char *what;
        UB phase;
        bool two_frame, full;
        UW passes, issued, me_frame;
        std::string kinds;
        UW issued_after;
        UB pending_after;
        const char *said;
    };
    static const row rows[] = {
        {"phase 0", 0, true, false, 1, 0, 0, "", 0, 2, "Ghost_msg(0)!!!"},
        {"phase 2", 2, true, false, 1, 0, 0, "", 0, 2, nullptr},
        {"no two-frame HDR", 1, false, false, 1, 0, 0, "", 0, 2, "R2R not ready for ph_1!!!"},
        {"no pass yet", 1, true, false, 0, 0, 0, "", 0, 2, "R2R not ready for ph_1!!!"},
        {"the DSP job ring full", 1, true, true, 1, 0, 0, "", 0, 2, "HW not ready for GMV in ph_1!!!"},
        {"the first frame", 1, true, false, 1, 0, 0, "?", 1, 1, nullptr},
        {"a frame the motion search has not reached", 1, true, false, 1, 2, 0, "", 2, 2, nullptr},
        {"the frame after the motion search's", 1, true, false, 1, 2, 1, "?", 3, 1, nullptr},
    };
    struct got {
        std::string kinds;
        UW issued = 99;
        UB pending = 99, stage = 99;
        size_t raw_states = 99;
        bool said = true;
    };
    std::vector<got> g(std::size(rows));
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        const row &r = rows[i];
        in.cap_mode = 111;
        in.cap.phase_index = r.phase, in.cap.pending = 2;
        in.cap.progress = r.two_frame ? PHOTO_PROGRESS_TWO_FRAME_HDR : 0;
        in.cap.r2r_passes = r.passes, in.cap.raw2yuv_issued = r.issued, in.cap.me_frame = r.me_frame;
        if (r.full)
            in.cap.dsp_job_mask = 0x3;
        in.sp = photo_still_params{};
        in.sp.raw_base = 0xc5000000u, in.sp.raw_size = 0x100000u, in.sp.raw_w = 1000, in.sp.raw_h = 750;
        const size_t before = testsupport::msg_recorder::get().count(HMSG_NEW_MW_STATE_BASE + STM_RAW_PROC);
        photofctl_process(0xba001031u, 0, 0);
        g[i].kinds = still_dsp::get().kinds;
        g[i].issued = in.cap.raw2yuv_issued;
        g[i].pending = in.cap.pending;
        g[i].stage = in.cap.stage_code;
        if (r.said)
            g[i].said = logtext::printed(r.said);
        dly_tsk(10);
        g[i].raw_states = testsupport::msg_recorder::get().count(HMSG_NEW_MW_STATE_BASE + STM_RAW_PROC) - before;
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].kinds, r.kinds) << "one raw to YUV when converting";
        EXPECT_EQ(g[i].issued, r.issued_after);
        EXPECT_EQ(g[i].pending, r.pending_after);
        if (!r.kinds.empty()) {
            EXPECT_EQ(g[i].stage, PHOTO_STAGE_RAW2YUV);
        }
        EXPECT_EQ(g[i].raw_states, 0u);
        EXPECT_TRUE(g[i].said);
    }
}

// S-HDR's quick-view pictures in phase 0 with two-frame HDR pace the raw-to-raw passes: one is
// parked for a pass, none while one runs or its picture is sent again, and once the pass is done
// the phase moves on when the capture is complete (or its selection has just begun with every
// frame in), else waits for the capture; outside phase 0 or without two-frame HDR nothing is paced.
TEST_F(ImageStream, PhotoShdrQuickViewPacesThePasses)
{
    constexpr UW PREVIEW_A = 0xa200001bu;
    struct row {
        const char *what;
        UB phase;
        bool two_frame;
        UW parked, resent, requests, passes;
        UB sel_ctl, raw_count, queue_len, r2y;
        std::vector<UW> queued;
        UW parked_after, requests_after;
        UB phase_after, sel_after, pending_after;
        const char *said;
    };
    static const row rows[] = {
        {"nothing parked: parked for a pass", 0, true, 0, 0, 0, 0, 0, 1, 1, 0, {0xba001037u}, PREVIEW_A, 1, 0, 0, 0, nullptr},
        {"a pass running", 0, true, PREVIEW_A, 0, 1, 0, 0, 1, 1, 0, {}, PREVIEW_A, 1, 0, 0, 0, nullptr},
        {"done, the capture complete", 0, true, PHOTO_PARKED_DONE, 0, 1, 1, PHOTO_SEL_END, 3, 3, 0, {0xba001031u}, 0, 1, 1,
         PHOTO_SEL_END, 0, "[S-HDR 0]Capture and R2R Done, Go next phase !!"},
        {"done, the selection begun with every frame", 0, true, PHOTO_PARKED_DONE, 0, 1, 1, PHOTO_SEL_BEGIN, 3, 3, 1,
         {0xba001031u}, 0, 1, 1, PHOTO_SEL_END, 2, "[S-HDR 0]Capture and R2R Done, Go next phase !! 3 1"},
        {"done, frames still to come", 0, true, PHOTO_PARKED_DONE, 0, 1, 1, PHOTO_SEL_BEGIN, 2, 2, 0, {}, 0, 1, 0,
         PHOTO_SEL_BEGIN, 0, "[S-HDR 0]R2R Done, wait capture !!"},
        {"phase 1", 1, true, 0, 0, 0, 0, 0, 1, 1, 0, {}, 0, 0, 1, 0, 0, nullptr},
        {"no two-frame HDR", 0, false, 0, 0, 0, 0, 0, 1, 1, 0, {}, 0, 0, 0, 0, 0, nullptr},
    };
    struct got {
        std::vector<UW> queued;
        UW parked = 99, requests = 99;
        UB phase = 99, sel = 99, pending = 99;
        bool said = true;
    };
    std::vector<got> g(std::size(rows));
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        const row &r = rows[i];
        in.cap_mode = 111;
        in.sp = photo_still_params{};
        in.sp.frame_count = 3;
        in.cap.phase_index = r.phase, in.cap.phase_count = 2;
        in.cap.progress = r.two_frame ? PHOTO_PROGRESS_TWO_FRAME_HDR : 0;
        in.cap.parked = r.parked, in.cap.resent = r.resent, in.cap.r2r_requests = r.requests, in.cap.r2r_passes = r.passes;
        in.cap.sel_ctl = r.sel_ctl, in.cap.raw_count = r.raw_count, in.cap.queue_len = r.queue_len, in.cap.raw2yuv_issued = r.r2y;
        photofctl_process(PREVIEW_A, 0, 0);
        g[i].queued = queued_to_self();
        g[i].parked = in.cap.parked, g[i].requests = in.cap.r2r_requests;
        g[i].phase = in.cap.phase_index, g[i].sel = in.cap.sel_ctl, g[i].pending = in.cap.pending;
        if (r.said)
            g[i].said = logtext::printed(r.said);
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].queued, r.queued);
        EXPECT_EQ(g[i].parked, r.parked_after);
        EXPECT_EQ(g[i].requests, r.requests_after);
        EXPECT_EQ(g[i].phase, r.phase_after);
        EXPECT_EQ(g[i].sel, r.sel_after);
        EXPECT_EQ(g[i].pending, r.pending_after);
        EXPECT_TRUE(g[i].said);
    }
}

// The end of a DSP still stage: a studied single stage hands its output to the callbacks and ends
// the capture; a dark-frame subtraction goes on to raw-to-YUV; a zoomed picture in phase 0 starts
// the next phase.
struct seen_record {
    static seen_record &get()
    {
        static seen_record s;
        return s;
    }
    UW y = 0, uv = 0, pitch = 0, calls = 0;
    static int fn(UW table, UW)
    {
        const UB *r = reinterpret_cast<const UB *>(uintptr_t(table));
        get().y = dsp_rd32(r + still_de_pic::Y);
        get().uv = dsp_rd32(r + still_de_pic::UV);
        get().pitch = r[still_de_pic::PITCH] | r[still_de_pic::PITCH + 1] << 8;
        get().calls++;
        return 0;
    }
};

// After the last phase the preview comes back (its preview-A picture read: "[RJPEG]") unless
// the capture holds its quick view: mode 104 with a multi-frame decision, 111 with S-HDR
// decision 2, each with the capture parameter record's hold bit.
TEST_F(ImageStream, PhotoWindUpBringsThePreviewBackUnlessTheQuickViewIsHeld)
{
    struct row {
        const char *what;
        UW mode, qv;
        UB sub;
        bool back;
    };
    static const row rows[] = {
        {"multi-phase", 101, 0, 0, true},
        {"multi-frame high ISO held, a decision", 104, 1u << 5, 1, false},
        {"multi-frame high ISO held, no decision", 104, 1u << 5, 0, true},
        {"multi-frame high ISO, a decision, not held", 104, 0, 1, true},
        {"S-HDR held, decision 2", 111, 1u << 5, 2 << 2, false},
        {"S-HDR held, decision 1", 111, 1u << 5, 1 << 2, true},
    };
    std::vector<int> back(std::size(rows), -1);
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        const row &r = rows[i];
        in.sp = photo_still_params{};
        in.cap_mode = r.mode, in.sp.cap_param_flags = r.qv, in.cap.sub_mode = r.sub;
        in.cap.phase_index = in.cap.phase_count = 2;
        const std::string mark = "-- wind-up row " + std::to_string(i);
        log_printf("%s", mark.c_str());
        photofctl_process(0xa2000014u, 0, 0);
        bool after = false;
        back[i] = 0;
        for (const std::string &l : logtext::last(64)) {
            after = after || l.find(mark) != std::string::npos;
            if (after && l.rfind("[RJPEG]", 0) == 0)
                back[i] = 1;
        }
        EXPECT_EQ(queued_to_self(), std::vector<UW>{0xba001039u}) << r.what;
    });
    for (size_t i = 0; i < std::size(rows); i++)
        EXPECT_EQ(back[i], rows[i].back ? 1 : 0) << rows[i].what;
}

// A quick-view picture (PREVIEW_A_DATA_READY) in the last phase of a multi-phase capture: the
// first channel's whole channel record is read (the display writes all of it), and when its
// video source state is 2 the channels are left as they are; otherwise they return to live video.
struct chan_display {
    static UB &state()
    {
        static UB s = 0;
        return s;
    }
    static std::vector<UW> &sources()
    {
        static std::vector<UW> v;
        return v;
    }
    static std::vector<UW> &planes()
    {
        static std::vector<UW> v;
        return v;
    }
    static int command(UW cmd, UW ch, UW p2)
    {
        if (cmd == 0xb700101du) {
            d1_chan *out = reinterpret_cast<d1_chan *>(uintptr_t(p2));
            memset(out, 0x5a, sizeof *out);
            out->vout_w = 320, out->vout_h = 240;
            out->video_src = state();
            return 0;
        }
        if (cmd == 0xb7001021u)
            planes().push_back(ch);
        if (cmd == 0xb700101fu)
            sources().push_back(ch << 8 | p2);
        return 0;
    }
};

TEST_F(ImageStream, PhotoQuickViewPictureReadsTheWholeChannelRecord)
{
    static const mw_component_ops disp_ops = {.init = [] { return 0; }, .command = chan_display::command};
    std::vector<UW> kept, live, held;
    captures_in_a_row(2, [&](size_t i, photo_instance &in) {
        if (i == 0) {
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_DISPLAY, &disp_ops, &idx), 0);
        }
        in.sp = photo_still_params{};
        in.cap_mode = 101, in.sp.cap_param_flags = 1u << 1;   // the first channel shows the quick view
        in.cap.phase_index = 1, in.cap.phase_count = 2;
        chan_display::state() = i == 0 ? 2 : 0;
        chan_display::sources().clear();
        photofctl_process(0xa200001bu, 0, 0);
        (i == 0 ? kept : live) = chan_display::sources();
        if (i == 1) {
            // The way back to preview while the quick view still has time to stay: the channel
            // record read whole, the first channel told to hold its picture.
            chan_display::sources().clear();
            in.qv_delay_ms = 1000, in.cap.qv_start_ms = rec_now_ms();
            in.disp_video = 1;   // the first channel showed video at the preview set-up
            in.rec_stm_state = STM_FILE_FLUSH;
            in.cap.run_flags = 0;
            photofctl_to_preview(0, in);
            held = chan_display::sources();
        }
    });
    EXPECT_EQ(kept, std::vector<UW>{}) << "state 2: the channel keeps its source";
    EXPECT_EQ(live, std::vector<UW>{PHOTO_DISP_LIVE}) << "channel 0 back to live video";
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held[0], PHOTO_DISP_HOLD) << "channel 0 holds the quick view on the way back";
}

// The quick-view zoom after the last phase on a 320 x 240 quick view (pitch 352): the YUV picture
// starts it with the overlay resampled from the preview; then the ISP events alternate between the
// crop resampled into the cleared next half of the double buffer (half 0 at buffer + 2 x P x H,
// half 1 at the buffer) and that half shown on the first channel with its video plane set and
// 0xba000021 posted. Without buffers the capture goes on without it.
TEST_F(ImageStream, PhotoQuickViewZoom)
{
    namespace Y2Y = dsp_wire::still_yuv2yuv;
    using dsp_wire::field;
    static const mw_component_ops disp_ops = {.init = [] { return 0; }, .command = chan_display::command};
    constexpr UW P = 352, H = 240;
    struct step {
        std::string kinds;
        UB sel = 99;
        UW dst = 0, inter_w = 99;
        size_t planes = 0, posted = 0;
        UB y0 = 0, uv0 = 0;
    };
    std::vector<step> steps;
    bool no_buffer_said = false;
    UW buf = 0, ovl = 0;
    captures_in_a_row(2, [&](size_t i, photo_instance &in) {
        if (i == 0) {
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_DISPLAY, &disp_ops, &idx), 0);
        }
        buf = coretest::test_cached_start + 0x600000u, ovl = buf + 0x100000u;
        in.sp = photo_still_params{};
        in.cap_mode = 101, in.sp.cap_param_flags = 1u << 3 | 1u << 1;
        in.cap.phase_index = in.cap.phase_count = 2;
        in.sp.main_w = 1920, in.sp.main_h = 1080;
        in.sp.qvz_buf = i == 0 ? buf : 0, in.sp.qvz_overlay = ovl;
        in.sp.ov_x = 8, in.sp.ov_y = 4, in.sp.ov_w = 64, in.sp.ov_h = 16, in.sp.ov_switch = 1;
        in.sp.crop_x = 480, in.sp.crop_y = 270, in.sp.crop_w = 960, in.sp.crop_h = 540;
        in.sp.dst_x = 16, in.sp.dst_y = 10, in.sp.dst_w = 200, in.sp.dst_h = 150;
        memset(reinterpret_cast<void *>(uintptr_t(buf)), 0x33, 4 * P * H);
        if (i == 1) {
            photofctl_process(YUV_IMAGE_DATA_READY, 0, 0);
            no_buffer_said = logtext::printed("RECORDER: No buffer to start qv zoom, continue...");
            steps.push_back({still_dsp::get().kinds, in.cap.sel_ctl});
            return;
        }
        const size_t posted0 = testsupport::msg_recorder::get().count(0xba000021u);
        chan_display::planes().clear();
        for (UW e : {YUV_IMAGE_DATA_READY, ISP_CMDS_DATA_READY, ISP_CMDS_DATA_READY, ISP_CMDS_DATA_READY}) {
            still_dsp::get().kinds.clear();
            still_dsp::get().y2y_reqs.clear();
            photofctl_process(e, 0, 0);
            dly_tsk(10);
            step s{still_dsp::get().kinds, in.cap.sel_ctl};
            if (!still_dsp::get().y2y_reqs.empty()) {
                const UB *r = still_dsp::get().y2y_reqs[0].data();
                s.dst = dsp_field_get(r, field<Y2Y::fields, "dst_l_addr">, 4);
                s.inter_w = dsp_field_get(r, field<Y2Y::fields, "inter_width">, 4);
            }
            s.planes = chan_display::planes().size();
            s.posted = testsupport::msg_recorder::get().count(0xba000021u) - posted0;
            s.y0 = *reinterpret_cast<const UB *>(uintptr_t(buf + 2 * P * H));
            s.uv0 = *reinterpret_cast<const UB *>(uintptr_t(buf + 3 * P * H));
            steps.push_back(s);
        }
    });
    ASSERT_EQ(steps.size(), 5u);
    const UW off = 10 * P + 16;
    // The start: the overlay resampled from the preview.
    EXPECT_EQ(steps[0].kinds, "?");
    EXPECT_EQ(steps[0].sel, 1);
    EXPECT_EQ(steps[0].dst, ovl);
    // The crop into half 0, cleared first (Y 0, UV 0x80); 960 x 540 to 200 x 150, below 960 / 3.5
    // = 274: that intermediate width, rounded up to 4.
    EXPECT_EQ(steps[1].kinds, "?");
    EXPECT_EQ(steps[1].sel, 8);
    EXPECT_EQ(steps[1].dst, buf + 2 * P * H + off);
    EXPECT_EQ(steps[1].inter_w, 276u);
    EXPECT_EQ(steps[1].y0, 0);
    EXPECT_EQ(steps[1].uv0, 0x80);
    EXPECT_EQ(steps[1].planes, 0u);
    // Half 0 shown: the video plane of channel 0 (bit 31 set), 0xba000021 posted, no resample.
    EXPECT_EQ(steps[2].kinds, "");
    EXPECT_EQ(steps[2].sel, 1);
    EXPECT_EQ(steps[2].planes, 1u);
    EXPECT_EQ(steps[2].posted, 1u);
    // The next crop goes into half 1, at the buffer itself.
    EXPECT_EQ(steps[3].sel, 8);
    EXPECT_EQ(steps[3].dst, buf + off);
    // Without a buffer: the message, no resample, the capture goes on.
    EXPECT_TRUE(no_buffer_said);
    EXPECT_EQ(steps[4].kinds.find('?'), std::string::npos);
    EXPECT_EQ(steps[4].sel, 0);
}

// Raw extra processing (0xba001037): exactly one pass by the two-frame HDR sub-phase and the
// extra-processing bits, each counted as a raw-to-raw pass with stage code 1 and a DSP job slot;
// nothing without bits or outside the raw capture flow.
TEST_F(ImageStream, PhotoRawExtraPasses)
{
    constexpr UW RAW = 0xc5000000u, RAW2 = 0xc5800000u, PIC1 = 0xc5400000u, LIST = 0xc7000000u, PACKED = 0xc7800000u;
    namespace R2R = dsp_wire::still_raw2raw;
    namespace ROI = dsp_wire::still_aaa_multi_roi;
    using dsp_wire::field;
    struct row {
        const char *what;
        UB progress, sub, extra, opt1;
        UW flags;
        std::string kinds;
        UW src, dst, dst_pitch, dst_w;
        const char *said;
    };
    // Raw 1000 wide: pitch 2000, 2016 once rounded up to 32.
    static const row rows[] = {
        {"two-frame HDR: statistics", PHOTO_PROGRESS_TWO_FRAME_HDR, 1, 0, 0, 0, "R", PIC1, 0, 0, 0, nullptr},
        {"two-frame HDR: the HDR frame", PHOTO_PROGRESS_TWO_FRAME_HDR, 0, 0, 0, 0, "2", PIC1, RAW2, 2016, 0, nullptr},
        {"two-frame HDR in the raw flow", PHOTO_PROGRESS_TWO_FRAME_HDR, 0, 0, 0, PHOTO_CAP_RAW_FLOW, "2", RAW, RAW2, 2048, 0, nullptr},
        {"no bits", 0, 0, 0, 0, PHOTO_CAP_RAW_FLOW, "", 0, 0, 0, 0, "[FCL] Why invoke you?"},
        {"bits outside the raw flow", 0, 0, 1, 0, 0, "", 0, 0, 0, 0, "[FCL] raw_extra_proc not support in raw capture flow yet !!!!"},
        {"reduced copy", 0, 0, 2, 0, PHOTO_CAP_RAW_FLOW, "2", RAW, RAW2, 2432, 1216, "[FCL] raw_extra_proc 2"},
        {"full-size pass", 0, 0, 1, 0, PHOTO_CAP_RAW_FLOW, "2", RAW, RAW2, 2048, 0, "[FCL] raw_extra_proc 1"},
        {"12-bit packing", 0, 0, 0, 2, PHOTO_CAP_RAW_FLOW, "2", RAW, PACKED, 1504, 1000, nullptr},
    };
    struct got {
        std::string kinds;
        std::vector<UB> r2r, roi;
        UB stage = 99, jobs = 99;
        UW passes = 99;
        bool said = true;
    };
    std::vector<got> g(std::size(rows));
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        in.sp = photo_still_params{};
        const row &r = rows[i];
        in.cap_flags = r.flags;
        in.cap.progress = r.progress, in.cap.hdr_sub = r.sub, in.cap.raw_extra = r.extra, in.cap.options[1] = r.opt1;
        in.cap.r2r_passes = 1;
        in.cap.pic_table[0] = RAW, in.cap.pic_table[1] = PIC1;
        in.sp.raw_base = RAW, in.sp.raw2_base = RAW2, in.sp.raw_pitch = 2048, in.sp.raw_w = 1000, in.sp.raw_h = 750;
        in.sp.packed_raw = PACKED;
        in.sp.stat_options = 5, in.sp.stat_tiles = 12, in.sp.stat_roi_list = LIST;
        photofctl_process(0xba001037u, 0, 0);
        g[i].kinds = still_dsp::get().kinds;
        g[i].r2r = still_dsp::get().r2r_req;
        g[i].roi = still_dsp::get().roi_req;
        g[i].stage = in.cap.stage_code;
        g[i].jobs = in.cap.dsp_job_mask;
        g[i].passes = in.cap.r2r_passes;
        if (r.said)
            g[i].said = logtext::printed(r.said);
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].kinds, r.kinds);
        EXPECT_TRUE(g[i].said);
        const bool issued = !r.kinds.empty();
        EXPECT_EQ(g[i].stage, issued ? PHOTO_STAGE_RAW2RAW : 0);
        EXPECT_EQ(g[i].passes, issued ? 2u : 1u);
        EXPECT_EQ(g[i].jobs, issued ? 1 : 0) << "one DSP job slot";
        if (r.kinds == "R") {
            ASSERT_EQ(g[i].roi.size(), 64u);
            auto get = [&](const dsp_field &f) { return dsp_field_get(g[i].roi.data(), f, 4); };
            EXPECT_EQ(get(field<ROI::fields_list, "raw_base">), r.src) << "the raw the raw-to-raw counter names";
            EXPECT_EQ(get(field<ROI::fields_list, "raw_pitch">), 2016u);
            EXPECT_EQ(get(field<ROI::fields_list, "raw_width">), 1000u);
            EXPECT_EQ(get(field<ROI::fields_list, "raw_height">), 750u);
            EXPECT_EQ(get(field<ROI::fields_list, "mode">), 1u);
            EXPECT_EQ(get(field<ROI::fields_list, "aaa_auto_shift">), 0u);
            EXPECT_EQ(get(field<ROI::fields_list, "fixed_tile_size">), 1u);
            EXPECT_EQ(get(field<ROI::fields_list, "number_of_tiles">), 12u);
            EXPECT_EQ(get(field<ROI::fields_list, "aaa_roi_list_addr">), LIST);
        } else if (r.kinds == "2") {
            ASSERT_EQ(g[i].r2r.size(), 48u);
            auto get = [&](const dsp_field &f) { return dsp_field_get(g[i].r2r.data(), f, 4); };
            EXPECT_EQ(get(field<R2R::fields, "src_addr">), r.src);
            EXPECT_EQ(get(field<R2R::fields, "dst_addr">), r.dst);
            EXPECT_EQ(get(field<R2R::fields, "dst_pitch">), r.dst_pitch);
            EXPECT_EQ(get(field<R2R::fields, "dst_width">), r.dst_w);
        }
    }
}

// S-HDR (111) at phase done in phase 2 with no HDR frame counted: the image algorithm's frame (2,
// as scripted) through the raw callbacks as the current picture, then advanced raw to YUV with IDSP
// batch group 7; the capture does not end here.
TEST_F(ImageStream, PhotoShdrLastFrameAfterPhaseTwo)
{
    constexpr UW RAW = 0xc5000000u;
    static std::vector<UW> order;
    order.clear();
    static const photo_img_ops img = {.hdr_frame_order = [](UW index, UW *, UW *) {
        order.push_back(index);
        return 0;
    }};
    std::vector<UW> queued;
    UB phase = 99, jobs = 99;
    UW cur = 99;
    bool said = false;
    captures_in_a_row(1, [&](size_t, photo_instance &in) {
        in.sp = photo_still_params{};
        photofctl_img_ops_set(&img);
        in.cap_mode = 111, in.cap_flags = PHOTO_CAP_RAW_FLOW | PHOTO_CAP_SEL_RAW;
        in.cap.phase_index = 2, in.cap.phase_count = 3, in.cap.hdr_frames = 0;
        in.cap.cur_pic = 7;
        in.sp.raw_base = RAW, in.sp.raw_size = 0x100000, in.sp.raw_w = 1000, in.sp.raw_h = 750, in.sp.raw_pitch = 2048;
        photofctl_process(0xa2000014u, 0, 0);
        queued = queued_to_self();
        phase = in.cap.phase_index;
        jobs = in.cap.dsp_job_mask;
        cur = in.cap.cur_pic;
        said = logtext::printed("[S-HDR 2]FIXME !!!!");
        photofctl_img_ops_set(nullptr);
    });
    EXPECT_EQ(order, std::vector<UW>{2u}) << "the frame's place in the order asked once";
    EXPECT_TRUE(said);
    EXPECT_EQ(queued, std::vector<UW>{}) << "no end of the capture";
    EXPECT_EQ(phase, 2);
    EXPECT_EQ(cur, 2u) << "the frame is the current picture";
    EXPECT_EQ(jobs, 1) << "a DSP job slot";
    const still_dsp &d = still_dsp::get();
    EXPECT_EQ(d.kinds, "a");
    ASSERT_EQ(d.adv_flags.size(), 1u);
    EXPECT_EQ(d.adv_flags[0] & 0x3fu, 2u) << "raw to YUV";
    EXPECT_EQ(d.adv_raw[0], RAW + 2 * 0x100000u) << "the frame's raw";
}

// A YUV picture by capture mode: HDR (106) encodes the first of phase 0 and combines in phase 1;
// night portrait (107) and zoom buffers (108) release the capture in their first phases, zoom
// buffers encode in the later half of their phases and tell the table's callback the window;
// custom capture 2 (109) passes over the pictures below the mask's lowest set bit at its last
// picture and encodes that one, or ends the phase with none; multi-phase (101) with the fourth
// counter at 1 releases at the last picture; the others encode.
TEST_F(ImageStream, PhotoYuvChainByCaptureMode)
{
    static const photo_zoom_window wins[2] = {{16, 8, 320, 240}, {64, 32, 640, 480}};
    static std::vector<UW> windows;
    static const photo_zoom_table zoom{2, 0, wins, [](UW w) { windows.push_back(w); }};
    struct row {
        const char *what;
        UW mode;
        UB phase, count;
        UW yuvs, mask, fourth;
        std::string kinds;
        std::vector<UW> flags;   // of the capture advances, in order
        UB phase_after, stage;
        UW to_jpeg;
        std::vector<UW> windows;
        bool yuv_state;
        const char *said;
    };
    static const row rows[] = {
        {"HDR phase 0, first picture", 106, 0, 3, 0, ~0u, 0, "a", {1}, 0, 0, 1, {}, true, nullptr},
        {"HDR phase 0, later picture", 106, 0, 3, 1, ~0u, 0, "x", {}, 0, 0, 0, {}, true, nullptr},
        {"HDR phase 1 combines", 106, 1, 3, 0, ~0u, 0, "?", {}, 2, PHOTO_STAGE_COMBINE, 0, {}, true, nullptr},
        {"HDR phase 2 encodes", 106, 2, 3, 0, ~0u, 0, "a", {1}, 2, 0, 1, {}, true, nullptr},
        {"night portrait phase 0", 107, 0, 3, 0, ~0u, 0, "x", {}, 0, 0, 0, {}, true, nullptr},
        {"night portrait blend encodes", 107, 2, 3, 0, ~0u, 0, "a", {1}, 2, 0, 1, {}, true, nullptr},
        {"zoom buffers phase 0", 108, 0, 4, 0, ~0u, 0, "x", {}, 0, 0, 0, {}, false, nullptr},
        {"zoom buffers, early half", 108, 2, 4, 0, ~0u, 0, "x", {}, 2, 0, 0, {1}, false, nullptr},
        {"zoom buffers, later half", 108, 3, 4, 0, ~0u, 0, "a", {1}, 3, 0, 1, {0}, false, nullptr},
        {"custom 2, last picture", 109, 1, 3, 2, 0x14, 0, "aaa", {0, 0, 1}, 2, 0, 1, {}, true, "[Cust2] yuv_sft 2, cnt 2"},
        {"custom 2, nothing kept", 109, 1, 3, 2, 0, 0, "x", {}, 2, 0, 0, {}, true, nullptr},
        {"custom 2, not the last", 109, 1, 3, 0, 0x14, 0, "a", {1}, 1, 0, 1, {}, true, nullptr},
        {"multi-phase, fourth counter 1", 101, 1, 3, 0, ~0u, 1, "x", {}, 1, 0, 0, {}, true, nullptr},
        {"multi-phase encodes", 101, 1, 3, 0, ~0u, 0, "a", {1}, 1, 0, 1, {}, true, nullptr},
        {"YUV selection mode 5 outside selection", 5, 0, 0, 0, ~0u, 0, "a", {1}, 0, 0, 1, {}, true, nullptr},
    };
    struct got {
        std::string kinds;
        std::vector<UW> flags, windows;
        UB phase = 99, stage = 99;
        UW to_jpeg = 99;
        size_t states = 0;
        bool said = true;
    };
    std::vector<got> g(std::size(rows));
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        in.sp = photo_still_params{};
        const row &r = rows[i];
        windows.clear();
        in.cap_mode = r.mode;
        in.pic_count = 3;
        in.cap.phase_index = r.phase, in.cap.phase_count = r.count;
        in.cap.yuv_count = r.yuvs, in.cap.sel_mask = r.mask, in.cap.fourth_count = r.fourth;
        in.sp.zoom_table = &zoom;
        in.sp.y_base = 0xc6000000u, in.sp.main_w = 640, in.sp.main_h = 480, in.sp.y_size = 640 * 480;
        in.sp.screen_base = 0xc6800000u, in.sp.cap_area = 0xc7000000u;
        const size_t before = testsupport::msg_recorder::get().count(HMSG_NEW_MW_STATE_BASE + STM_YUV_PROC);
        photofctl_process(YUV_IMAGE_DATA_READY, 0, 0);
        g[i].kinds = still_dsp::get().kinds;
        for (UW f : still_dsp::get().adv_flags)
            g[i].flags.push_back(f & 0x3fu);
        g[i].windows = windows;
        g[i].phase = in.cap.phase_index;
        g[i].stage = in.cap.stage_code;
        g[i].to_jpeg = in.cap.yuv2jpeg_issued;
        if (r.said)
            g[i].said = logtext::printed(r.said);
        dly_tsk(10);
        g[i].states = testsupport::msg_recorder::get().count(HMSG_NEW_MW_STATE_BASE + STM_YUV_PROC) - before;
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].kinds, r.kinds);
        EXPECT_EQ(g[i].flags, r.flags);
        EXPECT_EQ(g[i].phase, r.phase_after);
        EXPECT_EQ(g[i].stage, r.stage);
        EXPECT_EQ(g[i].to_jpeg, r.to_jpeg);
        EXPECT_EQ(g[i].windows, r.windows);
        EXPECT_EQ(g[i].states, r.yuv_state ? 1u : 0u) << "state 14 for the picture";
        EXPECT_TRUE(g[i].said);
    }
}

// HDR frames (HDR_DATA_READY) of modes 4, 106 and 111 with three frames: below the count the next
// frame is advanced (the HDR flag, the frame's raw, IDSP batch group 7), at it the last iteration
// goes on to raw-to-YUV once a YUV slot is free, past it nothing; without a process mode modes 4
// and 106 only count. Each takes back the DSP job slot of the frame.
TEST_F(ImageStream, PhotoHdrFramesDone)
{
    constexpr UW RAW = 0xc5000000u, RAW_SIZE = 0x100000u;
    constexpr UW HDR = 1u << 15, LAST = 1u << 17;
    struct row {
        const char *what;
        UW mode;
        UB phase, frames_before, proc, yuv_mask;
        std::string kinds;
        UW flags, raw;
        UB pending;
        UW r2y;
    };
    static const row rows[] = {
        {"HDR, no process mode", 4, 0, 0, 0, 0, "", 0, 0, 5, 0},
        {"HDR phase 0, second frame", 4, 0, 0, 1, 0, "a", HDR, RAW + 2 * RAW_SIZE, 0, 0},
        {"HDR phase 1, second frame", 106, 1, 0, 1, 0, "a", HDR, RAW, 0, 0},
        {"HDR, last frame", 106, 0, 2, 1, 0, "a", LAST, 0, 0, 1},
        {"HDR, last frame, YUV ring full", 106, 0, 2, 1, 3, "", 0, 0, 1, 0},
        {"HDR, past the count", 4, 0, 3, 1, 0, "", 0, 0, 5, 0},
        {"S-HDR, second frame", 111, 2, 0, 1, 0, "a", HDR, RAW + 2 * RAW_SIZE, 0, 0},
    };
    struct got {
        std::string kinds;
        UW flags = 0, raw = 0, r2y = 99, cur = 99;
        UB hdr = 99, pending = 99, jobs = 99;
    };
    std::vector<got> g(std::size(rows));
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        in.sp = photo_still_params{};
        const row &r = rows[i];
        in.cap_mode = r.mode;
        in.cap.phase_index = r.phase, in.cap.phase_count = 3;
        in.cap.hdr_frames = r.frames_before, in.cap.raw_proc_mode = r.proc, in.cap.pending = 5;
        in.cap.dsp_job_mask = 1, in.cap.yuv_mask = r.yuv_mask;
        in.sp.frame_count = 3, in.sp.raw_base = RAW, in.sp.raw_size = RAW_SIZE, in.sp.raw_w = 1000, in.sp.raw_h = 750;
        photofctl_process(HDR_IMAGE_STEP, 0, 0);
        const still_dsp &d = still_dsp::get();
        g[i].kinds = d.kinds;
        if (!d.adv_flags.empty())
            g[i].flags = d.adv_flags[0] & (HDR | LAST), g[i].raw = d.adv_raw[0];
        g[i].hdr = in.cap.hdr_frames;
        g[i].pending = in.cap.pending;
        g[i].r2y = in.cap.raw2yuv_issued;
        g[i].jobs = in.cap.dsp_job_mask;
        g[i].cur = in.cap.cur_pic;
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].kinds, r.kinds);
        EXPECT_EQ(g[i].flags, r.flags);
        EXPECT_EQ(g[i].raw, r.raw);
        EXPECT_EQ(g[i].hdr, r.frames_before + 1) << "the frame counted";
        EXPECT_EQ(g[i].pending, r.pending);
        EXPECT_EQ(g[i].r2y, r.r2y);
        EXPECT_EQ(g[i].jobs, r.kinds.empty() ? 0 : 1) << "the frame's slot back, the next frame's taken";
        if (r.mode == 111) {
            EXPECT_EQ(g[i].cur, 2u) << "the image algorithm's frame as the current picture";
        }
    }
}

// The raw selection of the HDR modes once the exposures are in (selection control 2): 4 and 106
// advance the next HDR frame (or leave it pending while the DSP job ring is full); S-HDR moves to
// its next phase in phase 0 once the raw-to-raw passes are done, ignores phase 1 and advances the
// next HDR frame later; only S-HDR queues an advance.
TEST_F(ImageStream, PhotoHdrRawSelection)
{
    struct row {
        const char *what;
        UW mode;
        UB phase, progress, jobs;
        UW requests, passes;
        std::string kinds;
        std::vector<UW> queued;
        UB phase_after, pending;
        const char *said;
    };
    static const row rows[] = {
        {"HDR", 4, 0, 0, 0, 0, 0, "a", {}, 0, 3, nullptr},
        {"HDR, DSP job ring full", 106, 0, 0, 3, 0, 0, "", {}, 0, 1, nullptr},
        {"S-HDR phase 0", 111, 0, 0, 0, 0, 0, "", {0xba001031u}, 1, 3, "[S-HDR 0]Capture Done, GO Next phase !!"},
        {"S-HDR phase 0, a pass to come", 111, 0, PHOTO_PROGRESS_TWO_FRAME_HDR, 0, 2, 1, "", {0xba001031u}, 0, 3,
         "[S-HDR 0]Capture Done, wait R2R !!"},
        {"S-HDR phase 0, passes done", 111, 0, PHOTO_PROGRESS_TWO_FRAME_HDR, 0, 2, 2, "", {0xba001031u}, 1, 3,
         "[S-HDR 0]Capture and R2R Done, GO Next phase !!"},
        {"S-HDR phase 1", 111, 1, 0, 0, 0, 0, "", {}, 1, 3, "[S-HDR]Ghost msg(1) !!"},
        {"S-HDR phase 2", 111, 2, 0, 0, 0, 0, "a", {0xba001031u}, 2, 3, nullptr},
    };
    struct got {
        std::string kinds;
        std::vector<UW> queued;
        UB phase = 99, pending = 99, sel = 99;
        bool said = true;
    };
    std::vector<got> g(std::size(rows));
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        in.sp = photo_still_params{};
        const row &r = rows[i];
        in.cap_mode = r.mode, in.cap_flags = PHOTO_CAP_SEL_RAW;
        in.cap.phase_index = r.phase, in.cap.phase_count = 3, in.cap.progress = r.progress;
        in.cap.dsp_job_mask = r.jobs, in.cap.r2r_requests = r.requests, in.cap.r2r_passes = r.passes;
        in.cap.remaining = 1, in.cap.queue_len = 2, in.cap.raw_slots = 4;
        in.sp.frame_count = 3, in.sp.raw_base = 0xc5000000u, in.sp.raw_size = 0x100000u;
        photofctl_process(RAW_IMAGE_CAPTURE_COMPLETE, 0, 0);
        g[i].kinds = still_dsp::get().kinds;
        g[i].queued = queued_to_self();
        g[i].phase = in.cap.phase_index;
        g[i].pending = in.cap.pending;
        g[i].sel = in.cap.sel_ctl;
        if (r.said)
            g[i].said = logtext::printed(r.said);
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].kinds, r.kinds);
        EXPECT_EQ(g[i].queued, r.queued);
        EXPECT_EQ(g[i].phase, r.phase_after);
        EXPECT_EQ(g[i].sel, PHOTO_SEL_END);
        if (r.mode == 111 || r.kinds.empty()) {
            EXPECT_EQ(g[i].pending, r.pending);
        }
        EXPECT_TRUE(g[i].said);
    }
}

TEST_F(ImageStream, PhotoStageEnds)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    constexpr UW RAW = 0xc5000000u, WORK = 0xc7000000u, AREA = 640u * 480u;
    static const rec_postproc_fn cb = seen_record::fn;
    struct row {
        const char *what;
        UB single, stage, zoom;
        std::string kinds;
        UW y, uv, pitch;
        UB phase_after, sel_ctl;
        const char *said;
    };
    static const row rows[] = {
        {"single raw to raw", 1, 1, 0, "x", RAW, 0, 2016, 0, 0, "single stage R2R dump raw: addr (0xC5000000)"},
        {"single subtraction", 7, 2, 0, "x", WORK, 0, 2016, 0, 0, "single stage RAW SUBTRACIOTN dump raw: addr (0xC7000000)"},
        {"single raw to YUV", 2, 3, 0, "x", WORK, WORK + 2 * AREA, 640, 0, 0, "Dump Y"},
        {"single resample", 3, 6, 0, "x", WORK, WORK + AREA, 640, 0, 0,
         "single stage Y2Y dump yuv: y_addr (0xC7000000) uv_addr (0xC704B000)"},
        {"subtraction goes on", 0, 2, 0, "a", 0, 0, 0, 0, PHOTO_SEL_END, nullptr},
        {"zoomed picture restarts", 0, 6, 2, "?", 0, 0, 0, 1, 0, nullptr},
    };
    struct got {
        std::string kinds;
        UW y = 0, uv = 0, pitch = 0, calls = 0;
        bool active = false, said = true;
        UB phase = 99, sel_ctl = 99;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        still_session session;
        photo_instance &in = *photo_inst(0);
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            still_dsp::get() = still_dsp{};
            seen_record::get() = seen_record{};
            capture_under_way(in);
            in.cap_flags = PHOTO_CAP_RAW_FLOW;
            in.cap.single_stage = r.single, in.cap.stage_code = r.stage, in.cap.zoom = r.zoom;
            in.cap.dsp_job_mask = 1;
            in.sp = photo_still_params{};
            in.sp.raw_base = RAW, in.sp.raw_w = 1000, in.sp.raw_h = 750, in.sp.work_buf = WORK;
            in.sp.main_w = 640, in.sp.main_h = 480;
            in.postproc.fn[0] = cb;
            in.postproc.raw_slot[0] = 0, in.postproc.yuv_slot[0] = 0;
            photofctl_process(ISP_CMDS_DATA_READY, 0, 0);
            UW id = 0, p1 = 0, p2 = 0;
            while (mq_prcv_msg(G_recorder.stm_queue, &id, &p1, &p2) == 0) {
            }
            g[i].kinds = still_dsp::get().kinds;
            g[i].y = seen_record::get().y, g[i].uv = seen_record::get().uv, g[i].pitch = seen_record::get().pitch;
            g[i].calls = seen_record::get().calls;
            g[i].active = in.cap.run_flags & PHOTO_RUN_ACTIVE;
            g[i].phase = in.cap.phase_index;
            g[i].sel_ctl = in.cap.sel_ctl;
            if (r.said)
                g[i].said = logtext::printed(r.said);
            rec_postproc_clear(in.postproc);
        }
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].kinds, r.kinds);
        EXPECT_TRUE(g[i].active) << "a released capture stays active until its end winds it up";
        EXPECT_EQ(g[i].phase, r.phase_after);
        EXPECT_TRUE(g[i].said);
        if (r.single) {
            EXPECT_EQ(g[i].calls, 1u) << "the callbacks see the stage's output";
            EXPECT_EQ(g[i].y, r.y);
            EXPECT_EQ(g[i].uv, r.uv);
            EXPECT_EQ(g[i].pitch, r.pitch);
        } else {
            EXPECT_EQ(g[i].sel_ctl, r.sel_ctl);
        }
    }
}

// The software dark-frame subtraction of capture mode 3 on a small fixture: the sensor's black
// levels give the offset, negative differences clamp to 0, a zero difference gets no offset; with
// the still debug switch on, the two sources and the result are on the card as they were in memory.
int black_levels(UW cmd, UW, UW out)
{
    if (cmd != SIMG_CMD_BLACK_LEVEL_GET)
        return -1;
    H *l = reinterpret_cast<H *>(uintptr_t(out));
    l[0] = -64, l[1] = -60, l[2] = -70, l[3] = -66;
    return 0;
}
int sensor_init() { return 0; }
const mw_component_ops sensor_ops = {.init = sensor_init, .command = black_levels};

TEST_F(ImageStream, PhotoDarkFrameSubtractionOnAFixture)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static const UH first[8] = {100, 500, 900, 16480, 16413, 3, 0, 70};
    static const UH second[8] = {300, 500, 400, 100, 100, 2, 0, 71};
    static const UH want[8] = {0, 0, 570, 16380, 16383, 71, 0, 0};
    static std::vector<UH> result(8);
    static std::string src1, dst;
    static UW issued = 0;
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        int sid = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_SENSOR_IMG, &sensor_ops, &sid), 0);
        mem_map_virtual.total = 0x10000000u;
        mw_set_active_slot(3);   // the card's slot
        still_dsp::get() = still_dsp{};
        photofctl_dsp_ops_set(&still_dsp_ops);
        photofctl_still_dump_switch(1);
        photo_instance &in = *photo_inst(0);
        capture_under_way(in);
        const UW a = coretest::test_cached_start + 0x500000u, b = a + 0x1000u;
        memcpy(reinterpret_cast<void *>(uintptr_t(a)), first, sizeof first);
        memcpy(reinterpret_cast<void *>(uintptr_t(b)), second, sizeof second);
        in.cap.pic_table[0] = a, in.cap.pic_table[1] = b;
        in.sp = photo_still_params{};
        in.sp.raw_pitch = 8, in.sp.raw_h = 2, in.sp.raw_w = 4, in.sp.bayer = 1;
        photofctl_nr_dark_frame(in);
        memcpy(result.data(), reinterpret_cast<const void *>(uintptr_t(a)), sizeof first);
        issued = in.cap.raw2yuv_issued;
        photofctl_still_dump_switch(0);
        photofctl_dsp_ops_set(nullptr);
        mw_set_active_slot(-1);
    });
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(result[i], want[i]) << i;
    EXPECT_EQ(still_dsp::get().kinds, "a") << "the result goes on to raw-to-YUV";
    EXPECT_EQ(issued, 1u);
    int st = 0;
    for (const char *n : {"SRC_1.RAW", "SRC_2.RAW", "DST.RAW"}) {
        const std::string out = path(n);
        hosttools::sh("mcopy -n " + m(img) + " ::" + n + " '" + out + "'", &st);
        ASSERT_EQ(st, 0) << n;
        std::ifstream f(out, std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(f)), {});
        const UH *w = std::string(n) == "SRC_1.RAW" ? first : std::string(n) == "SRC_2.RAW" ? second : want;
        EXPECT_EQ(got, std::string(reinterpret_cast<const char *>(w), 16)) << n;
    }
    expect_clean(img);
}

// The raw selection: each selection message runs the raw callbacks for one queued picture; when the
// queue is empty the selection ends and the advance lets the selection mask choose.
int count_raw_callback(UW, UW)
{
    seen_record::get().calls++;
    return 0;
}

TEST_F(ImageStream, PhotoRawSelectionRunsTheCallbacksPerPicture)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    constexpr UW RAW = 0xc5000000u, RAW_SIZE = 0x100000u;
    static const rec_postproc_fn cb = count_raw_callback;
    static std::vector<UW> seen, raws;
    static UW calls = 0;
    static UB sel_ctl = 99;
    run(img, {{PIC_TYPE_JPEG, exiftest::bytes(600, 1)}}, 1, [&](mmgr_stream *, UW) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        still_session session;
        still_dsp::get() = still_dsp{};
        seen_record::get() = seen_record{};
        photo_instance &in = *photo_inst(0);
        capture_under_way(in);
        in.cap_flags = PHOTO_CAP_SEL_RAW;
        in.cap_mode = 2;
        in.cap.sel_ctl = PHOTO_SEL_BEGIN;
        in.cap.queue_len = 2, in.cap.sel_total = 2, in.cap.pending = 2, in.cap.sel_mask = 0x1;
        in.sp = photo_still_params{};
        in.sp.raw_base = RAW, in.sp.raw_size = RAW_SIZE, in.sp.pre_kind = 1, in.sp.pre_option = 1, in.sp.pre_raw_count = 4;
        in.postproc.fn[0] = cb;
        in.postproc.raw_slot[0] = 0;
        mq_snd_msg(G_recorder.stm_queue, 0xba001035u, 0, 0);
        seen = run_queue(G_recorder.stm_queue);
        calls = seen_record::get().calls;
        raws = still_dsp::get().adv_raw;
        sel_ctl = in.cap.sel_ctl;
        rec_postproc_clear(in.postproc);
    });
    EXPECT_EQ(seen, (std::vector<UW>{0xba001035u, 0xba001035u, 0xba001031u}));
    EXPECT_EQ(calls, 2u) << "one callback run per queued picture";
    EXPECT_EQ(sel_ctl, PHOTO_SEL_END);
    EXPECT_EQ(raws, (std::vector<UW>{RAW})) << "the first picture kept goes on to raw-to-YUV";
}

// ---- whole captures against a scripted DSP still-event source ------------------------------------

// The DSP as the still path sees it: the capture start answers with each exposure's
// RAW_IMAGE_CAPTURE_START, RAW_IMAGE_DATA_READY and RAW_IMAGE_CAPTURE_COMPLETE; a raw-to-YUV advance
// with YUV_IMAGE_DATA_READY; a YUV-to-JPEG advance writes the JPEG and its thumbnail into the
// picture object's rings, tells the mux manager and answers JPEG_IMAGE_DATA_READY; a raw-to-raw
// pass with ISP_CMDS_DATA_READY; the session's end (the last JPEG, or the capture's release) with
// RJPEG_SESSION_COMPLETE. The raw picture of the encode message lies in DSP memory. Events can be
// dropped or repeated, and the source can hang (answer nothing more).
struct still_source {
    static still_source &get()
    {
        static still_source s;
        return s;
    }
    UW exposures = 1;            // pictures the capture start exposes
    UW jpegs_planned = 0;        // JPEGs after which the session ends (0: one per exposure)
    UW previews = 0;             // preview-A pictures after the exposures
    bool small = false;          // small raws: the flow control asks for each further exposure itself
    UW pic_iav = 0;
    exiftest::bytes jpeg, thumb;
    UW raw_addr = 0xc6000000u, raw_w = 1280, raw_h = 960;
    std::map<UW, int> drop, repeat;   // per event: how many of them to drop, to send twice
    UW hold_back = 0, held = 0;       // an event sent only after the next one
    bool hang = false, busy_encoder = false, stat_ready = true;
    bool ended = false;
    UW jpegs = 0, bits_at = 0;
    UW at_start = 0;   // the JPEGs before this start: each start (a phase's sequence) is a session
    std::vector<UW> adv_flags, adv_raw, adv_pitch;
    std::string kinds;
    // The capture-mode chains: each still stage answers ISP_CMDS_DATA_READY and an HDR frame's
    // advance HDR_IMAGE_STEP (off: stages answer nothing); the stage code of each stage launched;
    // the exposures of each sequence in turn (past the list, or when empty: `exposures`).
    bool ack_stages = false;
    std::vector<UB> stages;
    std::vector<UW> per_start;
    UW starts = 0, seq_exposures = 0;
    void send(UW id)
    {
        if (hang)
            return;
        if (drop[id] > 0) {
            drop[id]--;
            return;
        }
        if (id == hold_back && !held) {
            held = id;
            return;
        }
        mq_snd_msg(G_recorder.stm_queue, id, 0, 0);
        if (held && id != held) {
            mq_snd_msg(G_recorder.stm_queue, held, 0, 0);
            held = 0, hold_back = 0;
        }
        if (repeat[id] > 0) {
            repeat[id]--;
            mq_snd_msg(G_recorder.stm_queue, id, 0, 0);
        }
    }
    void end_session()
    {
        if (!ended)
            send(RJPEG_SESSION_COMPLETE);
        ended = true;
    }
    void put_picture(UW type, const exiftest::bytes &b)
    {
        iav_obj o{};
        if (iavobj_get(pic_iav, &o) != 0)
            return;
        if (!bits_at)
            bits_at = o.bits_base;
        UB *q = reinterpret_cast<UB *>(uintptr_t(iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit)));
        memcpy(reinterpret_cast<void *>(uintptr_t(bits_at)), b.data(), b.size());
        dsp_wr32(q + BI_FRAME_NUM, jpegs);
        dsp_wr32(q + BI_START_ADDR, dsp_addr(bits_at));
        dsp_wr32(q + BI_TYPE_SIZE, bi_type_size(type, 0, UW(b.size())));
        dsp_wr32(q + BI_STREAM, 0);
        iavobj_update_buffer_wp(pic_iav);
        bits_at += (UW(b.size()) + 31) & ~31u;
    }
    static int start()
    {
        still_source &s = get();
        s.kinds += 's';
        s.ended = false, s.at_start = s.jpegs;
        const UW n = s.starts < s.per_start.size() ? s.per_start[s.starts] : s.exposures;
        s.starts++;
        s.seq_exposures = n;
        for (UW i = 0; i < n; i++) {
            if (i == 0 || !s.small)
                s.send(RAW_IMAGE_CAPTURE_START);
            s.send(RAW_IMAGE_DATA_READY);
            s.send(RAW_IMAGE_CAPTURE_COMPLETE);
        }
        for (UW i = 0; i < s.previews; i++)
            s.send(STILL_HELPER_PICTURE);
        return 0;
    }
    static int adv(const void *r)
    {
        still_source &s = get();
        namespace A = dsp_wire::still_capture_adv;
        const UB *q = static_cast<const UB *>(r);
        auto f = [&](const dsp_field &fl) { return dsp_field_get(q, fl, 4); };
        const UW flags = f(dsp_wire::field<A::fields, "adv_yuv2jpeg">) | f(dsp_wire::field<A::fields, "adv_raw2yuv">) << 1 |
                         f(dsp_wire::field<A::fields, "discard_raw">) << 4 | f(dsp_wire::field<A::fields, "discard_yuv">) << 5;
        s.adv_flags.push_back(flags);
        s.adv_raw.push_back(f(dsp_wire::field<A::fields, "raw_buf_addr">));
        s.adv_pitch.push_back(f(dsp_wire::field<A::fields, "raw_buf_pitch">));
        s.kinds += 'a';
        // An HDR frame ends with HDR_IMAGE_STEP, the last iteration with the merged YUV picture.
        const bool last_hdr = s.ack_stages && f(dsp_wire::field<A::fields, "the_last_hdr_iteration">);
        if (s.ack_stages && f(dsp_wire::field<A::fields, "adv_hdr_out">) && !last_hdr && !(flags & 2))
            s.send(HDR_IMAGE_STEP);
        if ((flags & 2) || last_hdr)
            s.send(YUV_IMAGE_DATA_READY);
        if (flags & 1) {
            s.jpegs++;
            if (!s.hang && s.pic_iav) {
                s.put_picture(PIC_TYPE_JPEG, s.jpeg);
                s.put_picture(PIC_TYPE_THUMB, s.thumb);
                mq_snd_msg(G_mmgr.queue_id, MMGR_IMAGE_DATA_READY, 1, 0);
            }
            s.send(JPEG_IMAGE_DATA_READY);
            if (s.jpegs - s.at_start == (s.jpegs_planned ? s.jpegs_planned : s.seq_exposures))
                s.end_session();
        }
        return 0;
    }
    // (The descriptor modes' stages record no stage code: the runner keeps their descriptor type.)
    void staged()
    {
        const photo_instance *in = photo_inst(0);
        if (in && !(in->cap_mode >= 120 && in->cap_mode <= 126))
            stages.push_back(in->cap.stage_code);
    }
    static int r2r(const void *)
    {
        get().kinds += '2';
        get().staged();
        get().send(ISP_CMDS_DATA_READY);
        return 0;
    }
    static int other(const void *)
    {
        still_source &s = get();
        s.kinds += '?';
        if (s.ack_stages) {
            s.staged();
            s.send(ISP_CMDS_DATA_READY);
        }
        return 0;
    }
    std::vector<std::vector<UB>> y2y_reqs;   // the YUV resample requests
    static int y2y(const void *r)
    {
        get().y2y_reqs.emplace_back(static_cast<const UB *>(r), static_cast<const UB *>(r) + 64);
        return other(r);
    }
    static int timer(const void *) { return 0; }
    static int release()
    {
        get().kinds += 'x';
        get().end_session();
        return 0;
    }
    static int raw_info(UW *addr, UW *pitch, UW *width, UW *rows)
    {
        const still_source &s = get();
        *addr = s.raw_addr, *pitch = photofctl_align32(2 * s.raw_w), *width = s.raw_w, *rows = s.raw_h;
        return 0;
    }
    static int encode_state() { return get().busy_encoder ? 3 : 0; }
    static int aaa_stat(UW *, UW *) { return get().stat_ready ? 0 : -1; }
};
const photo_dsp_ops still_source_ops = {
    .capture_adv = still_source::adv,
    .raw2yuv = still_source::other,
    .resample_yuv = still_source::other,
    .blend = still_source::other,
    .vwarp = still_source::other,
    .raw2raw = still_source::r2r,
    .subtract = still_source::other,
    .combine = still_source::other,
    .timer_mode = still_source::timer,
    .release = still_source::release,
    .capture_start = still_source::start,
    .raw_info = still_source::raw_info,
    .encode_state = still_source::encode_state,
    .aaa_stat = still_source::aaa_stat,
};
// The same with the statistics and motion-estimation stages answered too (the capture-mode chains).
const photo_dsp_ops still_source_stage_ops = [] {
    photo_dsp_ops o = still_source_ops;
    o.multi_roi = still_source::other;
    o.mctf_me = still_source::other;
    return o;
}();

// The state-transition task's part: every queued message handed to the flow control in turn (the
// mux manager's task runs in between); the identifiers in order.
std::vector<UW> serve(ID q, int most = 200)
{
    std::vector<UW> seen;
    for (int n = 0; n < most; n++) {
        UW id = 0, p1 = 0, p2 = 0;
        dly_tsk(1);
        if (mq_prcv_msg(q, &id, &p1, &p2) != 0)
            break;
        seen.push_back(id);
        photofctl_process(id, p1, 0);
    }
    return seen;
}

// A photo instance in preview on a raw sensor, its capture set up for single stills.
struct capture_session {
    capture_session(UW ring)
    {
        G_recorder.stm_queue = mq_cre(64);
        EXPECT_GT(G_recorder.stm_queue, 0);
        still_source::get() = still_source{};
        still_source::get().pic_iav = ring;
        photofctl_dsp_ops_set(&still_source_ops);
        photo_instance &in = *photo_inst(0);
        in.rec_stm_state = STM_PREVIEW;
        in.cap = photofctl_cap{};
        in.cap.raw_proc_mode = in.cap.yuv_proc_mode = 1;
        in.cap.raw_slots = in.cap.yuv_slots = 2;
        in.cap_flags = 0, in.cap_mode = 0;
        in.sp = photo_still_params{};
        in.sp.raw_w = 1280, in.sp.raw_h = 960, in.sp.raw_pitch = 2560;
        in.still.main_w = 640, in.still.main_h = 480, in.still.thm_w = 160, in.still.thm_h = 120;
        in.pic_iav = INT(ring);
        in.mux_cfg = {};
        G_recorder.vin_src_type[0] = 2;
        set_flg(in.flag_id, PHOTO_EVT_IDSP_IDLE);
    }
    ~capture_session()
    {
        photofctl_dsp_ops_set(nullptr);
        mq_del(G_recorder.stm_queue);
        G_recorder.stm_queue = 0;
        G_recorder.vin_src_type[0] = 0;
        G_recorder.stm_wait_timeout = -1;
    }
};

// The host messages of a capture among the given ones, in order.
std::vector<UW> posted_of(size_t from, const std::vector<UW> &which)
{
    std::vector<UW> out;
    const std::vector<UW> ids = testsupport::msg_recorder::get().ids();
    for (size_t k = from; k < ids.size(); k++)
        if (std::find(which.begin(), which.end(), ids[k]) != which.end())
            out.push_back(ids[k]);
    return out;
}

const std::vector<UW> capture_msgs = {0xba000005u, 0xba000013u, 0xba00000cu, 0xba00000du, 0xba00000eu,
                                      0xba000024u, 0xba00000fu, 0xba000001u};

// A single still from preview: the state request arms the capture, the DSP's events carry the
// picture through its states, the JPEG is written to the card and the instance returns to preview.
TEST_F(ImageStream, PhotoSingleStillFromPreviewToTheCardAndBack)
{
    hosttools::require({"jpeginfo", "exiftool"});
    const exiftest::bytes main = exiftest::make_jpeg(640, 480, "", 5), thumb = exiftest::make_jpeg(160, 120, "", 6);
    const std::string img = pc_card("card.img", 64, "-F 32");
    naming::get().next = "d:\\SNAP0001.JPG";
    static int result = 9;
    static UB state = 99, state_after = 99, active_after = 99;
    static std::vector<UW> posted;
    static std::string kinds;
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        capture_session session(ring);
        still_source::get().jpeg = main, still_source::get().thumb = thumb;
        photo_instance &in = *photo_inst(0);
        in.mux_cfg = last_cfg();
        dly_tsk(10);
        const size_t n0 = testsupport::msg_recorder::get().ids().size();
        result = photofctl_process(STATE_REQUEST, STM_CAPTURE | PHOTO_REQ_S2, 0);
        state = in.rec_stm_state;
        serve(G_recorder.stm_queue);
        dly_tsk(20);
        state_after = in.rec_stm_state;
        active_after = in.cap.run_flags & PHOTO_RUN_ACTIVE;
        posted = posted_of(n0, capture_msgs);
        kinds = still_source::get().kinds;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(state, STM_CAPTURE);
    EXPECT_EQ(posted, capture_msgs);
    EXPECT_EQ(kinds, "saa") << "start, raw to YUV, YUV to JPEG";
    EXPECT_EQ(state_after, STM_PREVIEW);
    EXPECT_EQ(active_after, 0);
    expect_clean(img);
    int st = 0;
    const std::string out = path("snap.jpg");
    hosttools::sh("mcopy -n " + m(img) + " ::SNAP0001.JPG '" + out + "'", &st);
    ASSERT_EQ(st, 0);
    const std::string ji = hosttools::sh("jpeginfo -c '" + out + "'", &st);
    EXPECT_EQ(st, 0) << ji;
    hosttools::sh("exiftool -validate -warning '" + out + "' >/dev/null 2>&1", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(hosttools::sh("exiftool -s3 -ImageWidth '" + out + "' 2>/dev/null"), "640\n");
}

// A card pulled while a still is written (its writes fail a few sectors after the naming, inside
// the EXIF muxer's write): the still's write fails, its pictures still leave the ring and its
// stream is closed; with the card back the next still is written as before.
TEST_F(ImageStream, PhotoStillOnACardPulledMidWriteReleasesItsPictures)
{
    hosttools::require({"jpeginfo"});
    const exiftest::bytes main = exiftest::make_jpeg(640, 480, "", 5), thumb = exiftest::make_jpeg(160, 120, "", 6);
    const std::string img = pc_card("card.img", 64, "-F 32");
    static UB state[3];
    static UW marks[3], held[3];
    static bool failed[3];
    static std::string why[3];
    constexpr UW PULL_AFTER = 6;
    static fatkit::file_disk *card;
    card = &disk[0];
    naming::get().card = card;
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        for (int k = 0; k < 3; k++) {
            capture_session session(ring);
            still_source::get().jpeg = main, still_source::get().thumb = thumb;
            photo_instance &in = *photo_inst(0);
            in.mux_cfg = last_cfg();
            char name[32];
            snprintf(name, sizeof name, "d:\\PULL%04d.JPG", k + 1);
            naming::get().next = name;
            naming::get().pull_at_name = k == 1;
            naming::get().pull_after = PULL_AFTER;
            log_printf("--- still %d ---", k);
            dly_tsk(10);
            photofctl_process(STATE_REQUEST, STM_CAPTURE | PHOTO_REQ_S2, 0);
            serve(G_recorder.stm_queue);
            dly_tsk(50);
            state[k] = in.rec_stm_state;
            marks[k] = G_mmgr_active.count;
            held[k] = UW(check_avail_desc_info(ring));
            const std::vector<std::string> lines = logtext::last(200);
            for (size_t i = lines.size(); i-- > 0 && lines[i].rfind("--- still ", 0) != 0;)
                if (lines[i].find("image_stream.cpp:") != std::string::npos)
                    failed[k] = true, why[k] += lines[i] + "; ";
            card->fail_after_writes = UINT32_MAX;   // the card is back
        }
        naming::get().pull_at_name = false;
    });
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(state[k], STM_PREVIEW) << k;
        EXPECT_EQ(marks[k], 0u) << k;
        EXPECT_EQ(held[k], 0u) << "still " << k << " left pictures in the ring";
        EXPECT_EQ(failed[k], k == 1) << "only the still on the pulled card fails its write: " << why[k];
    }
    for (int k : {0, 2}) {
        char name[32];
        snprintf(name, sizeof name, "PULL%04d.JPG", k + 1);
        const std::string out = path("pull.jpg");
        int st = 0;
        hosttools::sh("rm -f '" + out + "'; mcopy -n " + m(img) + " ::" + name + " '" + out + "'", &st);
        ASSERT_EQ(st, 0) << name;
        EXPECT_EQ(hosttools::sh("jpeginfo -c '" + out + "' >/dev/null; echo $?"), "0\n") << name;
    }
}

// The picture of the DSP's block `block` (the tables the photo recorder loaded), w x h.
exiftest::bytes encode_with_block(int w, int h, unsigned block, int seed)
{
    std::vector<UB> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            UB *p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = UB(x * 3 + seed), p[1] = UB(y + x / 2), p[2] = UB((x ^ y) + seed);
        }
    const UB *zz = reinterpret_cast<const UB *>(uintptr_t(idsp_batch_area_get()->jpeg_qmatrix[block].buf));
    return stilljpeg::encode_rgb(w, h, rgb.data(), zz);
}

// The qualities the photo recorder loads reach the file: the DSP encodes each still with the
// tables of its configuration blocks (main picture block 0, thumbnail block 1), and identify
// reads the main quality back from the file and the thumbnail's from the embedded thumbnail.
TEST_F(ImageStream, PhotoStillsCarryTheQualitiesTheRecorderLoaded)
{
    hosttools::require({"jpeginfo", "exiftool", "identify"});
    const std::string img = pc_card("card.img", 64, "-F 32");
    struct q {
        int main, thumb;
    };
    static const q qs[] = {{60, 70}, {92, 50}};
    static UB state[2];
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        ASSERT_EQ(idsp_batch_init(), 0);
        for (int k = 0; k < 2; k++) {
            ASSERT_EQ(mw_photo_cmd(REC_CMD_JPEG_QUALITY, 0, UW(qs[k].main)), 0);
            ASSERT_EQ(mw_photo_cmd(REC_CMD_THM_QUALITY, 0, UW(qs[k].thumb)), 0);
            capture_session session(ring);
            still_source::get().jpeg = encode_with_block(640, 480, 0, k);
            still_source::get().thumb = encode_with_block(160, 120, 1, k);
            photo_instance &in = *photo_inst(0);
            in.mux_cfg = last_cfg();
            char name[32];
            snprintf(name, sizeof name, "d:\\QUAL%04d.JPG", k + 1);
            naming::get().next = name;
            dly_tsk(10);
            photofctl_process(STATE_REQUEST, STM_CAPTURE | PHOTO_REQ_S2, 0);
            serve(G_recorder.stm_queue);
            dly_tsk(50);
            state[k] = in.rec_stm_state;
        }
    });
    expect_clean(img);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(state[k], STM_PREVIEW) << k;
        char name[32];
        snprintf(name, sizeof name, "QUAL%04d.JPG", k + 1);
        const std::string out = path("qual.jpg");
        int st = 0;
        hosttools::sh("rm -f '" + out + "'; mcopy -n " + m(img) + " ::" + name + " '" + out + "'", &st);
        ASSERT_EQ(st, 0) << name;
        EXPECT_EQ(hosttools::sh("jpeginfo -c '" + out + "' >/dev/null; echo $?"), "0\n") << name;
        EXPECT_EQ(hosttools::sh("identify -format %Q '" + out + "'"), std::to_string(qs[k].main)) << name;
        EXPECT_EQ(hosttools::sh("exiftool -b -ThumbnailImage '" + out + "' | identify -format %Q:%wx%h -"),
                  std::to_string(qs[k].thumb) + ":160x120")
            << name;
    }
}

// Many stills in a row through the photo flow: each closes its stream once its JPEG is written,
// so neither the glue's ten streams nor the mux manager's eight marks run out. Every still is back
// in preview with no mark left, and every file decodes whole (djpeg) and reads back (exiftool).
TEST_F(ImageStream, PhotoStillsInARowEachCloseTheirStream)
{
    hosttools::require({"djpeg", "exiftool"});
    const exiftest::bytes main = exiftest::make_jpeg(640, 480, "", 5), thumb = exiftest::make_jpeg(160, 120, "", 6);
    const std::string img = pc_card("card.img", 64, "-F 32");
    constexpr int STILLS = 12;
    static UB state[STILLS];
    static UW marks[STILLS];
    static bool refused = false;
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        for (int k = 0; k < STILLS; k++) {
            capture_session session(ring);
            still_source::get().jpeg = main, still_source::get().thumb = thumb;
            photo_instance &in = *photo_inst(0);
            in.mux_cfg = last_cfg();
            char name[32];
            snprintf(name, sizeof name, "d:\\ROW%05d.JPG", k + 1);
            naming::get().next = name;
            dly_tsk(10);
            photofctl_process(STATE_REQUEST, STM_CAPTURE | PHOTO_REQ_S2, 0);
            serve(G_recorder.stm_queue);
            dly_tsk(50);
            state[k] = in.rec_stm_state;
            marks[k] = G_mmgr_active.count;
            for (const std::string &l : logtext::last(200))
                if (l == "photo_mux_create_stream: no free stream" || l.find("Create mmgr context fail") != std::string::npos)
                    refused = true;
        }
    });
    EXPECT_FALSE(refused) << "a still found no free stream";
    for (int k = 0; k < STILLS; k++) {
        EXPECT_EQ(state[k], STM_PREVIEW) << k;
        EXPECT_EQ(marks[k], 0u) << "still " << k << " left its stream marked";
    }
    expect_clean(img);
    for (int k = 0; k < STILLS; k++) {
        char name[32];
        snprintf(name, sizeof name, "ROW%05d.JPG", k + 1);
        const std::string out = path("row.jpg");
        int st = 0;
        hosttools::sh("rm -f '" + out + "'; mcopy -n " + m(img) + " ::" + name + " '" + out + "'", &st);
        ASSERT_EQ(st, 0) << name;
        EXPECT_EQ(hosttools::sh("djpeg -pnm '" + out + "' 2>&1 >/dev/null; echo $?"), "0\n") << name;
        EXPECT_EQ(hosttools::sh("exiftool -s3 -ImageWidth '" + out + "' 2>/dev/null"), "640\n") << name;
    }
}

// Exposure to JPEG through one capture per row: where the raw of a picture comes from (a small
// raw from the DSP's message at a pitch of twice the width rounded up to 32, a larger one from the
// raw-buffer table), a ring that is full holding the raw as pending until the next advance, and a
// raw parked for a raw-to-raw pass counted once when it comes back.
TEST_F(ImageStream, PhotoPictureEventsThroughACapture)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    constexpr UW TABLE = 0xc5000000u, DSP_RAW = 0xc6000000u;
    enum full_ring { NONE, JOB, JPEG, YUV };
    struct row {
        const char *what;
        UH w, h;
        full_ring full;
        bool two_frame_hdr;
        UW raw, pitch;                // the raw and pitch the raw-to-YUV advance names
        const char *kinds;            // the DSP calls before the advance message
        UW raws, raw_states;
    };
    static const row rows[] = {
        {"640 wide", 640, 960, NONE, false, DSP_RAW, 1280, "saa", 1, 1},
        {"480 high", 1300, 480, NONE, false, DSP_RAW, 2624, "saa", 1, 1},
        {"641 x 481", 641, 481, NONE, false, TABLE, 1344, "saa", 1, 1},
        {"1280 x 960", 1280, 960, NONE, false, TABLE, 2560, "saa", 1, 1},
        // The advance message moves the DSP's own raw on and reports the raw state again.
        {"DSP job ring full", 1280, 960, JOB, false, 0, 0, "s", 1, 2},
        {"JPEG ring full", 1280, 960, JPEG, false, 0, 0, "s", 1, 2},
        {"YUV ring full", 1280, 960, YUV, false, 0, 0, "s", 1, 2},
        {"parked for a raw-to-raw pass", 1280, 960, NONE, true, TABLE, 2560, "s2aa", 1, 1},
    };
    struct got {
        std::string kinds;
        UB pending_held = 99, pending_after = 99;
        std::vector<UW> adv_raw, adv_pitch;
        UW raws = 0, raw_states = 0, r2r = 0;
        UB state = 99;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            capture_session session(ring);
            photo_instance &in = *photo_inst(0);
            in.mux_cfg = last_cfg();
            still_source &src = still_source::get();
            src.pic_iav = 0;   // no JPEG reaches a stream: the events alone
            src.raw_w = r.w, src.raw_h = r.h, src.small = r.w <= 640 || r.h <= 480;
            in.sp.raw_w = r.w, in.sp.raw_h = r.h, in.sp.raw_pitch = photofctl_align32(2u * r.w) + 32u * (r.w == 641);
            in.sp.raw_base = TABLE, in.sp.raw_size = 0x400000u;
            in.cap.progress = r.two_frame_hdr ? PHOTO_PROGRESS_TWO_FRAME_HDR : 0;
            const size_t n0 = testsupport::msg_recorder::get().ids().size();
            ASSERT_EQ(photofctl_process(STATE_REQUEST, STM_CAPTURE | PHOTO_REQ_S2, 0), 0);
            photofctl_cap &c = in.cap;
            if (r.full == JOB) c.dsp_job_mask = 1;
            if (r.full == JPEG) c.jpeg_mask = 1;
            if (r.full == YUV) c.yuv_mask = 3;
            if (r.full != NONE) {
                serve(G_recorder.stm_queue, 3);
                g[i].kinds = src.kinds;
                g[i].pending_held = c.pending;
                c.dsp_job_mask = c.jpeg_mask = 0, c.yuv_mask = 0;
                mq_snd_msg(G_recorder.stm_queue, 0xba001031u, 0, 0);
            }
            serve(G_recorder.stm_queue);
            if (r.full == NONE) g[i].kinds = src.kinds;
            g[i].pending_after = c.pending;
            g[i].adv_raw = src.adv_raw, g[i].adv_pitch = src.adv_pitch;
            g[i].raws = c.raw_count;
            g[i].r2r = c.r2r_passes;
            g[i].state = in.rec_stm_state;
            dly_tsk(10);
            for (size_t k = n0; k < testsupport::msg_recorder::get().seen.size(); k++)
                g[i].raw_states += testsupport::msg_recorder::get().seen[k].cmd == HMSG_NEW_MW_STATE_BASE + STM_RAW_PROC;
        }
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].kinds, r.kinds);
        ASSERT_FALSE(g[i].adv_raw.empty());
        EXPECT_EQ(g[i].adv_raw[0], r.raw);
        EXPECT_EQ(g[i].adv_pitch[0], r.pitch);
        if (r.full != NONE) {
            EXPECT_EQ(g[i].pending_held, 1) << "the raw waits for room";
        }
        EXPECT_EQ(g[i].pending_after, 0);
        EXPECT_EQ(g[i].raws, r.raws) << "counted once";
        EXPECT_EQ(g[i].raw_states, r.raw_states);
        EXPECT_EQ(g[i].r2r, r.two_frame_hdr ? 1u : 0u);
        EXPECT_EQ(g[i].state, STM_PREVIEW) << "the capture winds up";
    }
}

// Picture n keeps its state, start time and picture table entry in slot n mod 32: picture 33 takes
// the slot of picture 1.
TEST_F(ImageStream, PhotoPictureSlotsWrapAtThirtyTwo)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static UW cur = 99, expo = 0, t33 = 0, t1 = 0, start_33 = 99;
    static UB state1 = 99, state2 = 99;
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        capture_session session(ring);
        photo_instance &in = *photo_inst(0);
        in.cap.run_flags = PHOTO_RUN_ACTIVE;
        in.cap.remaining = 40;
        for (UW n = 0; n < 34; n++) {
            if (n == 2)
                in.cap.pic_state[1] = 0;   // as if picture 1 had moved on
            dly_tsk(3);
            photofctl_process(RAW_IMAGE_CAPTURE_START, 0, 0);
            if (n == 1)
                t1 = in.cap.expo_ms[1];
        }
        cur = in.cap.cur_pic;
        expo = in.cap.expo_count;
        state1 = in.cap.pic_state[1];
        state2 = in.cap.pic_state[2];
        t33 = in.cap.expo_ms[1];
        dly_tsk(10);
        for (const auto &m : testsupport::msg_recorder::get().seen)
            if (m.cmd == HMSG_RAW_CAPTURE_START)
                start_33 = m.p1;
    });
    EXPECT_EQ(expo, 34u);
    EXPECT_EQ(cur, 1u);
    EXPECT_EQ(state1, STM_CONCURRENT_PROC) << "picture 33 in slot 1";
    EXPECT_EQ(state2, STM_CONCURRENT_PROC);
    EXPECT_GT(t33, t1) << "slot 1 holds picture 33's start time";
    EXPECT_EQ(start_33, 33u);
}

// The raw callbacks receive the 1,080-byte picture record: the calibration's hook copies all of it,
// so it lies inside the instance, and it reads the picture's address at the current index, then the
// index, the pitch, the width and the height after the 32 addresses.
struct record_reader {
    static record_reader &get()
    {
        static record_reader s;
        return s;
    }
    const photo_instance *in = nullptr;
    bool inside = false;
    UW calls = 0, cur = 99, addr = 0, pitch = 0, w = 0, h = 0;
    static int fn(UW table, UW)
    {
        record_reader &g = get();
        const UB *r = reinterpret_cast<const UB *>(uintptr_t(table));
        const UB *lo = reinterpret_cast<const UB *>(g.in), *hi = lo + sizeof *g.in;
        g.inside = r >= lo && r + PHOTO_PIC_RECORD <= hi;
        UB copy[PHOTO_PIC_RECORD];
        if (g.inside)
            memcpy(copy, r, sizeof copy);   // as the hook copies it
        else
            memset(copy, 0, sizeof copy);
        g.cur = rd_le32(copy + 128);
        g.addr = g.cur < 32 ? rd_le32(copy + 4 * g.cur) : 0;
        g.pitch = rd_le16(copy + 132), g.w = rd_le16(copy + 134), g.h = rd_le16(copy + 136);
        g.calls++;
        return 0;
    }
};

TEST_F(ImageStream, TheRawCallbacksGetTheWholePictureRecordInsideTheInstance)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    constexpr UW RAW = 0xc5000000u, PITCH = 2048u;
    static const rec_postproc_fn cb = record_reader::fn;
    static UW expect_addr = 0;
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        capture_session session(ring);
        photo_instance &in = *photo_inst(0);
        record_reader::get() = record_reader{};
        record_reader::get().in = &in;
        in.cap.run_flags = PHOTO_RUN_ACTIVE;
        in.cap.remaining = 2;
        in.cap.raw_proc_mode = 2;
        in.sp.raw_base = RAW, in.sp.raw_size = PITCH * 750u, in.sp.raw_pitch = PITCH;
        in.sp.raw_w = 1000, in.sp.raw_h = 750;
        in.postproc.fn[0] = cb;
        in.postproc.raw_slot[0] = 0;
        photofctl_process(RAW_IMAGE_CAPTURE_START, 0, 0);
        photofctl_process(RAW_IMAGE_CAPTURE_START, 0, 0);
        expect_addr = in.cap.pic_table[1];
        rec_postproc_clear(in.postproc);
    });
    const record_reader &g = record_reader::get();
    EXPECT_EQ(g.calls, 2u);
    EXPECT_TRUE(g.inside) << "a 1,080-byte copy stays inside the photo instance";
    EXPECT_EQ(g.cur, 1u);
    EXPECT_NE(expect_addr, 0u);
    EXPECT_EQ(g.addr, expect_addr);
    EXPECT_EQ(g.pitch, PITCH);
    EXPECT_EQ(g.w, 1000u);
    EXPECT_EQ(g.h, 750u);
}

// What a device that never answers costs: each wait is bounded, logged, and the instance stays in
// or returns to preview with the notice 0xba00001b (the mux manager's still stream never made, the
// 3A statistics never ready before S1); the quick view's hold waits only for its event bit 0x80
// when its delay is 0, and at most the recorder's wait limit when the bit never comes.
TEST_F(ImageStream, PhotoBoundedWaitsAndTheQuickViewHold)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    struct row {
        const char *what;
        UB to;
        UW flags;
        bool mux_fails, stat_ready;
        int result;
        UB after;
        const char *said;
    };
    static const row rows[] = {
        {"mux manager never ready", STM_CAPTURE, PHOTO_REQ_S2, true, true, -1, STM_PREVIEW, "[PH_FCL] Create mmgr context fail"},
        {"3A statistics never ready", STM_FFOCUS, 0, false, false, -1, STM_PREVIEW, "[PH] 3A stat not ready before S1"},
    };
    struct got {
        int result = 9;
        UB after = 99;
        bool said = false;
        size_t notices = 0;
        UW waited = 0;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    static UW plain = 0, qv_at_40 = 0, qv_never = 0;
    static bool never_said = false;
    static size_t qv_done = 0;
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            capture_session session(ring);
            G_recorder.stm_wait_timeout = 1000;
            photo_instance &in = *photo_inst(0);
            if (!r.mux_fails) in.mux_cfg = last_cfg();
            if (r.mux_fails) in.pic_iav = -1;
            still_source::get().stat_ready = r.stat_ready;
            dly_tsk(10);
            const size_t before = testsupport::msg_recorder::get().count(HMSG_UNSAVED_OVER);
            SYSTIM t0{}, t1{};
            get_tim(&t0);
            g[i].result = photofctl_process(STATE_REQUEST, r.to | r.flags, 0);
            get_tim(&t1);
            g[i].waited = UW(t1.ltime - t0.ltime);
            g[i].after = in.rec_stm_state;
            g[i].said = logtext::printed(r.said);
            dly_tsk(10);
            g[i].notices = testsupport::msg_recorder::get().count(HMSG_UNSAVED_OVER) - before;
            in.pic_iav = INT(ring);
        }
        // The return to preview with and without a quick view to wait for.
        capture_session session(ring);
        G_recorder.stm_wait_timeout = 300;
        photo_instance &in = *photo_inst(0);
        auto timed = [&](UW qv_flags, int bit_at) {
            in.sp.cap_param_flags = qv_flags;
            in.disp_video = 1;
            in.qv_delay_ms = 0;
            in.rec_stm_state = STM_FILE_FLUSH;
            static ID flag;
            flag = in.flag_id;
            ID alm = 0;
            if (bit_at >= 0) {
                T_CALM ca{0, 0, reinterpret_cast<FP>(+[](VP_INT) { iset_flg(flag, PHOTO_EVT_QUICKVIEW); })};
                alm = static_cast<ID>(acre_alm(&ca));
                sta_alm(alm, RELTIM(bit_at));
            }
            SYSTIM t0{}, t1{};
            get_tim(&t0);
            photofctl_to_preview(0, in);
            get_tim(&t1);
            if (alm) del_alm(alm);
            return UW(t1.ltime - t0.ltime);
        };
        plain = timed(0, -1);
        const size_t done0 = testsupport::msg_recorder::get().count(HMSG_PHOTO_QUICKVIEW_COMPLETE);
        qv_at_40 = timed(1u << 1, 40);
        qv_never = timed(1u << 1, -1);
        never_said = logtext::printed("[PH_FCL] quick view not shown within 300 ms");
        dly_tsk(10);
        qv_done = testsupport::msg_recorder::get().count(HMSG_PHOTO_QUICKVIEW_COMPLETE) - done0;
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].result, r.result);
        EXPECT_EQ(g[i].after, r.after);
        EXPECT_TRUE(g[i].said);
        EXPECT_EQ(g[i].notices, 1u);
        EXPECT_LT(g[i].waited, 10000u) << "bounded";
    }
    EXPECT_EQ(qv_at_40, plain + 40) << "the hold waits for the quick view's bit and nothing more";
    EXPECT_EQ(qv_never, plain + 300);
    EXPECT_TRUE(never_said);
    EXPECT_EQ(qv_done, 2u);
}

// Names SHOT0001.JPG, SHOT0002.JPG ... in turn from the count given.
UW &shot_count()
{
    static UW n = 0;
    return n;
}
int shot_names(UW cmd, UB, UW, fmt_media_ctx *, mmgr_dmf_req *req)
{
    if (cmd == MMGR_CB_NAME) snprintf(req->name, MMGR_NAME_LEN, "d:\\SHOT%04u.JPG", unsigned(++shot_count()));
    return 0;
}

// Captures by capture mode, each from preview to the card and back: the JPEGs and YUV pictures
// reported, the end of the capture reported once (file flush, then preview), the state back at
// preview with the capture no longer active, and every JPEG kept a file on the card that jpeginfo
// accepts. One boot holds the mux manager's eight marks: the scripted source never gives the
// ring's pictures back, so a boot's still streams stay held until it ends and each test keeps to
// eight JPEGs.
struct capture_mode_row {
    const char *what;
    UW mode, flags;
    UW pics, mask, planned, previews;
    UB raw_slots, yuv_slots;
    UW jpegs, yuvs;
    // The phases after the first, the exposure sequences started and the stage codes of the still
    // stages launched, in order (one digit each).
    UB phases = 0;
    UW sequences = 1;
    const char *stages = "";
    std::vector<UW> per_start = {};        // exposures of each sequence (empty: as above)
    void (*setup)(photo_instance &) = nullptr;   // the mode's own capture parameters
};

// The image pipeline's answers for the HDR, multi-frame and S-HDR chains: frame i of the HDR
// order is exposure i at buffer i, every frame steady, the smart-HDR decision 0, no zoom lens;
// the motion search's set-ups (bin-size exponent, frames) kept.
std::vector<std::pair<UW, UW>> &search_setups()
{
    static std::vector<std::pair<UW, UW>> v;
    return v;
}
const photo_img_ops capture_modes_img_ops = {
    .hdr_frame_order = [](UW index, UW *exposure, UW *buffer) { return *exposure = index, *buffer = index, 0; },
    .gmv_search = [](UW, W *x, W *y, UW) { return *x = 0, *y = 0, 0; },
    .gmv_check = [] { return 0; },
    .gmv_setup = [](UW bin_exp, UW frames) { return search_setups().emplace_back(bin_exp, frames), 0; },
    .shdr_decide = [](const photo_gmv *, UW) { return 0; },
    .lens_zoom = [](UW *, UW *) { return -1; },
};

// Three descriptors on the capture's buffers for the descriptor-driven modes: the raw already
// captured to the main picture (the capture advance), that picture resampled to the screen size,
// and the main and second pictures blended into the work buffer.
void three_descriptors(photo_instance &in)
{
    alignas(4) static UB d[2 * STILL_DE_REC + STILL_DE_BLEND_REC];
    namespace D = still_de;
    const photo_still_params &p = in.sp;
    memset(d, 0, sizeof d);
    UB *r = d;
    wr_le32(r + D::TYPE, STILL_DE_RAW2YUV), r[D::MODE] = 1;
    wr_le32(r + D::R2Y_RAW, p.raw_base), wr_le16(r + D::R2Y_RAW_W, p.raw_w), wr_le16(r + D::R2Y_RAW_PITCH, UH(p.raw_pitch));
    wr_le16(r + D::R2Y_RAW_H, p.raw_h), wr_le32(r + D::R2Y_Y, p.y_base), wr_le32(r + D::R2Y_UV, p.uv_base);
    wr_le16(r + D::R2Y_W, p.main_w), wr_le16(r + D::R2Y_H, p.main_h), wr_le16(r + D::R2Y_PITCH, p.main_w);
    r += STILL_DE_REC;
    wr_le32(r + D::TYPE, STILL_DE_YUV2YUV);
    wr_le32(r + D::Y2Y_IN_Y, p.y_base), wr_le32(r + D::Y2Y_IN_UV, p.uv_base);
    wr_le32(r + D::Y2Y_OUT_Y, p.screen_base), wr_le32(r + D::Y2Y_OUT_UV, p.screen_base + 320 * 240);
    wr_le16(r + D::Y2Y_IN_W, p.main_w), wr_le16(r + D::Y2Y_IN_H, p.main_h), wr_le16(r + D::Y2Y_OUT_W, 320);
    wr_le16(r + D::Y2Y_OUT_H, 240), wr_le16(r + D::Y2Y_PITCH, 320);
    r += STILL_DE_REC;
    wr_le32(r + D::TYPE, STILL_DE_BLEND);
    const UW planes[8] = {p.y_base, p.uv_base, p.y2_base, p.uv2_base, p.y2_base, p.uv2_base, p.work_buf, p.work_buf + p.y_size};
    for (UW i = 0; i < 8; i++)
        wr_le32(r + D::BL_PLANES + 4 * i, planes[i]);
    wr_le16(r + D::BL_W, p.main_w), wr_le16(r + D::BL_H, p.main_h), wr_le16(r + D::BL_PITCH, p.main_w);
    in.sp.de_buffer = UW(reinterpret_cast<uintptr_t>(d));
    in.sp.de_stage_count = 3;
}

class PhotoCaptureModes : public ImageStream {
protected:
    template <size_t N>
    void captures(const capture_mode_row (&rows)[N]);
};

template <size_t N>
void PhotoCaptureModes::captures(const capture_mode_row (&rows)[N])
{
    using row = capture_mode_row;
    hosttools::require({"jpeginfo"});
    const exiftest::bytes main = exiftest::make_jpeg(640, 480, "", 7), thumb = exiftest::make_jpeg(160, 120, "", 8);
    const std::string img = pc_card("card.img", 64, "-F 32");
    struct got {
        size_t jpegs = 0, yuvs = 0, ends = 0, previews = 0, released = 0, all_done = 0, dsp_releases = 0;
        UB state = 99, active = 99, phases = 99;
        UW sequences = 0;
        size_t acquired = 0;
        std::string stages;
        std::vector<UW> tail;
        std::vector<std::pair<UW, UW>> setups;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    shot_count() = 0;
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        testsupport::resource_fake &res = testsupport::resource_fake::get();
        res.install();
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            capture_session session(ring);
            res.calls.clear();
            photo_instance &in = *photo_inst(0);
            in.mux_cfg = last_cfg();
            in.mux_cfg.rec_cb = shot_names;
            still_source &src = still_source::get();
            src.jpeg = main, src.thumb = thumb;
            // A multi-phase mode exposes one picture per sequence, a sequence per phase.
            src.exposures = r.mode >= 101 ? 1 : r.pics, src.jpegs_planned = r.planned, src.previews = r.previews;
            src.per_start = r.per_start;
            src.ack_stages = true;
            photofctl_dsp_ops_set(&still_source_stage_ops);
            photofctl_img_ops_set(&capture_modes_img_ops);
            search_setups().clear();
            in.cap_mode = r.mode, in.cap_flags = r.flags, in.pic_count = r.pics;
            in.sp.frame_count = UH(r.pics);
            in.cap.raw_slots = r.raw_slots, in.cap.yuv_slots = r.yuv_slots;
            // The capture's buffers in DSP memory: the raws, the main and second pictures, the
            // screen buffer and the work and motion areas one after the other.
            {
                photo_still_params &p = in.sp;
                p.raw_size = p.raw_pitch * p.raw_h;
                p.y_size = UW(in.still.main_w) * in.still.main_h, p.uv_size = p.y_size / 2;
                p.main_w = in.still.main_w, p.main_h = in.still.main_h;
                p.cap_area = 0xc4000000u, p.cap_size = 0x1000000u;
                p.raw_base = p.cap_area, p.raw2_base = p.raw_base + 4 * p.raw_size;
                p.y_base = p.raw2_base + p.raw_size, p.uv_base = p.y_base + p.y_size;
                p.y2_base = p.uv_base + p.uv_size, p.uv2_base = p.y2_base + p.y_size;
                p.screen_base = p.uv2_base + p.uv_size, p.screen_w = 320, p.screen_h = 240, p.screen_pitch = 320;
                p.screen_size = 320 * 240 * 2;
                p.work_buf = p.screen_base + p.screen_size, p.me_base = p.work_buf + 2 * p.y_size;
            }
            if (r.setup)
                r.setup(in);
            dly_tsk(10);
            const size_t n0 = testsupport::msg_recorder::get().seen.size();
            ASSERT_EQ(photofctl_process(STATE_REQUEST, STM_CAPTURE | PHOTO_REQ_S2, 0), 0);
            in.cap.sel_mask = r.mask;
            const std::vector<UW> served = serve(G_recorder.stm_queue, 400);
            dly_tsk(50);
            g[i].all_done = size_t(std::count(served.begin(), served.end(), 0xba001039u));
            for (const testsupport::mw_call &c : res.calls) {
                g[i].released += c.cmd == RES_CMD_RELEASE && c.p1 == RES_STILL;
                g[i].acquired += c.cmd == RES_CMD_ACQUIRE && c.p1 == RES_STILL;
            }
            g[i].dsp_releases = size_t(std::count(src.kinds.begin(), src.kinds.end(), 'x'));
            g[i].state = in.rec_stm_state;
            g[i].active = in.cap.run_flags & PHOTO_RUN_ACTIVE;
            g[i].setups = search_setups();
            photofctl_img_ops_set(nullptr);
            g[i].phases = in.cap.phase_count;
            g[i].sequences = src.starts;
            for (UB c : src.stages)
                g[i].stages += char('0' + c);
            const auto &seen = testsupport::msg_recorder::get().seen;
            for (size_t k = n0; k < seen.size(); k++) {
                g[i].jpegs += seen[k].cmd == HMSG_JPEG_READY;
                g[i].yuvs += seen[k].cmd == HMSG_NEW_MW_STATE_BASE + STM_YUV_PROC;
                if (seen[k].cmd == HMSG_NEW_MW_STATE_BASE + STM_FILE_FLUSH || seen[k].cmd == HMSG_NEW_MW_STATE_BASE + STM_PREVIEW)
                    g[i].tail.push_back(seen[k].cmd);
            }
        }
    });
    size_t files = 0;
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].jpegs, r.jpegs);
        EXPECT_EQ(g[i].yuvs, r.yuvs);
        EXPECT_EQ(g[i].phases, r.phases);
        EXPECT_EQ(g[i].sequences, r.sequences);
        EXPECT_EQ(g[i].stages, r.stages) << "the stage codes in order";
        // The multi-frame modes set the motion search up once, for 2^9 sums and their frames.
        using setups = std::vector<std::pair<UW, UW>>;
        const setups want = r.mode == 104 || r.mode == 111 ? setups{{9u, r.pics ? r.pics : 1u}} : setups{};
        EXPECT_EQ(g[i].setups, want);
        EXPECT_EQ(g[i].tail, (std::vector<UW>{0xba00000fu, 0xba000001u})) << "the capture ends once, in preview";
        EXPECT_EQ(g[i].state, STM_PREVIEW);
        EXPECT_EQ(g[i].active, 0);
        EXPECT_EQ(g[i].all_done, 1u) << "the end of the capture queued once";
        // Released once, or (nature capture, whose first shot gives it back for the second shot's
        // pre-flash) once per time it was taken.
        EXPECT_EQ(g[i].released, r.mode == 110 ? 2u : 1u) << "the still resource released once";
        EXPECT_EQ(g[i].acquired, g[i].released);
        // The DSP side of the capture is released by the selections that end early (modes 2, 3
        // and 9); a burst, mode 5 and mode 10 end their session at the last JPEG.
        EXPECT_LE(g[i].dsp_releases, g[i].sequences) << "the DSP capture released at most once per sequence";
        files += r.jpegs;
    }
    expect_clean(img);
    int st = 0;
    const std::string list = hosttools::sh("mdir -b " + m(img) + " 2>/dev/null", &st);
    std::vector<std::string> names;
    for (size_t at = 0; (at = list.find("SHOT", at)) != std::string::npos; at += 4)
        names.push_back(list.substr(at, 12));
    EXPECT_EQ(names.size(), files) << list;
    for (const std::string &n : names) {
        const std::string out = path(n);
        hosttools::sh("mcopy -n " + m(img) + " ::" + n + " '" + out + "'", &st);
        const std::string ji = hosttools::sh("jpeginfo -c '" + out + "'", &st);
        EXPECT_EQ(st, 0) << n << ": " << ji;
    }
}


// A burst (mode 1), a YUV selection the application's mask decides (mode 2), a YUV selection that
// encodes once its queue holds the frame count (mode 5) and a raw selection kept until the
// preview pictures are in (mode 9).
TEST_F(PhotoCaptureModes, BurstsAndSelections)
{
    static const capture_mode_row rows[] = {
        {"burst", 1, PHOTO_CAP_MULTI, 3, 0xffffffffu, 0, 0, 2, 2, 3, 3},
        {"YUV selection keeps 1 and 3", 2, PHOTO_CAP_MULTI | PHOTO_CAP_SEL_YUV, 3, 0x5, 0, 0, 2, 3, 2, 3},
        {"YUV selection at the frame count", 5, PHOTO_CAP_MULTI | PHOTO_CAP_SEL_YUV, 3, 0xffffffffu, 1, 0, 2, 3, 1, 3},
        {"raw selection keeps 1 and 2", 9, PHOTO_CAP_MULTI | PHOTO_CAP_SEL_RAW, 3, 0x3, 0, 3, 4, 2, 2, 2},
    };
    captures(rows);
}

// Captures of one sequence: the dark-frame capture (mode 3: the second exposure taken off the
// first, one JPEG), mode 10's single shot, which ends without a second sequence when the
// application asked for none, HDR (mode 4: the raws advanced as HDR frames, the last iteration's
// merged picture written), the descriptor-driven modes (the application's stages one at a time,
// the capture ended once the last has run; nothing written) and the motion study (200: nothing
// written).
TEST_F(PhotoCaptureModes, OneSequence)
{
    static const capture_mode_row rows[] = {
        {"dark frame taken off the picture", 3, PHOTO_CAP_MULTI | PHOTO_CAP_SEL_RAW, 2, 0xffffffffu, 1, 2, 3, 2, 1, 1},
        {"single shot, no second sequence", 10, 0, 1, 0xffffffffu, 0, 0, 2, 2, 1, 1},
        {"HDR: three frames merged into one picture", 4, PHOTO_CAP_MULTI | PHOTO_CAP_SEL_RAW, 3, 0xffffffffu, 1, 0, 3, 3, 1, 1},
        {"descriptor-driven (120): the captured raw to YUV, a resample, a blend", 120, 0, 1, 0xffffffffu, 0, 0, 2, 2, 0, 0, 0, 1, "", {},
         three_descriptors},
        {"descriptor-driven (122)", 122, 0, 1, 0xffffffffu, 0, 0, 2, 2, 0, 0, 0, 1, "", {}, three_descriptors},
        {"descriptor-driven (126)", 126, 0, 1, 0xffffffffu, 0, 0, 2, 2, 0, 0, 0, 1, "", {}, three_descriptors},
        {"motion study: reference and target to YUV, their motion estimation", 200, PHOTO_CAP_MULTI | PHOTO_CAP_SEL_RAW, 2,
         0xffffffffu, 0, 0, 2, 2, 0, 0, 0, 1, "334", {2}},
    };
    captures(rows);
}

// Multi-phase capture (mode 101, phases 0 to the picture count): each phase done restarts the
// capture and the photo recorder starts the next phase's exposure sequence, one JPEG per phase,
// and the last phase winds the capture up; each phase's JPEG is a file of its own. Multi-frame high
// ISO (104): phase 0's three frames go through raw-to-YUV, quarter resamples and the stripe motion
// search (one stripe, low then full resolution) and write nothing; phase 1's single exposure is
// the picture written. Night portrait (107): the ISO pictures of phases 0 and 1 are released,
// phase 2's blended picture is written. HDR in phases (106): phase 0's HDR frames merged and
// written, phase 1's merged picture combined with the screen picture, the last sequence written.
// S-HDR (111): phase 0's frames each through their raw-to-raw pass as the quick-view pictures pace
// them, phase 1 their motion search (no new exposure), phase 2 the HDR frames, written.
TEST_F(PhotoCaptureModes, MultiPhase)
{
    static const capture_mode_row rows[] = {
        {"three phases, a picture each", 101, 0, 2, 0xffffffffu, 0, 0, 2, 2, 3, 3, 2, 3},
        {"multi-frame high ISO: three frames searched, then one picture", 104, PHOTO_CAP_MULTI | PHOTO_CAP_SEL_RAW, 3, 0xffffffffu, 0, 0,
         3, 3, 1, 1, 2, 2, "3366443644", {3, 1}},
        {"HDR in phases: the frames merged, phase 1's combined, phase 2 written", 106, PHOTO_CAP_MULTI | PHOTO_CAP_SEL_RAW, 3,
         0xffffffffu, 1, 0, 3, 3, 2, 3, 3, 3, "5", {3, 1, 1}},
        {"S-HDR: the frames' passes paced by the quick view, their motion search, the HDR frames", 111,
         PHOTO_CAP_MULTI | PHOTO_CAP_SEL_RAW, 3, 0xffffffffu, 0, 2, 3, 3, 1, 1, 2, 2, "13366443644", {3, 1},
         [](photo_instance &in) { in.cap.progress |= PHOTO_PROGRESS_TWO_FRAME_HDR; }},
        {"night portrait: the ISO pictures released, the blended one written", 107, PHOTO_CAP_MULTI | PHOTO_CAP_SEL_RAW, 3, 0xffffffffu,
         0, 0, 3, 3, 1, 3, 2, 3, "", {3, 1, 1}},
    };
    captures(rows);
}

// The zoom buffers (mode 108: one phase per window, the earlier half of the phases only takes its
// window's picture, the later half writes it), custom capture 2 (109: phase 0's pictures before the
// last encoded as they come, the last one chosen by the selection mask, then phase 1's) and nature
// capture (110: the first shot's raw ends it, the still resource given back and taken again for
// the second shot's pre-flash, one picture written).
TEST_F(PhotoCaptureModes, ZoomCustomAndNature)
{
    static const capture_mode_row rows[] = {
        {"zoom buffers: two windows twice, the later half written", 108, 0, 4, 0xffffffffu, 0, 0, 2, 2, 2, 0, 4, 5, "", {},
         [](photo_instance &in) {
             static const photo_zoom_window wins[2] = {{16, 8, 320, 240}, {64, 32, 320, 240}};
             static const photo_zoom_table zoom{2, 1, wins, nullptr};
             in.sp.zoom_table = &zoom;
         }},
        {"custom capture 2: the mask's picture, then phase 1's", 109, PHOTO_CAP_MULTI, 3, 0x2, 0, 0, 3, 3, 4, 4, 2, 2, "", {3, 1}},
        {"nature capture: two shots", 110, PHOTO_CAP_MULTI, 2, 0xffffffffu, 0, 0, 2, 2, 1, 1, 2, 2},
        // In the raw capture flow the set-up makes no still stream for mode 104: only phase 1's
        // picture is written, through the stream its ender sets up.
        {"multi-frame high ISO in the raw capture flow", 104, PHOTO_CAP_RAW_FLOW | PHOTO_CAP_SEL_RAW, 3, 0xffffffffu, 0, 0, 3, 3, 1, 1,
         2, 2, "3366443644", {1, 1}},
    };
    captures(rows);
}

// A single still against a DSP that repeats, drops or reorders its events: a repeated end of
// exposure is not counted again, a stop (0xba001034) leaves later ends of exposure of the capture
// ignored, a JPEG notice that comes after the session's end is still reported (the end of the
// capture follows it); each capture ends.
TEST_F(ImageStream, PhotoDspEventsRepeatedDroppedOrLate)
{
    const exiftest::bytes main = exiftest::make_jpeg(640, 480, "", 9), thumb = exiftest::make_jpeg(160, 120, "", 10);
    const std::string img = pc_card("card.img", 64, "-F 32");
    struct row {
        const char *what;
        UW pics, planned, repeat, drop, hold_back;
        bool stop_after_first;
        UW raws, jpegs_posted;
        UB state;
    };
    static const row rows[] = {
        {"end of exposure repeated", 1, 0, RAW_IMAGE_CAPTURE_COMPLETE, 0, 0, false, 1, 1, STM_PREVIEW},
        {"raw address dropped", 1, 0, 0, RAW_IMAGE_DATA_READY, 0, false, 1, 1, STM_PREVIEW},
        {"JPEG after the session's end", 1, 0, 0, 0, JPEG_IMAGE_DATA_READY, false, 1, 1, STM_PREVIEW},
        // Exposures started and raws taken differ: back to preview, then to fast focus.
        {"stop capturing after the first raw", 3, 1, 0, 0, 0, true, 1, 1, STM_FFOCUS},
    };
    struct got {
        UW raws = 99;
        size_t jpegs = 0, ignored = 0;
        UB state = 99;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    shot_count() = 100;
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        for (size_t i = 0; i < std::size(rows); i++) {
            const row &r = rows[i];
            capture_session session(ring);
            photo_instance &in = *photo_inst(0);
            in.mux_cfg = last_cfg();
            in.mux_cfg.rec_cb = shot_names;
            still_source &src = still_source::get();
            src.jpeg = main, src.thumb = thumb;
            src.exposures = r.pics, src.jpegs_planned = r.planned;
            if (r.repeat) src.repeat[r.repeat] = 1;
            if (r.drop) src.drop[r.drop] = 1;
            src.hold_back = r.hold_back;
            in.cap_flags = r.pics > 1 ? PHOTO_CAP_MULTI : 0, in.pic_count = r.pics;
            dly_tsk(10);
            const size_t n0 = testsupport::msg_recorder::get().seen.size();
            ASSERT_EQ(photofctl_process(STATE_REQUEST, STM_CAPTURE | PHOTO_REQ_S2, 0), 0);
            if (r.stop_after_first) {
                serve(G_recorder.stm_queue, 3);
                photofctl_process(0xba001034u, 0, 0);
            }
            serve(G_recorder.stm_queue, 400);
            dly_tsk(50);
            g[i].raws = in.cap.raw_count;
            g[i].state = in.rec_stm_state;
            const auto &seen = testsupport::msg_recorder::get().seen;
            for (size_t k = n0; k < seen.size(); k++)
                g[i].jpegs += seen[k].cmd == HMSG_JPEG_READY;
        }
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].raws, r.raws);
        EXPECT_EQ(g[i].jpegs, r.jpegs_posted);
        EXPECT_EQ(g[i].state, r.state);
    }
}

// A capture with a mechanical shutter closes it on the way back to preview, waiting in 1 ms
// steps for its move to end; a shutter that never ends its move costs at most 2000 of them.
struct lens_fake {
    static lens_fake &get()
    {
        static lens_fake l;
        return l;
    }
    UH state = 1;
    int busy_polls = 3;   // polls after a close before it reports closed (-1: never)
    std::vector<int> moves;
    static int caps(UB *c) { return *c = 0, 0; }
    static int status(raw_cap_msh_status *o)
    {
        lens_fake &l = get();
        if (l.state != MSH_STATE_READY && !l.moves.empty() && l.busy_polls >= 0 && l.busy_polls-- == 0)
            l.state = MSH_STATE_READY;
        *o = {0, l.state};
        return 0;
    }
    static int move(int m) { return get().moves.push_back(m), 0; }
};
const raw_cap_lens_ops lens_fake_ops = {
    .capabilities = lens_fake::caps,
    .mshutter_status = lens_fake::status,
    .mshutter_move = lens_fake::move,
    .iris_status = nullptr,
    .iris_set_index = nullptr,
};

TEST_F(ImageStream, PhotoMechanicalShutterClosesOnTheWayBack)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static const struct row {
        const char *what;
        int busy_polls;
        UW waited_min, waited_max;
        const char *said;
    } rows[] = {
        {"closes after three polls", 3, 3, 3, "M_sh(1) not ready wait 1ms more!!"},
        {"never closes", -1, 2000, 2000, "[PH_FCL] M_sh(1) not closed within 2000 ms"},
    };
    struct got {
        std::vector<int> moves;
        UW waited = 0;
        bool said = false;
        UB state = 99;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    run(img, {}, 2, [&](mmgr_stream *, UW ring) {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        raw_cap_lens_register(&lens_fake_ops);
        for (size_t i = 0; i < std::size(rows); i++) {
            capture_session session(ring);
            lens_fake::get() = lens_fake{};
            lens_fake::get().busy_polls = rows[i].busy_polls;
            photo_instance &in = *photo_inst(0);
            in.cap_flags = PHOTO_CAP_MSHUTTER;
            in.rec_stm_state = STM_FILE_FLUSH;
            const UW plain_flags = in.cap_flags;
            SYSTIM t0{}, t1{};
            get_tim(&t0);
            photofctl_msh_close(in);
            get_tim(&t1);
            g[i].waited = UW(t1.ltime - t0.ltime);
            photofctl_to_preview(0, in);
            g[i].moves = lens_fake::get().moves;
            g[i].said = logtext::printed(rows[i].said);
            g[i].state = in.rec_stm_state;
            in.cap_flags = plain_flags;
        }
        raw_cap_lens_register(nullptr);
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(g[i].moves.empty());
        EXPECT_EQ(g[i].moves[0], MSH_MOVE_CLOSE);
        EXPECT_GE(g[i].waited, r.waited_min);
        EXPECT_LE(g[i].waited, r.waited_max + 1);
        EXPECT_TRUE(g[i].said);
        EXPECT_EQ(g[i].state, STM_PREVIEW);
    }
}

// The picture object's bit-stream size: whole 16 KB blocks of the pool's largest free block, cut to
// 80,723,968 bytes above 80,740,352; a preview set-up with the shared object keeps its sizes.
TEST(PhotoPreview, PictureObjectSizes)
{
    const struct {
        UW largest, size;
    } rows[] = {
        {80740352u, 80740352u},          {80740352u + 16384u, 80723968u}, {80740352u + 100u, 80740352u},
        {200000000u, 80723968u},         {50000u, 49152u},                {16383u, 0u},
    };
    for (const auto &r : rows)
        EXPECT_EQ(photofctl_pic_bs_size(r.largest), r.size) << r.largest;
}

}  // namespace

// Nature capture's small quick view (a YUV picture in raw capture flow outside phase 1): the
// second main picture resampled for the thumbnail sheet on the quick view's window, through a
// quarter-size step when the main picture is more than three times as wide.
TEST_F(ImageStream, PhotoNatureSmallQuickView)
{
    namespace Y2Y = dsp_wire::still_yuv2yuv;
    static const mw_component_ops disp_ops = {.init = [] { return 0; }, .command = chan_display::command};
    std::vector<UB> req;
    UB stage = 0;
    bool said = false;
    captures_in_a_row(1, [&](size_t, photo_instance &in) {
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_DISPLAY, &disp_ops, &idx), 0);
        in.sp = photo_still_params{};
        in.sp.y_base = 0xc6000000u, in.sp.y_size = 0x200000u, in.sp.main_w = 1920, in.sp.main_h = 1080;
        in.sp.screen_base = 0xc7000000u;
        in.sp.sheet_cols = 2, in.sp.sheet_rows = 2, in.sp.sheet_w = 160, in.sp.sheet_h = 120;
        in.cap_mode = 110, in.cap_flags = PHOTO_CAP_RAW_FLOW;
        in.cap.phase_count = photofctl_phase_count(110, 0);
        photofctl_nature_rer(in);
        if (!still_dsp::get().y2y_reqs.empty())
            req = still_dsp::get().y2y_reqs.back();
        stage = in.cap.stage_code;
        said = logtext::printed("[Nature_RER]Small QV dst(160 120) al_dst_w(160) sr(100 100) ds(1 1) dev(320 240)");
    });
    ASSERT_EQ(req.size(), 64u);
    const auto get = [&](const char *name) {
        for (const dsp_field &f : Y2Y::fields)
            if (std::string(f.name) == name) return dsp_field_get(req.data(), f, 4);
        return 0xffffffffu;
    };
    EXPECT_TRUE(said);
    EXPECT_EQ(stage, PHOTO_STAGE_RESAMPLE);
    EXPECT_EQ(get("src_l_addr"), 0xc6200000u) << "the second main picture";
    EXPECT_EQ(get("src_c_addr"), 0xc6300000u);
    EXPECT_EQ(get("dst_l_addr"), 0xc7000000u);
    EXPECT_EQ(get("dst_c_addr"), 0xc71fa400u);
    EXPECT_EQ(get("dst_l_width"), 160u);
    EXPECT_EQ(get("dst_l_height"), 120u);
    EXPECT_EQ(get("inter_width"), 480u) << "a quarter-size step";
    EXPECT_EQ(get("inter_height"), 270u);
}

// ---- the multi-frame motion search, the motion study and the 12-bit packing pass ------------------

// The scripted DSP of the stage chains: each command is recorded by its stage (3 raw to YUV, 6
// resample, 4 motion estimation, 2 raw to raw, a advance, x release) and every stage answers with
// ISP_CMDS_DATA_READY on the state-transition queue, as the DSP does when a stage ends; the motion
// estimations' requests are kept.
struct stage_dsp {
    static stage_dsp &get()
    {
        static stage_dsp d;
        return d;
    }
    std::string kinds;
    std::vector<std::vector<UB>> me_reqs, r2r_reqs;
    static int stage(char k)
    {
        get().kinds += k;
        mq_snd_msg(G_recorder.stm_queue, ISP_CMDS_DATA_READY, 0, 0);
        return 0;
    }
    static int r2y(const void *) { return stage('3'); }
    static int y2y(const void *) { return stage('6'); }
    static int me(const void *r)
    {
        get().me_reqs.emplace_back(static_cast<const UB *>(r), static_cast<const UB *>(r) + 64);
        return stage('4');
    }
    static int r2r(const void *r)
    {
        get().r2r_reqs.emplace_back(static_cast<const UB *>(r), static_cast<const UB *>(r) + 48);
        return stage('2');
    }
    static int adv(const void *) { return get().kinds += 'a', 0; }
    static int other(const void *) { return get().kinds += '?', 0; }
    static int release() { return get().kinds += 'x', 0; }
};
const photo_dsp_ops stage_dsp_ops = {
    .capture_adv = stage_dsp::adv,
    .raw2yuv = stage_dsp::r2y,
    .resample_yuv = stage_dsp::y2y,
    .blend = stage_dsp::other,
    .vwarp = stage_dsp::other,
    .raw2raw = stage_dsp::r2r,
    .subtract = stage_dsp::other,
    .combine = stage_dsp::other,
    .timer_mode = stage_dsp::other,
    .release = stage_dsp::release,
    .mctf_me = stage_dsp::me,
};

// The image pipeline's search and decisions, scripted: search index i is frame i + 1 against
// frame i, its vector (2i + 3, -(i + 1)) at both passes; the steadiness and the smart-HDR
// decision as the row says.
struct scripted_img {
    static scripted_img &get()
    {
        static scripted_img s;
        return s;
    }
    int steady = 0, shdr = 0;
    std::vector<UW> searched, projections;
    static int search(UW proj, W *x, W *y, UW frame)
    {
        get().searched.push_back(frame);
        get().projections.push_back(proj);
        *x = W(2 * frame + 3), *y = -W(frame + 1);
        return 0;
    }
    static int check() { return get().steady; }
    static int decide(const photo_gmv *mv, UW frames)
    {
        return frames >= 2 && mv[1].x == 3 ? get().shdr : -1;   // it sees the full pass's vectors
    }
};
const photo_img_ops scripted_img_ops = {
    .gmv_search = scripted_img::search,
    .gmv_check = scripted_img::check,
    .shdr_decide = scripted_img::decide,
};

// Hands the queued messages to the flow control until the queue is dry (phase done left aside);
// the identifiers in order.
std::vector<UW> serve_stages()
{
    std::vector<UW> seen;
    for (int n = 0; n < 200; n++) {
        UW id = 0, p1 = 0, p2 = 0;
        if (mq_prcv_msg(G_recorder.stm_queue, &id, &p1, &p2) != 0)
            break;
        seen.push_back(id);
        if (id != 0xa2000014u)
            photofctl_process(id, p1, 0);
    }
    return seen;
}

// Multi-frame high ISO (104) and S-HDR (111) from their first raw-to-YUV: the second raw is asked
// for at the first stage end, both pictures get their quarter planes, each frame is searched per
// stripe at low then full resolution against the picture before it, the next raw follows the
// search; once every frame is searched the capture is released and the decision taken.
TEST_F(ImageStream, PhotoMultiFrameMotionSearch)
{
    constexpr UW RAW = 0xc5000000u, RAW_SIZE = 0x100000u, Y = 0xc6000000u, Y_SIZE = 640u * 480u * 3u / 2u;
    constexpr UW WORK = 0xc6800000u, ME_OUT = 0xc7000000u;
    namespace MEF = dsp_wire::still_mctf_me;
    struct row {
        const char *what;
        UW mode, frames;
        UB stripes;
        int steady, shdr;
        UW ae_thrd;
        std::string kinds;
        std::vector<UW> searched;
        UB sub_mode, phase_after;
        const char *said;
    };
    static const row rows[] = {
        {"104: three frames, two stripes, steady", 104, 3, 2, 0, 0, 0, "33664444364444x", {0, 0, 1, 1}, 0, 1,
         "FullRes GMV[2] (halfpel) = (5, -2)"},
        {"104: unsteady frames", 104, 2, 1, -1, 0, 0, "336644x", {0, 0}, 3, 1, "[MFHISO]eis_dicision = -1"},
        {"104: exposure below the threshold", 104, 2, 1, 0, 0, 40, "336644x", {0, 0}, 3, 1, "[MFHISO]ae 0, thrd 40, mode 0"},
        {"111: two frames, one stripe, decision 2", 111, 2, 1, 0, 2, 0, "336644x", {0, 0}, 2 << 2, 1,
         "[S-HDR]all me done!!!!!!!!!!!!!!!!!!!!!!!"},
        {"111: a decision with no way", 111, 2, 1, 0, 7, 0, "336644x", {0, 0}, 0, 1, "[S-HDR]Want flow you want ????"},
    };
    struct got {
        std::string kinds;
        std::vector<UW> searched, projections;
        std::vector<std::vector<UB>> me;
        UB sub_mode = 99, phase = 99;
        UW me_frame = 99;
        bool said = false, low_said = false;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        const row &r = rows[i];
        stage_dsp::get() = stage_dsp{};
        scripted_img::get() = scripted_img{};
        scripted_img::get().steady = r.steady, scripted_img::get().shdr = r.shdr;
        photofctl_dsp_ops_set(&stage_dsp_ops);
        photofctl_img_ops_set(&scripted_img_ops);
        in.sp = photo_still_params{};
        in.sp.raw_base = RAW, in.sp.raw_size = RAW_SIZE, in.sp.raw_w = 1000, in.sp.raw_h = 750;
        in.sp.y_base = Y, in.sp.y_size = Y_SIZE, in.sp.main_w = 640, in.sp.main_h = 480;
        in.sp.work_buf = WORK, in.sp.me_base = ME_OUT, in.sp.mf_ae_thrd = r.ae_thrd;
        in.cap_mode = r.mode, in.pic_count = r.frames;
        in.cap.stripe = UB(r.stripes << 4);
        in.cap.pending = UB(r.frames);   // every raw is in
        in.cap.remaining = 0;
        in.cap.phase_count = photofctl_phase_count(r.mode, 0);
        if (r.mode == 111) {
            in.cap.phase_index = 1;   // the motion phase, after the raw-to-raw passes
            in.cap.progress = PHOTO_PROGRESS_TWO_FRAME_HDR;
            in.cap.r2r_passes = 1;
        }
        photofctl_process(0xba001031u, 0, 0);
        serve_stages();
        g[i].kinds = stage_dsp::get().kinds;
        g[i].searched = scripted_img::get().searched;
        g[i].projections = scripted_img::get().projections;
        g[i].me = stage_dsp::get().me_reqs;
        g[i].sub_mode = in.cap.sub_mode, g[i].phase = UB(in.cap.phase_index), g[i].me_frame = in.cap.me_frame;
        g[i].said = logtext::printed(r.said);
        g[i].low_said = logtext::printed("LowRes GMV[1] (halfpel) = (3, -1)");
        photofctl_img_ops_set(nullptr);
        photofctl_dsp_ops_set(&still_dsp_ops);
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].kinds, r.kinds) << "3 raw to YUV, 6 resample, 4 motion estimation, x release";
        EXPECT_EQ(g[i].searched, r.searched) << "each pair searched twice, low then full, numbered from 0";
        for (UW p : g[i].projections)
            EXPECT_EQ(p, ME_OUT) << "the search reads the motion output";
        EXPECT_EQ(g[i].sub_mode, r.sub_mode);
        EXPECT_EQ(g[i].phase, r.phase_after);
        EXPECT_EQ(g[i].me_frame, r.frames - 1);
        EXPECT_TRUE(g[i].said);
        EXPECT_TRUE(g[i].low_said);
        ASSERT_FALSE(g[i].me.empty());
        // Frame 1 against frame 0: the first estimation is the low pass on the quarter planes of
        // the second picture against those of the first; the last of frame 1 the full pass
        // between the pictures, started from the low pass's vector (3, -1) halved.
        auto get = [](const std::vector<UB> &q, const dsp_field &f) { return dsp_field_get(q.data(), f, 4); };
        const std::vector<UB> &low = g[i].me.front(), &full = g[i].me[2 * r.stripes - 1];
        const UW qblock = 160u * 120u * 3u / 2u;
        EXPECT_EQ(get(low, dsp_wire::field<MEF::fields, "targ_base">), WORK + qblock);
        EXPECT_EQ(get(low, dsp_wire::field<MEF::fields, "ref_base">), WORK);
        EXPECT_EQ(get(low, dsp_wire::field<MEF::fields, "pic_width">), 160u);
        EXPECT_EQ(get(low, dsp_wire::field<MEF::fields, "initial_mv">), 0u);
        EXPECT_EQ(get(full, dsp_wire::field<MEF::fields, "targ_base">), Y + Y_SIZE);
        EXPECT_EQ(get(full, dsp_wire::field<MEF::fields, "ref_base">), Y);
        EXPECT_EQ(get(full, dsp_wire::field<MEF::fields, "pic_width">), 640u);
        EXPECT_EQ(get(full, dsp_wire::field<MEF::fields, "initial_mv">), photofctl_initial_mv(3, -1));
        EXPECT_EQ(get(full, dsp_wire::field<MEF::fields, "mv_hist_x_base">), ME_OUT);
        EXPECT_EQ(get(full, dsp_wire::field<MEF::fields, "mv_hist_y_base">), ME_OUT + 0x800u);
        EXPECT_EQ(get(full, dsp_wire::field<MEF::fields, "active_num_cols">), 40u / r.stripes);
    }
}

// Multi-frame high ISO (104) with the image pipeline's own motion search and steadiness check:
// the DSP's motion estimation delivers the column and row sums of its target (centred on the
// picture, one column or row a bin, as the DSP model computes them). A burst of a chart that stays
// put is steady and blended; a flat burst has no edge and is not; a steady burst after it is
// judged afresh and blended again.
struct projecting_dsp {
    static int me(const void *req)
    {
        namespace MEF = dsp_wire::still_mctf_me;
        const auto get = [&](const dsp_field &f) { return dsp_field_get(static_cast<const UB *>(req), f, 4); };
        const UB *targ = reinterpret_cast<const UB *>(uintptr_t(get(dsp_wire::field<MEF::fields, "targ_base">)));
        const UW w = get(dsp_wire::field<MEF::fields, "pic_width">), h = get(dsp_wire::field<MEF::fields, "pic_height">);
        const UW pitch = get(dsp_wire::field<MEF::fields, "pic_pitch">);
        const UW c0 = 16 * get(dsp_wire::field<MEF::fields, "active_mb_col_start">);
        const UW c1 = std::min(w, c0 + 16 * get(dsp_wire::field<MEF::fields, "active_num_cols">));
        const UW r1 = std::min(h, 16 * get(dsp_wire::field<MEF::fields, "active_num_rows">));
        std::vector<UW> col(w, 0), row(h, 0);
        for (UW y = 0; y < r1; y++)
            for (UW x = c0; x < c1; x++)
                col[x] += targ[y * pitch + x], row[y] += targ[y * pitch + x];
        const auto put = [](UW base, UW len, const std::vector<UW> &sums) {
            UW *out = reinterpret_cast<UW *>(uintptr_t(base));
            const long n = long(len / 4), centre = long(sums.size() / 2);
            for (long i = 0; i < n; i++) {
                const long k = centre + i - n / 2;
                out[i] = k >= 0 && k < long(sums.size()) ? sums[size_t(k)] : 0;
            }
        };
        put(get(dsp_wire::field<MEF::fields, "mv_hist_x_base">), get(dsp_wire::field<MEF::fields, "mv_hist_x_len">), col);
        put(get(dsp_wire::field<MEF::fields, "mv_hist_y_base">), get(dsp_wire::field<MEF::fields, "mv_hist_y_len">), row);
        return stage_dsp::me(req);
    }
};
const photo_dsp_ops projecting_dsp_ops = [] {
    photo_dsp_ops o = stage_dsp_ops;
    o.mctf_me = projecting_dsp::me;
    return o;
}();
const photo_img_ops search_img_ops = {
    .gmv_search = util_mfhiso_search_gmv,
    .gmv_check = util_mfhiso_gmv_check,
    .gmv_setup = [](UW bin_exp, UW frames) {
        const mfhiso_hist_param hp{bin_exp, 0, frames};
        const mfhiso_stripe_param sp{1, 0, 0};
        return util_mfhiso_set_param(&hp, &sp);
    },
};

TEST_F(ImageStream, PhotoMultiFrameBurstJudgedByTheImagePipelinesSearch)
{
    constexpr UW RAW = 0xc5000000u, RAW_SIZE = 0x100000u, Y = 0xc6000000u, W_ = 640, H_ = 480;
    constexpr UW Y_SIZE = W_ * H_ * 3u / 2u, WORK = 0xc6800000u, ME_OUT = 0xc7000000u;
    // A lit panel (200 x 150) with a bright cross through its middle on a black ground, at the
    // picture's centre; at a quarter of the size in the quarter planes. Flat: all grey.
    const auto paint = [](UW at, UW w, UW h, UW scale, bool flat) {
        UB *pic = reinterpret_cast<UB *>(uintptr_t(at));
        for (UW y = 0; y < h; y++)
            for (UW x = 0; x < w; x++) {
                const int dx = std::abs(int(x) - int(w / 2)) * int(scale), dy = std::abs(int(y) - int(h / 2)) * int(scale);
                const bool panel = dx < 100 && dy < 75, cross = panel && (dx < 8 || dy < 8);
                pic[y * w + x] = flat ? 90 : cross ? 240 : panel ? 160 : 0;
            }
    };
    struct row {
        const char *what;
        UW frames;
        bool flat;
        UB decision;
    };
    static const row rows[] = {
        {"a steady burst of three", 3, false, PHOTO_MF_BLEND},
        {"a flat burst: no edge", 3, true, PHOTO_MF_UNSTEADY},
        {"a steady burst of two after it", 2, false, PHOTO_MF_BLEND},
    };
    struct got {
        std::string kinds;
        UB decision = 99;
        bool all_done = false, unsteady_said = false;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        const row &r = rows[i];
        if (i == 0)
            util_mfhiso_reset();
        const UW qblock = (W_ / 4) * (H_ / 4) * 3u / 2u;
        for (UW b = 0; b < 2; b++) {
            paint(Y + b * Y_SIZE, W_, H_, 1, r.flat);
            paint(WORK + b * qblock, W_ / 4, H_ / 4, 4, r.flat);
        }
        stage_dsp::get() = stage_dsp{};
        photofctl_dsp_ops_set(&projecting_dsp_ops);
        photofctl_img_ops_set(&search_img_ops);
        in.sp = photo_still_params{};
        in.sp.raw_base = RAW, in.sp.raw_size = RAW_SIZE, in.sp.raw_w = 1000, in.sp.raw_h = 750;
        in.sp.y_base = Y, in.sp.y_size = Y_SIZE, in.sp.main_w = W_, in.sp.main_h = H_;
        in.sp.work_buf = WORK, in.sp.me_base = ME_OUT;
        in.cap_mode = 104, in.pic_count = r.frames;
        in.cap.stripe = 0x10;
        in.cap.pending = UB(r.frames);
        in.cap.remaining = 0;
        in.cap.sub_mode = 0xff;
        in.cap.phase_count = photofctl_phase_count(104, 0);
        photofctl_mf_search_setup(in);   // the capture set-up's share
        const std::string marker = "-- burst " + std::to_string(i) + " --";
        log_printf("%s", marker.c_str());
        photofctl_process(0xba001031u, 0, 0);
        serve_stages();
        g[i].kinds = stage_dsp::get().kinds;
        g[i].decision = in.cap.sub_mode & 3u;
        // The lines of this burst: those after its marker.
        std::vector<std::string> said = logtext::last(300);
        const auto from = std::find(said.begin(), said.end(), marker);
        const auto says = [&](const char *t) { return from != said.end() && std::find(from, said.end(), t) != said.end(); };
        g[i].all_done = says("all me done!!!!!!!!!!!!!!!!!!!!!!!");
        g[i].unsteady_said = says("[MFHISO]eis_dicision = -1");
        photofctl_img_ops_set(nullptr);
        photofctl_dsp_ops_set(&still_dsp_ops);
    });
    util_mfhiso_reset();
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g[i].kinds, r.frames == 3 ? "3366443644x" : "336644x");
        EXPECT_TRUE(g[i].all_done);
        EXPECT_EQ(g[i].decision, r.decision);
        EXPECT_EQ(g[i].unsteady_said, r.decision == PHOTO_MF_UNSTEADY);
    }
}

// The motion study (200): the reference and the target to YUV (the second asked for at the first
// stage end), the target's motion estimation against the reference, then the capture released.
TEST_F(ImageStream, PhotoMotionStudy)
{
    constexpr UW Y = 0xc6000000u, Y_SIZE = 640u * 480u * 3u / 2u, WORK = 0xc6800000u, ME_OUT = 0xc7000000u;
    namespace MEF = dsp_wire::still_mctf_me;
    static std::string kinds;
    static std::vector<UB> me;
    static UW issued = 0;
    captures_in_a_row(1, [&](size_t, photo_instance &in) {
        stage_dsp::get() = stage_dsp{};
        photofctl_dsp_ops_set(&stage_dsp_ops);
        in.sp = photo_still_params{};
        in.sp.raw_base = 0xc5000000u, in.sp.raw_size = 0x100000u, in.sp.raw_w = 1000, in.sp.raw_h = 750;
        in.sp.y_base = Y, in.sp.y_size = Y_SIZE, in.sp.main_w = 640, in.sp.main_h = 480;
        in.sp.out2_w = 160, in.sp.out2_h = 120, in.sp.work_buf = WORK, in.sp.me_base = ME_OUT;
        in.cap_mode = 200, in.cap.pending = 2;
        photofctl_process(0xba001031u, 0, 0);
        serve_stages();
        kinds = stage_dsp::get().kinds;
        if (!stage_dsp::get().me_reqs.empty())
            me = stage_dsp::get().me_reqs.back();
        issued = in.cap.raw2yuv_issued;
        photofctl_dsp_ops_set(&still_dsp_ops);
    });
    EXPECT_EQ(kinds, "334x");
    EXPECT_EQ(issued, 2u);
    ASSERT_EQ(me.size(), 64u);
    auto get = [&](const dsp_field &f) { return dsp_field_get(me.data(), f, 4); };
    EXPECT_EQ(get(dsp_wire::field<MEF::fields, "targ_base">), Y + Y_SIZE);
    EXPECT_EQ(get(dsp_wire::field<MEF::fields, "ref_base">), Y);
    EXPECT_EQ(get(dsp_wire::field<MEF::fields, "targ_me1_base">), WORK + 160u * 120u) << "the target's motion plane";
    EXPECT_EQ(get(dsp_wire::field<MEF::fields, "ref_me1_base">), WORK);
    EXPECT_EQ(get(dsp_wire::field<MEF::fields, "mv_hist_x_len">), 0x800u);
    EXPECT_EQ(get(dsp_wire::field<MEF::fields, "mv_hist_y_base">), ME_OUT + 0x800u);
}

// The 12-bit packing pass: picture 0 into the packed-raw buffer at 3 bytes per 2 samples, the
// vignette correction when the sensor's still table has it on (its table applied by the bayer
// code), the packed raw's information committed; its end sends the parked message again.
struct vig_sensor {
    static vig_sensor &get()
    {
        static vig_sensor v;
        return v;
    }
    UB on = 0;
    std::vector<UW> applied;
    static int command(UW cmd, UW p1, UW p2)
    {
        if (cmd == 0xb6001401u && p1 == 1 && p2) {
            reinterpret_cast<UB *>(uintptr_t(p2))[0] = get().on;
            return 0;
        }
        if (cmd == 0xb6001402u)
            get().applied.push_back(p1);
        return 0;
    }
};

TEST_F(ImageStream, PhotoPackingPass)
{
    constexpr UW RAW = 0xc5000000u, PACKED = 0xc7800000u;
    namespace R2R = dsp_wire::still_raw2raw;
    struct row {
        const char *what;
        UB vig, bayer, packing;
        UW src_pitch;
        std::vector<UW> applied;
    };
    static const row rows[] = {
        {"plain raw, no vignette", 0, 1, 0, 2016, {}},
        {"vignette of bayer code 6", 1, 6, 0, 2016, {4}},
        {"compressed input, vignette of bayer code 1", 1, 1, 4, 864, {3}},
    };
    struct got {
        std::vector<UB> req;
        std::vector<UW> applied, resent;
        photo_packed_raw packed{};
        bool vig_said = false;
    };
    static std::vector<got> g;
    g.assign(std::size(rows), got{});
    static const mw_component_ops ops = {.init = [] { return 0; }, .command = vig_sensor::command};
    captures_in_a_row(std::size(rows), [&](size_t i, photo_instance &in) {
        const row &r = rows[i];
        if (i == 0) {
            int sid = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_SENSOR_IMG, &ops, &sid), 0);
        }
        vig_sensor::get() = vig_sensor{};
        vig_sensor::get().on = r.vig;
        stage_dsp::get() = stage_dsp{};
        photofctl_dsp_ops_set(&stage_dsp_ops);
        in.sp = photo_still_params{};
        in.sp.raw_w = 1000, in.sp.raw_h = 750, in.sp.bayer = r.bayer, in.sp.packing = r.packing;
        in.sp.packed_raw = PACKED;
        in.cap_flags = PHOTO_CAP_RAW_FLOW;
        in.cap.options[1] = 2;
        in.cap.pic_table[0] = RAW;
        in.cap.parked = RAW_IMAGE_CAPTURE_COMPLETE;
        photofctl_process(0xba001037u, 0, 0);
        g[i].vig_said = logtext::printed("[12PACKED_RAW]VIG enable", 2);
        g[i].packed = in.packed;
        UW id = 0, p1 = 0, p2 = 0;
        while (mq_prcv_msg(G_recorder.stm_queue, &id, &p1, &p2) == 0) {
            if (id == ISP_CMDS_DATA_READY)
                photofctl_process(id, 0, 0);
            else
                g[i].resent.push_back(id);
        }
        if (!stage_dsp::get().r2r_reqs.empty())
            g[i].req = stage_dsp::get().r2r_reqs.front();
        g[i].applied = vig_sensor::get().applied;
        photofctl_dsp_ops_set(&still_dsp_ops);
    });
    for (size_t i = 0; i < std::size(rows); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        ASSERT_EQ(g[i].req.size(), 48u);
        auto get = [&](const dsp_field &f) { return dsp_field_get(g[i].req.data(), f, 4); };
        using dsp_wire::field;
        EXPECT_EQ(get(field<R2R::fields, "src_addr">), RAW);
        EXPECT_EQ(get(field<R2R::fields, "src_pitch">), r.src_pitch);
        EXPECT_EQ(get(field<R2R::fields, "src_compr">), UW(r.packing >> 2));
        EXPECT_EQ(get(field<R2R::fields, "dst_addr">), PACKED);
        EXPECT_EQ(get(field<R2R::fields, "dst_pitch">), 1504u) << "3 x (1000 / 2), rounded up to 32";
        EXPECT_EQ(get(field<R2R::fields, "output_12bit_pack">), 1u);
        EXPECT_EQ(get(field<R2R::fields, "explicit_vignette_enb">), UW(r.vig));
        EXPECT_EQ(g[i].vig_said, r.vig != 0);
        EXPECT_EQ(g[i].applied, r.applied);
        EXPECT_EQ(g[i].packed.addr, PACKED);
        EXPECT_EQ(g[i].packed.end, PACKED + 1504u * 750u);
        EXPECT_EQ(g[i].packed.pitch, 1504u);
        EXPECT_EQ(g[i].packed.mode, PHOTO_PACKED_COMMITTED);
        EXPECT_EQ(g[i].resent, (std::vector<UW>{RAW_IMAGE_CAPTURE_COMPLETE})) << "the parked message once again";
    }
}
