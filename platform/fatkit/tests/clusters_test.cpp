// Cluster operations on FAT12/16/32: each case on a fresh image, then fsck.fat and mtools (the
// independent reader) must agree with the expected tree byte for byte. Clusters that were never
// used hold zeros on a fresh mkfs.fat image, so inserted clusters are expected to read as zeros.
#include <functional>

#include "fat_fixture.h"

using namespace fattest;
using fatkit::volume;

namespace {

class Clusters : public TempDir {};

// One image to test on. The size and the cluster size together must land in the FAT type's cluster
// count range: under 4085 for FAT12, under 65525 for FAT16, more for FAT32. With 512-byte sectors,
// 2048 KiB in 1 KiB clusters gives at most 2048, 16384 KiB in 2 KiB clusters at most 8192, and
// 40000 KiB in 512-byte clusters close to 80000.
struct fat_layout {
    const char *name;
    uint32_t kib;
    const char *opts;
};

const fat_layout fat_layouts[] = {
    {"fat12", 2048, "-F 12 -s 2"},
    {"fat16", 16384, "-F 16 -s 4"},
    {"fat32", 40000, "-F 32 -s 1"},
};

using tree = std::map<std::string, std::string>;

// An operation and its outcome, both written in terms of the cluster size, so one case serves all
// three layouts. The sign of result picks the checks: negative means the image must stay as it
// was, otherwise expect turns the initial tree into the wanted one. A refused case leaves expect
// empty, and calling an empty std::function throws.
struct op_case {
    const char *what;
    // runs the operation; returns its result
    std::function<int(volume &, uint32_t cb)> op;
    int result;                                    // expected (a count, 0 or -PF_ERR_x)
    // the expected tree after it (cb: cluster bytes); unused when the result is an error
    std::function<void(tree &, uint32_t cb)> expect;
};

std::string zeros(size_t n) { return std::string(n, '\0'); }

TEST_F(Clusters, OperationsOnEveryFatType) {
    // The numbers in the cases rest on the files made below: A.BIN fills 5 clusters exactly, Part
    // file.bin takes 4 but only half of the last. So inserting one cluster at index 4 of Part
    // file.bin gives 5 whole clusters, the unused half now counted in the size and read as zeros.
    // Change a file's size and the indexes here must follow.
    const op_case cases[] = {
        {"cinsert in the middle", [](volume &v, uint32_t) { return v.cinsert(u"A.BIN", 2, 3); }, 3,
         [](tree &t, uint32_t cb) { t["/A.BIN"].insert(2 * cb, zeros(3 * cb)); }},
        {"cinsert at the end", [](volume &v, uint32_t) { return v.cinsert(u"A.BIN", 5, 2); }, 2,
         [](tree &t, uint32_t cb) { t["/A.BIN"] += zeros(2 * cb); }},
        {"cinsert after a partial cluster", [](volume &v, uint32_t) { return v.cinsert(u"Part file.bin", 4, 1); }, 1,
         [](tree &t, uint32_t cb) { t["/Part file.bin"].resize(5 * cb, '\0'); }},
        {"cinsert at the start", [](volume &v, uint32_t) { return v.cinsert(u"Part file.bin", 0, 2); }, 2,
         [](tree &t, uint32_t cb) { t["/Part file.bin"].insert(0, zeros(2 * cb)); }},
        {"cinsert into a directory", [](volume &v, uint32_t) { return v.cinsert(u"DIR", 1, 2); }, 2,
         [](tree &, uint32_t) {}},
        {"cdelete in the middle", [](volume &v, uint32_t) { return v.cdelete(u"A.BIN", 1, 2); }, 2,
         [](tree &t, uint32_t cb) { t["/A.BIN"].erase(cb, 2 * cb); }},
        {"cdelete the partial tail", [](volume &v, uint32_t) { return v.cdelete(u"part file.bin", 3, 1); }, 1,
         [](tree &t, uint32_t cb) { t["/Part file.bin"].resize(3 * cb); }},
        {"cdelete everything", [](volume &v, uint32_t) { return v.cdelete(u"Part file.bin", 0, 4); }, 4,
         [](tree &t, uint32_t) { t["/Part file.bin"].clear(); }},
        {"divide", [](volume &v, uint32_t cb) { return v.divide(u"A.BIN", u"A2.BIN", 2 * cb); }, 0,
         [](tree &t, uint32_t cb) {
             // The tail is taken before the source is cut: A2.BIN gets the last 3 clusters, A.BIN
             // keeps 2.
             t["/A2.BIN"] = t["/A.BIN"].substr(2 * cb);
             t["/A.BIN"].resize(2 * cb);
         }},
        {"divide into another directory", [](volume &v, uint32_t cb) { return v.divide(u"Part file.bin", u"DIR\\the tail", 3 * cb); }, 0,
         [](tree &t, uint32_t cb) {
             // The tail here is half a cluster, since the file is 3.5 clusters long and the cut is
             // at 3.
             t["/DIR/the tail"] = t["/Part file.bin"].substr(3 * cb);
             t["/Part file.bin"].resize(3 * cb);
         }},
        {"combine", [](volume &v, uint32_t) { return v.combine(u"A.BIN", u"Part file.bin"); }, 0,
         [](tree &t, uint32_t) {
             // A.BIN ends on a cluster boundary, so the joined contents have no gap: 5 + 3.5 = 8.5
             // clusters.
             t["/A.BIN"] += t["/Part file.bin"];
             t.erase("/Part file.bin");
         }},
        {"combine onto an empty file", [](volume &v, uint32_t) { return v.combine(u"DIR\\EMPTY", u"A.BIN"); }, 0,
         [](tree &t, uint32_t) {
             t["/DIR/EMPTY"] = t["/A.BIN"];
             t.erase("/A.BIN");
         }},
        // refused: nothing may change
        {"cinsert past the end", [](volume &v, uint32_t) { return v.cinsert(u"A.BIN", 6, 1); }, -PF_ERR_INVAL, {}},
        {"cinsert more than is free", [](volume &v, uint32_t) { return v.cinsert(u"A.BIN", 1, v.free_clusters() + 1); },
         -PF_ERR_NOSPC, {}},
        {"cinsert at a directory's start", [](volume &v, uint32_t) { return v.cinsert(u"DIR", 0, 1); }, -PF_ERR_INVAL, {}},
        {"cinsert into a read-only file", [](volume &v, uint32_t) { return v.cinsert(u"LOCKED.MP4", 0, 1); }, -PF_ERR_ACCES, {}},
        {"cdelete past the end", [](volume &v, uint32_t) { return v.cdelete(u"A.BIN", 4, 2); }, -PF_ERR_INVAL, {}},
        {"cdelete of a directory", [](volume &v, uint32_t) { return v.cdelete(u"DIR", 1, 1); }, -PF_ERR_ACCES, {}},
        {"divide off a cluster boundary", [](volume &v, uint32_t cb) { return v.divide(u"A.BIN", u"X", cb + 1); }, -PF_ERR_INVAL, {}},
        {"divide at the end", [](volume &v, uint32_t cb) { return v.divide(u"A.BIN", u"X", 5 * cb); }, -PF_ERR_INVAL, {}},
        {"divide onto an existing name", [](volume &v, uint32_t cb) { return v.divide(u"A.BIN", u"part FILE.bin", cb); }, -PF_ERR_EXIST, {}},
        {"combine after a partial cluster", [](volume &v, uint32_t) { return v.combine(u"Part file.bin", u"A.BIN"); }, -PF_ERR_INVAL, {}},
        {"combine a file with itself", [](volume &v, uint32_t) { return v.combine(u"A.BIN", u"a.bin"); }, -PF_ERR_INVAL, {}},
        {"combine away a read-only file", [](volume &v, uint32_t) { return v.combine(u"A.BIN", u"LOCKED.MP4"); }, -PF_ERR_ACCES, {}},
    };
    std::mt19937 rng(11);
    for (const fat_layout &l : fat_layouts) {
        // the base image, made once per layout and copied for every case
        std::string base = make_image("base.img", l.kib, l.opts);
        std::string bmi = mimg(base);
        uint32_t cb;
        {
            // The cluster size comes from the mounted volume, not from the options. The block ends
            // the volume and the device before mtools changes the same image.
            fatkit::image_device dev(base);
            volume v;
            ASSERT_EQ(v.mount(&dev), 0);
            cb = v.cluster_bytes();
        }
        write_file(path("a"), rand_data(rng, 5 * cb));
        // Three and a half clusters, for the cases that need a partial tail: with 2048-byte
        // clusters, 7168 bytes in 4 clusters.
        write_file(path("p"), rand_data(rng, 3 * cb + cb / 2));
        write_file(path("l"), "locked");
        write_file(path("e"), "");
        // The directory has to exist before the copies into it.
        ASSERT_EQ(run("mmd " + bmi + " ::/DIR").status, 0);
        ASSERT_EQ(run("mcopy " + bmi + " '" + path("a") + "' ::/A.BIN").status, 0);
        ASSERT_EQ(run("mcopy " + bmi + " '" + path("p") + "' '::/Part file.bin'").status, 0);
        ASSERT_EQ(run("mcopy " + bmi + " '" + path("l") + "' ::/LOCKED.MP4").status, 0);
        ASSERT_EQ(run("mcopy " + bmi + " '" + path("e") + "' ::/DIR/EMPTY").status, 0);
        ASSERT_EQ(run("mcopy " + bmi + " '" + path("l") + "' ::/DIR/INSIDE.TXT").status, 0);
        // This attribute is what the cases expecting PF_ERR_ACCES on LOCKED.MP4 depend on.
        ASSERT_EQ(run("mattrib " + bmi + " +r ::/LOCKED.MP4").status, 0);
        const tree initial = mtools_tree(bmi, path("m0"));
        // Taken after the last mtools change, so that every case starts from these same bytes and
        // none sees what another did.
        const std::string before = read_file(base);
        for (const op_case &c : cases) {
            SCOPED_TRACE(std::string(l.name) + ": " + c.what);
            std::string img = path("c.img");
            write_file(img, before);
            std::string mi = mimg(img);
            tree want = initial;
            {
                fatkit::image_device dev(img);
                volume v;
                ASSERT_EQ(v.mount(&dev), 0);
                EXPECT_EQ(c.op(v, cb), c.result);
                // Unmounting comes before the count below, so sectors written back only at unmount
                // are counted too.
                ASSERT_EQ(v.unmount(), 0);
                // Stricter than comparing images: rewriting a sector with the same bytes would
                // leave the image equal but still count here.
                if (c.result < 0) { EXPECT_EQ(dev.sectors_written(), 0u); }
            }
            if (c.result < 0) {
                // EXPECT_EQ would print both images on a failure, up to 40000 KiB each.
                EXPECT_TRUE(read_file(img) == before);
            } else {
                c.expect(want, cb);
                auto r = run("fsck.fat -n '" + img + "'");
                EXPECT_EQ(r.status, 0) << r.text;
                tree got = mtools_tree(mi, path("m1"));
                EXPECT_TRUE(got == want);
            }
            fs::remove(img);
        }
        fs::remove(base);
    }
}

// A directory that got clusters in its middle keeps its entries and takes new ones; an open
// file sees the new chain at once.
TEST_F(Clusters, DirectoriesAndOpenFilesFollowTheNewChains) {
    // One-sector clusters hold 16 directory entries of 32 bytes, which sets the boundaries used
    // below.
    std::string img = make_image("d.img", 16384, "-F 16 -s 1");
    std::mt19937 rng(5);
    tree want;
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        ASSERT_EQ(v.mkdir(u"D"), 0);
        fatkit::file f;
        // A name of 18 or 19 characters takes two long-name entries of 13 characters each, plus
        // the short one. With the two dot entries that makes 2 + 40 * 3 = 122 entries, or 8
        // clusters.
        for (int i = 0; i < 40; i++) {   // 40 entries with long names: several clusters
            std::u16string n = u"D\\long name number " + fatkit::widen(std::to_string(i).c_str());
            ASSERT_EQ(v.open(n, PF_OPEN_WRITE, true, true, &f), 0);
            std::string d = rand_data(rng, 100 + i);
            ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(d.data()), d.size()), static_cast<int>(d.size()));
            v.close(f);
            want["/D/long name number " + std::to_string(i)] = d;
        }
        // A directory stands in the tree as a path ending in a slash, with empty contents.
        want["/D/"] = "";
        // entries 2 + 3i .. 4 + 3i: file 4's set runs over the first boundary (16), the second
        // boundary (32) starts file 10's
        EXPECT_EQ(v.cinsert(u"D", 1, 3), -PF_ERR_INVAL);
        // Entry 32 is the first of file 10's set (2 + 3 * 10), so this cut splits no set, while
        // the one refused above would part entries 14 and 15 from 16.
        ASSERT_EQ(v.cinsert(u"D", 2, 3), 3);
        ASSERT_EQ(v.open(u"D\\after insert", PF_OPEN_WRITE, true, true, &f), 0);
        v.close(f);
        want["/D/after insert"] = "";

        std::string data = rand_data(rng, 4 * 512);
        ASSERT_EQ(v.open(u"open.bin", PF_OPEN_READ | PF_OPEN_WRITE, true, true, &f), 0);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(data.data()), data.size()), 2048);
        // Deletes by name while f is still open on the file; f must then show the shorter size
        // without being reopened.
        ASSERT_EQ(v.cdelete(u"open.bin", 1, 1), 1);
        EXPECT_EQ(f.n->size, 3 * 512u);
        // Position 512 was the start of the deleted cluster; it now leads to what was the third,
        // bytes 1024 to 1535 of data.
        f.pos = 512;
        // Filled with a known byte, so the comparison can't pass on a buffer the read left alone.
        std::string back(512, 'x');
        ASSERT_EQ(v.read(f, reinterpret_cast<uint8_t *>(back.data()), 512), 512);
        EXPECT_TRUE(back == data.substr(1024, 512));
        v.close(f);
        want["/open.bin"] = data.substr(0, 512) + data.substr(1024);
        ASSERT_EQ(v.unmount(), 0);
    }
    auto r = run("fsck.fat -n '" + img + "'");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(mtools_tree(mimg(img), path("m")) == want);
}

}  // namespace
