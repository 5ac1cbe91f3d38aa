// The ROMFS reader on an image built by mkromfs: the layout, reads at every edge and across bad
// blocks, the directory tree, and images whose fields cannot be trusted.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "romfs_image.h"
#include "romfs_internal.h"
#include "storage/romfs.h"

namespace {

// The rom partition: the image laid over the good blocks from block `start` on.
struct media_model {
    std::vector<uint8_t> image;
    uint32_t page_size = 2048, ppb = 64, start = 4, blocks = 0;
    // Absolute block numbers, not counted from start: with start 4, block 7 is the fourth of the
    // partition.
    std::set<uint32_t> bad;
    // Set by a read past the end of the partition and kept until attach replaces the model, so one
    // check after a series of reads covers them all.
    bool overrun = false;
};
// Global because the reader's callbacks are plain functions that get no context pointer.
media_model md;

// Turns a block number into its place in the image by counting the good blocks before it. With
// start 4 and block 7 bad, block 8 gives 3, since 4, 5 and 6 precede it.
uint32_t good_index(uint32_t block) {
    uint32_t n = 0;
    for (uint32_t b = md.start; b < block; ++b)
        if (!md.bad.count(b)) ++n;
    return n;
}

// Serves a run of pages that may cross blocks. Each turn of the loop skips bad blocks first and
// checks the bounds after, because the skip itself can leave the partition.
int model_read(UW block, UW page, UW pages, void *buf) {
    auto *out = static_cast<uint8_t *>(buf);
    while (pages--) {
        while (md.bad.count(block)) ++block;
        if (block >= md.start + md.blocks || page >= md.ppb) {
            md.overrun = true;
            return -1;
        }
        const uint64_t at = (uint64_t(good_index(block)) * md.ppb + page) * md.page_size;
        // Bytes past the end of the image read as 0xff, so the image need not fill its last block.
        for (uint32_t i = 0; i < md.page_size; ++i)
            *out++ = at + i < md.image.size() ? md.image[at + i] : 0xff;
        if (++page == md.ppb) {
            page = 0;
            ++block;
        }
    }
    return 0;
}
int model_bad(UW block) { return md.bad.count(block) ? 1 : 0; }

// Puts the image on a fresh model and hands it to the reader. The result of romfs_set_media is not
// checked; the tests judge by the calls they make next.
void attach(const std::vector<uint8_t> &image, uint32_t page_size = 2048, uint32_t ppb = 64,
            std::set<uint32_t> bad = {}) {
    md = media_model{};
    md.image = image;
    md.page_size = page_size;
    md.ppb = ppb;
    md.bad = bad;
    const uint32_t block_bytes = page_size * ppb;
    // Rounds the image up to whole blocks and adds one for each bad block, which takes up room but
    // holds no data: 5000 bytes in 2048-byte blocks with one bad need 3 + 1 = 4.
    md.blocks = uint32_t((image.size() + block_bytes - 1) / block_bytes) + uint32_t(bad.size());
    romfs_media m{};
    m.kind = ROMFS_MEDIA_NAND;
    m.page_size = page_size;
    m.pages_per_block = ppb;
    m.start_block = md.start;
    m.blocks = md.blocks;
    m.read_pages = model_read;
    m.is_bad_block = model_bad;
    romfs_reset();
    romfs_set_media(&m);
}

// The seed sets files apart: byte 0 is 13 for seed 1 and 26 for seed 2. The i >> 8 term keeps
// 256-byte runs from repeating.
std::vector<uint8_t> pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed * 13 + (i >> 8));
    return v;
}

std::vector<uint8_t> image_of(const std::vector<mkromfs::file> &files) {
    std::vector<uint8_t> img;
    std::string err;
    EXPECT_TRUE(mkromfs::build_image(files, img, err)) << err;
    return img;
}

// Little-endian. The top byte is cast before its shift because it would otherwise be promoted to
// int, where 0x80 or more reaches the sign bit.
uint32_t u32_at(const std::vector<uint8_t> &v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24;
}

using Romfs = coretest::Core;

TEST_F(Romfs, ImageOf144FilesPutsTheDataWhereTheLayoutSays) {
    std::vector<mkromfs::file> files;
    files.push_back({"dir/file.bin", pattern(16384, 1)});
    for (int i = 1; i < 144; ++i) files.push_back({"f" + std::to_string(i) + ".dat", pattern(i * 37, i)});
    const std::vector<uint8_t> img = image_of(files);
    EXPECT_EQ(u32_at(img, 0), 144u);
    EXPECT_EQ(u32_at(img, 4), 0x66FC328Au);
    // Entries are 128 bytes with the data offset at 116, and 144 * 128 = 0x4800 on top of the
    // 0x800 header gives 0x5000.
    EXPECT_EQ(u32_at(img, 0x800 + 116), 0x5000u);          // after a 0x4800-byte table
    EXPECT_EQ(u32_at(img, 0x800 + 128 + 116), 0x9800u);    // 16 KB of data, then a block of fill
    EXPECT_EQ(img[0x5000 + 16384], 0xff);
    start([&] {
        attach(img);
        ASSERT_EQ(romfs_get_file_count(), 144);
        EXPECT_EQ(romfs_is_initialized(), 1);
        for (int i : {0, 1, 77, 143}) {
            char name[128];
            ASSERT_EQ(romfs_get_file_name(i, name, sizeof name), 0);
            EXPECT_EQ(name, files[i].name);
            EXPECT_EQ(romfs_lookup(name), i);
            // The 50 spare bytes make the request run past the end, which must return the file's
            // size and not an error.
            std::vector<uint8_t> got(files[i].data.size() + 50, 0);
            EXPECT_EQ(romfs_read_file(name, got.data(), UW(got.size()), 0), int(files[i].data.size()));
            got.resize(files[i].data.size());
            EXPECT_EQ(got, files[i].data) << name;
        }
        EXPECT_EQ(romfs_get_size_by_index(144), -1);
        EXPECT_EQ(romfs_get_size_by_index(-1), -1);
        EXPECT_EQ(romfs_lookup("DIR/file.bin"), -1);   // names compare exactly
        EXPECT_EQ(romfs_file_exists("dir/file.bin"), 1);
        // The name dir/file.bin needs 13 bytes with its terminator; a short buffer must give an
        // error, not a cut name.
        char small[5];
        EXPECT_EQ(romfs_get_file_name(0, small, sizeof small), -1);
        EXPECT_FALSE(md.overrun);
    });
    run_ms(10);
}

TEST_F(Romfs, ReadsAtTheEndsOfAFileAndAcrossPagesAndBadBlocks) {
    const std::vector<uint8_t> data = pattern(9000, 3);
    const std::vector<uint8_t> img = image_of({{"a.bin", pattern(700, 2)}, {"b/c.bin", data}});
    start([&] {
        // 512-byte pages, 4 to a block: the file crosses blocks, one of them bad
        attach(img, 512, 4, {7});
        const int size = romfs_get_file_size("b/c.bin");
        ASSERT_EQ(size, 9000);
        std::vector<uint8_t> buf(200);
        EXPECT_EQ(romfs_read_file("b/c.bin", buf.data(), 100, UW(size - 10)), 10);
        EXPECT_EQ(0, memcmp(buf.data(), &data[size - 10], 10));
        EXPECT_EQ(romfs_read_file("b/c.bin", buf.data(), 100, UW(size)), 0);
        EXPECT_EQ(romfs_read_file("nope", buf.data(), 100, 0), -1);
        EXPECT_EQ(romfs_read_by_index(2, buf.data(), 100, 0), -1);
        // In 512-byte units of the file, {1, 511} stops at a boundary, {511, 2} straddles it,
        // {300, 2000} starts and ends inside a unit, {1024, 1024} is whole units, and the last
        // case ends one byte before the end of the file.
        struct { UW off, len; } cases[] = {{0, 9000}, {1, 511}, {511, 2}, {300, 2000}, {1024, 1024}, {4000, 4999}};
        for (auto c : cases) {
            std::vector<uint8_t> got(c.len);
            ASSERT_EQ(romfs_read_file("b/c.bin", got.data(), c.len, c.off), int(c.len)) << c.off;
            EXPECT_EQ(0, memcmp(got.data(), &data[c.off], c.len)) << c.off << "+" << c.len;
        }
        romfs_volinfo vi;
        ASSERT_EQ(romfs_get_volume_info(0, &vi), 0);
        EXPECT_STREQ(vi.label, "zelq_romfs\n");
        EXPECT_EQ(vi.total_blocks, md.blocks);
        EXPECT_EQ(vi.block_size, 2048u);
        EXPECT_FALSE(md.overrun);
    });
    run_ms(10);
}

TEST_F(Romfs, TreeHoldsEveryDirectoryOnceWithNewestChildFirst) {
    const std::vector<uint8_t> img =
        image_of({{"top.txt", {1}}, {"gui/a.bmp", {2}}, {"gui/icons/b.bmp", {3}}, {"gui/c.bmp", {4}}});
    start([&] {
        attach(img);
        const romfs_node *root = romfs_get_root();
        ASSERT_NE(root, nullptr);
        // A walk over ".." follows parent without a null check, so the root must be its own parent
        // for the walk to stay there.
        EXPECT_EQ(root->parent, root);
        EXPECT_STREQ(root->name, "");
        const romfs_node *gui = root->child;
        ASSERT_NE(gui, nullptr);
        EXPECT_STREQ(gui->name, "gui");
        EXPECT_EQ(gui->type, ROMFS_NODE_DIR);
        ASSERT_NE(gui->sibling, nullptr);
        EXPECT_STREQ(gui->sibling->name, "top.txt");
        EXPECT_EQ(gui->sibling->index, 0);
        std::vector<std::string> names;
        for (const romfs_node *c = gui->child; c; c = c->sibling) names.push_back(c->name);
        // The reverse of the image order: icons enters the tree with b.bmp, between a.bmp and
        // c.bmp.
        EXPECT_EQ(names, (std::vector<std::string>{"c.bmp", "icons", "a.bmp"}));
        EXPECT_EQ(gui->child->sibling->child->parent, gui->child->sibling);
    });
    run_ms(10);
}

// Each corruption of a good image, and what makes the reader refuse it.
TEST_F(Romfs, CorruptImagesAreRefusedWithoutReadingPastThePartition) {
    const std::vector<uint8_t> good = image_of({{"a.bin", pattern(3000, 1)}, {"b.bin", pattern(10, 2)}});
    // Stores x little-endian. It is passed to each corruption as an argument because apply is a
    // plain function pointer, which a capturing lambda cannot become.
    auto put = [](std::vector<uint8_t> &v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
    };
    // The entries lie at 0x800 and 0x880, each with its offset at 116, size at 120 and magic at
    // 124. The count 0x02000001 times 128 is 0x100000080, which wraps to 0x80 in 32 bits and would
    // look like a table of one entry.
    struct corruption {
        const char *what;
        void (*apply)(std::vector<uint8_t> &, decltype(put) &);
    } cases[] = {
        {"image magic", [](std::vector<uint8_t> &v, decltype(put) &p) { p(v, 4, 0x12345678); }},
        {"count past the partition", [](std::vector<uint8_t> &v, decltype(put) &p) { p(v, 0, 100000); }},
        {"count overflowing x128", [](std::vector<uint8_t> &v, decltype(put) &p) { p(v, 0, 0x02000001); }},
        {"entry magic", [](std::vector<uint8_t> &v, decltype(put) &p) { p(v, 0x800 + 128 + 124, 0); }},
        {"offset outside", [](std::vector<uint8_t> &v, decltype(put) &p) { p(v, 0x800 + 116, 0xfffff000); }},
        {"size outside", [](std::vector<uint8_t> &v, decltype(put) &p) { p(v, 0x800 + 128 + 120, 0x7fffffff); }},
        {"name unterminated", [](std::vector<uint8_t> &v, decltype(put) &) {
             // Fills the whole 116-byte name field, leaving no zero inside it.
             std::memset(&v[0x800 + 128], 'x', 116);
         }},
        {"empty name", [](std::vector<uint8_t> &v, decltype(put) &) { v[0x800] = 0; }},
    };
    start([&] {
        for (const corruption &c : cases) {
            std::vector<uint8_t> bad = good;
            c.apply(bad, put);
            attach(bad);
            EXPECT_EQ(romfs_init(), -1) << c.what;
            EXPECT_EQ(romfs_is_initialized(), 0) << c.what;
            EXPECT_EQ(romfs_get_file_count(), -1) << c.what;
            char buf[16];
            EXPECT_EQ(romfs_read_by_index(0, buf, sizeof buf, 0), -1) << c.what;
            EXPECT_FALSE(md.overrun) << c.what;
        }
        // a failed start is tried again on the next call, and a good medium then serves
        attach(good);
        EXPECT_EQ(romfs_get_file_count(), 2);
    });
    run_ms(10);
}

TEST(RomfsEre, MatchesTheExpressionsWildcardsBecome) {
    struct { const char *re, *text; int want; } cases[] = {
        {"^.*\\.bin$", "file.bin", 1}, {"^.*\\.bin$", "filexbin", 0}, {"^.*\\.bin$", "a.bin.txt", 0},
        {"^f.le$", "file", 1}, {"^f.le$", "fle", 0}, {"^a.*b.*c$", "aXbYc", 1}, {"^a.*b.*c$", "acb", 0},
        {"ab+c", "xabbbcx", 1}, {"ab?c", "ac", 1}, {"^[a-c]x$", "bx", 1}, {"^[^a-c]x$", "bx", 0},
        {"^.$", "\n", 0}, {"^.*$", "", 1}, {"(a|b)", "a", -1}, {"a{2}", "aa", -1}, {"*a", "a", -1},
        {"[abc", "a", -1},
    };
    // The results 0 and -1 must stay distinct: fs_fsfirst refuses a pattern on -1 before the
    // search starts, while 0 only passes over a name.
    for (auto c : cases) EXPECT_EQ(romfs_impl::ere_match(c.re, c.text), c.want) << c.re << " / " << c.text;
}

}  // namespace

namespace {

TEST(Mkromfs, RefusesNamesTheEntryCannotHold) {
    std::vector<uint8_t> img;
    std::string err;
    // 115 characters and the terminator fill the 116-byte name field, so 116 characters have no
    // room. A name with a leading slash could not match a path from the file API, as normalise
    // never puts one at the start.
    EXPECT_TRUE(mkromfs::build_image({{std::string(115, 'n'), {1}}}, img, err)) << err;
    for (const std::string &bad : {std::string(116, 'n'), std::string(), std::string("/abs")}) {
        EXPECT_FALSE(mkromfs::build_image({{bad, {1}}}, img, err)) << bad;
        EXPECT_FALSE(err.empty());
    }
    // no files: the header alone
    ASSERT_TRUE(mkromfs::build_image({}, img, err));
    EXPECT_EQ(img.size(), 0x800u);
}

}  // namespace
