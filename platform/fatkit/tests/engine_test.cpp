// The engine on image files made and checked by mkfs.fat, fsck.fat and mtools.
#include "fat_fixture.h"

using namespace fattest;
using fatkit::volume;

namespace {

class Engine : public TempDir {};

// kib is the size of the volume alone, without the sectors in front of it. part_start is the
// 512-byte sector where the volume begins, and 0 means an image with no partition table.
struct layout {
    const char *name;
    uint32_t kib;
    const char *opts;
    uint32_t part_start;
    int fat;
};

// Size and cluster size must give a cluster count that fits the FAT type, since the type follows
// from that count. 40000 KiB at 512 bytes is nearly 80000 clusters, above the 65525 that FAT32
// needs; 65536 KiB at 16 KiB is just under 4096, barely above the 4085 for FAT16.
const layout layouts[] = {
    {"fat12_1k", 2048, "-F 12 -s 2", 0, 12},
    {"fat12_part", 4096, "-F 12 -s 8", 63, 12},
    {"fat16_2k", 32768, "-F 16 -s 4", 0, 16},
    {"fat16_16k_part", 65536, "-F 16 -s 32", 2048, 16},
    {"fat32_512", 40000, "-F 32 -s 1", 0, 32},
    {"fat32_4k_part", 300000, "-F 32 -s 8", 8192, 32},
    {"fat16_32k", 1000000, "-F 16 -s 64", 0, 16},
};

// Every layout mounts with the type mkfs.fat chose; a tree written by mtools reads back
// identical; the engine's own writes then pass fsck.fat and read back through mtools.
TEST_F(Engine, MkfsLayoutsMountAndMtoolsTreesReadBack) {
    std::mt19937 rng(7);
    for (const layout &l : layouts) {
        SCOPED_TRACE(l.name);
        std::string img = make_image(std::string(l.name) + ".img", l.kib, l.opts, l.part_start);
        std::string mi = mimg(img, l.part_start);
        fs::create_directories(path("src/Deep Folder/inner"));
        write_file(path("src/README.TXT"), rand_data(rng, 3000));
        write_file(path("src/Deep Folder/a long file name with spaces.bin"), rand_data(rng, 70000));
        // An empty file owns no cluster, and the 513 bytes of the next one end a single byte into
        // a second sector.
        write_file(path("src/Deep Folder/inner/empty"), "");
        write_file(path("src/Deep Folder/inner/x.y.z.dat"), rand_data(rng, 513));
        // The star stands outside the quotes so that the shell expands it: the children of src
        // land in the root, not src itself.
        auto r = run("mcopy -s " + mi + " '" + path("src") + "/'* ::/");
        ASSERT_EQ(r.status, 0) << r.text;
        auto want = mtools_tree(mi, path("m1"));
        // Two directories and four files; directories count as entries of their own.
        ASSERT_EQ(want.size(), 6u);

        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        EXPECT_EQ(static_cast<int>(v.type()), l.fat);
        std::map<std::string, std::string> got;
        ASSERT_EQ(engine_tree(v, &got), 0);
        EXPECT_TRUE(got == want);

        // From here the engine changes a tree that mtools wrote, so its new entries go in beside
        // entries it did not make.
        ASSERT_EQ(v.mkdir(u"Deep Folder\\Made By Kit"), 0);
        fatkit::file f;
        ASSERT_EQ(v.open(u"Deep Folder\\Made By Kit\\clip_0001.mp4", PF_OPEN_WRITE, true, true, &f), 0);
        std::string data = rand_data(rng, 100000);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(data.data()), data.size()), 100000);
        v.close(f);
        // Unmount must come before the outside tools run, as they read the image file and not the
        // engine's state.
        ASSERT_EQ(v.unmount(), 0);
        r = run("fsck.fat -n '" + img + "'" + (l.part_start ? "" : ""));
        // fsck.fat looks for the volume at the start of the file, so its status counts only for
        // images without a partition table. The partitioned ones are checked through mtools, which
        // is given the offset.
        if (l.part_start == 0) { EXPECT_EQ(r.status, 0) << r.text; }
        auto after = mtools_tree(mi, path("m2"));
        EXPECT_TRUE(after["/Deep Folder/Made By Kit/clip_0001.mp4"] == data);
        // The six entries from before plus the new directory and the clip.
        EXPECT_EQ(after.size(), 8u);
        fs::remove_all(path("src"));
        fs::remove(img);
    }
}

// Short names: an upper-case 8.3 name has no long-name entry, others get "~N" tails.
TEST_F(Engine, ShortNamesAndLongNames) {
    std::string img = make_image("n.img", 4096, "-F 12");
    fatkit::image_device dev(img);
    volume v;
    ASSERT_EQ(v.mount(&dev), 0);
    // Order matters, because all names go into the same root. Both 21090_id names are too long for
    // 8 characters and shorten to 21090_, so the first created gets ~1 and the second ~2. Lower
    // case alone needs a long name but no tail (readme.txt). A replaced character (+ to _), a
    // dropped space or a cut extension (mpeg to MPE) brings a tail.
    struct {
        const char16_t *name;
        const char16_t *short_name;
        bool lfn;
    } cases[] = {
        {u"DSC00001.JPG", u"DSC00001.JPG", false},
        {u"readme.txt", u"README.TXT", true},
        {u"21090_id_0000.DBX", u"21090_~1.DBX", true},
        {u"21090_id_0001.DBX", u"21090_~2.DBX", true},
        {u"CLIP_BAK.MP4", u"CLIP_BAK.MP4", false},
        {u"a+b.c", u"A_B~1.C", true},
        {u"My Movie.mpeg", u"MYMOVI~1.MPE", true},
    };
    for (auto &c : cases) {
        fatkit::file f;
        ASSERT_EQ(v.open(c.name, PF_OPEN_WRITE, true, false, &f), 0);
        v.close(f);
        fatkit::entry e;
        ASSERT_EQ(v.lookup(c.name, &e), 0);
        EXPECT_EQ(u8(e.short_name), u8(c.short_name));
        // The two fields must agree: a name stored only in its short form has an empty long name
        // and no long-name entries.
        EXPECT_EQ(e.long_name.empty(), !c.lfn) << u8(c.name);
        EXPECT_EQ(e.lfn_count == 0, !c.lfn);
    }
    // 255 UTF-16 units is the longest name a FAT long name can hold, so one more must be refused.
    std::u16string longest(255, u'n');
    fatkit::file f;
    EXPECT_EQ(v.open(longest, PF_OPEN_WRITE, true, false, &f), 0);
    v.close(f);
    EXPECT_EQ(v.open(longest + u"x", PF_OPEN_WRITE, true, false, &f), -PF_ERR_NAMETOOLONG);
    EXPECT_EQ(v.open(u"bad?name", PF_OPEN_WRITE, true, false, &f), -PF_ERR_INVAL);
    ASSERT_EQ(v.unmount(), 0);
    auto r = run("fsck.fat -n '" + img + "'");
    EXPECT_EQ(r.status, 0) << r.text;
    // The listing shows that another implementation puts the long-name entries back together,
    // including the 255-character one.
    auto l = run("mdir " + mimg(img) + " -/ -b ::/");
    EXPECT_NE(l.text.find("::/21090_id_0001.DBX"), std::string::npos) << l.text;
    EXPECT_NE(l.text.find("::/" + std::string(255, 'n')), std::string::npos);
}

// A seeded random workload against an in-memory model; then fsck.fat and mtools agree.
TEST_F(Engine, RandomisedWorkloadsStayConsistent) {
    for (const char *opts : {"-F 12 -s 1", "-F 16 -s 2", "-F 32 -s 1"}) {
        SCOPED_TRACE(opts);
        // Picks the size by the digits of the FAT type: opts[3] is '3' only for 32 and opts[4] is
        // '6' only for 16. The FAT12 image has 512-byte clusters, so 2000 KiB stays just under
        // 4000 clusters, within the FAT12 limit.
        uint32_t kib = opts[3] == '3' ? 40000 : opts[4] == '6' ? 20000 : 2000;
        std::string img = make_image("w.img", kib, opts);
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        std::map<std::string, std::string> model;
        random_workload(v, dev, 12345, 400, &model);
        // A failed ASSERT inside the helper only returns from the helper, so the test has to stop
        // itself here before it compares a half-built model.
        ASSERT_FALSE(HasFatalFailure());
        std::map<std::string, std::string> got;
        ASSERT_EQ(engine_tree(v, &got), 0);
        ASSERT_EQ(v.unmount(), 0);
        auto r = run("fsck.fat -n '" + img + "'");
        EXPECT_EQ(r.status, 0) << r.text;
        auto theirs = mtools_tree(mimg(img), path("m"));
        // Comparing the sizes first gives a readable number on failure; the map comparisons below
        // only say true or false.
        EXPECT_EQ(got.size(), model.size());
        EXPECT_TRUE(got == model);
        EXPECT_TRUE(theirs == model);
        fs::remove(img);
    }
}

// std::hash is only sure to repeat within one run of the program, so compare these values inside a
// test and never store them.
uint64_t image_hash(const std::string &img) {
    std::string s = read_file(img);
    return std::hash<std::string>()(s);
}

// A full volume fails the write with no-space; everything written before stays intact.
TEST_F(Engine, FullVolumeFailsWithNoSpace) {
    // 2 KiB clusters make about 500 in all. Each 50000-byte file takes 25 of them, so the volume
    // fills after about 20 files.
    std::string img = make_image("f.img", 1024, "-F 12 -s 4");
    fatkit::image_device dev(img);
    volume v;
    ASSERT_EQ(v.mount(&dev), 0);
    std::mt19937 rng(3);
    std::map<std::string, std::string> model;
    for (int i = 0;; i++) {
        std::string name = "file" + std::to_string(i) + ".bin";
        std::string data = rand_data(rng, 50000);
        fatkit::file f;
        ASSERT_EQ(v.open(fatkit::widen(name.c_str()), PF_OPEN_WRITE, true, true, &f), 0);
        int r = v.write(f, reinterpret_cast<const uint8_t *>(data.data()), data.size());
        v.close(f);
        if (r != static_cast<int>(data.size())) {
            // a short write, then the next write fails outright
            ASSERT_GE(r, 0);
            ASSERT_EQ(v.open(fatkit::widen(name.c_str()), PF_OPEN_WRITE | PF_OPEN_APPEND, false, false, &f), 0);
            EXPECT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(data.data()), 5000), -PF_ERR_NOSPC);
            v.close(f);
            // The bytes that did fit stay in the file, so the model keeps exactly that prefix.
            model["/" + name] = data.substr(0, r);
            break;
        }
        model["/" + name] = data;
        // Ends the loop if the engine never reports a full volume.
        ASSERT_LT(i, 100);
    }
    EXPECT_EQ(v.free_clusters(), 0u);
    // A new directory needs a cluster of its own. The refusal must also leave no entry behind,
    // which the comparison with the model below would show.
    EXPECT_EQ(v.mkdir(u"no room"), -PF_ERR_NOSPC);
    ASSERT_EQ(v.unmount(), 0);
    auto r = run("fsck.fat -n '" + img + "'");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(mtools_tree(mimg(img), path("m")) == model);
}

// Refused operations fail with their errnum and leave the image byte for byte as it was.
TEST_F(Engine, RefusedOperationsChangeNothing) {
    std::string img = make_image("r.img", 16384, "-F 16");
    write_file(path("x"), "locked clip");
    ASSERT_EQ(run("mmd " + mimg(img) + " ::/DCIM ::/DCIM/100MEDIA ::/EMPTY").status, 0);
    ASSERT_EQ(run("mcopy " + mimg(img) + " '" + path("x") + "' ::/DCIM/100MEDIA/LOCKED.MP4").status, 0);
    ASSERT_EQ(run("mcopy " + mimg(img) + " '" + path("x") + "' ::/other.txt").status, 0);
    ASSERT_EQ(run("mattrib " + mimg(img) + " +r ::/DCIM/100MEDIA/LOCKED.MP4").status, 0);
    // Taken after the last mtools command, so that any later difference comes from the engine.
    uint64_t before = image_hash(img);
    std::string listing = run("mdir " + mimg(img) + " -/ -a ::/").text;
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        // err holds the positive errnum, while the operations return it negated. The rename onto
        // an existing file spells its target in lower case, so it also needs the match without
        // case.
        struct {
            const char *what;
            std::function<int()> op;
            int err;
        } cases[] = {
            {"remove read-only", [&] { return v.remove(u"DCIM\\100MEDIA\\LOCKED.MP4"); }, PF_ERR_ACCES},
            {"remove directory", [&] { return v.remove(u"EMPTY"); }, PF_ERR_ACCES},
            {"rmdir non-empty", [&] { return v.rmdir(u"DCIM"); }, PF_ERR_NOTEMPTY},
            {"rmdir file", [&] { return v.rmdir(u"other.txt"); }, PF_ERR_ACCES},
            {"rename onto existing", [&] { return v.rename(u"other.txt", u"dcim\\100media\\locked.mp4"); }, PF_ERR_EXIST},
            {"rename dir into itself", [&] { return v.rename(u"DCIM", u"DCIM\\100MEDIA\\X"); }, PF_ERR_INVAL},
            {"mkdir existing", [&] { return v.mkdir(u"dcim"); }, PF_ERR_EXIST},
            {"open read-only for writing", [&] {
                 fatkit::file f;
                 // Asks for create and truncate as well: the read-only check has to come before
                 // the truncation, or the clip would lose its contents.
                 return v.open(u"DCIM\\100MEDIA\\LOCKED.MP4", PF_OPEN_WRITE, true, true, &f);
             }, PF_ERR_ACCES},
            {"missing parent", [&] { return v.mkdir(u"nope\\x"); }, PF_ERR_NOENT},
        };
        for (auto &c : cases) EXPECT_EQ(c.op(), -c.err) << c.what;
        ASSERT_EQ(v.unmount(), 0);
        // Stricter than the hash below, which cannot see a sector rewritten with the same bytes.
        EXPECT_EQ(dev.sectors_written(), 0u);
    }
    EXPECT_EQ(image_hash(img), before);
    EXPECT_EQ(run("mdir " + mimg(img) + " -/ -a ::/").text, listing);
    EXPECT_EQ(run("fsck.fat -n '" + img + "'").status, 0);
}

// Seek past the end and write: the gap reads as zeros. Pre-allocation grants one run.
TEST_F(Engine, GapsAndPreallocation) {
    std::string img = make_image("g.img", 16384, "-F 16 -s 4");
    fatkit::image_device dev(img);
    volume v;
    ASSERT_EQ(v.mount(&dev), 0);
    fatkit::file f;
    ASSERT_EQ(v.open(u"gap.bin", PF_OPEN_READ | PF_OPEN_WRITE, true, true, &f), 0);
    f.pos = 100000;
    ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>("end"), 3), 3);
    EXPECT_EQ(f.n->size, 100003u);
    // Filled with 'x' so that the zeros found below must come from the read and not from the
    // buffer.
    std::string back(100003, 'x');
    f.pos = 0;
    // Asks for more than the file holds; the count returned stops at the file's end.
    ASSERT_EQ(v.read(f, reinterpret_cast<uint8_t *>(back.data()), 200000), 100003);
    EXPECT_EQ(back, std::string(100000, '\0') + "end");
    v.close(f);
    // fragment the free space: 3 files of one cluster, delete the middle one
    for (const char16_t *n : {u"p1", u"p2", u"p3"}) {
        ASSERT_EQ(v.open(n, PF_OPEN_WRITE, true, true, &f), 0);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(back.data()), 2048), 2048);
        v.close(f);
    }
    ASSERT_EQ(v.remove(u"p2"), 0);
    ASSERT_EQ(v.open(u"p1", PF_OPEN_WRITE, false, false, &f), 0);
    // the one free cluster right after p1 is taken first
    EXPECT_EQ(v.append(f, 2048), 2048);
    v.close(f);
    ASSERT_EQ(v.open(u"p3", PF_OPEN_WRITE, false, false, &f), 0);
    uint32_t before = v.free_clusters();
    // One byte over ten clusters rounds up to eleven: 20481 bytes asked, 22528 granted. The file
    // size grows by the whole grant at once, to 24576.
    int64_t g = v.append(f, 10 * 2048 + 1);
    EXPECT_EQ(g, 11 * 2048);
    EXPECT_EQ(f.n->size, 2048u + 11 * 2048);
    EXPECT_EQ(v.free_clusters(), before - 11);
    // A request of nearly 4 GiB is cut to what is left instead of failing. The cast keeps the
    // expected byte count in 64 bits.
    EXPECT_EQ(v.append(f, 0xfffffff0u), static_cast<int64_t>(before - 11) * 2048) << "the rest is one run";
    v.close(f);
    ASSERT_EQ(v.unmount(), 0);
    auto r = run("fsck.fat -n '" + img + "'");
    EXPECT_EQ(r.status, 0) << r.text;
}

}  // namespace
