// The sector cache as small reads in order see it: each cluster comes from the medium in one
// transfer, what the cache holds changed is what a read returns, and a file larger than the
// cache reads back right however its sectors come and go.
#include "fat_fixture.h"

namespace {

using namespace fattest;
using fatkit::volume;

// Forwards to an image and counts the transfers.
class counting_device : public fatkit::block_device {
public:
    explicit counting_device(const std::string &img) : img_(img) {}
    int read(uint32_t lba, uint32_t count, uint8_t *buf) override {
        reads++;
        return img_.read(lba, count, buf);
    }
    int write(uint32_t lba, uint32_t count, const uint8_t *buf) override { return img_.write(lba, count, buf); }
    uint32_t sector_count() const override { return img_.sector_count(); }
    unsigned reads = 0;

private:
    fatkit::image_device img_;
};

class SectorCache : public TempDir {
protected:
    // v mounted over dev, and `name` open for writing as w.
    static void open_to_write(volume &v, fatkit::block_device &dev, const char16_t *name, fatkit::file &w) {
        ASSERT_EQ(v.mount(&dev), 0);
        ASSERT_EQ(v.open(name, PF_OPEN_WRITE, false, false, &w), 0);
    }

    // `data` as the file `name` in the root of the image, put there by mtools.
    void copy_onto(const std::string &img, const std::string &name, const std::string &data) {
        write_file(path("host.bin"), data);
        ASSERT_EQ(run("mcopy " + mimg(img) + " '" + path("host.bin") + "' ::" + name).status, 0);
    }

    // Reads the whole file in pieces of `piece` bytes.
    static std::string read_all(volume &v, const char16_t *name, uint32_t piece) {
        fatkit::file f;
        EXPECT_EQ(v.open(name, PF_OPEN_READ, false, false, &f), 0);
        std::string out;
        std::vector<uint8_t> buf(piece);
        for (int got; (got = v.read(f, buf.data(), piece)) > 0;) out.append(reinterpret_cast<char *>(buf.data()), got);
        v.close(f);
        return out;
    }

    // Closes the file written through w and the volume; then mtools must read `name` as `data`
    // and fsck.fat find the card clean.
    void expect_on_card(volume &v, fatkit::file &w, const std::string &img, const char *name, const std::string &data) {
        ASSERT_EQ(v.flush(*w.n), 0);
        v.close(w);
        ASSERT_EQ(v.unmount(), 0);
        ASSERT_EQ(run("mcopy -n " + mimg(img) + " ::" + name + " '" + path("back.bin") + "'").status, 0);
        EXPECT_EQ(read_file(path("back.bin")), data);
        EXPECT_EQ(run("fsck.fat -n '" + img + "'").status, 0);
    }
};

// 256-byte reads of a file on 4 KiB clusters: one transfer a cluster (not one a sector), the
// bytes those of the file, and the tail of its last cluster, past the end, not read at all.
TEST_F(SectorCache, SmallReadsInOrderReadEachClusterInOneTransfer) {
    std::string img = make_image("c.img", 16 * 1024, "-F 16 -s 8");
    std::mt19937 rng(11);
    const std::string data = rand_data(rng, 50 * 4096 + 700);
    copy_onto(img, "BIG.BIN", data);
    counting_device dev(img);
    volume v;
    ASSERT_EQ(v.mount(&dev), 0);
    const unsigned before = dev.reads;
    EXPECT_EQ(read_all(v, u"BIG.BIN", 256), data);
    const unsigned clusters = 51;
    EXPECT_LE(dev.reads - before, clusters + 2);   // and the directory's sector
    ASSERT_EQ(v.unmount(), 0);
}

// Bytes written into a sector the cache holds (not yet on the medium) are what a read in order
// returns, with the read-ahead around them; written back, the medium holds them too, clean.
TEST_F(SectorCache, ReadAheadKeepsWhatTheCacheHoldsChanged) {
    std::string img = make_image("d.img", 16 * 1024, "-F 16 -s 8");
    std::mt19937 rng(12);
    std::string data = rand_data(rng, 3 * 4096);
    copy_onto(img, "F.BIN", data);
    fatkit::image_device dev(img);
    volume v;
    fatkit::file w;
    open_to_write(v, dev, u"F.BIN", w);
    // inside the second sector of the second cluster, and a piece across two sectors
    for (uint32_t at : {4096u + 512u + 100u, 8192u + 500u}) {
        w.pos = at;
        const std::string patch(40, 'Z');
        ASSERT_EQ(v.write(w, reinterpret_cast<const uint8_t *>(patch.data()), patch.size()), 40);
        data.replace(at, patch.size(), patch);
    }
    EXPECT_EQ(read_all(v, u"F.BIN", 256), data);
    expect_on_card(v, w, img, "F.BIN", data);
}

// Files of several times the cache (256 sectors), read and partly rewritten in small pieces in
// turn: the least recently used sectors go, changed ones written back first, and every file
// reads back as written, in the kit and in mtools.
TEST_F(SectorCache, FilesLargerThanTheCacheReadBackAsWritten) {
    std::string img = make_image("e.img", 16 * 1024, "-F 16 -s 4");
    std::mt19937 rng(13);
    std::string a = rand_data(rng, 300 * 1024), b = rand_data(rng, 200 * 1024 + 77);
    write_file(path("a.bin"), a);
    write_file(path("b.bin"), b);
    ASSERT_EQ(run("mcopy " + mimg(img) + " '" + path("a.bin") + "' '" + path("b.bin") + "' ::").status, 0);
    fatkit::image_device dev(img);
    volume v;
    fatkit::file w;
    open_to_write(v, dev, u"A.BIN", w);
    for (uint32_t at = 100; at < a.size(); at += 2048 * 7 + 300) {
        w.pos = at;
        const std::string patch(100, char('a' + at % 26));
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(patch.size(), a.size() - at));
        ASSERT_EQ(v.write(w, reinterpret_cast<const uint8_t *>(patch.data()), n), int(n));
        a.replace(at, n, patch.substr(0, n));
        // reading the other file in between pushes the changed sectors out of the cache
        if (at % 3 == 1) {
            EXPECT_EQ(read_all(v, u"B.BIN", 300), b);
        }
    }
    EXPECT_EQ(read_all(v, u"A.BIN", 256), a);
    EXPECT_EQ(read_all(v, u"B.BIN", 512), b);
    expect_on_card(v, w, img, "A.BIN", a);
}

// Pieces read and written at random places of a file of several times the cache, in any order:
// sectors come and go in every order (and so in and out of the cache's index), and each read
// returns what a plain copy of the file holds at that moment; at the end the medium does too.
TEST_F(SectorCache, PiecesReadAndWrittenInAnyOrderMatchAPlainCopy) {
    std::string img = make_image("r.img", 16 * 1024, "-F 16 -s 2");
    std::mt19937 rng(14);
    std::string model = rand_data(rng, 700 * 1024 + 123);
    copy_onto(img, "R.BIN", model);
    fatkit::image_device dev(img);
    volume v;
    fatkit::file w;
    open_to_write(v, dev, u"R.BIN", w);
    std::uniform_int_distribution<uint32_t> where(0, static_cast<uint32_t>(model.size() - 1)), size(1, 1500);
    std::vector<uint8_t> buf(1500);
    for (int i = 0; i < 6000; i++) {
        const uint32_t at = where(rng), n = std::min<uint32_t>(size(rng), static_cast<uint32_t>(model.size() - at));
        w.pos = at;
        if (i % 3 == 0) {
            const std::string patch = rand_data(rng, n);
            ASSERT_EQ(v.write(w, reinterpret_cast<const uint8_t *>(patch.data()), n), int(n));
            model.replace(at, n, patch);
        } else {
            ASSERT_EQ(v.read(w, buf.data(), n), int(n));
            ASSERT_EQ(std::string(reinterpret_cast<char *>(buf.data()), n), model.substr(at, n)) << "at " << at;
        }
    }
    EXPECT_EQ(read_all(v, u"R.BIN", 256), model);
    expect_on_card(v, w, img, "R.BIN", model);
}

}  // namespace
