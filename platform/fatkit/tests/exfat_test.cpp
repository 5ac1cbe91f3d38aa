// exFAT on images made by mkfs.exfat, checked by fsck.exfat and by sleuthkit's fls and icat (the
// independent reader of names and contents).
#include "fat_fixture.h"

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

}  // namespace
