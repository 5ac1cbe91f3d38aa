// Corrupt volumes: errors, never a crash, a hang or a write nobody asked for.

#include "fat_fixture.h"
#include <zq4/byteorder.h>

using namespace fattest;
using fatkit::volume;

namespace {

class Corrupt : public TempDir {
protected:
    // A FAT16 image with a few files and a directory, and where things are in it.
    std::string base() {
        std::string img = make_image("base.img", 8192, "-F 16 -s 1");
        std::mt19937 rng(1);
        write_file(path("big"), rand_data(rng, 9000));
        write_file(path("small"), "hello");
        run("mmd " + mimg(img) + " ::/Folder");
        run("mcopy " + mimg(img) + " '" + path("big") + "' '::/Folder/A long name.bin'");
        run("mcopy " + mimg(img) + " '" + path("small") + "' ::/SMALL.TXT");
        return img;
    }

    // Everything a reader does: list the tree, read every file. Returns the first error.
    static int read_all(const std::string &img, uint64_t *written) {
        fatkit::image_device dev(img);
        volume v;
        int r = v.mount(&dev);
        if (r == 0) {
            std::map<std::string, std::string> t;
            r = engine_tree(v, &t);
            fatkit::entry e;
            v.lookup(u"Folder\\A long name.bin", &e);
            v.unmount();
        }
        *written = dev.sectors_written();
        return r;
    }

    static void patch(const std::string &img, uint64_t off, const std::vector<uint8_t> &bytes) {
        FILE *f = fopen(img.c_str(), "r+b");
        fseek(f, static_cast<long>(off), SEEK_SET);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};

// FAT16, 1 sector per cluster, 512-byte sectors: FAT at sector 1 (mkfs.fat reserves 4 on FAT16
// images this small? read it from the boot sector).
struct geo {
    uint32_t fat_off, root_off, data_off;
};
geo geometry(const std::string &img) {
    std::string b = read_file(img).substr(0, 512);
    auto *p = reinterpret_cast<const uint8_t *>(b.data());
    uint32_t rsv = rd_le16(p + 14), nf = p[16], re = rd_le16(p + 17), fs = rd_le16(p + 22);
    return {rsv * 512, (rsv + nf * fs) * 512, (rsv + nf * fs) * 512 + re * 32};
}

TEST_F(Corrupt, DamagedStructuresGiveErrors) {
    struct {
        const char *what;
        std::function<void(const std::string &, const geo &)> damage;
        bool must_fail;
    } cases[] = {
        {"chain loops", [](const std::string &img, const geo &g) {
             // SMALL.TXT is one cluster; the big file's chain is 18 clusters from 3 on: let the
             // 10th point back to the first
             std::string s = read_file(img);
             uint32_t first = rd_le16(reinterpret_cast<const uint8_t *>(s.data()) + g.root_off + 32 + 26);
             (void)first;
             for (uint32_t c = 2; c < 40; c++) {
                 uint32_t v = rd_le16(reinterpret_cast<const uint8_t *>(s.data()) + g.fat_off + 2 * c);
                 if (v == c + 1 && c > 8) {
                     patch(img, g.fat_off + 2 * c, {4, 0});
                     break;
                 }
             }
         }, true},
        {"cluster past the end", [](const std::string &img, const geo &g) {
             for (uint32_t c = 2; c < 40; c++) {
                 std::string s = read_file(img);
                 uint32_t v = rd_le16(reinterpret_cast<const uint8_t *>(s.data()) + g.fat_off + 2 * c);
                 if (v == c + 1 && c > 5) {
                     patch(img, g.fat_off + 2 * c, {0xf0, 0xff});   // 0xfff0: reserved, past any cluster
                     break;
                 }
             }
         }, true},
        {"bad long-name checksum", [](const std::string &img, const geo &g) {
             // the Folder entry's long name precedes its short entry in the root
             std::string s = read_file(img);
             for (uint32_t i = 0; i < 16; i++) {
                 uint32_t o = g.root_off + 32 * i;
                 if (static_cast<uint8_t>(s[o + 11]) == 0x0f) {
                     patch(img, o + 13, {static_cast<uint8_t>(s[o + 13] ^ 0x5a)});
                     break;
                 }
             }
         }, false},   // an orphaned long name: see OrphanLongNameFallsBackToTheShortName
        {"truncated image", [](const std::string &img, const geo &) { truncate(img.c_str(), 8192 * 512); }, true},
        {"boot sector zeroed", [](const std::string &img, const geo &) { patch(img, 0, std::vector<uint8_t>(512, 0)); }, true},
        {"sectors per cluster 3", [](const std::string &img, const geo &) { patch(img, 13, {3}); }, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string img = base();
        geo g = geometry(img);
        c.damage(img, g);
        std::string before = read_file(img);
        uint64_t written = 1;
        int r = read_all(img, &written);
        if (c.must_fail) { EXPECT_LT(r, 0); }
        EXPECT_TRUE(r == 0 || r == -PF_ERR_FORMAT || r == -PF_ERR_IO || r == -PF_ERR_NOENT) << r;
        EXPECT_EQ(written, 0u);
        EXPECT_TRUE(read_file(img) == before);
        fs::remove(img);
    }
}

// The bad checksum makes the long name an orphan: the entry is still there by its short name,
// as a PC shows it, and the long name is not found.
TEST_F(Corrupt, OrphanLongNameFallsBackToTheShortName) {
    std::string img = base();
    geo g = geometry(img);
    std::string s = read_file(img);
    for (uint32_t i = 0; i < 16; i++) {
        uint32_t o = g.root_off + 32 * i;
        if (static_cast<uint8_t>(s[o + 11]) == 0x0f) {
            patch(img, o + 13, {static_cast<uint8_t>(s[o + 13] ^ 0x5a)});
            break;
        }
    }
    fatkit::image_device dev(img, true);
    volume v;
    ASSERT_EQ(v.mount(&dev), 0);
    fatkit::entry e;
    EXPECT_EQ(v.lookup(u"Folder", &e), 0) << "the short name FOLDER matches without case";
    EXPECT_TRUE(e.long_name.empty());
}

// A partition entry whose extent does not hold its volume (no sectors, fewer than the volume
// has, past the medium's end) is refused at mount: writes would land outside the partition.
TEST_F(Corrupt, PartitionThatDoesNotHoldItsVolumeIsRefused) {
    const std::string good = read_file(make_image("p.img", 65536, "-F 32", 2048));
    const uint32_t vol_secs = 65536 * 2, medium = static_cast<uint32_t>(good.size() / 512);
    ASSERT_EQ(medium, 2048 + vol_secs);
    const struct {
        const char *name;
        uint32_t start, secs;
        int mount;
    } cases[] = {
        {"zero sectors", 2048, 0, -PF_ERR_FORMAT},
        {"one sector short", 2048, vol_secs - 1, -PF_ERR_FORMAT},
        {"past the medium", 2048, vol_secs + 1, -PF_ERR_FORMAT},
        {"exactly the volume", 2048, vol_secs, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string m = good;
        uint8_t *pe = reinterpret_cast<uint8_t *>(&m[446]);
        for (int i = 0; i < 4; i++) {
            pe[8 + i] = static_cast<uint8_t>(c.start >> (8 * i));
            pe[12 + i] = static_cast<uint8_t>(c.secs >> (8 * i));
        }
        std::string img = path("case.img");
        write_file(img, m);
        fatkit::image_device dev(img);
        volume v;
        EXPECT_EQ(v.mount(&dev), c.mount);
        if (c.mount == 0) {
            EXPECT_EQ(v.mkdir(u"dir"), 0);
            EXPECT_EQ(v.unmount(), 0);
        } else {
            EXPECT_NE(v.mkdir(u"dir"), 0);
            EXPECT_EQ(dev.sectors_written(), 0u);
        }
    }
}

// A fixed number of seeded mutations of a small image (the same every run): reading and then
// writing must end with a result, and reading alone never writes.
TEST_F(Corrupt, FuzzMutatedImages) {
    std::string img = base();
    std::string pristine = read_file(img);
    geo g = geometry(img);
    std::mt19937 rng(2024);
    for (int rounds = 1; rounds <= 40; rounds++) {
        std::string m = pristine;
        int flips = 1 + rng() % 8;
        for (int i = 0; i < flips; i++) {
            // aim at the metadata most of the time
            uint32_t lim = rng() % 4 ? g.data_off + 4096 : static_cast<uint32_t>(m.size());
            m[rng() % lim] = static_cast<char>(rng());
        }
        if (rng() % 10 == 0) m.resize(rng() % m.size());
        write_file(img, m);
        uint64_t written = 1;
        read_all(img, &written);
        ASSERT_EQ(written, 0u) << "round " << rounds;
        ASSERT_TRUE(read_file(img) == m);
        // and a writer on it ends too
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
            v.remove(u"SMALL.TXT");
            v.rename(u"Folder", u"Renamed");
            v.delete_tree(u"Renamed");
            v.unmount();
        }
    }
}

}  // namespace
