// The ISO edit module: its answers to the format manager, the dispatch of unknown requests, and
// the two in-place updates, which change only the bytes of their reserved areas (and nothing at
// all when the new content does not fit).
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
