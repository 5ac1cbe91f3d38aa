// exFAT on images made by mkfs.exfat, checked by fsck.exfat and by sleuthkit's fls and icat (the
// independent reader of names and contents).

#include "fat_fixture.h"
#include <zq4/byteorder.h>

using namespace fattest;
using fatkit::volume;

namespace {

class ExFat : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        for (const char *t : {"mkfs.exfat", "fsck.exfat", "fls", "icat"}) need_tool(t);
    }
    std::string make_exfat(const std::string &name, uint32_t mib, const std::string &opts) {
        std::string img = path(name);
        run("truncate -s " + std::to_string(mib) + "M '" + img + "'");
        auto r = run("mkfs.exfat " + opts + " '" + img + "'");
        EXPECT_EQ(r.status, 0) << r.text;
        return img;
    }
    // path -> content through fls -r -p and icat ("/" suffix for directories)
    std::map<std::string, std::string> tsk_tree(const std::string &img) {
        std::map<std::string, std::string> out;
        auto l = run("fls -r -p -u -f exfat '" + img + "'");
        std::istringstream in(l.text);
        std::string line;
        while (std::getline(in, line)) {
            // "r/r 1234:\tname" or "d/d 1234:\tname"; "$..." entries are the file system's own
            size_t tab = line.find('\t');
            if (tab == std::string::npos || line.size() < 4) continue;
            std::string name = line.substr(tab + 1);
            if (name.empty() || name[0] == '$' || name.find("/$") != std::string::npos) continue;
            std::string inode = line.substr(4, line.find(':') - 4);
            if (line[0] == 'd') out["/" + name + "/"] = "";
            else out["/" + name] = run("icat -f exfat '" + img + "' " + inode).text;
        }
        return out;
    }
    static std::string narrow_tree_key(const std::string &s) { return s; }
};

TEST_F(ExFat, MkfsVolumesMountAndWritesPassFsckAndReadBack) {
    struct {
        const char *opts;
        uint32_t mib;
    } layouts[] = {{"-c 4096", 64}, {"-c 512", 16}, {"-c 32768", 128}};
    std::mt19937 rng(21);
    for (auto &l : layouts) {
        SCOPED_TRACE(l.opts);
        std::string img = make_exfat("x.img", l.mib, l.opts);
        std::map<std::string, std::string> want;
        {
            fatkit::image_device dev(img);
            volume v;
            ASSERT_EQ(v.mount(&dev), 0);
            EXPECT_EQ(v.type(), fatkit::fat_type::exfat);
            uint32_t free0 = v.free_clusters();
            EXPECT_GT(free0, 0u);
            ASSERT_EQ(v.mkdir(u"DCIM"), 0);
            ASSERT_EQ(v.mkdir(u"DCIM\\100MEDIA"), 0);
            fatkit::file f;
            for (int i = 0; i < 30; i++) {
                std::string n = "DCIM/100MEDIA/a rather long file name number " + std::to_string(i) + ".mp4";
                std::string data = rand_data(rng, rng() % 70000);
                ASSERT_EQ(v.open(fatkit::widen(n.c_str()), PF_OPEN_WRITE, true, true, &f), 0);
                ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(data.data()), data.size()),
                          static_cast<int>(data.size()));
                v.close(f);
                want["/" + n] = data;
            }
            for (int i = 0; i < 30; i += 3) {
                std::string n = "DCIM/100MEDIA/a rather long file name number " + std::to_string(i) + ".mp4";
                ASSERT_EQ(v.remove(fatkit::widen(n.c_str())), 0);
                want.erase("/" + n);
            }
            ASSERT_EQ(v.rename(u"DCIM\\100MEDIA\\a rather long file name number 1.mp4", u"DCIM\\moved.mp4"), 0);
            want["/DCIM/moved.mp4"] = want["/DCIM/100MEDIA/a rather long file name number 1.mp4"];
            want.erase("/DCIM/100MEDIA/a rather long file name number 1.mp4");
            want["/DCIM/"] = "";
            want["/DCIM/100MEDIA/"] = "";
            std::map<std::string, std::string> got;
            ASSERT_EQ(engine_tree(v, &got), 0);
            EXPECT_TRUE(got == want);
            ASSERT_EQ(v.unmount(), 0);
        }
        auto r = run("fsck.exfat -n '" + img + "'");
        EXPECT_EQ(r.status, 0) << r.text;
        auto t = tsk_tree(img);
        EXPECT_EQ(t.size(), want.size());
        EXPECT_TRUE(t == want);
        {
            // mounts again and reads what it wrote
            fatkit::image_device dev(img);
            volume v;
            ASSERT_EQ(v.mount(&dev), 0);
            std::map<std::string, std::string> got;
            ASSERT_EQ(engine_tree(v, &got), 0);
            EXPECT_TRUE(got == want);
        }
        fs::remove(img);
    }
}

// The cluster operations on exFAT, each followed by fsck.exfat and sleuthkit; a refused one
// writes nothing.
TEST_F(ExFat, ClusterOperations) {
    std::string img = make_exfat("c.img", 16, "-c 4096");
    std::mt19937 rng(4);
    const uint32_t cb = 4096;
    std::map<std::string, std::string> want;
    auto put = [&](volume &v, const std::u16string &n, const std::string &data) {
        fatkit::file f;
        ASSERT_EQ(v.open(n, PF_OPEN_WRITE, true, true, &f), 0);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(data.data()), data.size()), static_cast<int>(data.size()));
        v.close(f);
    };
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        std::string a = rand_data(rng, 5 * cb), p = rand_data(rng, 3 * cb + 100);
        put(v, u"a.bin", a);
        put(v, u"part.bin", p);
        ASSERT_EQ(v.mkdir(u"D"), 0);
        EXPECT_EQ(v.cinsert(u"a.bin", 6, 1), -PF_ERR_INVAL);
        EXPECT_EQ(v.cinsert(u"a.bin", 1, v.free_clusters() + 1), -PF_ERR_NOSPC);
        ASSERT_EQ(v.cinsert(u"a.bin", 2, 2), 2);     // never-used clusters: zeros
        a.insert(2 * cb, std::string(2 * cb, '\0'));
        ASSERT_EQ(v.cdelete(u"a.bin", 0, 1), 1);
        a.erase(0, cb);
        ASSERT_EQ(v.divide(u"a.bin", u"D\\tail.bin", 2 * cb), 0);
        std::string tail = a.substr(2 * cb);
        a.resize(2 * cb);
        ASSERT_EQ(v.combine(u"a.bin", u"part.bin"), 0);
        a += p;
        ASSERT_EQ(v.cinsert(u"D", 1, 2), 2);
        put(v, u"D\\after.bin", "x");
        want = {{"/a.bin", a}, {"/D/", ""}, {"/D/tail.bin", tail}, {"/D/after.bin", "x"}};
        ASSERT_EQ(v.unmount(), 0);
    }
    auto r = run("fsck.exfat -n '" + img + "'");
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(tsk_tree(img) == want);
}

// VolumeDirty (boot sector byte 106, bit 1): set by the first write, cleared once a sync has
// written everything; a volume found dirty at mount stays dirty for the check tool to see.
TEST_F(ExFat, VolumeDirtyFlag) {
    std::string img = make_exfat("d.img", 16, "-c 4096");
    auto flags = [&] { return static_cast<uint8_t>(read_file(img)[106]); };
    std::string data(8192, 'z');
    std::vector<int> seen;
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        seen.push_back(flags() & 2);
        fatkit::file f;
        ASSERT_EQ(v.open(u"a.bin", PF_OPEN_WRITE, true, true, &f), 0);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(data.data()), data.size()), 8192);
        seen.push_back(flags() & 2);
        ASSERT_EQ(v.sync(false), 0);
        seen.push_back(flags() & 2);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(data.data()), data.size()), 8192);
        v.close(f);
        seen.push_back(flags() & 2);
        ASSERT_EQ(v.unmount(true), 0);   // the power went: nothing more is written
    }
    seen.push_back(flags() & 2);
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        seen.push_back(v.dirty_at_mount());
        ASSERT_EQ(v.remove(u"a.bin"), 0);
        ASSERT_EQ(v.unmount(), 0);
    }
    seen.push_back(flags() & 2);
    std::vector<int> want{0, 2, 0, 2, 2, 1, 2};
    EXPECT_EQ(seen, want);
    // once cleared by the checker, a clean unmount leaves it clear
    std::string b = read_file(img);
    b[106] = static_cast<char>(b[106] & ~2);
    write_file(img, b);
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        ASSERT_EQ(v.mkdir(u"DCIM"), 0);
        ASSERT_EQ(v.unmount(), 0);
    }
    EXPECT_EQ(flags() & 2, 0);
    auto r = run("fsck.exfat -n '" + img + "'");
    EXPECT_EQ(r.status, 0) << r.text;
}

// A long seeded workload on exFAT (cluster sizes that make directories span clusters and
// files fragment), checked by fsck.exfat and by sleuthkit's listing and contents.
TEST_F(ExFat, RandomisedWorkloadStaysConsistent) {
    for (const char *opts : {"-c 512", "-c 4096"}) {
        SCOPED_TRACE(opts);
        std::string img = make_exfat("w.img", 24, opts);
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        std::map<std::string, std::string> model;
        random_workload(v, dev, 777, 600, &model);
        ASSERT_FALSE(HasFatalFailure());
        std::map<std::string, std::string> got;
        ASSERT_EQ(engine_tree(v, &got), 0);
        ASSERT_EQ(v.unmount(), 0);
        auto r = run("fsck.exfat -n '" + img + "'");
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_EQ(got.size(), model.size());
        EXPECT_TRUE(got == model);
        EXPECT_TRUE(tsk_tree(img) == model);
        fs::remove(img);
    }
}

// Mutated exFAT images (boot region, FAT, bitmap, up-case table, directory sets; truncation):
// a reader gets errors, never a crash or a hang, and writes nothing; a writer ends too.
TEST_F(ExFat, FuzzMutatedImages) {
    std::string img = make_exfat("f.img", 4, "-c 512");
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        ASSERT_EQ(v.mkdir(u"Folder"), 0);
        std::mt19937 r0(3);
        for (const char16_t *n : {u"Folder\\A long name.bin", u"small.txt"}) {
            fatkit::file f;
            std::string d = rand_data(r0, n[0] == u'F' ? 9000 : 5);
            ASSERT_EQ(v.open(n, PF_OPEN_WRITE, true, true, &f), 0);
            ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(d.data()), d.size()), static_cast<int>(d.size()));
            v.close(f);
        }
        ASSERT_EQ(v.unmount(), 0);
    }
    const std::string pristine = read_file(img);
    // the metadata lies before the first files' data: boot region, FAT, bitmap, up-case, root
    const uint32_t heap = rd_le32(reinterpret_cast<const uint8_t *>(pristine.data()) + 88) * 512;
    std::mt19937 rng(2025);
    for (int rounds = 1; rounds <= 40; rounds++) {   // the same seeded rounds every run
        std::string m = pristine;
        int flips = 1 + rng() % 8;
        for (int i = 0; i < flips; i++) {
            uint32_t lim = rng() % 4 ? heap + 16 * 512 : static_cast<uint32_t>(m.size());
            // the boot region's checksum would refuse most boot-sector flips: keep it valid
            // half the time so the fields behind it are reached
            m[rng() % lim] = static_cast<char>(rng());
        }
        if (rng() % 2) {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < 11 * 512; i++) {
                if (i == 106 || i == 107 || i == 112) continue;
                sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + static_cast<uint8_t>(m[i]);
            }
            for (uint32_t k = 0; k < 512; k += 4) wr_le32(reinterpret_cast<uint8_t *>(&m[11 * 512 + k]), sum);
        }
        if (rng() % 10 == 0) m.resize(rng() % m.size());
        write_file(img, m);
        uint64_t written = 1;
        {
            fatkit::image_device dev(img);
            volume v;
            if (v.mount(&dev) == 0) {
                std::map<std::string, std::string> t;
                engine_tree(v, &t);
                fatkit::entry e;
                v.lookup(u"FOLDER\\a LONG name.bin", &e);
                v.unmount();
            }
            written = dev.sectors_written();
        }
        ASSERT_EQ(written, 0u) << "round " << rounds;
        ASSERT_TRUE(read_file(img) == m);
        fatkit::image_device dev(img);
        volume v;
        if (v.mount(&dev) == 0) {
            v.mkdir(u"new dir");
            fatkit::file f;
            if (v.open(u"Folder\\A long name.bin", PF_OPEN_READ | PF_OPEN_WRITE, false, false, &f) == 0) {
                f.pos = 4000;
                v.write(f, reinterpret_cast<const uint8_t *>(m.data()), 6000);
                v.close(f);
            }
            v.remove(u"small.txt");
            v.rename(u"Folder", u"Renamed");
            v.delete_tree(u"Renamed");
            v.unmount();
        }
    }
}

// 8-bit names are UTF-8, folded through the volume's up-case table: "ω.txt" and "Ω.TXT" are one
// file, and the independent reader sees the characters.
TEST_F(ExFat, Utf8NamesFoldThroughTheUpcaseTable) {
    std::string img = make_exfat("u.img", 8, "-c 4096");
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        fatkit::file f;
        ASSERT_EQ(v.open(fatkit::widen("\xcf\x89.txt"), PF_OPEN_WRITE, true, true, &f), 0);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>("omega"), 5), 5);
        v.close(f);
        // The same name in upper case opens that file (without truncating it).
        ASSERT_EQ(v.open(fatkit::widen("\xce\xa9.TXT"), PF_OPEN_READ, false, false, &f), 0);
        v.close(f);
        ASSERT_EQ(v.unmount(), 0);
    }
    auto r = run("fsck.exfat -n '" + img + "'");
    ASSERT_EQ(r.status, 0) << r.text;
    const auto tree = tsk_tree(img);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.begin()->first, "/\xcf\x89.txt");
    EXPECT_EQ(tree.begin()->second, "omega");
    // Round trip of every form, a bad byte kept as its Latin-1 character.
    EXPECT_EQ(fatkit::narrow(fatkit::widen("caf\xc3\xa9 \xf0\x9f\x93\xb7")), "caf\xc3\xa9 \xf0\x9f\x93\xb7");
    EXPECT_TRUE(fatkit::widen("\xf0\x9f\x93\xb7") == u"\U0001F4F7");
    EXPECT_TRUE(fatkit::widen("a\xe9" "b") == u"a\u00e9b");
    char cut[6];
    fatkit::narrow_into(cut, sizeof cut, u"ab\u65e5\u672c");   // 2 + 3 + 3 bytes: cut before the second
    EXPECT_STREQ(cut, "ab\xe6\x97\xa5");
}

// Volumes other tools wrote: a contiguous file marked "no FAT chain" with its FAT entries left
// clear reads back and grows; the label; pre-allocation on a fragmented heap grants one run.
TEST_F(ExFat, NoFatChainFilesLabelsAndFragmentedAppend) {
    std::string img = make_exfat("n.img", 8, "-c 4096");
    std::mt19937 rng(8);
    const std::string data = rand_data(rng, 5 * 4096 + 77), more = rand_data(rng, 3 * 4096);
    auto put = [&](volume &v, const std::u16string &n, const std::string &d) {
        fatkit::file f;
        ASSERT_EQ(v.open(n, PF_OPEN_WRITE, true, true, &f), 0);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(d.data()), d.size()), static_cast<int>(d.size()));
        v.close(f);
    };
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        put(v, u"nfc.bin", data);
        ASSERT_EQ(v.unmount(), 0);
    }
    // rewrite the entry set as a "no FAT chain" one, the way other writers leave such a file
    std::string m = read_file(img);
    auto *b = reinterpret_cast<uint8_t *>(m.data());
    const std::string name("\xc1\x00n\x00\x66\x00\x63\x00", 8);
    size_t at = m.find(name);
    ASSERT_NE(at, std::string::npos);
    uint8_t *set = b + at - 64, *st = set + 32;
    ASSERT_EQ(set[0], 0x85);
    st[1] |= 0x02;
    uint32_t first = rd_le32(st + 20), fat = rd_le32(b + 80) * 512;
    for (uint32_t c = first; c < first + 6; c++) wr_le32(b + fat + 4 * c, 0);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < (set[1] + 1u) * 32; i++)
        if (i != 2 && i != 3) sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
    wr_le16(set + 2, sum);
    write_file(img, m);
    auto r = run("fsck.exfat -n '" + img + "'");
    ASSERT_EQ(r.status, 0) << r.text;
    std::string label;
    uint32_t frag_first = 0;
    int64_t granted = 0;
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        std::map<std::string, std::string> got;
        ASSERT_EQ(engine_tree(v, &got), 0);
        EXPECT_TRUE(got["/nfc.bin"] == data);
        fatkit::file f;
        ASSERT_EQ(v.open(u"NFC.BIN", PF_OPEN_APPEND, false, false, &f), 0);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(more.data()), more.size()), static_cast<int>(more.size()));
        v.close(f);
        ASSERT_EQ(v.set_label("CARCAM"), 0);
        ASSERT_EQ(v.get_label(&label), 0);
        // a one-cluster hole between two files, then the rest of the heap filled but for a
        // two-cluster run: a four-cluster request gets the longest run, two clusters
        put(v, u"a", std::string(4096, 'a'));
        put(v, u"hole", std::string(4096, 'h'));
        put(v, u"b", std::string(4096, 'b'));
        ASSERT_EQ(v.remove(u"hole"), 0);
        uint32_t rest = v.free_clusters() - 1 - 2;
        put(v, u"fill", std::string(static_cast<size_t>(rest) * 4096, 'f'));
        ASSERT_EQ(v.free_clusters(), 3u);
        ASSERT_EQ(v.open(u"pre", PF_OPEN_WRITE, true, true, &f), 0);
        granted = v.append(f, 4 * 4096);
        frag_first = f.n->first_cluster;
        v.close(f);
        ASSERT_EQ(v.remove(u"fill"), 0);
        ASSERT_EQ(v.unmount(), 0);
    }
    EXPECT_EQ(label, "CARCAM");
    EXPECT_EQ(granted, 2 * 4096);
    EXPECT_NE(frag_first, 0u);
    r = run("fsck.exfat -n '" + img + "'");
    EXPECT_EQ(r.status, 0) << r.text;
    auto t = tsk_tree(img);
    EXPECT_TRUE(t["/nfc.bin"] == data + more);
    EXPECT_EQ(t["/pre"].size(), 2u * 4096);
    EXPECT_NE(run("fsstat -f exfat '" + img + "'").text.find("CARCAM"), std::string::npos);
}

// An exFAT volume in partition 1 of an MBR (as a PC partitions a card) mounts through the
// partition table; what the kit writes there passes fsck.exfat and reads back in sleuthkit.
TEST_F(ExFat, PartitionedVolumeMountsThroughTheMbr) {
    const uint32_t part_start = 2048;
    std::string vol = make_exfat("vol.img", 32, "-c 4096");
    std::string v = read_file(vol);
    std::string mbr(static_cast<size_t>(part_start) * 512, '\0');
    uint8_t *pe = reinterpret_cast<uint8_t *>(&mbr[446]);
    pe[4] = 0x07;   // exFAT/NTFS
    const uint32_t secs = static_cast<uint32_t>(v.size() / 512);
    for (int i = 0; i < 4; i++) {
        pe[8 + i] = static_cast<uint8_t>(part_start >> (8 * i));
        pe[12 + i] = static_cast<uint8_t>(secs >> (8 * i));
    }
    mbr[510] = '\x55';
    mbr[511] = '\xaa';
    std::string img = path("card.img");
    write_file(img, mbr + v);

    const std::string data(100000, 'z');
    {
        fatkit::image_device dev(img);
        volume vv;
        ASSERT_EQ(vv.mount(&dev), 0);
        EXPECT_EQ(vv.type(), fatkit::fat_type::exfat);
        fatkit::file f;
        ASSERT_EQ(vv.open(u"in partition.bin", PF_OPEN_WRITE, true, true, &f), 0);
        ASSERT_EQ(vv.write(f, reinterpret_cast<const uint8_t *>(data.data()), data.size()),
                  static_cast<int>(data.size()));
        vv.close(f);
        ASSERT_EQ(vv.unmount(), 0);
    }
    // The MBR is untouched and the volume is where the table says.
    std::string after = read_file(img);
    EXPECT_EQ(after.substr(0, 512), mbr.substr(0, 512));
    write_file(vol, after.substr(static_cast<size_t>(part_start) * 512));
    auto r = run("fsck.exfat -n '" + vol + "'");
    EXPECT_EQ(r.status, 0) << r.text;
    auto t = tsk_tree(vol);
    ASSERT_EQ(t.count("/in partition.bin"), 1u);
    EXPECT_EQ(t["/in partition.bin"], data);
}

}  // namespace
