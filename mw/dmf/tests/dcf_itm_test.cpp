// The DCF index database on card images: what a second mount saves, what a PC's change costs,
// the file's recovery from power loss and from corrupt or crafted contents, free-block reuse
// and the compaction through "itm_bak.bin".

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "arch/mmu.h"
#include "dcf_engine_fixture.h"
#include "dmf/dcf_itm.h"
#include "dmf/dcf_sort.h"

using namespace dcfeng;

namespace {

constexpr const char *db = "D:\\MISC\\itm.bin";

// File layout offsets the tests change or read.
constexpr uint32_t total_at = 0x4, hlen_at = 0x8, dsize_at = 0xC;
constexpr uint32_t dir_rec(int d) { return 0x7C74 + uint32_t(d - 100) * 28; }
constexpr uint32_t dir_off_at(int d, int type) { return dir_rec(d) + 12 + 4 * uint32_t(type); }

uint32_t le32(const std::string &b, uint32_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | uint8_t(b[at + uint32_t(i)]);
    return v;
}
void put32(std::string &b, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + uint32_t(i)] = char(v >> (8 * i));
}

// The database file as the camera sees it ("" when absent).
std::string read_db()
{
    std::string out;
    ff_file *f = ff_fopen(db, "r");
    if (!f)
        return out;
    char buf[4096];
    for (UW n; (n = ff_fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, n);
    ff_fclose(f);
    return out;
}
void write_db(const std::string &b)
{
    ASSERT_EQ(ff_remove(db), 0);
    ff_file *f = ff_fopen(db, "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ff_fwrite(b.data(), 1, (UW)b.size(), f), b.size());
    ff_fclose(f);
}

// What one mount of the card gave.
struct mount_result {
    int objects = -1, dirs = -1;
    unsigned searches = 0;
    bool db_valid = false;   // after the mount: a trusted header whose length is the file's
};

dmf_dcf_config itm_config()
{
    dmf_dcf_config c = defaults();
    c.config_flags |= DCF_CFG_ITM;
    c.dupli_forbid = 3;
    return c;
}

// Mounts the card with the index database (directories above 3 objects are stored).
void mount(mount_result &out, const dmf_dcf_config &config = itm_config())
{
    start_engine();
    ASSERT_EQ(cmd_value(MW_DMF_ITM_CHECK, 3, w(db)), 0);
    ASSERT_EQ(dcf_itm_set_file_threshold(3), 0);
    const unsigned before = dcf_scan_search_count();
    ASSERT_EQ(set_config(config), 0);   // the refresh, waiting for the background pass
    out.searches = dcf_scan_search_count() - before;
    out.objects = root(3)->root_fcount;
    out.dirs = root(3)->root_count;
    std::string b = read_db();
    out.db_valid = b.size() >= 0xDEE4 && le32(b, 0) == 0xAB01 && le32(b, hlen_at) == 0xDEE4 &&
                   le32(b, total_at) == b.size() && dcf_itm_get_waterlevel() == 0;
}

// A mount of a card whose database is written, searching `searches` directories.
void remount(unsigned searches)
{
    mount_result r;
    mount(r);
    ASSERT_EQ(r.searches, searches);
}

class Itm : public Engine {
protected:
    // Directories 100.. with the given object counts (clips, every fourth a still).
    std::string tree_card(std::initializer_list<int> counts, const std::string &name = "c.img")
    {
        std::string img = pc_card(name, 64, "-F 32");
        std::string tree = path("DCIM");
        std::filesystem::remove_all(tree);
        int d = 100;
        for (int n : counts) {
            std::string dir = tree + "/" + std::to_string(d++) + "ZELIV";
            std::filesystem::create_directories(dir);
            for (int f = 1; f <= n; f++) {
                char file[32];
                snprintf(file, sizeof file, "/ZELI%04d.%s", f, f % 4 ? "MP4" : "JPG");
                cardtest::write_file(dir + file, std::string(size_t(10 + f), 'c'));
            }
        }
        auto r = run("mcopy -s " + m(img) + " '" + tree + "' ::/");
        EXPECT_EQ(r.status, 0) << r.text;
        return img;
    }

    // One mount in a fresh board (the card kept), with `before` run on the card first.
    mount_result session(const std::string &img, void (*before)() = nullptr)
    {
        static mount_result res;
        static void (*pre)();
        res = mount_result{};
        pre = before;
        run_card(img, [] {
            if (pre)
                pre();
            mount(res);
        });
        next_board();
        return res;
    }

    // A card of the given tree whose database a first mount wrote.
    std::string db_card(std::initializer_list<int> counts)
    {
        std::string img = tree_card(counts);
        EXPECT_TRUE(session(img).db_valid);
        return img;
    }
};

TEST_F(Itm, SecondMountSearchesLessAndSeesWhatAPcChanged)
{
    std::string img = tree_card({6, 5, 8, 2, 7});
    const mount_result first = session(img);
    EXPECT_EQ(first.objects, 28);
    EXPECT_EQ(first.dirs, 5);
    EXPECT_TRUE(first.db_valid);
    // The root's list and one search per directory.
    EXPECT_EQ(first.searches, 6u);

    // Unchanged: only directory 103 (two objects, below the threshold) is searched.
    const mount_result second = session(img);
    EXPECT_EQ(second.objects, 28);
    EXPECT_EQ(second.dirs, 5);
    EXPECT_EQ(second.searches, 1u);
    EXPECT_TRUE(second.db_valid);

    // A PC adds a clip to 102 and a directory 105: the root's list and those two are searched.
    put(img, "102ZELIV/ZELI0020.MP4", 30);
    put(img, "105ZELIV/ZELI0001.MP4", 30);
    const mount_result third = session(img);
    EXPECT_EQ(third.objects, 30);
    EXPECT_EQ(third.dirs, 6);
    EXPECT_EQ(third.searches, 4u);   // list, 102, 103, 105
    EXPECT_TRUE(third.db_valid);

    // A PC removes a clip from a stored directory: the count follows.
    ASSERT_EQ(run("mdel " + m(img) + " ::/DCIM/100ZELIV/ZELI0002.MP4").status, 0);
    const mount_result fourth = session(img);
    EXPECT_EQ(fourth.objects, 29);
    EXPECT_EQ(fourth.searches, 3u);   // 100, 103, 105

    // A PC removes directory 101 and renames 104: the list is searched, 104 still comes from
    // the database (its own clusters did not change), and 101's blocks leave the file.
    ASSERT_EQ(run("mdeltree " + m(img) + " ::/DCIM/101ZELIV").status, 0);
    ASSERT_EQ(run("mren " + m(img) + " ::/DCIM/104ZELIV ::/DCIM/104ABCDE").status, 0);
    const mount_result fifth = session(img);
    EXPECT_EQ(fifth.objects, 24);
    EXPECT_EQ(fifth.dirs, 5);
    EXPECT_EQ(fifth.searches, 3u);   // list, 103, 105
    EXPECT_TRUE(fifth.db_valid);
    run_card(img, [] {
        mount_result r;
        mount(r);
        EXPECT_EQ(r.searches, 2u);   // 103 and 105, below the threshold
        EXPECT_EQ(dcf_itm_is_dir_stored(3, 101), 0);
        EXPECT_EQ(dcf_itm_is_dir_stored(3, 104), 1);
    });
    expect_clean(img);
}

TEST_F(Itm, WithoutDuplicatesForbiddenNoDatabaseIsKept)
{
    std::string img = tree_card({6, 5});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(cmd_value(MW_DMF_ITM_CHECK, 3, w(db)), 0);
        dmf_dcf_config c = itm_config();
        c.dupli_forbid = 1;
        ASSERT_EQ(set_config(c), 0);
        EXPECT_EQ(dcf_itm_capability_get(), 0);
        EXPECT_EQ(dcfu_file_exist(db), 0);
        EXPECT_EQ(root(3)->root_fcount, 11);
        EXPECT_EQ(cmd_value(MW_DMF_ITM_ENABLE, 3, 2), -1);
        EXPECT_EQ(cmd_value(MW_DMF_ITM_CHECK, 3, 0), -1);
    });
}

// Separate image and video roots on one path form one group: each root type keeps its own
// blocks, and a directory is taken from the database only with both.
TEST_F(Itm, ImageAndVideoRootsShareTheirDirectories)
{
    std::string img = tree_card({6, 5, 8});
    static mount_result res[2];
    for (mount_result &out : res) {
        static mount_result *o;
        o = &out;
        run_card(img, [] {
            start_engine(2);
            ASSERT_NO_FATAL_FAILURE(add_root(0));
            ASSERT_EQ(cmd_value(MW_DMF_ITM_CHECK, 3, w(db)), 0);
            ASSERT_EQ(dcf_itm_set_file_threshold(3), 0);
            const unsigned before = dcf_scan_search_count();
            ASSERT_EQ(set_config(itm_config()), 0);
            o->searches = dcf_scan_search_count() - before;
            o->objects = root(2)->root_fcount * 100 + root(0)->root_fcount;
            EXPECT_EQ(root(0)->root_gidx, root(2)->root_gidx);
            EXPECT_EQ(dcf_itm_is_dir_stored(0, 101), 1);
            EXPECT_EQ(dcf_itm_is_dir_stored(2, 101), 1);
            EXPECT_EQ(dcf_itm_is_dir_stored(3, 101), 0);
        });
        next_board();
    }
    EXPECT_EQ(res[0].objects, 15 * 100 + 4);   // clips 15, stills 4
    EXPECT_EQ(res[1].objects, res[0].objects);
    EXPECT_EQ(res[0].searches, 4u);
    EXPECT_EQ(res[1].searches, 0u);
}

// Date-sorted lists beside the database. Lists that are not frozen are emptied at every mount
// and rebuilt from what the refresh's scans find, so no directory may come from the database
// then; frozen lists are kept and the database serves the unchanged directories.
TEST_F(Itm, DateListsRebuiltBesideTheDatabaseHoldEveryObject)
{
    const struct {
        uint32_t sort;
        uint8_t frozen;
        unsigned second_searches;
    } cases[] = {
        {DCF_CFG_DATE_SORT, 0, 5},                       // every directory, the list from the file
        {DCF_CFG_TIME_SORT, 0, 5},
        {DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT, 1, 1},   // only 103, below the threshold
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "sort 0x" << std::hex << k.sort << " frozen " << int(k.frozen));
        std::string img = tree_card({6, 5, 8, 2, 7}, "s" + std::to_string(&k - cases) + ".img");
        for (int pass = 0; pass < 2; pass++) {
            mount_result r;
            int listed = -1;
            run_card(img, [&] {
                mem_map_virtual.total = 0x10000000u;   // enough memory for the lists
                dmf_dcf_config c = itm_config();
                c.config_flags |= k.sort;
                c.sort_lists_frozen = k.frozen;
                mount(r, c);
                listed = dmf_dcf_get_file_amount_date_mode(3);
                EXPECT_EQ(dcf_itm_is_dir_stored(3, 102), 1);
            });
            next_board();
            SCOPED_TRACE(pass);
            EXPECT_EQ(r.objects, 28);
            EXPECT_EQ(listed, 28);
            EXPECT_TRUE(r.db_valid);
            if (pass == 1) {
                EXPECT_EQ(r.searches, k.second_searches);
            }
        }
    }
}

// The database's file is not held open while directories are scanned: an empty clip (an
// interrupted recording) is still deleted by the scan.
TEST_F(Itm, ScansStillRemoveEmptyClips)
{
    std::string img = tree_card({6, 2});
    put(img, "101ZELIV/ZELI0005.MP4", 0);
    put(img, "100ZELIV/ZELI0009.MP4", 0);
    const mount_result first = session(img);
    EXPECT_EQ(first.objects, 8);
    auto l = run("mdir -b " + m(img) + " ::/DCIM/101ZELIV ::/DCIM/100ZELIV");
    EXPECT_EQ(l.text.find("101ZELIV/ZELI0005.MP4"), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find("100ZELIV/ZELI0009.MP4"), std::string::npos) << l.text;
    EXPECT_TRUE(first.db_valid);
}

// Objects per directory as the PC lists the card (numbers of .MP4 and .JPG files).
std::map<int, int> pc_counts(const std::string &listing)
{
    std::map<int, std::set<int>> nums;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        const auto p = line.find("/DCIM/");   // ::/DCIM/105ZELIV/ZELI0007.MP4
        if (p == std::string::npos || line.size() != p + 6 + 9 + 12 || line[p + 14] != '/')
            continue;
        const std::string name = line.substr(p + 15), ext = name.substr(9);
        if (name.compare(0, 4, "ZELI") == 0 && (ext == "MP4" || ext == "JPG"))
            nums[std::stoi(line.substr(p + 6, 3))].insert(std::stoi(name.substr(4, 4)));
    }
    std::map<int, int> out;
    for (auto &[d, n] : nums)
        out[d] = (int)n.size();
    return out;
}

// Sessions of recording and deleting with the database on, a PC changing the card between
// them (clips added and removed, directories added, removed and renamed): every mount's
// picture is the card's.
TEST_F(Itm, SessionsWithPcChangesBetweenThemMatchTheCard)
{
    std::string img = tree_card({6, 5, 8, 2, 7});
    std::mt19937 rng(20);
    static std::map<int, int> seen, kept;
    static uint32_t seed;
    std::map<int, int> expect_prev = pc_counts(run("mdir -/ -b " + m(img) + " ::/DCIM").text);
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        seed = rng();
        seen.clear();
        run_card(img, [] {
            mount_result r;
            mount(r);
            for (int d = 100; d <= 999; d++)
                if (root(3)->dir_fcount[d - 100])
                    seen[d] = root(3)->dir_fcount[d - 100];
            std::mt19937 g(seed);
            for (int op = 0; op < 6; op++) {
                if (g() % 3) {
                    const bool clip = g() % 2;
                    record(clip ? "MP4" : "JPG", clip ? 2 : 0, 20);
                }
                else {
                    static char first[128];
                    if (cmd(MW_DMF_GET_FIRST_FILE, 2, {2, w(first), 0}) > 0)
                        cmd(MW_DMF_DEL_FILE, 2, {2, w(first)});
                }
            }
            if (g() % 2) {
                ASSERT_EQ(cmd_value(MW_DMF_ITM_FLUSH, 3, 0), 0);
                while (G_dcf->refresh_busy)
                    dly_tsk(10);
            }
            // The tables as the session's own work left them, every clip closed and accounted.
            cmd(MW_DMF_SYNC_INFO, 2, {2, 1});
            cmd(MW_DMF_SYNC_INFO, 0, {0, 1});
            kept.clear();
            for (int d = 100; d <= 999; d++)
                if (root(3)->dir_fcount[d - 100])
                    kept[d] = root(3)->dir_fcount[d - 100];
        });
        next_board();
        // The mount's picture is the card as the last round's PC left it.
        EXPECT_EQ(seen, expect_prev);
        auto before = pc_counts(run("mdir -/ -b " + m(img) + " ::/DCIM").text);
        ASSERT_FALSE(before.empty());
        // And the tables the session kept are the card it left.
        EXPECT_EQ(kept, before);
        // The PC's changes for the next round.
        const int which = round % 4;
        auto it = before.begin();
        std::advance(it, long(rng() % before.size()));
        const int d = it->first;
        char dir[64];
        snprintf(dir, sizeof dir, "::/DCIM/%dZELIV", d);
        if (which == 0)
            put(img, std::to_string(d) + "ZELIV/ZELI0" + std::to_string(900 + round) + ".MP4", 40);
        else if (which == 1)
            put(img, std::to_string(300 + round) + "ZELIV/ZELI0001.MP4", 40);
        else if (which == 2)
            run("mdeltree " + m(img) + " " + dir);
        else
            run("mdel " + m(img) + " '" + std::string(dir) + "/ZELI000" + std::to_string(1 + rng() % 5) + ".*'");
        expect_prev = pc_counts(run("mdir -/ -b " + m(img) + " ::/DCIM").text);
        expect_clean(img);
    }
}

// A card whose volume gives no directory CRC (the card manager reports exFAT): the database is
// not used, every mount scans.
TEST_F(Itm, WithoutDirectoryCrcsEveryMountScans)
{
    std::string img = tree_card({6, 5});
    for (int i = 0; i < 2; i++) {
        static mount_result r;
        run_card(img, [] { mount(r); }, 7);
        EXPECT_EQ(r.objects, 11);
        EXPECT_EQ(r.searches, 3u);
        EXPECT_EQ(dcf_itm_in_use(), 0);
        next_board();
    }
    EXPECT_NE(run("mdir " + m(img) + " ::/MISC/itm.bin").status, 0);
}

// A mutation of a good database file; each must be refused and the file rebuilt.
struct mutation {
    const char *what;
    void (*edit)(std::string &b);
};

const mutation k_mutations[] = {
    {"total length 0 (power lost with changes pending)", [](std::string &b) { put32(b, total_at, 0); }},
    {"another version", [](std::string &b) { b[0] = 0x02; }},
    {"header length", [](std::string &b) { put32(b, hlen_at, 0xDEE5); }},
    {"data size beyond any bitmap", [](std::string &b) { put32(b, dsize_at, 0x7fffffff); }},
    {"data size one byte more", [](std::string &b) { put32(b, dsize_at, 1251); }},
    {"block bitmap length", [](std::string &b) { put32(b, le32(b, dir_off_at(100, 3)) + 4, 0x10000000); }},
    {"block of another directory",
     [](std::string &b) { put32(b, dir_off_at(100, 3), le32(b, dir_off_at(101, 3))); }},
    {"block dnum", [](std::string &b) { put32(b, le32(b, dir_off_at(102, 2)), 777); }},
    {"offset past the end", [](std::string &b) { put32(b, dir_off_at(101, 0), uint32_t(b.size()) + 64); }},
    {"offset inside the header", [](std::string &b) { put32(b, dir_off_at(101, 3), 16); }},
    {"offset wrapping round", [](std::string &b) { put32(b, dir_off_at(100, 2), 0xfffffff0u); }},
    {"object count against the bitmap", [](std::string &b) { put32(b, le32(b, dir_off_at(100, 3)) + 28, 9999); }},
    {"newest object outside the directory",
     [](std::string &b) { put32(b, le32(b, dir_off_at(102, 3)) + 20, 0x40000000u | (500u << 17) | 3u); }},
    {"a number of the first directory's stills table",
     [](std::string &b) { b[le32(b, dir_off_at(102, 0)) + 48] ^= 0x01; }},
    {"truncated in the last block", [](std::string &b) { b.resize(b.size() - 100); }},
    {"truncated in the header", [](std::string &b) { b.resize(3000); }},
    {"empty file", [](std::string &b) { b.clear(); }},
};

TEST_F(Itm, CorruptOrCraftedDatabaseIsRefusedAndRebuilt)
{
    std::string good = db_card({6, 5, 8});
    std::string img = path("m.img");
    for (const mutation &mu : k_mutations) {
        SCOPED_TRACE(mu.what);
        std::filesystem::copy_file(good, img, std::filesystem::copy_options::overwrite_existing);
        static const mutation *cur;
        cur = &mu;
        const mount_result r = session(img, [] {
            std::string b = read_db();
            ASSERT_GT(b.size(), 0xDEE4u);
            cur->edit(b);
            write_db(b);
        });
        EXPECT_EQ(r.objects, 19);
        EXPECT_EQ(r.dirs, 3);
        EXPECT_TRUE(r.db_valid);
        // Rebuilt: the next mount takes every directory from it.
        EXPECT_EQ(session(img).searches, 0u);
    }
}

TEST_F(Itm, FreedBlockIsReusedAndCompactionGoesThroughBak)
{
    std::string img = db_card({6, 5, 8, 2});
    run_card(img, [] {
        ASSERT_NO_FATAL_FAILURE(remount(1u));
        uint32_t off101 = 0, off103 = 0;
        ASSERT_EQ(dcf_itm_get_dir_offset(3, 101, &off101), 0);
        const uint32_t total = le32(read_db(), total_at);
        ASSERT_EQ(dcf_itm_is_dir_stored(3, 103), 0);
        // 101 dropped, 103 stored: 103 takes 101's block, the file does not grow.
        ASSERT_EQ(dcf_itm_del_dir(3, 101), 0);
        EXPECT_EQ(dcf_itm_get_waterlevel(), 1);
        EXPECT_EQ(le32(read_db(), total_at), 0u);   // changes pending: not to be trusted
        dcft *t = dcfu_create_single_dir_info(1250);
        ASSERT_NE(t, nullptr);
        t->dnum = 103;
        set_file_num(t, 1);
        set_file_num(t, 2);
        t->total_famount = 2;
        t->max_index = dcf_make_index(103, 2);
        ASSERT_EQ(dcf_itm_create_dir(3, 103, t), 0);
        ASSERT_EQ(dcf_itm_get_dir_offset(3, 103, &off103), 0);
        EXPECT_EQ(off103, off101);
        EXPECT_EQ(dcf_itm_create_dir(3, 103, t), -1);   // stored already
        dcfu_release_single_dir_info(t);
        // The compaction's temporary name is taken by a directory: nothing is replaced.
        ASSERT_EQ(ff_mkdir("D:\\MISC\\itm_bak.bin"), 0);
        EXPECT_EQ(dcf_itm_refresh(), -1);
        EXPECT_EQ(dcf_itm_get_waterlevel(), 1);
        ASSERT_EQ(ff_rmdir("D:\\MISC\\itm_bak.bin"), 0);
        EXPECT_EQ(dcf_itm_refresh(), 0);
        EXPECT_EQ(dcf_itm_get_waterlevel(), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\MISC\\itm_bak.bin"), 0);
        std::string b = read_db();
        EXPECT_EQ(le32(b, total_at), b.size());
        EXPECT_LE(b.size(), total);
        EXPECT_EQ(dcf_itm_is_dir_stored(3, 101), 0);
        EXPECT_EQ(dcf_itm_is_dir_stored(3, 103), 1);
        static dcft *q;
        q = dcfu_create_single_dir_info(1250);
        ASSERT_EQ(dcf_itm_query_dir(3, 103, q), 0);
        EXPECT_EQ(q->total_famount, 2);
        EXPECT_EQ(dcf_itm_query_dir(3, 101, q), -1);
        dcfu_release_single_dir_info(q);
    });
    next_board();
    // 101 is no longer stored and 103 only for one root of the group: both are searched.
    const mount_result after = session(img);
    EXPECT_EQ(after.objects, 21);
    EXPECT_EQ(after.searches, 2u);
}

TEST_F(Itm, DeletionThenRefreshCompacts)
{
    std::string img = db_card({6, 5, 8});
    run_card(img, [] {
        ASSERT_NO_FATAL_FAILURE(remount(0u));
        const uint32_t before = (uint32_t)read_db().size();
        ASSERT_EQ(cmd(MW_DMF_DEL_FILE, 2, {2, w("D:\\DCIM\\101ZELIV\\ZELI0002.MP4")}), 0);
        EXPECT_EQ(root(3)->root_fcount, 18);
        const unsigned s = dcf_scan_search_count();
        ASSERT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        EXPECT_EQ(dcf_scan_search_count() - s, 1u);   // 101 only
        EXPECT_EQ(root(3)->root_fcount, 18);
        EXPECT_EQ(dcf_itm_get_waterlevel(), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\MISC\\itm_bak.bin"), 0);
        std::string b = read_db();
        EXPECT_EQ(le32(b, total_at), b.size());
        EXPECT_EQ(b.size(), before);   // the dropped blocks of 101 gone, the new ones in
    });
    next_board();
    const mount_result after = session(img);
    EXPECT_EQ(after.objects, 18);
    EXPECT_EQ(after.searches, 0u);
    // The camera records and writes the database back; the card is then pulled.
    run_card(img, [] {
        mount_result r;
        mount(r);
        EXPECT_EQ(record(), "D:\\DCIM\\102ZELIV\\ZELI0009.MP4");
        EXPECT_EQ(record(), "D:\\DCIM\\102ZELIV\\ZELI0010.MP4");
        ASSERT_EQ(cmd_value(MW_DMF_ITM_FLUSH, 3, 0), 0);
        while (G_dcf->refresh_busy)
            dly_tsk(10);
        EXPECT_EQ(record(), "D:\\DCIM\\102ZELIV\\ZELI0011.MP4");
    });
    next_board();
    // The recording directory changed after its block was stored: it is searched again.
    const mount_result pulled = session(img);
    EXPECT_EQ(pulled.objects, 21);
    EXPECT_EQ(pulled.searches, 1u);
    expect_clean(img);
}

// A deletion by the camera goes into the stored table with the directory's fresh CRC: the next
// mount of the unchanged card takes the directory from the database; a PC's later change to it
// still has it searched.
TEST_F(Itm, CameraDeletionKeepsTheDirectoryStored)
{
    std::string img = db_card({6, 5, 8});
    run_card(img, [] {
        ASSERT_NO_FATAL_FAILURE(remount(0u));
        ASSERT_EQ(cmd(MW_DMF_DEL_FILE, 2, {2, w("D:\\DCIM\\101ZELIV\\ZELI0002.MP4")}), 0);
        ASSERT_EQ(cmd_value(MW_DMF_ITM_FLUSH, 3, 0), 0);
        while (G_dcf->refresh_busy)
            dly_tsk(10);
    });
    next_board();
    const mount_result after = session(img);
    EXPECT_EQ(after.objects, 18);
    EXPECT_EQ(after.searches, 0u);
    EXPECT_TRUE(after.db_valid);
    EXPECT_EQ(pc_counts(run("mdir -/ -b " + m(img) + " ::/DCIM").text), (std::map<int, int>{{100, 6}, {101, 4}, {102, 8}}));
    put(img, "101ZELIV/ZELI0030.MP4", 30);
    const mount_result pc = session(img);
    EXPECT_EQ(pc.objects, 19);
    EXPECT_EQ(pc.searches, 1u);   // 101
    expect_clean(img);
}

TEST_F(Itm, SwitchedOffTheDatabaseIsLeftAlone)
{
    std::string img = db_card({6, 5});
    run_card(img, [] {
        ASSERT_NO_FATAL_FAILURE(remount(0u));
        const std::string before = read_db();
        ASSERT_EQ(cmd_value(MW_DMF_ITM_ENABLE, 3, 0), 0);
        const unsigned s = dcf_scan_search_count();
        ASSERT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        EXPECT_EQ(dcf_scan_search_count() - s, 3u);   // the root and both directories
        EXPECT_EQ(root(3)->root_fcount, 11);
        EXPECT_EQ(cmd_value(MW_DMF_ITM_FLUSH, 3, 0), 0);
        while (G_dcf->refresh_busy)
            dly_tsk(10);
        EXPECT_EQ(read_db(), before);
    });
}

// The cache of one directory per root type: additions and removals written back at refresh.
TEST_F(Itm, CacheChangesReachTheFileAtRefresh)
{
    std::string img = db_card({6, 5, 8});
    run_card(img, [] {
        mount_result r;
        mount(r);
        ele_info e{};
        e.size = 1000;
        // A clip recorded into 101 (numbers 1-5 there): counted in the cached table.
        ASSERT_EQ(dcf_itm_cache_add_file(2, dcf_make_index(101, 6), &e, 1250, 0), 0);
        ASSERT_EQ(dcf_itm_cache_add_file(2, dcf_make_index(101, 6), &e, 1250, 1), 0);   // its THM
        EXPECT_EQ(dcf_itm_cache_add_file(2, dcf_make_index(101, 6), &e, 999, 0), -1);  // wrong length
        ASSERT_EQ(dcf_itm_cache_del_file(2, dcf_make_index(101, 5), &e), 0);
        static dcft *q;
        q = dcfu_create_single_dir_info(1250);
        ASSERT_EQ(dcf_itm_cache_query_dir(2, 101, q), 0);
        EXPECT_EQ(q->max_index, dcf_make_index(101, 6));
        const int count = q->total_famount;
        // Another directory through the same cache writes 101 back first.
        ASSERT_EQ(dcf_itm_cache_query_dir(2, 100, q), 0);
        ASSERT_EQ(dcf_itm_refresh(), 0);
        ASSERT_EQ(dcf_itm_query_dir(2, 101, q), 0);
        EXPECT_EQ(q->total_famount, count);
        EXPECT_EQ(q->max_index, dcf_make_index(101, 6));
        EXPECT_EQ(dcf_bm_test(q->fidx_tbls, 5), 0);
        EXPECT_EQ(dcf_bm_test(q->fidx_tbls, 6), 1);
        dcfu_release_single_dir_info(q);
        EXPECT_EQ(dcf_itm_cache_del_file(2, dcf_make_index(150, 1), &e), -1);   // not stored
    });
}

}  // namespace

namespace {

// The self-check agrees with a database that describes the card, and finds one that does not.
TEST_F(Itm, SelfCheckFindsATableThatIsNotTheCards)
{
    std::string img = db_card({6, 5, 8});
    run_card(img, [] {
        ASSERT_NO_FATAL_FAILURE(remount(0u));
        EXPECT_EQ(dcf_itm_unit_test(0), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\MISC\\itm_chk.bin"), 0);
        // A clip the card does not hold, put into 101's stored table with the CRC of now.
        ele_info e{};
        e.size = 5;
        ASSERT_EQ(dcf_itm_cache_add_file(3, dcf_make_index(101, 7), &e, 1250, 0), 0);
        ASSERT_EQ(dcf_itm_refresh(), 0);
        EXPECT_EQ(dcf_itm_unit_test(2), -1);
        // The next refresh takes the wrong table; the drive check sees it against a scan.
        ASSERT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        EXPECT_EQ(root(3)->root_fcount, 20);
        EXPECT_EQ(dcf_itm_unit_test(1), -1);
    });
}

}  // namespace
