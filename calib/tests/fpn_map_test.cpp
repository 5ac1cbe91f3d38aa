// The FPN site's page records, the stored-record bounds and the map forms; ImageMagick judges the
// bitmaps.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../sites/fpn_internal.h"
#include "imgvig/fpn.h"
#include "host_tools.h"
#include "testsupport/temp_dir.h"

namespace {

using coords = std::set<std::pair<UW, UW>>;

// Pairs a generated map with the coordinates used to build it, so a test can compare what the
// library reads from the bytes with a list that never went through the library.
struct planted {
    UW w, h;
    std::vector<UB> map;
    coords bits;
};

// A map of w x h with n random set pixels inside the width.
planted plant(UW w, UW h, int n, unsigned seed)
{
    // The vector starts zeroed, so the bits set below are the only ones in the map.
    planted p{w, h, std::vector<UB>(fpn_mask_size(w, h)), {}};
    std::mt19937 rng(seed);
    const UW pitch = fpn_map_pitch(w);
    // The loop counts distinct pixels: a repeated coordinate leaves the set's size unchanged and
    // is drawn again. n must therefore not exceed w * h, or the loop would not end.
    while (int(p.bits.size()) < n) {
        const UW x = rng() % w, y = rng() % h;
        p.bits.insert({x, y});
        // Rows are pitch bits apart rather than w, so the bits from w up to pitch stay clear.
        // Within a byte the lowest bit is the leftmost pixel: bit number 10 is byte 1, mask 0x04.
        const UW bit = y * pitch + x;
        p.map[bit / 8] |= UB(1u << (bit % 8));
    }
    return p;
}

// The callback is a C function pointer, so the lambda captures nothing and gets the set through
// the context argument. Collecting into a set makes the comparison independent of the order in
// which pixels are reported.
coords walk(const std::vector<UB> &map, UW pitch)
{
    coords got;
    fpn_map_walk(map.data(), UW(map.size()), pitch, [](void *c, UW x, UW y) { static_cast<coords *>(c)->insert({x, y}); },
                 &got);
    return got;
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper; the
// calling test carries on.
void save(const std::string &path, const std::vector<UB> &v)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(v.data(), 1, v.size(), f);
    fclose(f);
}

// A file that cannot be opened gives an empty vector and no test failure of its own.
std::vector<UB> load(const std::string &path)
{
    std::vector<UB> v;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return v;
    // An int, because EOF must stay distinct from the byte 0xff.
    int c;
    while ((c = fgetc(f)) != EOF) v.push_back(UB(c));
    fclose(f);
    return v;
}

// The pixels of a raw PBM (P4) file: 1 is black.
coords pbm_black(const std::vector<UB> &pbm, UW *w, UW *h)
{
    coords black;
    // The copy into a string gives sscanf a terminated buffer, which raw file bytes do not have.
    const std::string s(pbm.begin(), pbm.end());
    size_t at = 0;
    unsigned ww = 0, hh = 0;
    int used = 0;
    // %n does not count towards sscanf's result, so 2 means both dimensions were read, and used is
    // then the offset just past the height.
    if (sscanf(s.c_str(), "P4 %u %u%n", &ww, &hh, &used) != 2) return black;
    // Exactly one whitespace byte separates the height from the pixel data.
    at = size_t(used) + 1;
    *w = ww;
    *h = hh;
    // Each PBM row is padded to a whole byte, so 77 pixels take 10 bytes. Its leftmost pixel is
    // the top bit, the reverse of the map's bit order, hence the 7 - x % 8 below.
    const UW row = (ww + 7) / 8;
    for (UW y = 0; y < hh; y++)
        for (UW x = 0; x < ww; x++)
            if (pbm.at(at + y * row + x / 8) >> (7 - x % 8) & 1u) black.insert({x, y});
    return black;
}

// Each test gets a new fixture and so starts from an all-zero image, in which no page is valid.
struct FpnPages : ::testing::Test {
    std::vector<UB> img = std::vector<UB>(CAL_FPN_SIZE);
    char reply[CAL_REPLY_LEN] = {};
    int create(int page, long size, long offset, const char *type = "BADPIXEL")
    {
        // Cleared so that a comparison cannot match text left over from an earlier call.
        reply[0] = '\0';
        return fpn_page_create(img.data(), page, size, offset, type, reply);
    }
};

TEST_F(FpnPages, CreationIsRefusedForOverlapsSizesPagesAndTypes)
{
    struct step {
        int page;
        long size, offset;
        const char *type;
        int result;
        const char *reply;
    };
    // The steps share one image and depend on their order. Page 3 holds 5000 to 5999, so page 2 at
    // 4500 runs into it, while at 4000 it ends exactly where page 3 begins and is accepted. The
    // size in the refusal includes the 256 bytes ahead of the page data: 256 + 6001 + 126864 =
    // 133121. The last step passes only if a page is not checked for overlap against its own old
    // record.
    const step steps[] = {
        {0, 2000, 0, "BADPIXEL", 0, "page_create, page=0, size=2000, offset=0, type=1"},
        {1, 1000, 0, "BADPIXEL", -1, "Error !!! Page Overlapping"},
        {3, 1000, 5000, "BADCOLUMN", 0, "page_create, page=3, size=1000, offset=5000, type=2"},
        // out of order: below page 3, overlapping it
        {2, 1000, 4500, "BADPIXEL", -1, "Error !!! Page Overlapping"},
        {2, 1000, 4000, "COMPLEXCOLUMN", 0, "page_create, page=2, size=1000, offset=4000, type=3"},
        {4, 10, 1999, "BADPIXEL", -1, "Error !!! Page Overlapping"},
        {4, 132864 - 6000, 6001, "BADPIXEL", -1, "Error !!! Page size 133121 > CAL_FPN_SIZE 133120"},
        {4, 132864 - 6000, 6000, "BADPIXEL", 0, "page_create, page=4, size=126864, offset=6000, type=1"},
        {16, 10, 0, "BADPIXEL", -3, "ERROR !!! Bad pixel page invalid, it should be between 0 to 15"},
        {-1, 10, 0, "BADPIXEL", -3, "ERROR !!! Bad pixel page invalid, it should be between 0 to 15"},
        {5, 10, 0, "HOTPIXEL", -1, "Unsupport page type: HOTPIXEL"},
        // re-creating a page in its own place
        {0, 1500, 0, "BADPIXEL", 0, "page_create, page=0, size=1500, offset=0, type=1"},
    };
    for (const step &s : steps) {
        EXPECT_EQ(create(s.page, s.size, s.offset, s.type), s.result) << s.page << " " << s.offset;
        EXPECT_STREQ(reply, s.reply);
    }
    // The stored records are read directly: page 4 holds the size from its accepted retry, and
    // page 1, which was only ever refused, is still not valid.
    EXPECT_EQ(rd_le32(img.data() + CAL_FPN_PAGE_SIZE(4)), 126864u);
    EXPECT_EQ(rd_le32(img.data() + CAL_FPN_PAGE_TYPE(2)), 3u);
    EXPECT_EQ(rd_le32(img.data() + CAL_FPN_PAGE_VALID(1)), 0u);
}

TEST_F(FpnPages, TheLastByteOfTheImageBoundsTheFirstPage)
{
    // 256 + 1 + 132864 is 133121, one byte too many; with one byte less the page ends exactly at
    // the end of the image. No other page exists, so this bound is checked even without
    // neighbours.
    EXPECT_EQ(create(0, 132864, 1), -1);
    EXPECT_STREQ(reply, "Error !!! Page size 133121 > CAL_FPN_SIZE 133120");
    EXPECT_EQ(create(0, 132863, 1), 0);
}

TEST_F(FpnPages, ResetZeroesExactlyThePageData)
{
    ASSERT_EQ(create(0, 100, 0), 0);
    ASSERT_EQ(create(1, 300, 1000), 0);
    // Copied after both pages are created, so the comparison also covers the header and page 0's
    // record.
    std::vector<UB> before = img;
    // Both copies get the same varying pattern, so a cleared range that is too long, too short or
    // shifted shows up as a difference.
    for (size_t i = CAL_FPN_HEADER; i < img.size(); i++) img[i] = before[i] = UB(i * 7 + 1);
    ASSERT_EQ(fpn_page_reset(img.data(), 1, reply), 0);
    EXPECT_STREQ(reply, "page_reset, page=1");
    for (size_t i = 0; i < img.size(); i++) {
        const bool data = i >= CAL_FPN_HEADER + 1000 && i < CAL_FPN_HEADER + 1300;
        // Page 1's record runs from its valid word up to page 2's valid word; it must be cleared
        // along with the data.
        const bool record = i >= CAL_FPN_PAGE_VALID(1) && i < CAL_FPN_PAGE_VALID(2);
        ASSERT_EQ(img[i], data || record ? 0 : before[i]) << i;
    }
    EXPECT_EQ(fpn_page_reset(img.data(), 16, reply), -3);
    EXPECT_STREQ(reply, "ERROR !!! Bad pixel page invalid, it should be between 0 to 15");
    // a record pointing past the image clears only itself
    wr_le32(img.data() + CAL_FPN_PAGE_VALID(2), 1);
    // In 32 bits this size plus the offset 0x100 wraps to 0xf0, which would look as if it fitted.
    // The reset must still succeed without touching any page data.
    wr_le32(img.data() + CAL_FPN_PAGE_SIZE(2), 0xfffffff0u);
    wr_le32(img.data() + CAL_FPN_NAND_PAGE_OFFSET(2), 0x100u);
    before = img;
    ASSERT_EQ(fpn_page_reset(img.data(), 2, reply), 0);
    for (size_t i = CAL_FPN_HEADER; i < img.size(); i++) ASSERT_EQ(img[i], before[i]) << i;
}

TEST_F(FpnPages, TheBadPixelCountComesFromAValidRecordOnly)
{
    ASSERT_EQ(create(0, 200, 0), 0);
    ASSERT_EQ(create(1, 200, 200, "BADCOLUMN"), 0);
    // A page's record sits at the start of its data, and page 1 starts at offset 200. Both get
    // identical contents, so only the page type can explain their different counts.
    UB *rec0 = img.data() + CAL_FPN_HEADER, *rec1 = rec0 + 200;
    for (UB *r : {rec0, rec1}) {
        wr_le32(r + FPN_BP_MAGIC, FPN_BADPIXEL_MAGIC);
        wr_le32(r + FPN_BP_VALID, 1);
        wr_le32(r + FPN_BP_COUNT, 42);
    }
    EXPECT_EQ(fpn_page_bad_pixels(img.data(), 0), 42);
    EXPECT_EQ(fpn_page_bad_pixels(img.data(), 1), 0);  // not a bad-pixel page
    EXPECT_EQ(fpn_page_bad_pixels(img.data(), 2), 0);  // not valid
    EXPECT_EQ(fpn_page_bad_pixels(img.data(), 16), 0);
    wr_le32(rec0 + FPN_BP_MAGIC, FPN_BADPIXEL_MAGIC_ALT);
    EXPECT_EQ(fpn_page_bad_pixels(img.data(), 0), 42);
    // 0x10 marks only the second map as valid; the count needs the bit for the first, 0x01.
    wr_le32(rec0 + FPN_BP_VALID, 0x10);
    EXPECT_EQ(fpn_page_bad_pixels(img.data(), 0), 0);
    wr_le32(rec0 + FPN_BP_VALID, 1);
    wr_le32(rec0 + FPN_BP_MAGIC, FPN_BADCOLUMN_MAGIC);
    EXPECT_EQ(fpn_page_bad_pixels(img.data(), 0), 0);
}

TEST_F(FpnPages, ThePackedMapOfAModeComesFromItsBadPixelPage)
{
    // Two bad-pixel pages for FPN modes 1 and 3, each a byte-pair packed map after its record.
    std::vector<UB> maps[2] = {std::vector<UB>(4096), std::vector<UB>(2048)};
    // Nearly empty maps pack well enough to fit a 1000-byte page although they are 4096 and 2048
    // bytes unpacked.
    maps[0][10] = 0x04, maps[0][4000] = 0x81, maps[1][0] = 0x10;
    // Pages 0 and 1 serve modes 1 and 3, so a lookup that took the mode for a page number would
    // fail.
    const UW modes[2] = {1, 3};
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(create(i, 1000, 1000 * i), 0);
        UB *rec = img.data() + CAL_FPN_HEADER + 1000 * i;
        UW packed = 0;
        // The packed bytes follow the record header, so the room for them is the page size less
        // that header.
        ASSERT_EQ(fpn_bytepair_encode(maps[i].data(), UW(maps[i].size()), rec + FPN_REC_HEADER, 1000 - FPN_REC_HEADER, &packed, nullptr), 0);
        wr_le32(rec + FPN_BP_MAGIC, FPN_BADPIXEL_MAGIC);
        wr_le32(rec + FPN_BP_VALID, 1);
        wr_le32(rec + FPN_BP_MASK_SIZE, UW(maps[i].size()));
        wr_le32(rec + FPN_BP_PACKED, packed);
        wr_le32(rec + FPN_BP_MODE, modes[i]);
    }
    for (int i = 0; i < 2; i++) {
        const UB *p = nullptr;
        UW psize = 0, msize = 0;
        ASSERT_EQ(fpn_page_packed_map(img.data(), modes[i], &p, &psize, &msize), 0);
        EXPECT_EQ(msize, maps[i].size());
        std::vector<UB> back(msize);
        UW got = 0;
        ASSERT_EQ(fpn_bytepair_decode(p, psize, back.data(), msize, &got, nullptr), 0);
        EXPECT_EQ(got, msize);
        EXPECT_EQ(back, maps[i]);
    }
    const UB *p = nullptr;
    UW psize = 0, msize = 0;
    // Both records are valid but neither names mode 2.
    EXPECT_EQ(fpn_page_packed_map(img.data(), 2, &p, &psize, &msize), -1);
    wr_le32(img.data() + CAL_FPN_HEADER + FPN_BP_VALID, 0);   // an invalid record is passed over
    EXPECT_EQ(fpn_page_packed_map(img.data(), 1, &p, &psize, &msize), -1);
}

TEST(FpnMap, WalkListsThePlantedPixelsAndTwoTurnsGiveTheMapBack)
{
    for (const UW w : {256u, 100u, 300u}) {
        planted p = plant(w, 37, 60, w);
        const UW pitch = fpn_map_pitch(w);
        EXPECT_EQ(walk(p.map, pitch), p.bits) << w;
        std::vector<UB> m = p.map;
        fpn_map_reverse(m.data(), UW(m.size()));
        coords turned;
        // Reversing the whole buffer turns the padded rows, so x becomes pitch - 1 - x and not w -
        // 1 - x. With a pitch of 256 and 37 rows, (3, 0) moves to (252, 36).
        for (const auto &c : p.bits) turned.insert({pitch - 1 - c.first, p.h - 1 - c.second});
        EXPECT_EQ(walk(m, pitch), turned) << w;
        fpn_map_reverse(m.data(), UW(m.size()));
        EXPECT_EQ(m, p.map) << w;
    }
    // An odd length has a middle byte that stays in place but must still have its bits reversed:
    // 0x80 becomes 0x01, while the outer bytes are both swapped and reversed.
    const std::vector<UB> odd = {0x01, 0x80, 0x0f};
    std::vector<UB> m = odd;
    fpn_map_reverse(m.data(), 3);
    EXPECT_EQ(m, (std::vector<UB>{0xf0, 0x01, 0x80}));
}

TEST(FpnMap, BitmapsRoundTripThroughImageMagick)
{
    hosttools::require({"identify", "convert"});
    const testsupport::temp_dir tmp("fpn_map_");
    const std::string &dir = tmp.path();
    // BMP rows are padded to 4 bytes: 256 pixels fill 32 bytes exactly, 100 need 13 padded to 16,
    // and 77 need 10 padded to 12.
    for (const UW w : {256u, 100u, 77u}) {
        const planted p = plant(w, 23, 40, w + 1);
        std::vector<UB> bmp(fpn_bmp_size(w, p.h));
        fpn_bmp_encode(p.map.data(), w, p.h, bmp.data());
        save(dir + "/m.bmp", bmp);
        EXPECT_EQ(hosttools::sh("identify -format '%w %h %z' '" + dir + "/m.bmp'"), std::to_string(w) + " 23 1");
        int st;
        hosttools::sh("convert '" + dir + "/m.bmp' pbm:'" + dir + "/m.pbm'", &st);
        ASSERT_EQ(st, 0);
        UW pw = 0, ph = 0;
        const coords black = pbm_black(load(dir + "/m.pbm"), &pw, &ph);
        ASSERT_EQ(pw, w);
        ASSERT_EQ(ph, p.h);
        // a defect is white
        coords white;
        for (UW y = 0; y < ph; y++)
            for (UW x = 0; x < pw; x++)
                if (!black.count({x, y})) white.insert({x, y});
        EXPECT_EQ(white, p.bits) << w;
        // The 0xee filler shows whether the decoder writes every byte of the map, clear ones and
        // row padding included.
        std::vector<UB> back(p.map.size(), 0xee);
        ASSERT_EQ(fpn_bmp_decode(bmp.data(), bmp.size(), w, p.h, back.data()), 0);
        EXPECT_EQ(back, p.map) << w;

        // ImageMagick's own 1-bit bitmap (rows bottom-up) of the same pixels
        hosttools::sh("convert '" + dir + "/m.pbm' -type bilevel -depth 1 BMP3:'" + dir + "/im.bmp'", &st);
        ASSERT_EQ(st, 0);
        const std::vector<UB> im = load(dir + "/im.bmp");
        ASSERT_GT(rd_le32(im.data() + 22), 0u);
        // Filled again, so the result of the first decode cannot pass for that of the second.
        std::fill(back.begin(), back.end(), 0xee);
        ASSERT_EQ(fpn_bmp_decode(im.data(), im.size(), w, p.h, back.data()), 0);
        EXPECT_EQ(back, p.map) << w;
        // another width or height, or a cut file
        EXPECT_EQ(fpn_bmp_decode(im.data(), im.size(), w + 1, p.h, back.data()), -1);
        EXPECT_EQ(fpn_bmp_decode(im.data(), im.size(), w, p.h + 1, back.data()), -1);
        EXPECT_EQ(fpn_bmp_decode(im.data(), im.size() - 1, w, p.h, back.data()), -1);
    }
}

TEST(FpnRecords, HostileStoredRecordsAreRefused)
{
    // With a 64-byte record header, a 4000-byte page has room for 3936 packed bytes, so the table
    // tries 3936 and 3937.
    constexpr UW page = 4000, buf = 1024;
    struct field {
        UW at, value;
    };
    // The reply also decides the expected result: a text means -11, nullptr means 0 and an
    // untouched reply.
    struct hostile {
        const char *what;
        bool column;
        std::vector<field> fields;
        const char *reply;  // nullptr: accepted
    };
    // Two maps share the buffer: 512 + 512 fills 1024, while 513 twice does not. The second map's
    // data also starts 64 bytes past its offset: 2000 + 64 + 1936 = 4000. Values near 2^32 would
    // wrap if added in 32 bits, so they test the order of the checks. Sizes count only for maps
    // whose valid bit is set.
    const hostile cases[] = {
        {"first map fits", false, {{FPN_BP_VALID, 1}, {FPN_BP_MASK_SIZE, buf}, {FPN_BP_PACKED, page - 64}}, nullptr},
        {"both maps fit", false,
         {{FPN_BP_VALID, 0x11}, {FPN_BP_MASK_SIZE, buf / 2}, {FPN_BP_PACKED, 100}, {FPN_BP_OFFSET2, page / 2},
          {FPN_BP_PACKED2, page / 2 - 64}},
         nullptr},
        {"packed over the page", false, {{FPN_BP_VALID, 1}, {FPN_BP_MASK_SIZE, buf}, {FPN_BP_PACKED, page - 63}},
         "[FPN APP] packed map size 3937 over the page size 4000"},
        {"mask over the buffer", false, {{FPN_BP_VALID, 1}, {FPN_BP_MASK_SIZE, buf + 1}},
         "[FPN APP] stored map size 1025 over the buffer size 1024"},
        {"two masks over the buffer", false, {{FPN_BP_VALID, 0x11}, {FPN_BP_MASK_SIZE, buf / 2 + 1}},
         "[FPN APP] stored map size 513 over the buffer size 1024"},
        {"second offset outside", false, {{FPN_BP_VALID, 0x10}, {FPN_BP_MASK_SIZE, 8}, {FPN_BP_OFFSET2, 0xffffff00u}},
         "[FPN APP] second map offset 4294967040 outside the page size 4000"},
        {"second packed past the page", false,
         {{FPN_BP_VALID, 0x10}, {FPN_BP_MASK_SIZE, 8}, {FPN_BP_OFFSET2, page / 2}, {FPN_BP_PACKED2, 0xfffffff0u}},
         "[FPN APP] packed map size 4294967280 over the page size 4000"},
        {"unselected maps are not read", false, {{FPN_BP_VALID, 0x100}, {FPN_BP_PACKED, 0xffffffffu}}, nullptr},
        {"256 columns", true, {{FPN_BC_COUNT, 256}}, nullptr},
        {"257 columns", true, {{FPN_BC_COUNT, 257}}, "[FPN APP] bad column number 257 over 256"},
    };
    for (const hostile &c : cases) {
        // Zeroed for each case, so fields a case does not list are 0.
        std::vector<UB> rec(page);
        for (const field &f : c.fields) wr_le32(rec.data() + f.at, f.value);
        char reply[CAL_REPLY_LEN] = {};
        const int r = c.column ? fpn_badcolumn_rec_check(rec.data(), page, reply)
                               : fpn_badpixel_rec_check(rec.data(), page, buf, reply);
        EXPECT_EQ(r, c.reply ? -11 : 0) << c.what;
        EXPECT_STREQ(reply, c.reply ? c.reply : "") << c.what;
    }
    char reply[CAL_REPLY_LEN] = {};
    std::vector<UB> rec(64);
    wr_le32(rec.data() + FPN_BC_COUNT, 2);
    // The stated page size is larger than the 64-byte buffer, so the refusal has to come from the
    // count and the size, before any list entry is read.
    EXPECT_EQ(fpn_badcolumn_rec_check(rec.data(), 67, reply), -11);
    EXPECT_STREQ(reply, "[FPN APP] bad column list of 2 over the page size 67");
    // A page of 63 bytes cannot hold even the record header.
    EXPECT_EQ(fpn_badpixel_rec_check(rec.data(), 63, buf, reply), -11);
}

}  // namespace
