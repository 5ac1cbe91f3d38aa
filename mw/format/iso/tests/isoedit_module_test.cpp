// The ISO edit module: its answers to the format manager, the dispatch of unknown requests, and
// the two in-place updates, which change only the bytes of their reserved areas (and nothing at
// all when the new content does not fit).
#include "dsp/iavobj.h"
#include "mw/format.h"
#include "mw/isodemux.h"
#include "mw/isoedit.h"
#include "iso_fixture.h"
#include "storage/mwfio.h"

#include <fstream>

namespace isotest {
namespace {

std::vector<UB> bytes_of(const std::string &path)
{
    return read_host_file(path);
}

// The positions where two files of one length differ: [first, last], or {-1, -1}.
std::pair<long, long> diff_span(const std::vector<UB> &a, const std::vector<UB> &b)
{
    long first = -1, last = -1;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) last = long(i), first = first < 0 ? long(i) : first;
    return {first, last};
}

class IsoEdit : public IsoMux {
protected:
    std::vector<UB> thm = std::vector<UB>(2000, 0x5a);   // the thumbnail box's first payload
    UW sid = 0;

    void edit_services()
    {
        services();
        ASSERT_EQ(mw_fio_init(), 0);
        UW id = 0;   // registering initialises the module
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_isodemux_ops), u(&id)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_isoedit_ops), u(&id)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        sid = 0;   // the file back-end, registered first by services()
    }
    // A 30-frame movie with a 2008-byte thumbnail box and the muxer's reserved user-data room.
    void movie_with_areas(feeder &f, const char *name)
    {
        const std::string es = encode_h264(dir, "v.h264", 30, 0, "64x48");
        f.video = split_units(es);
        describe(f, name, movie_desc{64, 48, 30000, 1001, 1, 3000, false});
        fmt_mc_set_u32(m(), FMT_MV_THM_LEN, UW(thm.size()));
        fmt_mc_set_u32(m(), FMT_MV_THM, u(thm.data()));
        ASSERT_EQ(record(), 0);
    }
    // A later boot of the camera on the same card.
    void reboot(std::function<void()> body)
    {
        power_cycle();
        fatkit::kit_reset();
        with_card(std::move(body));
    }
    int process(UW cmd, std::vector<UW> p, UW arg = 0) { return fmt_isoedit_ops.process(nullptr, cmd, u(p.data()), arg); }
    static std::vector<UB> read_card_file(const char *name)
    {
        std::vector<UB> b;
        ff_file *f = ff_fopen(name, "r");
        EXPECT_NE(f, nullptr);
        if (!f) return b;
        UB piece[4096];
        for (UW n; (n = ff_fread(piece, 1, sizeof piece, f)) > 0;) b.insert(b.end(), piece, piece + n);
        ff_fclose(f);
        return b;
    }
    void write_card_file(const char *name, const std::vector<UB> &b)
    {
        ff_file *f = ff_fopen(name, "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ff_fwrite(b.data(), 1, UW(b.size()), f), UW(b.size()));
        ff_fclose(f);
    }
};

TEST_F(IsoEdit, AnswersTheFormatManagerAndRefusesUnknownRequests)
{
    make_card("-F 16 -s 4", 16 * 1024);
    with_card([&] {
        edit_services();
        const struct {
            const char *name;
            int want;
        } probes[] = {{"d:\\A.MP4", 1}, {"d:\\A.mov", 1}, {"d:\\A.Mp4", 1}, {"d:\\A.3GP", -1}, {"d:\\A", -1},
                      {"d:\\X.MP4\\A.AVI", -1}, {"d:\\A.MP", -1}};
        for (const auto &p : probes) EXPECT_EQ(fmt_isoedit_ops.func(nullptr, MW_FMT_PROBE, u(p.name)), p.want) << p.name;
        EXPECT_EQ(fmt_isoedit_ops.func(nullptr, MW_FMT_GET_KIND, 0), FMT_KIND_EDITOR);
        // A format context, or a command not defined: refused with the unsupported message.
        fmt_ctx c{};
        posted().clear();
        EXPECT_EQ(fmt_isoedit_ops.func(&c, MW_FMT_GET_KIND, 0), -1);
        EXPECT_EQ(fmt_isoedit_ops.func(nullptr, 0xb3001299u, 0), -1);
        dly_tsk(20);   // messages reach the listener from the message manager's task
        EXPECT_EQ(count_of(MW_FMT_ERR_UNSUPPORTED), 2);
        EXPECT_EQ(process(0x77, {0, sid}), -1);
        EXPECT_TRUE(logged("fmt_isoedit_process: unknown function"));
        EXPECT_EQ(process(ISOEDIT_THUMBNAIL, {7, 0, sid}), -1);
        EXPECT_TRUE(logged("unknown thumbnail mode 7"));
        // The format manager finds the module by a movie name and the editor kind.
        UW id = 99;
        const UW q[2] = {u("x.MP4"), FMT_KIND_EDITOR};
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_FIND_MODULE, u(q), u(&id)), 0);
        EXPECT_EQ(id, 1u);
        // A recording of the MSMP4 layout is not recovered here.
        std::vector<UB> ctx(FMT_MOVIE_SIZE);
        fmt_media_ctx *mc = reinterpret_cast<fmt_media_ctx *>(ctx.data());
        mc->type = FMT_MEDIA_MOVIE;
        ctx[ISODEMUX_MV_MAKER] = 1;
        EXPECT_EQ(process(ISOEDIT_RECOVER, {0, sid, 0, u(mc)}), -1);
        EXPECT_TRUE(logged("ENABLE_MSMP4MUX undefined"));
    });
}

// A JPEG as long as the area allows fits with no padding; one byte more is refused with the file
// untouched; a short one is zero-padded. Only the area's payload changes.
TEST_F(IsoEdit, ThumbnailUpdateTouchesOnlyItsArea)
{
    make_card("-F 16 -s 4", 16 * 1024);
    feeder f;
    std::vector<std::vector<UB>> states;
    const UW R = UW(thm.size()) + 8;
    std::vector<UB> big(R - 20), short_jpeg(300);
    for (size_t i = 0; i < big.size(); i++) big[i] = UB(i * 7 + 1);
    for (size_t i = 0; i < short_jpeg.size(); i++) short_jpeg[i] = UB(0xd0 + i);
    std::vector<UB> over(R - 19, 0x11);
    int r_fit = 9, r_over = 9, r_short = 9;
    with_card([&] {
        edit_services();
        movie_with_areas(f, "d:\\THM1.MP4");
        write_card_file("d:\\FIT.JPG", big);
        write_card_file("d:\\OVER.JPG", over);
        write_card_file("d:\\SHORT.JPG", short_jpeg);
        r_fit = process(ISOEDIT_THUMBNAIL, {2, u("d:\\THM1.MP4"), sid, 0, u("d:\\FIT.JPG")});
        r_over = process(ISOEDIT_THUMBNAIL_2, {2, u("d:\\THM1.MP4"), sid, 0, u("d:\\OVER.JPG")});
        EXPECT_TRUE(logged("is larger than reserved size"));
    });
    const std::vector<UB> original_thm = thm;
    const std::vector<UB> fit = bytes_of(extract("THM1.MP4"));
    reboot([&] {
        edit_services();
        r_short = process(ISOEDIT_THUMBNAIL, {2, u("d:\\THM1.MP4"), sid, 0, u("d:\\SHORT.JPG")});
    });
    const std::vector<UB> shorter = bytes_of(extract("THM1.MP4"));
    EXPECT_EQ(r_fit, 0);
    EXPECT_EQ(r_over, -1);
    EXPECT_EQ(r_short, 0);
    // Where the area lies: the payload follows the "©thm" box header.
    size_t P = 0;
    for (size_t i = 0; i + 8 < fit.size(); i++)
        if (fit[i] == 0xa9 && fit[i + 1] == 't' && fit[i + 2] == 'h' && fit[i + 3] == 'm') P = i + 4;
    ASSERT_GT(P, 0u);
    const std::vector<UB> head = {'.', 'J', 'P', 'G', 0, 0, 0, 0, 0, 0, UB(big.size() >> 8), UB(big.size())};
    EXPECT_EQ(std::vector<UB>(fit.begin() + long(P), fit.begin() + long(P) + 12), head);
    EXPECT_EQ(std::vector<UB>(fit.begin() + long(P) + 12, fit.begin() + long(P) + 12 + long(big.size())), big);
    const auto span = diff_span(fit, shorter);
    ASSERT_EQ(fit.size(), shorter.size());
    EXPECT_GE(span.first, long(P));
    EXPECT_LT(span.second, long(P + R - 8));
    EXPECT_EQ(std::vector<UB>(shorter.begin() + long(P) + 12, shorter.begin() + long(P) + 312), short_jpeg);
    EXPECT_EQ(std::vector<UB>(shorter.begin() + long(P) + 312, shorter.begin() + long(P + R - 8)),
              std::vector<UB>(R - 8 - 312, 0));
    // The movie still plays.
    int st = 0;
    sh("ffmpeg -v error -i '" + dir + "/THM1.MP4' -f null - 2>&1", &st);
    EXPECT_EQ(st, 0);
    fsck();
}

// From the encoder: the first (process 2) or second (process 3) JPEG still held in the bit-stream
// object goes into the area, read across the ring's end; the object keeps its pictures.
TEST_F(IsoEdit, ThumbnailFromTheEncodersObjectWrapsTheRing)
{
    make_card("-F 16 -s 4", 16 * 1024);
    feeder f;
    const UW ring_len = 8192;
    std::vector<UB> first(1500), second(900);
    for (size_t i = 0; i < first.size(); i++) first[i] = UB(i * 3 + 7);
    for (size_t i = 0; i < second.size(); i++) second[i] = UB(0x90 + i * 5);
    std::vector<UB> got1, got2;
    int r1 = 9, r2 = 9, r_none = 9;
    with_card([&] {
        ASSERT_GT(cre_iav_buf(), 0);
        edit_services();
        movie_with_areas(f, "d:\\THM2.MP4");
        const int obj = iavobj_create(ring_len, 1024);
        ASSERT_GT(obj, 0);
        ASSERT_EQ(set_iavobj_mode(PIC_ENCODE_ID, UW(obj)), 0);
        UW info[6] = {};
        ASSERT_EQ(iavobj_bits_buf_info(UW(obj), info), 0);
        UB *base = reinterpret_cast<UB *>(uintptr_t(info[1]));
        // the first picture ends 600 bytes past the ring's end, the second follows it
        const UW at1 = ring_len - 900, at2 = 600;
        for (size_t i = 0; i < first.size(); i++) base[(at1 + i) % ring_len] = first[i];
        for (size_t i = 0; i < second.size(); i++) base[at2 + i] = second[i];
        bits_info_t d{};
        d.pic_type = 5, d.start_addr = info[1] + at1, d.pic_size = UW(first.size());
        ASSERT_EQ(iavobj_put_frame_desc(UW(obj), &d), 0);
        d.frame_num = 1, d.start_addr = info[1] + at2, d.pic_size = UW(second.size());
        ASSERT_EQ(iavobj_put_frame_desc(UW(obj), &d), 0);
        r1 = process(ISOEDIT_THUMBNAIL, {1, u("d:\\THM2.MP4"), sid, UW(obj)});
        got1 = read_card_file("d:\\THM2.MP4");
        r2 = process(ISOEDIT_THUMBNAIL_2, {1, u("d:\\THM2.MP4"), sid, UW(obj)});
        got2 = read_card_file("d:\\THM2.MP4");
        // nothing held past the second
        const int other = iavobj_create(ring_len, 1024);
        ASSERT_GT(other, 0);
        ASSERT_EQ(set_iavobj_mode(PIC_ENCODE_ID, UW(other)), 0);
        r_none = process(ISOEDIT_THUMBNAIL, {1, u("d:\\THM2.MP4"), sid, UW(other)});
        bits_info_t still{};
        ASSERT_NE(iavobj_peek_frame_desc(UW(obj), 1, &still), -1);
        EXPECT_EQ(still.pic_size, first.size());
    });
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 0);
    EXPECT_EQ(r_none, -1);
    auto payload_at = [](const std::vector<UB> &file, size_t n) {
        for (size_t i = 0; i + 8 < file.size(); i++)
            if (file[i] == 0xa9 && file[i + 1] == 't' && file[i + 2] == 'h' && file[i + 3] == 'm')
                return std::vector<UB>(file.begin() + long(i) + 4, file.begin() + long(i) + 4 + long(n));
        return std::vector<UB>{};
    };
    const size_t area = thm.size();
    const std::vector<UB> a = payload_at(got1, area), b = payload_at(got2, area);
    ASSERT_EQ(a.size(), area);
    ASSERT_EQ(b.size(), area);
    const std::vector<UB> head1 = {'.', 'J', 'P', 'G', 0, 0, 0, 0, 0, 0, UB(first.size() >> 8), UB(first.size())};
    EXPECT_EQ(std::vector<UB>(a.begin(), a.begin() + 12), head1);
    EXPECT_EQ(std::vector<UB>(a.begin() + 12, a.begin() + 12 + long(first.size())), first);
    EXPECT_EQ(std::vector<UB>(a.begin() + 12 + long(first.size()), a.end()), std::vector<UB>(area - 12 - first.size(), 0));
    EXPECT_EQ(std::vector<UB>(b.begin() + 12, b.begin() + 12 + long(second.size())), second);
    EXPECT_EQ(std::vector<UB>(b.begin() + 12 + long(second.size()), b.end()), std::vector<UB>(area - 12 - second.size(), 0));
}

// The maker text goes into the reserved area and clears what a longer one left; a text longer than
// the area is refused and the file stays as it was.
TEST_F(IsoEdit, MakerDataTouchesOnlyItsArea)
{
    make_card("-F 16 -s 4", 16 * 1024);
    feeder f;
    UW area = 0, pos = 0;
    std::vector<std::vector<UB>> after;
    with_card([&] {
        edit_services();
        movie_with_areas(f, "d:\\MAKR.MP4");
        fmt_media_ctx *mc = fmt_create_with_streams(FMT_MEDIA_MOVIE, "d:\\MAKR.MP4", sid, sid, 1);
        ASSERT_NE(mc, nullptr);
        area = fmt_mc_u32(mc, ISODEMUX_MV_UTAG_SIZE), pos = fmt_mc_u32(mc, ISODEMUX_MV_UTAG_POS);
        fmt_delete_with_streams(mc);
        ASSERT_GT(area, 20u);
    });
    const std::vector<UB> original = bytes_of(extract("MAKR.MP4"));
    const std::string exact(area, 'M'), longer(area + 1, 'L'), shorter = "CAMERA 2";
    int r_exact = 9, r_long = 9, r_short = 9;
    reboot([&] {
        edit_services();
        r_exact = process(ISOEDIT_MAKER_DATA, {0, sid, u("d:\\MAKR.MP4"), u(exact.c_str())});
    });
    after.push_back(bytes_of(extract("MAKR.MP4")));
    reboot([&] {
        edit_services();
        r_long = process(ISOEDIT_MAKER_DATA, {0, sid, u("d:\\MAKR.MP4"), u(longer.c_str())});
        EXPECT_TRUE(logged("Maker data string too long!"));
    });
    after.push_back(bytes_of(extract("MAKR.MP4")));
    reboot([&] {
        edit_services();
        r_short = process(ISOEDIT_MAKER_DATA, {0, sid, u("d:\\MAKR.MP4"), u(shorter.c_str())});
    });
    after.push_back(bytes_of(extract("MAKR.MP4")));
    EXPECT_EQ(r_exact, 0);
    EXPECT_EQ(r_long, -1);
    EXPECT_EQ(r_short, 0);
    const auto span = diff_span(original, after[0]);
    ASSERT_EQ(original.size(), after[0].size());
    EXPECT_EQ(span.first, long(pos));
    EXPECT_EQ(span.second, long(pos + area - 1));
    EXPECT_EQ(after[1], after[0]);   // refused: untouched
    std::vector<UB> want(area, 0);
    std::copy(shorter.begin(), shorter.end(), want.begin());
    EXPECT_EQ(std::vector<UB>(after[2].begin() + pos, after[2].begin() + pos + area), want);
    EXPECT_EQ(diff_span(original, after[2]).second, long(pos + shorter.size() - 1));
    fsck();
}

}  // namespace
}  // namespace isotest
