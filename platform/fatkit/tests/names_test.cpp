// Names the volume takes as one: FAT drops trailing dots and spaces, and compares case through the
// up-case table exFAT volumes carry (FAT and exFAT alike), so no directory ends up with two
// entries of one name. Judged by fsck and by the PC's own listing (mtools, sleuthkit).
#include "fat_fixture.h"
#include <zq4/byteorder.h>

using namespace fattest;
using fatkit::volume;

namespace {

class Names : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        for (const char *t : {"mkfs.fat", "fsck.fat", "mdir", "mkfs.exfat", "fsck.exfat", "fls"}) need_tool(t);
    }
    std::string make(const std::string &name, bool exfat) {
        if (!exfat) return make_image(name, 65536, "-F 32");
        std::string img = path(name);
        auto r = run("truncate -s 64M '" + img + "' && mkfs.exfat '" + img + "'");
        EXPECT_EQ(r.status, 0) << r.text;
        return img;
    }
    static std::vector<std::u16string> root_names(volume &v) {
        std::vector<std::u16string> out;
        uint32_t root;
        EXPECT_EQ(v.dir_of(u"", &root), 0);
        v.list(root, [&](const fatkit::entry &e) {
            if (!(e.attr & PF_ATTR_VOLUME) && e.short_name != u"." && e.short_name != u"..") out.push_back(e.name());
            return true;
        });
        return out;
    }
};

TEST_F(Names, TrailingDotsSpacesAndCaseNameOneEntry) {
    for (bool exfat : {false, true}) {
        SCOPED_TRACE(exfat ? "exFAT" : "FAT32");
        std::string img = make(exfat ? "x.img" : "f.img", exfat);
        std::vector<int> r;
        {
            fatkit::image_device dev(img);
            volume v;
            ASSERT_EQ(v.mount(&dev), 0);
            fatkit::file f;
            for (const char16_t *n : {u"trail ", u"trail.", u"trail..", u"TRAIL . "}) {
                r.push_back(v.open(n, PF_OPEN_WRITE, true, false, &f));
                v.close(f);
            }
            r.push_back(v.mkdir(u"Trail "));
            r.push_back(v.mkdir(u"dir"));
            r.push_back(v.mkdir(u"DIR.."));
            // Greek: lower case first, then the upper-case spelling of the same name
            r.push_back(v.open(u"\u03c9\u03b6.txt", PF_OPEN_WRITE, true, false, &f));
            v.close(f);
            r.push_back(v.open(u"\u03a9\u0396.TXT", PF_OPEN_WRITE, true, false, &f));
            v.close(f);
            r.push_back(v.mkdir(u"\u03a9\u0396.txt"));
            r.push_back(v.rename(u"dir", u"\u03a9\u0396.Txt"));
            fatkit::entry e;
            r.push_back(v.lookup(u"TRAIL...", &e));
            r.push_back(v.lookup(u"Dir .", &e));
            std::vector<std::u16string> names = root_names(v);
            EXPECT_EQ(names, (std::vector<std::u16string>{u"trail", u"dir", u"\u03c9\u03b6.txt"}));
            ASSERT_EQ(v.unmount(), 0);
        }
        EXPECT_EQ(r, (std::vector<int>{0, 0, 0, 0, -PF_ERR_EXIST, 0, -PF_ERR_EXIST, 0, 0, -PF_ERR_EXIST,
                                       -PF_ERR_EXIST, 0, 0}));
        auto fsck = run(std::string(exfat ? "fsck.exfat" : "fsck.fat") + " -n '" + img + "'");
        EXPECT_EQ(fsck.status, 0) << fsck.text;
        // the PC sees one entry of each name
        auto l = exfat ? run("fls -f exfat '" + img + "'") : run("mdir -b " + mimg(img) + " ::");
        EXPECT_EQ(l.text.find("trail."), std::string::npos) << l.text;
        EXPECT_NE(l.text.find("trail"), std::string::npos) << l.text;
    }
}

// The kit's table is the one a PC's mkfs.exfat writes: every character maps alike.
TEST_F(Names, FoldingFollowsTheUpCaseTableMkfsExfatWrites) {
    std::string img = make("u.img", true);
    std::string raw = read_file(img);
    auto at = [&](size_t o) { return reinterpret_cast<const uint8_t *>(raw.data()) + o; };
    const uint32_t bps = 1u << *at(108), spc = 1u << *at(109);
    const uint64_t heap = static_cast<uint64_t>(rd_le32(at(88))) * bps, cluster = uint64_t(bps) * spc;
    const uint64_t root = heap + (rd_le32(at(96)) - 2) * cluster;
    uint64_t table = 0, len = 0;
    for (uint64_t o = root; o < root + cluster; o += 32)
        if (*at(o) == 0x82) {
            EXPECT_EQ(rd_le32(at(o + 4)), 0xE619D30Du);
            table = heap + (rd_le32(at(o + 20)) - 2) * cluster;
            len = rd_le32(at(o + 24));
        }
    ASSERT_NE(table, 0u);
    std::vector<char16_t> up;
    for (uint64_t o = table; o + 1 < table + len; o += 2) {
        uint16_t w = rd_le16(at(o));
        if (w == 0xffff && o + 3 < table + len) {   // a run of characters that map to themselves
            for (uint16_t n = rd_le16(at(o + 2)); n; n--) up.push_back(static_cast<char16_t>(up.size()));
            o += 2;
        } else {
            up.push_back(w);
        }
    }
    while (up.size() < 0x10000) up.push_back(static_cast<char16_t>(up.size()));
    int wrong = 0;
    for (uint32_t c = 0; c < 0x10000; c++)
        if (fatkit::fold(static_cast<char16_t>(c)) != up[c] && wrong++ < 5)
            ADD_FAILURE() << std::hex << "U+" << c << " folds to " << int(fatkit::fold(static_cast<char16_t>(c)))
                          << ", the table says " << int(up[c]);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
