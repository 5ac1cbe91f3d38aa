// Checks the card formatter at three levels: the choice of type and cluster size from options and
// capacity, the detection of a volume's type from a boot sector built by hand, and complete
// formats written to image files. Formatter calls run as simulated tasks: a test hands a lambda to
// start, lets it finish in run_ms, and reads results back through static variables, since the
// lambdas capture nothing. The image tests pass a sector-writing callback that turns sector
// numbers into file offsets, so its file descriptors must be set before the format starts. The
// define comes before the includes because the largest images need 64-bit file offsets.
#define _FILE_OFFSET_BITS 64
// The formatter: option handling and the capacity table, type detection at the cluster-count
// boundaries, and whole formats of sparse card images that the PC tools must accept.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "fat_fixture.h"
#include "storage/fatfmt.h"

using fattest::run;

namespace {

class Fatfmt : public coretest::Core {};

// The expected type and cluster size (in 512-byte sectors) are compared only when result is 0; a
// refused case leaves them 0.
struct select_case {
    const char *opts;
    UW mib;
    int result;
    UW type;
    UW spc;
};

TEST_F(Fatfmt, OptionsAndSizesChooseTypeAndClusterOrAreRefused)
{
    // Cluster counts explain most rows. FAT16 at 3900 MiB needs 128 sectors per cluster: 7987200 /
    // 128 = 62400, under the FAT16 limit of 65524. With spc=8, 1000 MiB would make 256000
    // clusters, so it is refused. FAT32 at 20 MiB has only 40960 sectors, too few for 65525
    // clusters even at one sector each.
    static const select_case cases[] = {
        {"", 3900, 0, 0x0B, 8},
        {"", 61035, 0, 7, 256},          // a 64 GB card
        {"", 3, 0, 1, 2},
        {"", 200, 0, 6, 8},
        {"FAT12", 16, -1, 0, 0},
        {"spc=3", 3900, 0, 0x0B, 8},     // invalid value dropped: the default stays
        {"FAT32,spc=32", 3900, 0, 0x0B, 32},
        {"FAT16", 3900, 0, 6, 128},
        {"fat16", 20, 0, 4, 4},
        {"FAT32", 20, -1, 0, 0},
        {"EXFAT", 16, -1, 0, 0},
        {"FAT32,spc=128", 1024, -1, 0, 0},   // larger than the size allows
        {"FAT16,spc=8", 1000, -1, 0, 0},     // too few clusters to cover the card
        {"exfat,spc=1024", 4000, 0, 7, 1024},
    };
    // Static so that the captureless task lambda can reach them; cleared because static contents
    // would outlive one run of the test.
    static std::vector<std::string> got, want;
    got.clear();
    want.clear();
    start([] {
        for (const auto &c : cases) {
            fat_params p{};
            p.media_kind = 1;
            int r = fat_select_params(&p, c.opts, c.mib);
            // Each outcome becomes a line of text headed by options and size, so that a failed
            // comparison of the two lists shows which case differs.
            std::string id = std::string(c.opts) + "@" + std::to_string(c.mib) + ": ";
            got.push_back(id + std::to_string(r) + (r == 0 ? " " + std::to_string(p.part_type) + " " +
                                                              std::to_string(p.spc) : ""));
            want.push_back(id + std::to_string(c.result) + (c.result == 0 ? " " + std::to_string(c.type) + " " +
                                                                                 std::to_string(c.spc) : ""));
        }
    });
    run_ms(100);
    EXPECT_EQ(got, want);
}

TEST_F(Fatfmt, TheCapacityTablePlacesFat32AndExfatVolumes)
{
    static fat_params a, b;
    start([] {
        a = fat_params{};
        b = fat_params{};
        // Sizes here are in 512-byte sectors, 2048 to the MiB. The 125000000 sectors below are 64
        // GB, the same card as the 61035 MiB row of the options test.
        ASSERT_EQ(fat_compute_layout(&a, 3900u * 2048), 0);
        ASSERT_EQ(fat_compute_layout(&b, 125000000u), 0);
    });
    run_ms(100);
    EXPECT_EQ(a.part_type, 0x0Bu);
    // For 3900 MiB the capacity table gives 64 sectors, while fat_select_params with no options
    // gives 8: the two functions have separate defaults.
    EXPECT_EQ(a.spc, 64);
    EXPECT_EQ(a.start, 8192u);
    EXPECT_EQ((a.start + a.reserved + 2 * a.fat_sectors) % 8192, 0u);   // data on a boundary unit
    EXPECT_GE(a.reserved, 9u);
    // FAT32 uses 4 bytes per cluster plus two entries at the front that belong to no cluster,
    // rounded up to whole sectors. With 126 clusters that is 512 bytes and one sector; with 127 it
    // is 516 bytes and two.
    EXPECT_EQ(a.fat_sectors, ((a.clusters + 2) * 4 + 511) / 512);
    EXPECT_EQ(b.part_type, 7u);
    EXPECT_EQ(b.spc, 256);
    EXPECT_EQ(b.start, 0x8000u);
    EXPECT_EQ(b.fat_offset, 0x4000u);
}

// A FAT boot sector of 512-byte sectors, one sector per cluster, one reserved sector, two FATs
// of fs sectors and 512 root entries, with `clusters` data clusters.
std::vector<UB> fat_boot(UW clusters, UW fs)
{
    std::vector<UB> s(512, 0);
    // Multi-byte fields are little-endian: bytes 11 and 12 read 0x0200, which is 512. The 512 root
    // entries take 32 bytes each, hence the 32 sectors added to the total below.
    s[11] = 0; s[12] = 2; s[13] = 1; s[14] = 1; s[16] = 2;
    s[17] = 0; s[18] = 2;   // 512 root entries: 32 sectors
    UW total = 1 + 2 * fs + 32 + clusters;
    // A total below 65536 goes in the 16-bit field at 19. A larger one goes in the 32-bit field at
    // 32, and the 16-bit field stays 0 to say so. For 65524 clusters and 256-sector FATs the total
    // is 66069, so the wide field is used.
    if (total < 65536) { s[19] = UB(total); s[20] = UB(total >> 8); }
    else for (int i = 0; i < 4; i++) s[32 + i] = UB(total >> (8 * i));
    s[22] = UB(fs); s[23] = UB(fs >> 8);
    s[510] = 0x55; s[511] = 0xAA;
    return s;
}

TEST_F(Fatfmt, DetectionCountsClustersAfterTheRootDirectory)
{
    // The limits are exact: up to 4084 clusters is FAT12, 4085 to 65524 is FAT16, and 65525 starts
    // FAT32, even though this boot sector still has a FAT16-style root directory.
    EXPECT_EQ(fat_detect_type(fat_boot(4084, 12).data()), 1);
    EXPECT_EQ(fat_detect_type(fat_boot(4085, 16).data()), 6);
    EXPECT_EQ(fat_detect_type(fat_boot(4060, 12).data()), 1);   // 4092 with the root's sectors
    EXPECT_EQ(fat_detect_type(fat_boot(65524, 256).data()), 6);
    EXPECT_EQ(fat_detect_type(fat_boot(65525, 512).data()), 0x0B);
    auto bad = fat_boot(5000, 20);
    // Three sectors per cluster is not a power of two; the next case loses half of the 55 AA
    // signature. Both must give 0, not a guess from the cluster count.
    bad[13] = 3;
    EXPECT_EQ(fat_detect_type(bad.data()), 0);
    bad = fat_boot(5000, 20);
    bad[511] = 0;
    EXPECT_EQ(fat_detect_type(bad.data()), 0);
    std::vector<UB> ex(512, 0);
    // In an exFAT boot sector these bytes are shifts: 9 at 108 means 512-byte sectors, and 6, 8 or
    // 10 at 109 means 64, 256 or 1024 sectors per cluster. The detector accepts those three and is
    // expected to turn down 7, which would be 128.
    ex[510] = 0x55; ex[511] = 0xAA; ex[108] = 9;
    for (UB shift : {6, 8, 10}) {
        ex[109] = shift;
        EXPECT_EQ(fat_detect_type(ex.data()), 7) << int(shift);
    }
    ex[109] = 7;
    EXPECT_EQ(fat_detect_type(ex.data()), 0);
}

// The medium as two sparse files: the sectors before the volume (MBR) and the volume itself,
// which the PC tools check directly.
int g_head = -1, g_vol = -1;
// First sector of the volume. It has to hold the computed layout's start before split_write is
// called, or sectors land in the wrong file.
UW g_start;
// Works one sector at a time, so a run may cross the boundary. With g_start at 8192, two sectors
// from 8191 put the first in the head file at 8191 * 512 and the second at offset 0 of the volume
// file. A short write counts as failure.
int split_write(const void *buf, UW sector, UW count)
{
    for (UW i = 0; i < count; i++) {
        UW s = sector + i;
        const char *b = static_cast<const char *>(buf) + i * 512;
        int fd = s < g_start ? g_head : g_vol;
        off_t at = off_t(s < g_start ? s : s - g_start) * 512;
        if (pwrite(fd, b, 512, at) != 512) return -1;
    }
    return 0;
}

struct format_case {
    uint64_t mib;
    int type;         // fat_detect_type of the volume
    UW spc;
};

class FatfmtImages : public Fatfmt, public ::testing::WithParamInterface<format_case> {};

TEST_P(FatfmtImages, AFormatPassesThePcChecks)
{
    const format_case c = GetParam();
    for (const char *t : {"fsck.fat", "fsck.exfat", "mdir"}) fattest::need_tool(t);
    const testsupport::temp_dir dir("fatfmt");
    const std::string head = dir / "head.img", vol = dir / "vol.img";
    UW total = UW(c.mib * 2048);
    static fat_params p;
    static int result;
    static UW tot;
    tot = total;
    p = fat_params{};
    // The layout is computed once before the format only to learn where the volume starts, which
    // split_write and the size of the volume file depend on.
    start([] { ASSERT_EQ(fat_compute_layout(&p, tot), 0); });
    run_ms(10);
    g_start = p.start;
    g_head = open(head.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    g_vol = open(vol.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // Extends the file to the full volume without writing, so it stays sparse and sectors the
    // formatter leaves alone read as zeros.
    ASSERT_EQ(ftruncate(g_vol, off_t(total - p.start) * 512), 0);
    // The layout task has already used the simulated kernel, so kernel and board are taken down
    // and set up again before the format task starts.
    kernel_sim::reset();
    soc::board_shutdown();
    Fatfmt::SetUp();
    start([] { result = fat_format_medium("", tot, 1, split_write); });
    run_ms(600000);
    close(g_head);
    close(g_vol);
    ASSERT_EQ(result, 0);
    std::string hb = fattest::read_file(head), vb(512, 0);
    int fd = open(vol.c_str(), O_RDONLY);
    ASSERT_EQ(pread(fd, vb.data(), 512, 0), 512);
    close(fd);
    // The detected type follows the cluster count, not the partition entry. At 16 MiB with 32
    // sectors per cluster there are at most 1024 clusters, so type 1 is expected here while the
    // partition entry below must say 6.
    EXPECT_EQ(fat_detect_type(reinterpret_cast<const UB *>(vb.data())), c.type);
    // the partition entry names the volume where it was written
    EXPECT_EQ(UB(hb[446 + 4]), c.type == 7 ? 7 : c.mib >= 2048 ? 0x0B : c.mib < 16 ? 1 : 6);
    // The entry's first-sector field, 8 bytes into the entry at 446, is little-endian. The casts
    // to UB keep bytes above 0x7F from being sign-extended.
    UW start = UW(UB(hb[454]) | UB(hb[455]) << 8 | UB(hb[456]) << 16 | UW(UB(hb[457])) << 24);
    EXPECT_EQ(start, p.start);
    if (c.type == 7) {
        EXPECT_EQ(1u << UB(vb[109]), c.spc);
        auto r = run("fsck.exfat -n '" + vol + "'");
        EXPECT_EQ(r.status, 0) << r.text;
    } else {
        EXPECT_EQ(UB(vb[13]), c.spc);
        auto r = run("fsck.fat -n '" + vol + "'");
        EXPECT_EQ(r.status, 0) << r.text;
        // The exit status may not show everything the checker reports, so its text is searched for
        // differences too.
        EXPECT_EQ(r.text.find("differ"), std::string::npos) << r.text;
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        // Makes a folder with mtools, so the second fsck.fat run checks the volume after another
        // program has allocated space in it.
        r = run("mmd -i '" + vol + "' ::/DCIM && mdir -i '" + vol + "' ::/");
        EXPECT_EQ(r.status, 0) << r.text;
        r = run("fsck.fat -n '" + vol + "'");
        EXPECT_EQ(r.status, 0) << r.text;
    }
}

// The kit on an exFAT card the camera formatted itself (MBR, boot region, bitmap, up-case table,
// root): it mounts through the partition entry, folders and files written, renamed and removed
// read back after a remount, and a PC's checker and reader agree.
int g_card = -1;
// The image holds the whole card, so the sector number is the file position; anything less than
// the full count written is a failure.
int card_write(const void *buf, UW sector, UW count)
{
    return pwrite(g_card, buf, size_t(count) * 512, off_t(sector) * 512) == ssize_t(count) * 512 ? 0 : -1;
}

TEST_F(Fatfmt, KitWorksOnTheFormattersExfat)
{
    for (const char *t : {"fsck.exfat", "fls", "icat"}) fattest::need_tool(t);
    const testsupport::temp_dir dir("fatfmt");
    const std::string img = dir / "card.img", vol = dir / "vol.img";
    static UW tot;
    static int result;
    tot = 256 * 2048;
    g_card = open(img.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(ftruncate(g_card, off_t(tot) * 512), 0);
    start([] { result = fat_format_medium("EXFAT", tot, 1, card_write); });
    run_ms(600000);
    close(g_card);
    ASSERT_EQ(result, 0);
    // 300000 bytes is not a whole number of 512-byte sectors, so the last sector of the file is
    // only partly used.
    const std::string big(300000, 'b');
    std::map<std::string, std::string> want = {{"/DCIM/", ""},
                                               {"/DCIM/100MEDIA/", ""},
                                               {"/DCIM/100MEDIA/a long clip name 0001.mp4", big},
                                               {"/note.txt", "kept"}};
    {
        // Both scopes open their own device and volume, so the comparison in the second one is
        // made after a fresh mount of the image.
        fatkit::image_device dev(img);
        fatkit::volume v;
        ASSERT_EQ(v.mount(&dev, 0), 0);
        ASSERT_EQ(v.type(), fatkit::fat_type::exfat);
        ASSERT_EQ(v.mkdir(u"DCIM"), 0);
        ASSERT_EQ(v.mkdir(u"DCIM\\100MEDIA"), 0);
        for (const auto &[name, data] : std::vector<std::pair<std::u16string, std::string>>{
                 {u"DCIM\\100MEDIA\\a long clip name 0001.mp4", big}, {u"gone.txt", "gone"}, {u"n.txt", "kept"}}) {
            fatkit::file f;
            ASSERT_EQ(v.open(name, PF_OPEN_WRITE, true, true, &f), 0);
            ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(data.data()), uint32_t(data.size())), int(data.size()));
            v.close(f);
        }
        // The file was created in lower case; removing it in upper case checks that names match
        // regardless of case.
        ASSERT_EQ(v.remove(u"GONE.TXT"), 0);
        ASSERT_EQ(v.rename(u"n.txt", u"note.txt"), 0);
        ASSERT_EQ(v.unmount(), 0);
    }
    {
        fatkit::image_device dev(img);
        fatkit::volume v;
        ASSERT_EQ(v.mount(&dev, 0), 0);
        std::map<std::string, std::string> got;
        ASSERT_EQ(fattest::engine_tree(v, &got), 0);
        EXPECT_TRUE(got == want);
    }
    // the PC's tools read the volume itself
    const UB *mbr = nullptr;
    const std::string head = fattest::read_file(img).substr(0, 512);
    mbr = reinterpret_cast<const UB *>(head.data());
    const UW first = UW(mbr[454] | mbr[455] << 8 | mbr[456] << 16 | UW(mbr[457]) << 24);
    // Cuts the volume out of the card image, starting at the sector the partition entry names,
    // because the tools below expect the boot sector at offset 0.
    auto r = run("dd if='" + img + "' of='" + vol + "' bs=512 skip=" + std::to_string(first) + " conv=sparse status=none");
    ASSERT_EQ(r.status, 0) << r.text;
    r = run("fsck.exfat -n '" + vol + "'");
    EXPECT_EQ(r.status, 0) << r.text;
    r = run("fls -r -p -f exfat '" + vol + "'");
    for (const char *name : {"DCIM/100MEDIA/a long clip name 0001.mp4", "note.txt"})
        EXPECT_NE(r.text.find(name), std::string::npos) << name << "\n" << r.text;
    EXPECT_EQ(r.text.find("gone.txt"), std::string::npos) << r.text;
}

// Cluster counts place each size: 1024 MiB at 64 sectors gives at most 32768 clusters, FAT16, and
// 32768 MiB gives about a million, FAT32. The size becomes the test's name, so no two cases may
// share one.
INSTANTIATE_TEST_SUITE_P(Sizes, FatfmtImages,
                         ::testing::Values(format_case{16, 1, 32}, format_case{1024, 6, 64},
                                           format_case{3900, 0x0B, 64}, format_case{32768, 0x0B, 64},
                                           format_case{65536, 7, 256}),
                         [](const auto &i) { return std::to_string(i.param.mib) + "MiB"; });

}  // namespace
