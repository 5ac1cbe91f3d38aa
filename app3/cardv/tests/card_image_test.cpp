// The host-side card-image builder, and loop recording over its cards: a 4 GB card with old
// clips, a read-only one and a filler that leaves about 300 MB free; a 32 GB card with more than
// 8 GB of locked clips. The data of the large files is never written: the images stay sparse.
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "car_card_fixture.h"
#include "card_image.h"

namespace {

using cartest::sh;

constexpr uint64_t MB = 1ull << 20, GB = 1ull << 30;
int no_op(UW, UW, UW) { return 0; }

class CardImage : public cartest::CarCard {
protected:
    void build(uint64_t mb, const std::vector<cardimg::file> &files)
    {
        hosttools::require({"mkfs.fat", "mdir", "mmd", "mcopy", "mattrib", "fsck.fat"});
        const std::string e = cardimg::build(img, dir, mb, files);
        ASSERT_EQ(e, "");
    }
    std::string clip_src(const std::string &name, size_t bytes)
    {
        const std::string p = dir + "/" + name;
        std::ofstream(p) << std::string(bytes, 'v');
        return p;
    }
    // Bytes on the host's disk.
    uint64_t used() const
    {
        struct stat s{};
        stat(img.c_str(), &s);
        return uint64_t(s.st_blocks) * 512;
    }
    // mdir's sizes of the files mattrib shows read-only in ::/NORMAL.
    uint64_t mdir_readonly_total()
    {
        const std::string attrs = sh("mattrib -i '" + img + "' '::/NORMAL/*' 2>&1");
        const std::string listing = sh("mdir -a -i '" + img + "' ::/NORMAL 2>&1");
        uint64_t sum = 0;
        std::smatch m;
        for (auto it = attrs.cbegin(); std::regex_search(it, attrs.cend(), m, std::regex("R +::/NORMAL/(\\S+)"));
             it = m.suffix().first) {
            // mdir: "<short name> <ext>  <size with spaces> <date> <time>  <long name>"
            const std::string name = m[1];
            std::smatch s;
            const std::regex row(" ([0-9]+) [0-9]{4}-[0-9]{2}-[0-9]{2} +[0-9: ]+ " + std::regex_replace(name, std::regex("\\."), "\\.") + "\n");
            if (std::regex_search(listing, s, row))
                sum += std::stoull(s[1].str());
        }
        return sum;
    }
    static void start_app()
    {
        choose_layer("c_dcf=enable");
        start_recording(5, no_op);
    }
};

TEST_F(CardImage, FourGigabyteCardWithOldClipsAndAFiller)
{
    build(4096, {
                    {"/NORMAL/2015-3-7-9-5-2.MP4", "2015-03-07 09:05:02", 0, clip_src("a", 40000), false},
                    {"/NORMAL/2015-3-7-9-6-2.MP4", "2015-03-07 09:06:02", 0, clip_src("b", 50000), true},
                    {"/NORMAL/2015-3-7-9-7-2.MP4", "2015-03-07 09:07:02", 0, clip_src("c", 60000), false},
                    {"/FILLER.BIN", "2015-01-01 00:00:00", 4096 * MB - 300 * MB - 64 * MB, "", false},
                });
    // About 300 MB free, as minfo/mdir count it; the host keeps only the FATs and folders.
    const std::string listing = sh("mdir -i '" + img + "' ::/ 2>&1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listing, m, std::regex("([0-9 ]+) bytes free"))) << listing;
    std::string digits;
    for (char c : m[1].str())
        if (c != ' ') digits += c;
    const uint64_t free_bytes = std::stoull(digits);
    EXPECT_GT(free_bytes, 250 * MB);
    EXPECT_LT(free_bytes, 380 * MB);
    EXPECT_LT(used(), 64 * MB);
    EXPECT_NE(sh("mattrib -i '" + img + "' '::/NORMAL/*'").find("R     ::/NORMAL/2015-3-7-9-6-2.MP4"), std::string::npos);
    EXPECT_EQ(mdir_readonly_total(), 50000u);
    // Loop recording on this card: the oldest unlocked clip goes, the read-only one stays.
    static std::string first;
    static uint64_t locked;
    with_big_card([this] {
        start_app();
        ASSERT_EQ(app_dmf_refresh_drive("D:"), 0);
        char name[64] = "";
        EXPECT_EQ(app_dmf_get_first_file(2, name, sizeof name), 0);
        first = name;
        EXPECT_EQ(rec_car_video_lock_total_at_ready(), 0);
        locked = rec_car_video_locked_total();
        EXPECT_EQ(rec_car_video_card_full_handling(), 0);
        complete();
        EXPECT_EQ(rec_car_video_card_full_handling(), 0);
        complete();
    });
    EXPECT_EQ(first, "D:\\NORMAL\\2015-3-7-9-5-2.MP4");
    EXPECT_EQ(locked, 50000u);
    EXPECT_FALSE(on_card("2015-3-7-9-5-2.MP4"));
    EXPECT_TRUE(on_card("2015-3-7-9-6-2.MP4"));
    EXPECT_FALSE(on_card("2015-3-7-9-7-2.MP4"));
    EXPECT_EQ(fsck(), "");
}

TEST_F(CardImage, ThirtyTwoGigabyteCardOverTheLockQuota)
{
    // Three locked clips of 3 GB (9 GB, over a quarter of the card) and two unlocked ones.
    build(32768, {
                     {"/NORMAL/2016-1-1-0-0-0.MP4", "2016-01-01 00:00:00", 3 * GB, "", true},
                     {"/NORMAL/2016-1-1-0-5-0.MP4", "2016-01-01 00:05:00", 0, clip_src("u1", 1000), false},
                     {"/NORMAL/2016-1-1-0-10-0.MP4", "2016-01-01 00:10:00", 3 * GB, "", true},
                     {"/NORMAL/2016-1-1-0-15-0.MP4", "2016-01-01 00:15:00", 3 * GB, "", true},
                     {"/NORMAL/2016-1-1-0-20-0.MP4", "2016-01-01 00:20:00", 0, clip_src("u2", 2000), false},
                 });
    EXPECT_LT(used(), 64 * MB);
    const uint64_t mdir_locked = mdir_readonly_total();
    EXPECT_EQ(mdir_locked, 9 * GB);
    static uint64_t at_ready;
    static int half, quarter;
    with_big_card([this] {
        start_app();
        ASSERT_EQ(app_dmf_refresh_drive("D:"), 0);
        EXPECT_EQ(rec_car_video_lock_total_at_ready(), 0);
        at_ready = rec_car_video_locked_total();
        app_pref[CARDV_PREF_LOCK_QUOTA_HALF] = 1;
        half = rec_car_video_lock_quota_step();
        app_pref[CARDV_PREF_LOCK_QUOTA_HALF] = 0;
        quarter = rec_car_video_lock_quota_step();
        EXPECT_TRUE(logged_has("LockFileSize is 111111    " + std::to_string(6 * GB)));
        complete();
        // Within the quota now: nothing more.
        EXPECT_EQ(rec_car_video_lock_quota_step(), 0);
        complete();
    });
    EXPECT_EQ(at_ready, mdir_locked);
    EXPECT_EQ(half, 0);
    EXPECT_EQ(quarter, 1);
    EXPECT_FALSE(on_card("2016-1-1-0-0-0.MP4"));
    EXPECT_TRUE(on_card("2016-1-1-0-5-0.MP4"));
    EXPECT_TRUE(on_card("2016-1-1-0-10-0.MP4"));
    EXPECT_EQ(mdir_readonly_total(), 6 * GB);
    EXPECT_EQ(fsck(), "");
}

}  // namespace
