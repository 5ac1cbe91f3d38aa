// The MOV and 3GP flavours beside MP4: their brands, handlers, data references and optional
// boxes as ffprobe, exiftool and mediainfo read them, the tag commands of each flavour, and the
// index budgets.
#include <memory>

#include "core/byteorder.h"

#include "../isomux_int.h"

#include "iso_fixture.h"

#include "mw/rawmux.h"

namespace isotest {
namespace {

[[maybe_unused]] std::string probe(const std::string &f, const std::string &what)
{
    return sh("ffprobe -v error -show_entries " + what + " -of csv=p=0 '" + f + "' 2>&1");
}
// The boxes of one type as ffmpeg's parser meets them, "parent size" each.
[[maybe_unused]] std::string boxes(const std::string &f, const std::string &type)
{
    return sh("ffprobe -v trace '" + f + "' 2>&1 | grep -o \"type:'" + type + "' parent:'[a-z ]*' sz: [0-9]*\" | " +
              "sed \"s/type:'[a-z ]*' parent:'\\([a-z ]*\\)' sz: /\\1 /\"");
}
[[maybe_unused]] std::string exif(const std::string &f, const std::string &tags)
{
    return sh("exiftool -a -s -s -s -U " + tags + " '" + f + "' 2>&1");
}

// Every "dref" entry type in the file, in file order.
std::string dref_types(const std::vector<UB> &b)
{
    std::string out;
    for (size_t i = 4; i + 20 <= b.size(); i++)
        if (b[i] == 'd' && b[i + 1] == 'r' && b[i + 2] == 'e' && b[i + 3] == 'f')
            out += std::string(b.begin() + long(i) + 16, b.begin() + long(i) + 20) + ";";
    return out;
}

// A MOV with timecode and text tracks and a 3GP, from the same feed: each is clean for ffprobe
// and ffmpeg and decodes to the source frames; the brands, handlers, data references and the
// MOV-only boxes (tapt, pasp, clap, data handlers) show in the three tools' views.
TEST_F(IsoMux, MovAnd3gpDifferWhereTheirFlavoursDo)
{
    feeder f;
    const std::string es = clip(f, 90, 2, 3.1);
    for (int i = 0; i < 3; i++) f.text.push_back("$GPTXT,01,01,0" + std::to_string(i) + ",OK*5");   // 20 bytes
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        ASSERT_EQ(fmt_movmux_ops.set(nullptr, ISOMUX_PARAM_TIMECODE, 1), 0);
        ASSERT_EQ(fmt_movmux_ops.set(nullptr, ISOMUX_PARAM_TIMECODE_START, 54000), 0);
        mux = &fmt_movmux_ops;
        describe(f, "d:\\MOV0001.MOV");
        fmt_mc_set_u16(m(), FMT_MV_PAR_X, 4), fmt_mc_set_u16(m(), FMT_MV_PAR_Y, 3);
        *fmt_mc_at(m(), FMT_MV_MISC_COUNT) = 1;
        fmt_mc_set_u32(m(), FMT_MV_MISC0, fcc("gps0"));
        fmt_mc_set_u32(m(), FMT_MV_MISC0 + 4, 30000);
        EXPECT_EQ(record(), 0) << coretest::kernel_console();
        EXPECT_FALSE(logged("isomux: movie box", 512));   // the estimate holds the timecode track
        f.v = f.a = f.t = 0;
        ASSERT_EQ(fmt_movmux_ops.set(nullptr, ISOMUX_PARAM_TIMECODE, 0), 0);
        mux = &fmt_3gpmux_ops;
        describe(f, "d:\\MOV0002.3GP");
        fmt_mc_set_u16(m(), FMT_MV_PAR_X, 4), fmt_mc_set_u16(m(), FMT_MV_PAR_Y, 3);
        EXPECT_EQ(record(), 0) << coretest::kernel_console();
    });
    fsck();
    const std::string mov = extract("MOV0001.MOV"), gp = extract("MOV0002.3GP");
    // ffmpeg has no decoder for the timecode track's data stream (its only warning).
    EXPECT_EQ(sh("ffprobe -v warning '" + mov + "' 2>&1"), "Unsupported codec with id 0 for input stream 2\n");
    EXPECT_EQ(sh("ffprobe -v warning '" + gp + "' 2>&1"), "");
    for (const std::string &file : {mov, gp}) {
        EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + file + "' -map 0:v -map 0:a -f null - 2>&1"), "") << file;
        EXPECT_EQ(frame_md5s(file), frame_md5s(es)) << file;
        const std::string md = sh("exiftool -s -s -s -n -MediaDataOffset '" + file + "'");
        EXPECT_EQ(std::stoull(md) % 4096, 0u) << md;
    }
    // MOV: a 24-byte "qt  " file type, moov right after it; "mhlr" media and "dhlr"/"alis" data
    // handlers in every track, "alis" references throughout.
    EXPECT_EQ(probe(mov, "format_tags=major_brand,minor_version,compatible_brands"), "qt  ,0,qt  \n");
    // ffmpeg gives each box's size and the position after its header.
    EXPECT_EQ(sh("ffprobe -v trace '" + mov + "' 2>&1 | grep -o \"type:'[a-z]*' parent:'root' sz: [0-9]* [0-9]*\" | "
                 "head -2 | sed 's/sz: [0-9]* \\([0-9]*\\)$/\\1/'"),
              "type:'ftyp' parent:'root' 8\ntype:'moov' parent:'root' 32\n");
    EXPECT_EQ(boxes(mov, "ftyp"), "root 24\n");
    EXPECT_EQ(boxes(mov, "hdlr"), "mdia 46\nminf 46\nmdia 46\nminf 46\nmdia 33\nminf 33\nmdia 46\nminf 46\n");
    EXPECT_EQ(dref_types(read_host_file(mov)), "alis;alis;alis;alis;");
    EXPECT_EQ(exif(mov, "-MajorBrand -PixelAspectRatio -CleanApertureDimensions -EncodedPixelsDimensions "
                        "-CleanApertureWidth"),
              "Apple QuickTime (.MOV/QT)\n4:3\n320x240\n320x240\n320\n");
    EXPECT_EQ(sh("exiftool -a -s -s -s -HandlerClass '" + mov + "' | sort | uniq -c | tr -s ' '"),
              " 4 Data Handler\n 4 Media Handler\n");
    EXPECT_EQ(sh("mediainfo --Inform='General;%Format%|%Format_Profile%|%CodecID%|%IsStreamable%' '" + mov + "'"),
              "MPEG-4|QuickTime|qt  |Yes\n");
    EXPECT_EQ(sh("mediainfo --Inform='Video;%PixelAspectRatio%|%Format_Settings_GOP%' '" + mov + "'"), "1.333|M=3, N=15\n");
    EXPECT_EQ(sh("mediainfo --Inform='Other;%TimeCode_FirstFrame%' '" + mov + "'"), "00:30:00:00\n");
    EXPECT_EQ(probe(mov, "stream_tags=timecode"), "00:30:00:00\n00:30:00:00\n00:30:00:00\n\n");
    // The text samples: 20 bytes each, stored with their 2 length bytes.
    ASSERT_EQ(f.text[0].size(), 20u);
    EXPECT_EQ(sh("ffprobe -v error -select_streams 3 -show_entries packet=size -of csv=p=0 '" + mov + "'"), "22\n22\n22\n");
    // 3GP: the 3gp6 brands, the MP4 movie box (no data handler, "url " references, no pasp).
    EXPECT_EQ(probe(gp, "format_tags=major_brand,minor_version,compatible_brands"), "3gp6,0,3gp63gp53gp4avc1\n");
    EXPECT_EQ(boxes(gp, "hdlr"), "mdia 46\nmdia 46\n");
    EXPECT_EQ(dref_types(read_host_file(gp)), "url ;url ;");
    EXPECT_EQ(exif(gp, "-MajorBrand -HandlerClass -PixelAspectRatio -CleanApertureDimensions"),
              "3GPP Media (.3GP) Release 6 Streaming Servers\n");
    EXPECT_EQ(sh("mediainfo --Inform='General;%Format_Profile%|%CodecID%|%CodecID_Compatible%' '" + gp + "'"),
              "3GPP Media Release 6 Basic|3gp6|3gp6/3gp5/3gp4/avc1\n");
}

// The header-at-open layout of a MOV: its 24-byte file type, the mdat header after it with the
// size patched at close, the movie box after the media.
TEST_F(IsoMux, MovHeaderAtOpenPatchesTheMdatAfterItsShortFileType)
{
    feeder f;
    const std::string es = clip(f, 45, 2, 1.6);
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        ASSERT_EQ(fmt_movmux_ops.set(nullptr, ISOMUX_PARAM_HEADER_AT_OPEN, 1), 0);
        mux = &fmt_movmux_ops;
        describe(f, "d:\\MOV0003.MOV");
        EXPECT_EQ(record(), 0);
    });
    fsck();
    const std::string mov = extract("MOV0003.MOV");
    EXPECT_EQ(sh("ffprobe -v trace '" + mov + "' 2>&1 | grep -o \"type:'[a-z]*' parent:'root'\""),
              "type:'ftyp' parent:'root'\ntype:'mdat' parent:'root'\ntype:'moov' parent:'root'\n");
    const std::vector<UB> b = read_host_file(mov);
    ASSERT_GT(b.size(), 32u);
    EXPECT_EQ(std::string(b.begin() + 28, b.begin() + 32), "mdat");
    const UW mdat = rd_be32(&b[24]);
    ASSERT_LT(size_t(24) + mdat + 8, b.size());
    EXPECT_EQ(std::string(b.begin() + 24 + mdat + 4, b.begin() + 24 + mdat + 8), "moov");
    EXPECT_EQ(sh("ffprobe -v warning '" + mov + "' 2>&1"), "");
    EXPECT_EQ(frame_md5s(mov), frame_md5s(es));
}

// Extra tracks of kind 2 ("sdsm" with an "mp4s" entry) and of their own type, in MP4 and MOV:
// the estimate holds each movie box, and the tools read the track with its samples.
TEST_F(IsoMux, ExtraTrackKindsFitTheirEstimate)
{
    feeder f;
    const std::string es = clip(f, 30, 2, 1.1);
    for (int i = 0; i < 2; i++) f.text.push_back("sample " + std::to_string(i));
    make_card("-F 16 -s 8", 64 * 1024);
    struct { const fmt_module_ops *ops; UW kind; const char *name, *tag; } cases[] = {
        {&fmt_mp4mux_ops, 2, "K2.MP4", "mp4s"}, {&fmt_mp4mux_ops, 3, "K3.MP4", "gps0"},
        {&fmt_movmux_ops, 2, "K2.MOV", "mp4s"}, {&fmt_movmux_ops, 3, "K3.MOV", "gps0"}};
    with_card([&] {
        services();
        for (auto &k : cases) {
            f.v = f.a = f.t = 0, mux = k.ops;
            ASSERT_EQ(mux->set(nullptr, ISOMUX_PARAM_MISC_KIND, k.kind), 0);
            describe(f, std::string("d:\\") + k.name);
            *fmt_mc_at(m(), FMT_MV_MISC_COUNT) = 1;
            fmt_mc_set_u32(m(), FMT_MV_MISC0, fcc("gps0"));
            fmt_mc_set_u32(m(), FMT_MV_MISC0 + 4, 15000);
            EXPECT_EQ(record(), 0) << k.name;
            EXPECT_FALSE(logged("isomux: movie box", 512)) << k.name;
        }
    });
    for (auto &k : cases) {
        const std::string file = extract(k.name);
        EXPECT_EQ(sh("ffprobe -v error -select_streams 2 -show_entries stream=codec_tag_string:packet=size -of csv=p=0 '" +
                     file + "' 2>&1"),
                  std::to_string(f.text[0].size()) + "\n" + std::to_string(f.text[1].size()) + "\n" + k.tag + "\n")
            << k.name;
        EXPECT_EQ(frame_md5s(file), frame_md5s(es)) << k.name;
    }
}

struct flavour_case {
    const fmt_module_ops *ops;
    const char *mux, *lower, *good, *other;
};
const flavour_case FLAVOUR_CASES[] = {{&fmt_movmux_ops, "movmux", "mov", "d:\\a.Mov", "d:\\A.MP4"},
                                      {&fmt_mp4mux_ops, "mp4mux", "mp4", "d:\\A.mp4", "d:\\A.3GP"},
                                      {&fmt_3gpmux_ops, "3gpmux", "3gp", "d:\\A.3GP", "d:\\A.MOV"}};

// The tag and module commands of each flavour, with their own messages: mandatory tags are
// refused both ways and leave the table as it was, optional ones switch; files are accepted by
// extension without regard to case; a flavour is initialised once.
TEST_F(IsoMux, EachFlavourHasItsCommandsAndMessages)
{
    make_card("-F 16 -s 8", 16 * 1024);
    with_card([&] {
        services();
        for (const flavour_case &k : FLAVOUR_CASES) {
            const UW stsd[2] = {0x76, ISO_TAG_STSD}, hdlr[2] = {0x76, ISO_TAG_HDLR}, ctts[2] = {0x76, ISO_TAG_CTTS};
            const UW bad_kind[2] = {0x77, ISO_TAG_CTTS}, bad_tag[2] = {0x76, ISO_TAGS};
            char text[96];
            EXPECT_EQ(k.ops->func(nullptr, ISOMUX_CMD_TAG_OFF, u(stsd)), -1);
            snprintf(text, sizeof text, "%s: Tag 11 is mandatory for %s header, cannot be disabled.", k.mux, k.lower);
            EXPECT_TRUE(logged(text)) << text;
            EXPECT_EQ(k.ops->func(nullptr, ISOMUX_CMD_TAG_ON, u(hdlr)), -1);
            snprintf(text, sizeof text, "%s: Tag 5 is mandatory for %s header, enabled already.", k.mux, k.lower);
            EXPECT_TRUE(logged(text)) << text;
            EXPECT_EQ(k.ops->func(nullptr, ISOMUX_CMD_TAG_OFF, u(ctts)), 0);
            EXPECT_EQ(k.ops->func(nullptr, ISOMUX_CMD_TAG_ON, u(ctts)), 0);
            EXPECT_EQ(k.ops->func(nullptr, ISOMUX_CMD_TAG_OFF, u(bad_kind)), -1);
            EXPECT_EQ(k.ops->func(nullptr, ISOMUX_CMD_TAG_OFF, u(bad_tag)), -1);
            EXPECT_EQ(k.ops->func(nullptr, MW_FMT_PROBE, u(k.good)), 1) << k.good;
            EXPECT_EQ(k.ops->func(nullptr, MW_FMT_PROBE, u(k.other)), -1) << k.other;
            EXPECT_EQ(k.ops->func(nullptr, MW_FMT_PROBE, u("d:\\MOV")), -1);
            EXPECT_EQ(k.ops->func(nullptr, MW_FMT_GET_KIND, 0), FMT_KIND_MUXER);
            posted().clear();
            EXPECT_EQ(k.ops->func(nullptr, 0xb3001299u, 0), -1);
            snprintf(text, sizeof text, "MOVMUX fmt_%s_func() no such command 0xb3001299", k.mux);
            EXPECT_TRUE(logged(text)) << text;
            EXPECT_EQ(k.ops->init(), -1);
            snprintf(text, sizeof text, "fmt_isomux_init: ZELV %s was inited before..", k.mux);
            EXPECT_TRUE(logged(text)) << text;
            dly_tsk(20);
            EXPECT_EQ(count_of(MW_FMT_ERR_UNSUPPORTED), 1);
            EXPECT_EQ(count_of(MW_FMT_ERR_INIT), 1);
        }
    });
}

// The tapt/pasp/clap switch: through an open MP4 file it switches the MP4 table (every later
// MP4 and 3GP file has the boxes, no MOV file changes); without a file it switches both tables;
// a tag command switches one box of one flavour.
TEST_F(IsoMux, ApertureSwitchesFollowTheFlavourTables)
{
    feeder f;
    const std::string es = clip(f, 30, 2, 1.1);
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        const UW pasp[2] = {0x76, ISO_TAG_PASP};
        describe(f, "d:\\A.MP4");
        fmt_mc_set_u16(m(), FMT_MV_PAR_X, 1), fmt_mc_set_u16(m(), FMT_MV_PAR_Y, 1);
        ASSERT_EQ(open_file(), 0);
        EXPECT_EQ(mux->set(&c, ISOMUX_PARAM_TAPT, 1), 0);
        EXPECT_EQ(run(), FMT_RES_EOS);
        EXPECT_EQ(close_file(), 0);
        EXPECT_EQ(fmt_movmux_ops.func(nullptr, ISOMUX_CMD_TAG_OFF, u(pasp)), 0);
        const char *names[] = {"d:\\B.3GP", "d:\\C.MOV"};
        const fmt_module_ops *ops[] = {&fmt_3gpmux_ops, &fmt_movmux_ops};
        for (int i = 0; i < 2; i++) {
            f.v = f.a = 0, mux = ops[i];
            describe(f, names[i]);
            fmt_mc_set_u16(m(), FMT_MV_PAR_X, 1), fmt_mc_set_u16(m(), FMT_MV_PAR_Y, 1);
            EXPECT_EQ(record(), 0);
        }
        EXPECT_EQ(fmt_mp4mux_ops.set(nullptr, ISOMUX_PARAM_TAPT, 0), 0);
        f.v = f.a = 0, mux = &fmt_movmux_ops;
        describe(f, "d:\\D.MOV");
        EXPECT_EQ(record(), 0);
    });
    const char *tags = "-PixelAspectRatio -CleanApertureWidth -CleanApertureDimensions";
    struct { const char *file, *want; } cases[] = {{"A.MP4", "1:1\n320\n320x240\n"},
                                                   {"B.3GP", "1:1\n320\n320x240\n"},
                                                   {"C.MOV", "320\n320x240\n"},
                                                   {"D.MOV", ""}};
    for (auto &k : cases) {
        const std::string file = extract(k.file);
        EXPECT_EQ(exif(file, tags), k.want) << k.file;
        EXPECT_EQ(sh("ffprobe -v warning '" + file + "' 2>&1"), "") << k.file;
        EXPECT_EQ(frame_md5s(file), frame_md5s(es)) << k.file;
    }
}

}  // namespace
}  // namespace isotest

namespace isotest {
namespace {

// The index budgets: MOV and MP4/3GP size an IDR period alike (the hand-computed figures of
// the MP4 case), an unknown flavour is refused; the MSMP4 estimate over a table of records.
TEST_F(IsoMux, IndexBudgetsOfTheFlavours)
{
    feeder f;
    make_card("-F 16 -s 8", 16 * 1024);
    with_card([&] {
        services();
        describe(f, "d:\\B.MOV");
        for (const flavour_case &k : FLAVOUR_CASES) {
            isomux_index_budget b{m(), 100, 0, 0, 0, 0};
            EXPECT_EQ(k.ops->func(nullptr, ISOMUX_CMD_INDEX_SIZE, u(&b)), 0) << k.mux;
            EXPECT_EQ(b.header_bytes, 100u + 11 * 898 * 5 + 2048 + 5 * 512 - 1637 + 511 * 11) << k.mux;
            EXPECT_EQ(b.index_bytes, 451u + 451 / 64) << k.mux;
            EXPECT_EQ(b.period_ticks, 15015u);
            EXPECT_EQ(b.time_scale, 30000u);
            EXPECT_EQ(k.ops->func(nullptr, ISOMUX_CMD_INDEX_SIZE, 0), 0);
        }
        // The pre-record muxer asks the ISO muxer for a MOV/MP4/3GP target once that is up.
        for (UW target : {2u, 3u, 4u}) {
            ASSERT_EQ(fmt_precmux_ops.set(nullptr, PRECMUX_PARAM_TARGET, target), 0);
            isomux_index_budget b{m(), 100, 0, 0, 0, 0};
            EXPECT_EQ(fmt_precmux_ops.func(nullptr, FMT_CMD_INDEX_SIZE, u(&b)), 0) << target;
            EXPECT_EQ(b.index_bytes, 451u + 451 / 64) << target;
        }
        ASSERT_EQ(fmt_precmux_ops.set(nullptr, PRECMUX_PARAM_TARGET, 0), 0);
        isomux_index_budget b{m(), 100, 0, 0, 0, 0};
        EXPECT_EQ(fmt_isomux_calculate_needed_index_size(&b, 7), -1);
        EXPECT_TRUE(logged("fmt_isomux_calculate_needed_index_size:default.."));
        EXPECT_EQ(b.header_bytes, 100u);   // untouched
        // {w0 .. w9} -> g x 8 + A / 512, g = w0 >> 13, v = u + u / 8, u = w9 / g.
        struct { uint32_t w[10]; uint32_t want; } est[] = {
            {{81920, 1024, 48000, 3, 0, 0, 0, 128000, 0, 1000}, 80},    // no sound: g x 8
            {{81920, 1024, 48000, 3, 0, 0, 0, 128000, 1, 1000}, 614},   // 80 + (28 x 112 x 47 + 112 x 125 x 8 + 14336) / 512
            {{81920, 1024, 48000, 1, 0, 0, 0, 128000, 1, 1000}, 532},   // 80 + (20 x 112 x 47 + ...) / 512
            {{4096, 1024, 48000, 1, 0, 0, 0, 128000, 1, 1000}, ~0u},    // g = 0: refused
            {{81920, 0, 48000, 1, 0, 0, 0, 128000, 1, 1000}, ~0u},      // no sound frame size: refused
        };
        for (auto &e : est) {
            EXPECT_EQ(fmt_msmp4mux_index_estimate(e.w), e.want) << e.want;
            EXPECT_EQ(fmt_3gpmux_ops.func(nullptr, ISOMUX_CMD_MSMP4_INDEX, u(e.w)), int(e.want));
        }
    });
}

// The movie-box estimates: a MOV sound or extra track is 46 bytes (its data handler) larger
// than in MP4; a MOV video track holds tapt, the data handler, pasp, clap and btrt on top.
TEST_F(IsoMux, MovEstimatesCountTheDataHandlers)
{
    make_card("-F 16 -s 8", 16 * 1024);
    with_card([&] {
        services();
        feeder f;
        describe(f, "d:\\E.MOV");
        auto estimate = [&](UB flavour, bool video, bool sound, UB misc) {
            auto in = std::make_unique<iso::instance>();
            in->m = m(), in->flavour = flavour, in->tags = iso::tags_of(flavour);
            in->udta_size = 256, in->zv_size = 128, in->misc_kind = 1;
            in->has_video = video, in->has_audio = sound, in->misc = misc;
            in->cnt[iso::T_VSZ] = 90, in->cnt[iso::T_KEY] = 6, in->cnt[iso::T_ASZ] = 140, in->cnt[iso::T_M0SZ] = 3;
            in->sps_len = 25, in->pps_len = 5;
            return iso::calc_moov_size(*in);
        };
        EXPECT_EQ(estimate(iso::FLAVOUR_MOV, false, true, 0) - estimate(iso::FLAVOUR_MP4, false, true, 0), 46u);
        EXPECT_EQ(estimate(iso::FLAVOUR_MOV, false, false, 1) - estimate(iso::FLAVOUR_MP4, false, false, 1), 46u);
        EXPECT_EQ(estimate(iso::FLAVOUR_MOV, true, false, 0) - estimate(iso::FLAVOUR_MP4, true, false, 0),
                  68u + 46 + 16 + 40 + 20);
        EXPECT_EQ(estimate(iso::FLAVOUR_3GP, true, true, 0), estimate(iso::FLAVOUR_MP4, true, true, 0));
        // MP4 sound only: 116 + 256 + 102 + (20 + 4 x 140) + 4 x 140 + 322.
        EXPECT_EQ(estimate(iso::FLAVOUR_MP4, false, true, 0), 116u + 256 + 102 + 580 + 560 + 322);
    });
}

}  // namespace
}  // namespace isotest
