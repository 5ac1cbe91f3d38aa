// The order in which the engine's writes reach the medium, judged the way a power cut judges it:
// every sector written during a workload is logged, and the volume as it stands after each prefix
// of that log (a cut after sector k) must be one fsck.fat finds at worst lost clusters in, never
// an entry on free clusters, a chain shorter than its file or two files on one cluster.
#include "fat_fixture.h"

namespace {

using namespace fattest;
using fatkit::volume;

// Forwards to an image and keeps each sector written, in order.
class logging_device : public fatkit::block_device {
public:
    explicit logging_device(const std::string &img) : img_(img) {}
    int read(uint32_t lba, uint32_t count, uint8_t *buf) override { return img_.read(lba, count, buf); }
    int write(uint32_t lba, uint32_t count, const uint8_t *buf) override {
        for (uint32_t i = 0; i < count; i++)
            log.push_back({lba + i, std::string(reinterpret_cast<const char *>(buf) + i * 512, 512)});
        return img_.write(lba, count, buf);
    }
    uint32_t sector_count() const override { return img_.sector_count(); }
    std::vector<std::pair<uint32_t, std::string>> log;

private:
    fatkit::image_device img_;
};

class WriteOrder : public TempDir {};

// What a cut may leave without harm: clusters allocated for an entry never written (lost), a
// chain longer than a size not yet written (`long_chain`), the second FAT behind, the free count
// behind.
// With `lost` false, lost clusters are harm too.
bool harmless(const std::string &finding, bool long_chain = true, bool lost = true) {
    if (!long_chain && finding.find("cluster chain length is > ") != std::string::npos) return false;
    if (!lost && finding.find("Reclaimed ") != std::string::npos) return false;
    for (const char *ok : {"Free cluster summary wrong", "Reclaimed ", "FATs differ but appear to be intact",
                           "cluster chain length is > ", "Leaving filesystem", "fsck.fat ", "Checking ",
                           "Starting check", "Performing changes", "Marking", "/tmp/"})
        if (finding.find(ok) != std::string::npos) return true;
    return finding.empty();
}

// fsck.fat's findings on an image that are not harmless, one a line (a finding's indented lines
// joined to it); empty when there are none.
std::string harm(const std::string &image, bool long_chain = true, bool lost = true) {
    auto r = run("fsck.fat -n '" + image + "'");
    std::istringstream in(r.text);
    std::string found, line, out;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == ' ') {
            found += "\n" + line;
            continue;
        }
        if (!harmless(found, long_chain, lost)) out += found + "\n";
        found = line;
    }
    if (!harmless(found, long_chain, lost)) out += found + "\n";
    return out;
}

// Writes, growth across syncs, truncation by reopening, a delete and a new file given its freed
// clusters, a rename and a whole tree deleted: each step committed as the kit commits a close,
// a rename or a delete (the node's entry, then a sync).
void workload(volume &v) {
    std::mt19937 rng(7);
    auto put = [&](const char16_t *name, size_t bytes, bool truncate, bool sync_midway) {
        fatkit::file f;
        ASSERT_EQ(v.open(name, PF_OPEN_WRITE | PF_OPEN_APPEND, true, truncate, &f), 0);
        std::string d = rand_data(rng, bytes);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(d.data()), d.size() / 2), int(d.size() / 2));
        if (sync_midway) { ASSERT_EQ(v.sync(true), 0); }
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(d.data()), d.size() - d.size() / 2),
                  int(d.size() - d.size() / 2));
        ASSERT_EQ(v.flush(*f.n), 0);
        v.close(f);
        ASSERT_EQ(v.sync(true), 0);
    };
    // a filler puts B's first half just before a FAT sector boundary (FAT16 and FAT32): its
    // growth after the sync links a cluster of one FAT sector to one of the next
    ASSERT_NO_FATAL_FAILURE(put(u"FILL.BIN", 227 * 512, false, false));
    ASSERT_NO_FATAL_FAILURE(put(u"A.BIN", 9000, false, false));
    ASSERT_NO_FATAL_FAILURE(put(u"B long name.bin", 7000, false, true));
    ASSERT_EQ(v.remove(u"A.BIN"), 0);
    ASSERT_EQ(v.sync(true), 0);
    ASSERT_NO_FATAL_FAILURE(put(u"C.BIN", 12000, false, true));   // given A's clusters
    ASSERT_NO_FATAL_FAILURE(put(u"B long name.bin", 3000, true, false));
    ASSERT_NO_FATAL_FAILURE(put(u"D.BIN", 6000, false, false));   // given B's old clusters
    ASSERT_EQ(v.rename(u"C.BIN", u"moved C.bin"), 0);
    ASSERT_EQ(v.sync(true), 0);
    ASSERT_EQ(v.mkdir(u"tree"), 0);
    ASSERT_EQ(v.mkdir(u"tree\\sub"), 0);
    ASSERT_NO_FATAL_FAILURE(put(u"tree\\sub\\E.BIN", 5000, false, false));
    ASSERT_NO_FATAL_FAILURE(put(u"tree\\F.BIN", 2000, false, false));
    ASSERT_EQ(v.delete_tree(u"tree"), 0);
    ASSERT_EQ(v.sync(true), 0);
    ASSERT_NO_FATAL_FAILURE(put(u"G.BIN", 9000, false, true));   // given the tree's clusters
}

TEST_F(WriteOrder, ACutAfterAnySectorLeavesAtWorstLostClusters) {
    struct {
        const char *opts;
        uint32_t kib;
    } cases[] = {{"-F 16 -s 1", 8192}, {"-F 16 -s 1 -f 1", 8192}, {"-F 32 -s 1", 40000}, {"-F 12 -s 2", 1024}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.opts);
        std::string img = make_image("v" + std::to_string(&c - cases) + ".img", c.kib, c.opts);
        const std::string before = read_file(img);
        std::vector<std::pair<uint32_t, std::string>> log;
        {
            logging_device dev(img);
            volume v;
            ASSERT_EQ(v.mount(&dev), 0);
            ASSERT_NO_FATAL_FAILURE(workload(v));
            ASSERT_EQ(v.unmount(), 0);
            log = dev.log;
        }
        ASSERT_EQ(run("fsck.fat -n '" + img + "'").status, 0);
        // Replays the log onto the image as it was, judging a cut after every sector in front of
        // the data area and after the last sector of each run of data (a cut inside a run of
        // data changes nothing fsck sees).
        auto b = reinterpret_cast<const uint8_t *>(before.data());
        uint32_t fat_secs = b[22] | b[23] << 8 ? b[22] | b[23] << 8 : b[36] | b[37] << 8 | b[38] << 16;
        uint32_t data_lba = (b[14] | b[15] << 8) + b[16] * fat_secs + ((b[17] | b[18] << 8) * 32 + 511) / 512;
        write_file(path("cut.img"), before);
        std::fstream cut(path("cut.img"), std::ios::in | std::ios::out | std::ios::binary);
        int checked = 0, bad = 0;
        for (size_t k = 0; k < log.size(); k++) {
            cut.seekp(static_cast<std::streamoff>(log[k].first) * 512);
            cut.write(log[k].second.data(), 512);
            if (log[k].first >= data_lba && k + 1 < log.size() && log[k + 1].first == log[k].first + 1) continue;
            cut.flush();
            checked++;
            if (const std::string h = harm(path("cut.img")); !h.empty()) {
                bad++;
                ADD_FAILURE() << "cut after sector " << k + 1 << " of " << log.size() << ": " << h;
            }
            if (bad > 3) return;
        }
        EXPECT_GT(checked, 20);
    }
}

// Two files open at once and growing, as a recording and its event clip grow, each step
// committed by a sync while both stay open, all their clusters inside the first FAT sector: after
// the first step (whose entries name their first clusters only after the FAT has them), a cut
// after any sector leaves no lost clusters (the chains and the clusters they grow by reach
// the medium in one FAT sector write), at worst a chain longer than the size its entry got last.
TEST_F(WriteOrder, FilesGrowingInsideOneFatSectorAreNeverLeftWithLostClusters) {
    struct {
        const char *opts;
        uint32_t kib;
    } cases[] = {{"-F 16 -s 1", 8192}, {"-F 32 -s 1", 40000}, {"-F 12 -s 1", 1024}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.opts);
        std::string img = make_image("g" + std::to_string(&c - cases) + ".img", c.kib, c.opts);
        const std::string before = read_file(img);
        std::vector<std::pair<uint32_t, std::string>> log;
        size_t judged_from = 0;   // the first entries naming their first clusters are behind
        {
            logging_device dev(img);
            volume v;
            ASSERT_EQ(v.mount(&dev), 0);
            std::mt19937 rng(5);
            fatkit::file clip, event;
            ASSERT_EQ(v.open(u"CLIP.MOV", PF_OPEN_WRITE, true, true, &clip), 0);
            ASSERT_EQ(v.open(u"EVENT.MOV", PF_OPEN_WRITE, true, true, &event), 0);
            for (int step = 0; step < 8; step++) {
                const std::string a = rand_data(rng, 3 * 512 + 100), b = rand_data(rng, 2 * 512 - 100);
                ASSERT_EQ(v.write(clip, reinterpret_cast<const uint8_t *>(a.data()), a.size()), int(a.size()));
                ASSERT_EQ(v.write(event, reinterpret_cast<const uint8_t *>(b.data()), b.size()), int(b.size()));
                ASSERT_EQ(v.sync(true), 0);
                if (step == 0) judged_from = dev.log.size();
            }
            log = dev.log;   // the cut comes with both files open
            v.close(clip);
            v.close(event);
            ASSERT_EQ(v.unmount(), 0);
        }
        write_file(path("cut.img"), before);
        std::fstream cut(path("cut.img"), std::ios::in | std::ios::out | std::ios::binary);
        int bad = 0;
        for (size_t k = 0; k < log.size(); k++) {
            cut.seekp(static_cast<std::streamoff>(log[k].first) * 512);
            cut.write(log[k].second.data(), 512);
            cut.flush();
            if (k + 1 < judged_from) continue;
            if (const std::string h = harm(path("cut.img"), true, false); !h.empty()) {
                ADD_FAILURE() << "cut after sector " << k + 1 << " of " << log.size() << ": " << h;
                if (++bad > 3) return;
            }
        }
        EXPECT_GT(log.size(), judged_from + 20);
    }
}

// A divide, a combine and a cut of a file's tail, cut off after any sector, are finished by the
// same call again: the files are the whole operation's and fsck.fat finds at worst lost
// clusters or the second FAT behind (an edit journals its calls and makes them again after a
// power cut).
TEST_F(WriteOrder, ACutClusterOperationIsFinishedByTheSameCallAgain) {
    const std::string img = make_image("ops.img", 8192, "-F 16 -s 1");
    std::mt19937 rng(11);
    const std::string data = rand_data(rng, 9 * 512 + 100);
    {
        fatkit::image_device dev(img);
        volume v;
        ASSERT_EQ(v.mount(&dev), 0);
        fatkit::file f;
        ASSERT_EQ(v.open(u"A.BIN", PF_OPEN_WRITE, true, true, &f), 0);
        ASSERT_EQ(v.write(f, reinterpret_cast<const uint8_t *>(data.data()), data.size()), int(data.size()));
        ASSERT_EQ(v.flush(*f.n), 0);
        v.close(f);
        ASSERT_EQ(v.unmount(), 0);
    }
    using tree = std::map<std::string, std::string>;
    struct step {
        const char *what;
        std::function<int(volume &)> op;
        tree after;
    };
    const step steps[] = {
        {"divide", [](volume &v) { return v.divide(u"A.BIN", u"B.BIN", 4 * 512); },
         {{"/A.BIN", data.substr(0, 4 * 512)}, {"/B.BIN", data.substr(4 * 512)}}},
        {"combine", [](volume &v) { return v.combine(u"A.BIN", u"B.BIN"); }, {{"/A.BIN", data}}},
        {"cut of the tail", [](volume &v) { return v.cdelete(u"A.BIN", 6, 4); }, {{"/A.BIN", data.substr(0, 6 * 512)}}},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        const std::string before = read_file(img);
        std::vector<std::pair<uint32_t, std::string>> log;
        {
            logging_device dev(img);
            volume v;
            ASSERT_EQ(v.mount(&dev), 0);
            ASSERT_GE(s.op(v), 0);
            ASSERT_EQ(v.unmount(), 0);
            log = dev.log;
            tree t;
            ASSERT_EQ(v.mount(&dev), 0);
            ASSERT_EQ(engine_tree(v, &t), 0);
            ASSERT_EQ(t, s.after);
            ASSERT_EQ(v.unmount(), 0);
        }
        ASSERT_GT(log.size(), 2u);
        for (size_t k = 0; k <= log.size(); k++) {
            SCOPED_TRACE("cut after sector " + std::to_string(k) + " of " + std::to_string(log.size()));
            std::string cut = before;
            for (size_t i = 0; i < k; i++) cut.replace(static_cast<size_t>(log[i].first) * 512, 512, log[i].second);
            write_file(path("cut.img"), cut);
            fatkit::image_device dev(path("cut.img"));
            volume v;
            ASSERT_EQ(v.mount(&dev), 0);
            // the cut-off operation again: finished, or refused once it was whole
            const int again = s.op(v);
            EXPECT_TRUE(again >= 0 || again == -PF_ERR_EXIST || again == -PF_ERR_NOENT || again == -PF_ERR_INVAL)
                << again;
            tree t;
            EXPECT_EQ(engine_tree(v, &t), 0);
            EXPECT_EQ(t, s.after);
            ASSERT_EQ(v.unmount(), 0);
            EXPECT_EQ(harm(path("cut.img"), false), "");
        }
    }
}

}  // namespace
