// Recovery of a recording cut off by a power loss. One recording (M = 3 GOPs of 15 frames, AAC
// sound, tables flushed every 32 entries, the file synced every 16 KB) is made into a card image;
// at a dozen frames across it the power "goes": what the card image and the index partition hold
// at that instant is kept. Each of those states is then booted afresh and recovered: the result
// is either a movie that ffprobe and ffmpeg read as whole GOPs from the start of the recording
// (frame for frame the frames fed), or a refusal with the file as it was; fsck.fat finds the card
// clean either way.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "../isomux_recover.h"
#include "iso_fixture.h"
#include "mw/isoedit.h"
#include "storage/mwfio.h"

namespace isotest {
namespace {

constexpr char NAME[] = "d:\\DCIM\\100MEDIA\\REC_0001.MP4";
constexpr char MTOOLS_NAME[] = "DCIM/100MEDIA/REC_0001.MP4";

struct cut_state {
    size_t frame;
    std::string image;     // the card image at the cut
    std::vector<UB> raw;   // the index partition at the cut
};

std::vector<UB> file_bytes(const std::string &path)
{
    return read_host_file(path);
}
void put_bytes(const std::string &path, const std::vector<UB> &b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

class Recover : public IsoMux {
protected:
    // The feed that keeps the state of the devices when its frame is released.
    static std::vector<cut_state> *&cuts()
    {
        static std::vector<cut_state> *c;
        return c;
    }
    static std::string &image_path()
    {
        static std::string s;
        return s;
    }
    static std::vector<size_t> &cut_frames()
    {
        static std::vector<size_t> v;
        return v;
    }
    static int cutting_release(void *user, uint32_t track)
    {
        feeder &f = *static_cast<feeder *>(user);
        const int r = feeder::release(user, track);
        if (track == 0)
            for (size_t k : cut_frames())
                if (f.v == k) {
                    const std::string copy = image_path() + "." + std::to_string(k);
                    put_bytes(copy, file_bytes(image_path()));
                    cuts()->push_back({k, copy, idxtest::dev_part().bytes});
                }
        return r;
    }

    // Records NAME from f, keeping the device states at the cut frames: tables flushed every 32
    // entries and the file synced every 16 KB, or (defaults) the format manager's 1024 entries
    // and the file stream's own sync of 64 MiB or 7680 writes.
    void record_with_cuts(feeder &f, const std::vector<size_t> &at, std::vector<cut_state> &out, bool defaults = false)
    {
        cuts() = &out, image_path() = img, cut_frames() = at;
        static fmt_mux_feed cutting;
        cutting = f.ops;
        cutting.release = cutting_release;
        with_card([&] {
            services();
            VQP_format_cmd(MW_FORMAT_SET_UNIT, defaults ? 1024 : 32, 0);
            ASSERT_EQ(str_fio_ops.set(nullptr, MW_STREAM_SYNC_SIZE, defaults ? 0x04000000u : 16384), 0);
            ASSERT_EQ(str_fio_ops.set(nullptr, MW_STREAM_SYNC_COUNT, 7680), 0);
            ASSERT_EQ(ff_mkdir("d:\\DCIM"), 0);
            ASSERT_EQ(ff_mkdir("d:\\DCIM\\100MEDIA"), 0);
            describe(f, NAME, movie_desc{64, 48, 30000, 1001, 3, 3000, true});
            fmt_mc_set_u32(m(), FMT_MV_FEED, u(&cutting));
            ASSERT_EQ(open_file(), 0);
            EXPECT_EQ(run(), FMT_RES_EOS);
            // The power went during the recording: the file is never closed.
        });
    }

    // The recording as mtools reads it from the card image.
    std::string take_file()
    {
        const std::string out = dir + "/rec.mp4";
        std::remove(out.c_str());
        int st = 0;
        sh("mcopy -n -i '" + img + "' '::" + MTOOLS_NAME + "' '" + out + "'", &st);
        EXPECT_EQ(st, 0);
        return out;
    }
    // The recording's feed (64x48, M = 3 GOPs of 15, AAC for `sound_s` seconds) on a blank
    // card; the frames' checksums.
    std::vector<std::string> feed_of(feeder &f, int frames, double sound_s)
    {
        const std::string es = encode_h264(dir, "v.h264", frames, 2, "64x48");
        f.video = split_units(es);
        f.audio = encode_aac(dir, sound_s);
        make_card("-F 12 -s 8", 8 * 1024);
        return frame_md5s(es);
    }
    // `damage` changes each kept card image before it is recovered (media the index describes
    // but that never reached the card).
    void sweep(const std::vector<size_t> &at, int at_least, std::function<void()> damage = nullptr,
               bool defaults = false, size_t max_lost = ~size_t(0));
    bool entry_optional = false;   // a cut may come before the index entry is made
    // A fresh board on the kept state; the recovery's result, with the movie context read back
    // from the index entry (its name replaced when `rename` is given).
    int recover(const cut_state &s, const char *rename = nullptr, bool through_module = false)
    {
        power_cycle();
        fatkit::kit_reset();
        put_bytes(img, file_bytes(s.image));
        idxtest::dev_part() = idxtest::part{};
        idxtest::dev_part().bytes = s.raw;
        int r = 99;
        with_card([&] {
            services();
            ASSERT_EQ(mw_fio_init(), 0);   // the file API's bounce buffer, as the start-up sets it
            idx_ctx ix{};
            const int opened = idx_raw_ops()->open(&ix, NAME, -1);
            if (entry_optional && opened <= 0) {
                r = -1;   // the power went before the recording's index entry was made
                return;
            }
            ASSERT_GT(opened, 0);
            ASSERT_EQ(idx_raw_ops()->read(&ix, 0, FMT_MOVIE_SIZE, movie.data()), 0);
            VQP_index_cmd(MW_INDEX_FORGET, 0xffffffffu, 0);
            if (rename) snprintf(m()->name, sizeof m()->name, "%s", rename);
            if (through_module) {
                // As the editors ask for it: the edit module's request, on a stream of the file type.
                ASSERT_EQ(fmt_isoedit_ops.init(), 0);
                const UW req[4] = {0, 0, 0, u(m())};
                r = fmt_isoedit_ops.process(nullptr, ISOEDIT_RECOVER, u(req), 0);
            } else {
                r = fmt_isomux_recover(m(), &str_fio_ops, 0);
            }
        });
        return r;
    }
};

// Top-level boxes of a file: type -> position.
std::map<std::string, size_t> boxes_of(const std::vector<UB> &b)
{
    std::map<std::string, size_t> out;
    for (size_t p = 0; p + 8 <= b.size();) {
        const size_t size = size_t(b[p]) << 24 | size_t(b[p + 1]) << 16 | size_t(b[p + 2]) << 8 | b[p + 3];
        out.emplace(std::string(reinterpret_cast<const char *>(&b[p + 4]), 4), p);
        if (size < 8) break;
        p += size;
    }
    return out;
}

// The sweep over one recording: each cut either rebuilt as a prefix of whole GOPs or refused with
// the file as it was; the frames kept are printed.
void Recover::sweep(const std::vector<size_t> &at, int at_least, std::function<void()> damage, bool defaults,
                    size_t max_lost)
{
    feeder f;
    const std::vector<std::string> source = feed_of(f, 240, 8.2);
    ASSERT_EQ(source.size(), 240u);
    std::vector<cut_state> states;
    record_with_cuts(f, at, states, defaults);
    ASSERT_EQ(states.size(), at.size());
    int recovered = 0;
    size_t most_lost = 0;
    std::string kept;
    for (const cut_state &s : states) {
        SCOPED_TRACE("cut at frame " + std::to_string(s.frame));
        put_bytes(img, file_bytes(s.image));
        if (damage) {
            power_cycle();
            fatkit::kit_reset();
            with_card(damage);
            put_bytes(s.image, file_bytes(img));
        }
        fsck();
        const std::string cut_off = take_file();
        EXPECT_NE(sh("ffprobe -v error '" + cut_off + "' 2>&1").find("moov atom not found"), std::string::npos);
        const std::vector<UB> before = file_bytes(cut_off);
        const int r = recover(s);
        fsck();
        const std::string out = take_file();
        const std::vector<UB> after = file_bytes(out);
        if (r != 0) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(after, before);   // refused: the file as it was
            kept += std::to_string(s.frame) + ":-  ";
            continue;
        }
        recovered++;
        const std::vector<std::string> got = frame_md5s(out);
        kept += std::to_string(s.frame) + ":" + std::to_string(got.size()) + "  ";
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.size() % 15, 0u);
        EXPECT_LE(got.size(), s.frame);
        most_lost = std::max(most_lost, s.frame - got.size());
        EXPECT_LE(s.frame - got.size(), max_lost);
        // (a decoding error would stand among the checksums: the tool's messages go with them)
        EXPECT_EQ(got, std::vector<std::string>(source.begin(), source.begin() + long(got.size())));
        // The sound ends within one frame of the video.
        const std::string durs = sh("ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 '" + out + "'");
        double v = 0, a = 0;
        for (size_t p = 0; p < durs.size();) {
            const size_t nl = durs.find('\n', p);
            const std::string line = durs.substr(p, nl - p);
            p = nl == std::string::npos ? durs.size() : nl + 1;
            const size_t comma = line.find(',');
            if (comma == std::string::npos) continue;
            (line.compare(0, comma, "video") == 0 ? v : a) = std::stod(line.substr(comma + 1));
        }
        EXPECT_NEAR(a, v, 1024.0 / 48000 + 0.001) << durs;
        // The movie box at the head, the media from a cluster boundary on.
        const std::map<std::string, size_t> b = boxes_of(after);
        ASSERT_EQ(b.count("moov"), 1u);
        ASSERT_EQ(b.count("mdat"), 1u);
        EXPECT_LT(b.at("moov"), b.at("mdat"));
        EXPECT_EQ((b.at("mdat") + 8) % 4096, 0u);
    }
    std::printf("recovery: %zu power cuts, frames kept (cut frame:kept) %s; at most %zu frames lost\n", states.size(),
                kept.c_str(), most_lost);
    EXPECT_GE(recovered, at_least);
}

// A cut after every single sector write of a recording, to the card and to the index partition
// (the other device stops at the same instant): each card booted afresh and recovered gives a
// movie of whole GOPs from the start, frame for frame the frames fed, or a refusal with the
// file as it was; fsck.fat finds at worst what the FAT kit's write order leaves (a second FAT
// behind, clusters not yet linked). Part `part` of `parts` of the cuts of one device.
namespace {
fatkit::file_disk *g_card;
feeder *g_feed;
size_t g_cut_frame;
void card_cut(void *)
{
    idxtest::dev_part().fail_writes = true;
    g_cut_frame = g_feed->v;
}
void index_cut()
{
    g_card->fail_after_writes = UW(g_card->sectors_written);
    g_cut_frame = g_feed->v;
}
}  // namespace

class RecoverCut : public Recover {
protected:
    void sector_sweep(bool index_device, int part, int parts)
    {
        feeder f;
        const std::vector<std::string> source = feed_of(f, 120, 4.2);
        ASSERT_EQ(source.size(), 120u);
        const std::vector<UB> blank = file_bytes(img);
        g_card = &disk, g_feed = &f;
        // One recording, the power cut after sector write `k` of the device (none: k < 0);
        // the writes each device made.
        uint64_t card_writes = 0, index_writes = 0;
        auto record_cut = [&](int64_t k) {
            put_bytes(img, blank);
            idxtest::dev_part() = idxtest::part{};
            idxtest::dev_part().bytes.assign(8192 * 512, 0);
            f.v = f.a = f.t = 0;
            g_cut_frame = ~size_t(0);
            power_cycle();
            fatkit::kit_reset();
            with_card([&] {
                services();
                VQP_format_cmd(MW_FORMAT_SET_UNIT, 32, 0);
                ASSERT_EQ(str_fio_ops.set(nullptr, MW_STREAM_SYNC_SIZE, 16384), 0);
                ASSERT_EQ(ff_mkdir("d:\\DCIM"), 0);
                ASSERT_EQ(ff_mkdir("d:\\DCIM\\100MEDIA"), 0);
                describe(f, NAME, movie_desc{64, 48, 30000, 1001, 3, 3000, true});
                // the index cuts from the open on (one inside it fails it), the card's from the
                // first write after it (before, no recording exists)
                const uint64_t i0 = idxtest::dev_part().written;
                if (k >= 0 && index_device) {
                    idxtest::dev_part().fail_after = i0 + uint64_t(k);
                    idxtest::dev_part().on_cut = index_cut;
                }
                const int opened = open_file();
                const uint64_t c0 = disk.sectors_written;
                if (k >= 0 && !index_device) {
                    disk.fail_after_writes = UW(c0 + uint64_t(k));
                    disk.on_cut = card_cut;
                }
                if (opened == 0) run();
                card_writes = disk.sectors_written - c0, index_writes = idxtest::dev_part().written - i0;
                disk.on_cut = nullptr, idxtest::dev_part().on_cut = nullptr;
            });
            disk.fail_after_writes = UINT32_MAX;
        };
        record_cut(-1);
        entry_optional = true;
        const uint64_t n = index_device ? index_writes : card_writes;
        ASSERT_GE(n, 20u);
        const uint64_t from = n * uint64_t(part) / uint64_t(parts), to = n * uint64_t(part + 1) / uint64_t(parts);
        int recovered = 0, refused = 0;
        size_t most_lost = 0;
        for (uint64_t k = from; k < to; k++) {
            SCOPED_TRACE("cut after sector write " + std::to_string(k) + (index_device ? " of the index" : " of the card"));
            record_cut(int64_t(k));
            ASSERT_NE(g_cut_frame, ~size_t(0));
            const cut_state s{g_cut_frame, img + ".cut", idxtest::dev_part().bytes};
            put_bytes(s.image, file_bytes(img));
            int st = 0;
            sh("mcopy -n -i '" + img + "' '::" + MTOOLS_NAME + "' '" + dir + "/before.mp4' 2>/dev/null", &st);
            const std::vector<UB> before = st == 0 ? file_bytes(dir + "/before.mp4") : std::vector<UB>{};
            const int r = recover(s);
            std::string why;
            // a refused recovery leaves the recording's chain running past its last size
            EXPECT_GE(fsck_after_cut(img, why, r != 0 ? std::string("/") + MTOOLS_NAME : ""), 0) << why;
            sh("mcopy -n -i '" + img + "' '::" + MTOOLS_NAME + "' '" + dir + "/after.mp4' 2>/dev/null", &st);
            const std::vector<UB> after = st == 0 ? file_bytes(dir + "/after.mp4") : std::vector<UB>{};
            if (r != 0) {
                EXPECT_EQ(r, -1);
                EXPECT_TRUE(after == before);   // refused: the file as it was
                refused++;
                continue;
            }
            recovered++;
            const std::vector<std::string> got = frame_md5s(dir + "/after.mp4");
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.size() % 15, 0u);
            EXPECT_LE(got.size(), s.frame);
            EXPECT_EQ(got, std::vector<std::string>(source.begin(), source.begin() + long(std::min(got.size(), source.size()))));
            most_lost = std::max(most_lost, s.frame - std::min(got.size(), s.frame));
        }
        std::printf("recovery: power cuts after %s sector writes %llu to %llu of %llu: %d recovered, %d refused with "
                    "the file as it was, 0 broken; at most %zu frames lost\n",
                    index_device ? "index" : "card", (unsigned long long)from, (unsigned long long)to - 1,
                    (unsigned long long)n, recovered, refused, most_lost);
    }
};

// In parts of about 32 cuts, each well inside its time-out under the sanitizers (about 1.7 s a
// cut there).
#define CARD_PART(k) \
    TEST_F(RecoverCut, PowerCutAfterEveryCardSectorWritePart##k) { sector_sweep(false, k - 1, 8); }
#define INDEX_PART(k) \
    TEST_F(RecoverCut, PowerCutAfterEveryIndexSectorWritePart##k) { sector_sweep(true, k - 1, 3); }
CARD_PART(1)
CARD_PART(2)
CARD_PART(3)
CARD_PART(4)
CARD_PART(5)
CARD_PART(6)
CARD_PART(7)
CARD_PART(8)
INDEX_PART(1)
INDEX_PART(2)
INDEX_PART(3)

// The first half of the recording: before the first flushes nothing can be rebuilt.
TEST_F(Recover, PowerCutsEarlyInARecording) { sweep({10, 31, 40, 64, 77, 100}, 4); }
TEST_F(Recover, PowerCutsLateInARecording) { sweep({128, 140, 170, 199, 215, 239}, 6); }

// With the stream settings a recorder gets by default (the file synced every 64 MiB or 7680
// writes, tables of 1024 entries) a cut still loses at most about FLUSH_SECONDS of video and a
// GOP: the muxer puts the file's length and its tables on the card every 2 s.
TEST_F(Recover, PowerCutsWithTheDefaultStreamSettingsLoseLittle)
{
    sweep({64, 100, 140, 199, 239}, 5, nullptr, true, 2 * 30 + 2 * 15);
}

// The index reached the card before the media it describes: the second half of the file as the
// directory entry gives it holds zeros, not the frames. Only the GOPs whose pictures are on the
// card are kept, and they decode frame for frame.
TEST_F(Recover, MediaThatNeverReachedTheCardIsNotKept)
{
    sweep({128, 199, 239}, 3, [] {
        ff_file *fp = ff_fopen(NAME, "r+");
        ASSERT_NE(fp, nullptr);
        ff_stat st{};
        ASSERT_EQ(ff_fstat(NAME, &st), 0);
        static const char zeros[4096] = {};
        ASSERT_EQ(ff_fseek(fp, int64_t(st.size / 2), 0), 0);
        for (uint64_t at = st.size / 2; at < st.size; at += sizeof zeros)
            ff_fwrite(zeros, 1, UW(std::min<uint64_t>(sizeof zeros, st.size - at)), fp);
        ff_fclose(fp);
    });
}

// A context that names a path outside the card's DCF tree is refused, the recording untouched.
TEST_F(Recover, ContextNamingAPathOutsideTheDcfTreeIsRefused)
{
    const std::string es = encode_h264(dir, "v.h264", 100, 0, "64x48");
    feeder f;
    f.video = split_units(es);
    f.audio = encode_aac(dir, 3.5);
    make_card("-F 12 -s 8", 8 * 1024);
    std::vector<cut_state> states;
    record_with_cuts(f, {90}, states);
    ASSERT_EQ(states.size(), 1u);
    put_bytes(img, file_bytes(states[0].image));
    const std::vector<UB> before = file_bytes(take_file());
    for (const char *name : {"d:\\OTHER.MP4", "d:\\DCIM\\..\\OTHER.MP4", "d:\\DCIM\\100MEDIA\\..\\..\\X.MP4",
                             "c:\\DCIM\\100MEDIA\\REC_0001.MP4", "d:\\DCIM\\100MEDIA/REC_0001.MP4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(recover(states[0], name), -1);
        EXPECT_EQ(file_bytes(take_file()), before);
    }
    // A context of another recording than the index entry it came with is refused too.
    EXPECT_EQ(recover(states[0], "d:\\DCIM\\100MEDIA\\REC_0002.MP4"), -1);
    EXPECT_EQ(file_bytes(take_file()), before);
    // The same state with its own name is rebuilt.
    EXPECT_EQ(recover(states[0], nullptr, true), 0);
    const size_t kept = frame_md5s(take_file()).size();
    EXPECT_TRUE(kept >= 15 && kept % 15 == 0) << kept;
    fsck();
}

}  // namespace
}  // namespace isotest
