// The boot chain's images: the bootstrap's layout and parameter block, identity payloads, and the
// programmer file (stub words, aligned images, the header at the end); bad input is refused with
// nothing written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "boot/hal.h"
#include "zq4/image_id.h"
#include "boot_file.h"
#include "storage/fwrec.h"
#include "testsupport/temp_dir.h"

namespace {

// GoogleTest constructs a new fixture object for each test, so each test makes its own temp_dir
// and works on files it put there itself.
struct BootImages : ::testing::Test {
    testsupport::temp_dir tmp{"mkboot"};
    // Declared after tmp because members are initialised in declaration order and this one takes
    // its value from tmp.
    std::string dir = tmp.path();
    void SetUp() override
    {
    }
    std::string put(const std::string &name, const mkfw::bytes &b)
    {
        // The stream is a temporary that dies at the end of this statement, which flushes and
        // closes the file before a tool run can read it.
        std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
        return dir + "/" + name;
    }
    mkfw::bytes get(const std::string &name)
    {
        std::ifstream f(dir + "/" + name, std::ios::binary);
        // A file that cannot be opened yields an empty vector, not a failure of its own.
        return mkfw::bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    // The command goes through the shell, so arguments may be quoted. The result is a wait status:
    // 0 means the tool exited with 0, and the tests take anything else as a refusal.
    int run(const std::string &args) { return system((std::string(MKFW_PATH) + " " + args + " 2>/dev/null").c_str()); }
    bool exists(const std::string &name) { return access((dir + "/" + name).c_str(), F_OK) == 0; }
    static mkfw::bytes image_of(const mkfw::bytes &data, uint32_t addr = 0)
    {
        mkfw::bytes img;
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not
        // compile in a function that returns one.
        EXPECT_EQ(mkfw::make_image(data, {0x10000, 0x07ea0c1b, addr, 0}, img), "");
        return img;
    }
};

uint32_t word(const mkfw::bytes &b, size_t off) { return fwrec_get_u32(&b[off]); }

TEST_F(BootImages, BootstrapLayout)
{
    ASSERT_EQ(run("bst " + dir + "/bst.bin --build 7"), 0);
    const mkfw::bytes b = get("bst.bin");
    ASSERT_EQ(b.size(), 2048u);
    // An ARM branch counts words from its own address plus 8: 0xc8 * 4 + 8 = 0x328.
    EXPECT_EQ(word(b, 0), 0xea0000c8u);   // b 0x328
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[4])), "ZQ4");
    EXPECT_EQ(word(b, 0x00c), 0x000332d4u);
    EXPECT_EQ(word(b, 0x014), 0x00080175u);
    EXPECT_EQ(word(b, 0x08c), 0xc0000000u);
    EXPECT_EQ(word(b, 0x0a4), 0xc0000000u);
    EXPECT_EQ(word(b, 0x0c0), 0x05280100u);
    EXPECT_EQ(word(b, 0x0dc), 0x20202020u);
    EXPECT_EQ(word(b, 0x0f0), 0x50u);
    // The same offset from which the loop at the end of this test expects nothing but zeros.
    EXPECT_EQ(word(b, 0x31c), 0x744u);
    for (uint32_t at : {0x100u, 0x328u, 0x438u}) {
        image_id id{};
        // Fatal, because kind and build mean nothing when the identity did not parse.
        ASSERT_EQ(image_id_parse(&b[at], &id), 1) << at;
        EXPECT_EQ(id.kind, uint32_t(IMAGE_KIND_BST));
        EXPECT_EQ(id.build, 7u);
    }
    for (size_t i = 0x744; i < b.size(); i++) ASSERT_EQ(b[i], 0) << i;   // zero-filled to its end
}

TEST_F(BootImages, PayloadsCarryTheirIdentity)
{
    ASSERT_EQ(run("payload " + dir + "/pri.bin pri --build 3 --size 4096"), 0);
    const mkfw::bytes pri = get("pri.bin");
    ASSERT_EQ(pri.size(), 4096u);
    image_id id{};
    ASSERT_EQ(image_id_parse(pri.data(), &id), 1);
    EXPECT_EQ(id.kind, uint32_t(IMAGE_KIND_PRI));
    // In 4096 bytes the end word takes the last four, 4092 to 4095.
    EXPECT_EQ(word(pri, 4092), 0xdeadbeefu);
    mkfw::bytes bld;
    // A size of 0 asks for no padding: the payload is the identity alone.
    ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_BLD, 1, 0, bld), "");
    EXPECT_EQ(bld.size(), size_t(IMAGE_ID_SIZE));
    // A damaged identity is no identity.
    bld[9] ^= 1;
    EXPECT_EQ(image_id_parse(bld.data(), &id), 0);
    EXPECT_NE(run("payload " + dir + "/x.bin pri --size 16"), 0);   // no room for the end word
    EXPECT_NE(run("payload " + dir + "/x.bin bld --size 30"), 0);
    // The bootstrap has its own command, bst, and is not accepted as a payload kind.
    EXPECT_NE(run("payload " + dir + "/x.bin bst"), 0);
    EXPECT_FALSE(exists("x.bin"));
}

// The abstraction image is the firmware's own build of it: its layout, table and names.
TEST_F(BootImages, HalPayloadIsTheImageItself)
{
    ASSERT_EQ(run("payload " + dir + "/hal.bin hal"), 0);
    const mkfw::bytes hal = get("hal.bin");
    std::vector<uint8_t> built(HAL_IMAGE_LENGTH);
    // Built again in this process and compared byte for byte, so the tool's output cannot drift
    // from what the firmware code produces.
    ASSERT_EQ(hal_image_build(built.data(), HAL_IMAGE_LENGTH), HAL_IMAGE_LENGTH);
    EXPECT_TRUE(hal == mkfw::bytes(built.begin(), built.end()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(hal.data())), "Zelvarine");
    EXPECT_EQ(word(hal, 0x200), 0x14b4u);
    // The --size option that pri accepts is refused for hal.
    EXPECT_NE(run("payload " + dir + "/y.bin hal --size 4096"), 0);
    EXPECT_FALSE(exists("y.bin"));
}

TEST_F(BootImages, ProgrammerFileLayout)
{
    mkfw::bytes bst, pri;
    ASSERT_EQ(mkfw::make_bootstrap(1, bst), "");
    ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_PRI, 1, 64, pri), "");
    // Behind its 256-byte header this makes 269 bytes, one more than a multiple of 4, so three
    // bytes of padding must follow.
    const mkfw::bytes odd(13, 0x5a);   // a length that leaves the next image misaligned
    const std::string args = "prog " + dir + "/prog.bin --build 9 --cmdline 'console=tty' bst=" +
                             put("bst.img", image_of(bst)) + " bld=" + put("bld.img", image_of(odd, 0xc0000000)) +
                             " pri=" + put("pri.img", image_of(pri, 0xc0100000));
    ASSERT_EQ(run(args), 0);
    const mkfw::bytes p = get("prog.bin");
    image_id id{};
    ASSERT_EQ(image_id_parse(&p[0x20], &id), 1);
    EXPECT_EQ(id.kind, uint32_t(IMAGE_KIND_PROGRAMMER));
    EXPECT_EQ(id.build, 9u);
    EXPECT_EQ(word(p, 0x40), 0xc1a80000u);
    EXPECT_EQ(word(p, 0x50), 0xc1a90000u);
    ASSERT_GE(p.size(), 2048u);
    fw_header fh;
    // In a programmer file the header is the last 2048 bytes, so it is found from the file's end.
    ASSERT_EQ(fw_header_parse(&p[p.size() - 2048], &fh), 0);
    EXPECT_EQ(fh.magic, META_MAGIC);
    EXPECT_STREQ(fh.cmdline, "console=tty");
    EXPECT_EQ(fh.begin[PART_BST], 0x60u);
    for (int idx : {PART_BST, PART_BLD, PART_PRI}) {
        EXPECT_EQ(fh.begin[idx] % 4, 0u) << idx;
        part_image_header h;
        part_image_header_parse(&p[fh.begin[idx]], &h);
        EXPECT_EQ(h.magic, PART_IMAGE_MAGIC);
        // The range covers the 256-byte image header and the data, but not the padding that aligns
        // the next image.
        EXPECT_EQ(fh.end[idx] - fh.begin[idx], 256 + h.img_len) << idx;
    }
    EXPECT_EQ(fh.begin[PART_BLD], fh.end[PART_BST]);
    // With a 2048-byte bootstrap, bst runs from 96 to 2400 and bld from 2400 to 2669, so pri
    // starts at (2669 + 3) & ~3 = 2672.
    EXPECT_EQ(fh.begin[PART_PRI], (fh.end[PART_BLD] + 3) & ~3u);
    EXPECT_EQ(p.size() - 2048, (fh.end[PART_PRI] + 3) & ~3u);
}

TEST_F(BootImages, BadInputIsRefusedAndNothingWritten)
{
    // One byte over the 2048 that the last line of this test shows to be accepted for bst.
    mkfw::bytes big = image_of(mkfw::bytes(2049, 0));
    mkfw::bytes past = image_of(mkfw::bytes(100, 1));
    // Offset 12 of the image header holds the data length: it now claims 101 bytes where 100
    // follow. Offsets 4 and 8, zeroed below, hold the version and the date.
    fwrec_put_u32(&past[12], 101);
    mkfw::bytes ver0 = image_of(mkfw::bytes(100, 1));
    fwrec_put_u32(&ver0[4], 0);
    mkfw::bytes date0 = image_of(mkfw::bytes(100, 1));
    fwrec_put_u32(&date0[8], 0);
    const std::string cases[] = {"bst=" + put("big", big), "dsp=" + put("past", past),
                                 "pri=" + put("ver0", ver0), "pri=" + put("date0", date0)};
    for (const std::string &c : cases) {
        EXPECT_NE(run("prog " + dir + "/out.bin " + c), 0) << c;
        EXPECT_NE(run("fw " + dir + "/out.bin " + c), 0) << c;
        // Checked inside the loop, before the accepted run at the end creates this very file.
        EXPECT_FALSE(exists("out.bin")) << c;
    }
    EXPECT_EQ(run("prog " + dir + "/out.bin bst=" + put("ok", image_of(mkfw::bytes(2048, 0)))), 0);
}

}  // namespace
