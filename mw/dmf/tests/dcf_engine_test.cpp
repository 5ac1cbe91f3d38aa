// The DCF engine on card images: configuration, roots, refresh and numbering, deletion and
// moves, the DMF registry, and a randomised workload against the PC's view of the card.

#include <random>
#include <set>

#include "dcf_engine_fixture.h"

using namespace dcfeng;

namespace {

// Numbers of the objects of one directory as mdir lists them (DCF names only).
std::map<int, std::set<int>> card_objects(const std::string &img, const std::string &m)
{
    std::map<int, std::set<int>> out;
    auto r = run("mdir -/ -b " + m + " ::/DCIM");
    std::istringstream in(r.text);
    std::string line;
    while (std::getline(in, line)) {
        // ::/DCIM/105ZELIV/ZELI0007.MP4
        auto p = line.find("/DCIM/");
        if (p == std::string::npos || line.size() < p + 6 + 9 + 12 || line[p + 14] != '/')
            continue;
        std::string dir = line.substr(p + 6, 8), name = line.substr(p + 15);
        if (name.size() != 12 || name[8] != '.')
            continue;
        std::string ext = name.substr(9);
        if (ext != "MP4" && ext != "JPG")
            continue;
        out[std::stoi(dir.substr(0, 3))].insert(std::stoi(name.substr(4, 4)));
    }
    return out;
}

TEST_F(Engine, DefaultNumberingStartsAt100ZelivZeli0001)
{
    std::string img = card({});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        EXPECT_EQ(record(), "D:\\DCIM\\100ZELIV\\ZELI0001.MP4");
        EXPECT_EQ(record(), "D:\\DCIM\\100ZELIV\\ZELI0002.MP4");
        EXPECT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        EXPECT_EQ(root(3)->root_fcount, 2);
        EXPECT_EQ(record(), "D:\\DCIM\\100ZELIV\\ZELI0003.MP4");
        EXPECT_EQ(record("JPG", 0), "D:\\DCIM\\100ZELIV\\ZELI0004.JPG");
        // Pre-creation reserves the name the next creation gives.
        static char pre[128];
        ASSERT_EQ(cmd(MW_DMF_PRE_CREATE_FILE, 2, {2, 0, w("MP4"), w(pre), 0}), 0);
        EXPECT_STREQ(pre, "D:\\DCIM\\100ZELIV\\ZELI0005.MP4");
        EXPECT_EQ(create(), pre);
        EXPECT_EQ(cmd(MW_DMF_IS_FIRST_FILE, 2, {2, w("D:\\DCIM\\100ZELIV\\ZELI0001.MP4")}), 1);
        EXPECT_EQ(cmd(MW_DMF_IS_FIRST_FILE, 2, {2, w("D:\\DCIM\\100ZELIV\\ZELI0002.MP4")}), 0);
        EXPECT_EQ(cmd(MW_DMF_IS_LAST_FILE, 2, {2, w(pre)}), 1);
        static char cur[128];
        EXPECT_EQ(cmd(MW_DMF_GET_CUR_FILE_EXT, 2, {2, w("THM"), 0, w(cur)}), 0);
        EXPECT_STREQ(cur, "D:\\DCIM\\100ZELIV\\ZELI0005.THM");
        // A main file of another root's kind is refused: a search of the card would file it
        // under the other root, and the tables would no longer be the card's.
        int rv = 0;
        EXPECT_EQ(create("JPG", 2, &rv), "");
        EXPECT_EQ(rv, -1);
        EXPECT_EQ(create("MP4", 0, &rv), "");
        EXPECT_EQ(rv, -1);
        EXPECT_EQ(cmd(MW_DMF_PRE_CREATE_FILE, 0, {0, 0, w("MOV"), w(pre), 0}), -1);
        EXPECT_EQ(root(3)->root_fcount, 5);
    });
    expect_clean(img);
}

TEST_F(Engine, ConfigurationIsCheckedAndRoundTrips)
{
    std::string img = card({});
    run_card(img, [] {
        start_engine();
        struct { const char *what; void (*edit)(dmf_dcf_config &); } bad[] = {
            {"max_dir_num 1000", [](dmf_dcf_config &c) { c.max_dir_num = 1000; }},
            {"max_file_num 10000", [](dmf_dcf_config &c) { c.max_file_num = 10000; }},
            {"max_file_num 0", [](dmf_dcf_config &c) { c.max_file_num = 0; }},
            {"min_dir_num 99", [](dmf_dcf_config &c) { c.min_dir_num = 99; }},
            {"min above max", [](dmf_dcf_config &c) { c.min_dir_num = 500; c.max_dir_num = 400; }},
            {"reuse_fid 4", [](dmf_dcf_config &c) { c.reuse_fid = 4; }},
            {"file_pfix_mode 5", [](dmf_dcf_config &c) { c.file_pfix_mode = 5; }},
            {"split_digitals 3", [](dmf_dcf_config &c) { c.split_digitals = 3; }},
        };
        for (auto &b : bad) {
            dmf_dcf_config c = defaults();
            b.edit(c);
            EXPECT_EQ(set_config(c), -1) << b.what;
        }
        dmf_dcf_config got{};
        ASSERT_EQ(cmd_value(MW_DMF_GET_CONFIG, 3, w(&got)), 0);
        EXPECT_EQ(memcmp(&got, &G_dcf->config, sizeof got), 0);
        EXPECT_EQ(got.config_flags, DCF_CFG_DEFAULT);

        dmf_dcf_config c{0x2003u, 500, 950, 600, 200, 2, 1, 5, 6, 4, 0, 1, 3, 2, 7, 9, 1};
        ASSERT_EQ(set_config(c), 0);
        ASSERT_EQ(cmd_value(MW_DMF_GET_CONFIG, 3, w(&got)), 0);
        EXPECT_EQ(memcmp(&got, &c, sizeof c), 0);   // all 24 bytes

        c.config_flags = 0x3003u;   // removing empty directories excludes starting at the last one
        ASSERT_EQ(set_config(c), 0);
        EXPECT_EQ(G_dcf->config.config_flags, 0x1003u);

        // One parameter at a time, through the instance.
        uint32_t sp[3] = {0, DCF_PARAM_REUSE_FID, 4};
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_SET, nullptr, sp), -1);
        EXPECT_EQ(G_dcf->config.reuse_fid, 2);
        uint32_t sp2[3] = {0, DCF_PARAM_CONFIG_FLAGS, 0x3001u};
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_SET, nullptr, sp2), 0);
        uint32_t v = 0;
        uint32_t gp[3] = {0, DCF_PARAM_CONFIG_FLAGS, w(&v)};
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_GET, nullptr, gp), 0);
        EXPECT_EQ(v, 0x1001u);
    });
}

TEST_F(Engine, RegistryEdges)
{
    std::string img = card({});
    run_card(img, [] {
        start_engine();
        uint8_t bad_id = 5;
        uint32_t reg[2] = {w(&dmf_dcf_ops[1]), w(&bad_id)};
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_REGISTER, nullptr, reg), -1);
        // The type-3 instance fanned out into four entries of D.
        for (int t = 0; t < 4; t++) {
            uint32_t p[2] = {w("d:"), (uint32_t)t};
            EXPECT_EQ(mw_dmf_cmd(MW_DMF_GET_ID, nullptr, p), 0) << t;
        }
        // A second implementation whose instances cost nothing fills the table.
        static const dmf_ops fake = {[](uint8_t *id) { *id = 2; return 0; },
                                     [](const dmf_instance_rec *) { return 0; }, nullptr, nullptr,
                                     nullptr, [](uint32_t, uint32_t *) { return 7; }};
        uint8_t fake_id = 0xff;
        uint32_t reg2[2] = {w(&fake), w(&fake_id)};
        ASSERT_EQ(mw_dmf_cmd(MW_DMF_REGISTER, nullptr, reg2), 0);
        int32_t out = 0;
        for (char d : {'e', 'f', 'g', 'h'}) {
            dmf_instance_rec rec{d, {0, 0, 0}, 3, 2, &fake};
            uint32_t p[2] = {w(&rec), w(&out)};
            EXPECT_EQ(mw_dmf_cmd(MW_DMF_CREATE, nullptr, p), 0) << d;
        }
        EXPECT_EQ(out, 16);
        dmf_instance_rec rec{'i', {0, 0, 0}, 2, 2, &fake};
        uint32_t p[2] = {w(&rec), w(&out)};
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_CREATE, nullptr, p), -1);   // a 21st instance
        EXPECT_EQ(out, -1);
        uint32_t q[2] = {w("h:"), 1};
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_GET_ID, nullptr, q), 2);
        for (const char *d : {"E:", "F:", "G:", "H:"})
            EXPECT_GE(dcf_select_drive(d), 0) << d;
        EXPECT_EQ(dcf_select_drive("I:"), -1);   // a sixth drive letter
        EXPECT_EQ(G_dcf->act_slot, -1);
        ASSERT_GE(dcf_select_drive("D:"), 0);

        G_dcf->status = 0;
        EXPECT_EQ(cmd(0xbc001022u, 2, {2}), -1);
        EXPECT_EQ(G_dcf->status & DCF_ST_CMD_FAILED, DCF_ST_CMD_FAILED);
        const uint32_t id[2] = {0, 2};
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_CREATE_FILE, nullptr, nullptr), -1);   // no id parameter
        EXPECT_EQ(mw_dmf_cmd(MW_DMF_MOD_FILENAME, id, nullptr), -1);
    });
}

TEST_F(Engine, GroupsFollowPathAndPostfixAndSequentialSkipsNumbersOfTheGroup)
{
    std::string img = card({{"100ZELIV/ZELI0005.MP4", 10}, {"100ZELIV/ZELI0006.JPG", 10}});
    run_card(img, [] {
        start_engine(2);
        static const dcf_mode_strings aud_s = {nullptr, nullptr, "AUDIO", "SND_", nullptr};
        ASSERT_NO_FATAL_FAILURE(add_root(0));
        ASSERT_NO_FATAL_FAILURE(add_root(1, &aud_s));
        dmf_dcf_config c = defaults();
        c.config_flags |= DCF_CFG_SEQUENTIAL;
        ASSERT_EQ(set_config(c), 0);
        EXPECT_EQ(root(0)->root_gidx, root(2)->root_gidx);
        EXPECT_NE(root(1)->root_gidx, root(0)->root_gidx);
        EXPECT_EQ(root(0)->root_fcount, 1);
        EXPECT_EQ(root(2)->root_fcount, 1);
        // 6 is the image root's: the clip goes to 7.
        EXPECT_EQ(create(), "D:\\DCIM\\100ZELIV\\ZELI0007.MP4");
        EXPECT_EQ(create("JPG", 0), "D:\\DCIM\\100ZELIV\\ZELI0008.JPG");
        // The audio scan accepts 100ZELIV as its directory 100 (any postfix of the length), but
        // creation wants its own postfix: the next number.
        EXPECT_EQ(create("WAV", 1), "D:\\DCIM\\101AUDIO\\SND_0001.WAV");
    });
}

TEST_F(Engine, LastDirectoryExhaustedStopsOrWraps)
{
    std::string img = card({{"999ZELIV/ZELI9999.MP4", 10}, {"100ZELIV/ZELI0001.MP4", 10}});
    run_card(img, [] {
        start_engine();
        dmf_dcf_config c = defaults();
        c.config_flags &= ~DCF_CFG_DIR_WRAP;
        ASSERT_EQ(set_config(c), 0);
        int rv = 0;
        EXPECT_EQ(create("MP4", 2, &rv), "");
        EXPECT_EQ(rv, -2);
        EXPECT_EQ(cmd(MW_DMF_GET_STATUS, 3, {}) & 0x3, 0x3);   // no directory left, the command failed
        c.config_flags |= DCF_CFG_DIR_WRAP;
        ASSERT_EQ(set_config(c), 0);
        EXPECT_EQ(create(), "D:\\DCIM\\100ZELIV\\ZELI0002.MP4");
        EXPECT_EQ(G_dcf->status & DCF_ST_NO_DIR, 0u);
    });
}

TEST_F(Engine, FullDirectoryGoesToTheNextAndGapsAreReusedWhenAsked)
{
    std::string img = card({{"105ZELIV/ZELI0001.MP4", 10}, {"105ZELIV/ZELI0002.MP4", 10},
                            {"105ZELIV/ZELI0003.MP4", 10}, {"999ZELIV/ZELI0001.MP4", 10},
                            {"999ZELIV/ZELI0003.MP4", 10}, {"999ZELIV/ZELI9999.MP4", 10}});
    run_card(img, [] {
        start_engine();
        dmf_dcf_config c = defaults();
        c.max_file_num = 3;
        ASSERT_EQ(set_config(c), 0);
        ASSERT_EQ(dcf_set_last_index(2, dcf_make_index(105, 3)), 0);
        EXPECT_EQ(create(), "D:\\DCIM\\106ZELIV\\ZELI0001.MP4");
        c.max_file_num = 9999;
        c.reuse_fid = 2;
        c.config_flags &= ~DCF_CFG_DIR_WRAP;
        ASSERT_EQ(set_config(c), 0);   // the newest directory is 999, its last number 9999
        EXPECT_EQ(create(), "D:\\DCIM\\999ZELIV\\ZELI0002.MP4");
    });
}

TEST_F(Engine, CyclicReuseRecyclesTheNextNumberButNeverALockedClip)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4!", 10}, {"100ZELIV/ZELI0002.MP4", 10},
                            {"100ZELIV/ZELI0002.THM", 10}, {"100ZELIV/ZELI0003.MP4", 10},
                            {"100ZELIV/ZELI0004.MP4", 10}, {"100ZELIV/ZELI0005.MP4", 10}});
    run_card(img, [] {
        start_engine();
        dmf_dcf_config c = defaults();
        c.max_file_num = 5;
        c.reuse_fid = 3;
        ASSERT_EQ(set_config(c), 0);
        EXPECT_EQ(create(), "D:\\DCIM\\100ZELIV\\ZELI0002.MP4");   // 1 is locked
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0002.THM"), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.MP4"), 1);
        EXPECT_EQ(root(3)->root_fcount, 5);
    });
    expect_clean(img);
}

TEST_F(Engine, DeletionKeepsAnImageSurvivorAndRefusesLockedObjects)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 100}, {"100ZELIV/ZELI0001.THM", 10},
                            {"100ZELIV/ZELI0001.JPG", 50}, {"100ZELIV/ZELI0002.MP4!", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        EXPECT_EQ(root(2)->root_fcount, 2);
        EXPECT_EQ(root(0)->root_fcount, 1);
        EXPECT_EQ(cmd(MW_DMF_DEL_FILE, 2, {2, w("D:\\DCIM\\100ZELIV\\ZELI0001.MP4")}), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.MP4"), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.THM"), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.JPG"), 1);
        EXPECT_EQ(root(2)->root_fcount, 1);
        EXPECT_EQ(root(0)->root_fcount, 1);
        EXPECT_EQ(root(3)->root_fcount, 2);   // the image is an object of its own again
        EXPECT_EQ(cmd(MW_DMF_DEL_FILE, 2, {2, w("D:\\DCIM\\100ZELIV\\ZELI0002.MP4")}), -1);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0002.MP4"), 1);
        EXPECT_EQ(cmd(MW_DMF_DEL_FILE, 0, {0, w("D:\\DCIM\\100ZELIV\\ZELI0002.MP4")}), -1);   // wrong type
        // A scan locks the companions of a locked clip.
    });
    expect_clean(img);
}

TEST_F(Engine, ScanRulesAndEmptyFiles)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 0}, {"100ZELIV/ZELI001A.JPG", 5},
                            {"100ZELIV/ZELIX0001.JPG", 5}, {"100ZELIV/ZELI0005.MP4!", 5},
                            {"100ZELIV/ZELI0005.THM", 5}, {"100ZZZZZ/ZELI0003.JPG", 5},
                            {"101ZELIV/ZELI0009.JPG", 5}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.MP4"), 0);   // empty: removed
        EXPECT_EQ(dcfu_is_readonly("D:\\DCIM\\100ZELIV\\ZELI0005.THM"), 1);
        EXPECT_EQ(root(2)->root_fcount, 1);
        // 100ZZZZZ has the number of 100ZELIV: directory 100 is 100ZELIV, its image not counted.
        EXPECT_EQ(root(0)->root_fcount, 1);
        EXPECT_EQ(root(3)->root_count, 2);
        // An empty file of a recording still being written stays.
        std::string p = create();
        ASSERT_EQ(p, "D:\\DCIM\\101ZELIV\\ZELI0010.MP4");
        ff_file *f = ff_fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(dcf_refresh_dir_info_impl(root(3), 101, DCF_TM_TMP), 0);
        EXPECT_EQ(dcfu_file_exist(p.c_str()), 1);
        ff_fclose(f);
    });
}

TEST_F(Engine, RefreshDuringTheBackgroundPassAbortsIt)
{
    std::string img = card({});
    for (int d = 100; d < 130; d++)
        put(img, std::to_string(d) + "ZELIV/ZELI0001.JPG", 5);
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        EXPECT_EQ(root(3)->root_count, 30);
        ASSERT_EQ(cmd_value(MW_DMF_REFRESH, 3, w("D:")), 0);
        EXPECT_EQ(G_dcf->refresh_busy, 1);
        EXPECT_EQ(cmd_value(MW_DMF_REFRESH, 3, w("D:")), -1);   // busy: refused at once
        G_dcf->refresh_abort = 1;   // what a new refresh does while the pass runs
        while (G_dcf->refresh_busy)
            dly_tsk(10);
        EXPECT_EQ(root(3)->root_count, 1);   // stopped before its first directory
        EXPECT_EQ(G_dcf->refresh_abort, 0);
        EXPECT_EQ(dcf_refresh("D:", 1), 0);
        EXPECT_EQ(root(3)->root_count, 30);
        EXPECT_EQ(root(3)->root_fcount, 30);
        // The windows around the newest directory (129): the next round the wrap, the previous.
        EXPECT_EQ(root(3)->dcft_pbn->dnum, 100);
        EXPECT_EQ(root(3)->dcft_pbn->total_famount, 1);
        EXPECT_EQ(root(3)->dcft_pbp->dnum, 128);
        EXPECT_EQ(root(0)->dcft_pbp->total_famount, 1);
    });
}

TEST_F(Engine, MoveAcrossDrivesCopiesAndRefusesLockedDestinations)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 100}, {"100ZELIV/ZELI0001.THM", 10},
                            {"100ZELIV/ZELI0002.MP4", 10}});
    std::string img2 = pc_card("e.img", 64, "-F 32");
    run("mmd " + m(img2) + " ::/DCIM ::/DCIM/100ZELIV");
    cardtest::write_file(path("g.bin"), "locked");
    run("mcopy " + m(img2) + " '" + path("g.bin") + "' ::/DCIM/100ZELIV/ZELI0007.MP4");
    run("mattrib " + m(img2) + " +r ::/DCIM/100ZELIV/ZELI0007.MP4");
    run_card(img, [] {
        start_engine();
        ASSERT_NO_FATAL_FAILURE(add_root(3, &zeli_names, 'e'));
        ASSERT_GE(dcf_select_drive("D:"), 0);
        ASSERT_EQ(set_config(defaults()), 0);
        ASSERT_EQ(dcf_refresh("E:", 1), 0);
        EXPECT_EQ(cmd(MW_DMF_MOVE_FILE, 2, {2, w("D:\\DCIM\\100ZELIV\\ZELI0002.MP4"),
                                           w("E:\\DCIM\\100ZELIV\\ZELI0007.MP4")}), -1);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0002.MP4"), 1);
        EXPECT_EQ(cmd(MW_DMF_MOVE_FILE, 2, {2, w("D:\\DCIM\\100ZELIV\\ZELI0001.MP4"),
                                           w("E:\\DCIM\\100ZELIV\\ZELI0003.MP4")}), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.MP4"), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.THM"), 0);
        EXPECT_EQ(dcfu_file_exist("E:\\DCIM\\100ZELIV\\ZELI0003.MP4"), 1);
        EXPECT_EQ(dcfu_file_exist("E:\\DCIM\\100ZELIV\\ZELI0003.THM"), 1);
        EXPECT_EQ(root(2)->root_fcount, 1);
    }, 0x0c, img2);
    expect_clean(img);
    expect_clean(img2);
}

TEST_F(Engine, NameTakenOnTheCardIsSkipped)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        // A file the tables do not know (written behind the engine's back).
        ff_file *f = ff_fopen("D:\\DCIM\\100ZELIV\\ZELI0002.JPG", "w");
        ASSERT_NE(f, nullptr);
        ff_fwrite("x", 1, 1, f);
        ff_fclose(f);
        EXPECT_EQ(create(), "D:\\DCIM\\100ZELIV\\ZELI0003.MP4");
    });
}

// Creates and deletes mixed with files a PC adds and removes between sessions; after every
// session the engine's counts match the card and the volume is clean.
TEST_F(Engine, RandomWorkloadMatchesTheCard)
{
    std::string img = card({});
    std::mt19937 rng(1234);
    static std::map<int, int> seen;   // directory -> objects in the engine's picture
    for (int round = 0; round < 3; round++) {
        static uint32_t seed;
        seed = rng();
        seen.clear();
        run_card(img, [] {
            start_engine();
            dmf_dcf_config c = defaults();
            c.max_file_num = 6;
            ASSERT_EQ(set_config(c), 0);
            std::mt19937 r(seed);
            std::vector<std::string> mine;
            for (int op = 0; op < 25; op++) {
                if (mine.empty() || r() % 3) {
                    const bool jpg = r() % 3 == 0;
                    std::string p = record(jpg ? "JPG" : "MP4", jpg ? 0 : 2, 10 + r() % 100);
                    if (!p.empty())
                        mine.push_back(p);
                } else {
                    size_t i = r() % mine.size();
                    const char *p = mine[i].c_str();
                    int type = strstr(p, ".JPG") ? 0 : 2;
                    EXPECT_EQ(cmd(MW_DMF_DEL_FILE, type, {(uint32_t)type, w(p)}), 0) << p;
                    mine.erase(mine.begin() + (long)i);
                }
            }
            // The picture the engine kept while working, not a fresh scan.
            cmd(MW_DMF_SYNC_INFO, 2, {2, 1});
            cmd(MW_DMF_SYNC_INFO, 0, {0, 1});
            dcfr *all = root(3);
            for (int d = 100; d <= 999; d++)
                if (all->dir_fcount[d - 100])
                    seen[d] = all->dir_fcount[d - 100];
        });
        auto on_card = card_objects(img, m(img));
        std::map<int, int> expect;
        for (auto &[d, s] : on_card)
            if (!s.empty())
                expect[d] = (int)s.size();
        EXPECT_FALSE(seen.empty());
        EXPECT_EQ(seen, expect) << "round " << round;
        expect_clean(img);
        // The PC adds a clip to a new directory and removes one of the engine's.
        put(img, std::to_string(150 + round) + "ZELIV/ZELI0004.MP4", 20);
        if (!on_card.empty()) {
            auto &[d, s] = *on_card.begin();
            char name[64];
            snprintf(name, sizeof name, "::/DCIM/%dZELIV/ZELI%04d.*", d, *s.begin());
            run("mdel " + m(img) + " '" + name + "'");
        }
        next_board();   // a fresh board for the next session
    }
}

}  // namespace

namespace {

TEST_F(Engine, SplitPartsStopWhereTheirDigitsEnd)
{
    std::string img = card({});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        ASSERT_EQ(create(), "D:\\DCIM\\100ZELIV\\ZELI0001.MP4");
        static char name[128];
        ASSERT_EQ(cmd(MW_DMF_CREATE_FILE, 2, {2, DMF_CREATE_SPLIT_FILE, w("MP4"), w(name), 0, 0}), 0);
        EXPECT_STREQ(name, "D:\\DCIM\\100ZELIV\\ZE010001.MP4");
        root(2)->pbc_pcount = 99;   // part 99 is the last that two digits can write
        EXPECT_EQ(cmd(MW_DMF_CREATE_FILE, 2, {2, DMF_CREATE_SPLIT_FILE, w("MP4"), w(name), 0, 0}), 0);
        EXPECT_STREQ(name, "D:\\DCIM\\100ZELIV\\ZE990001.MP4");
        EXPECT_EQ(cmd(MW_DMF_CREATE_FILE, 2, {2, DMF_CREATE_SPLIT_FILE, w("MP4"), w(name), 0, 0}), -1);
        EXPECT_STREQ(name, "");
    });
}

// An object appended to another becomes its next split parts: the files move under the
// destination's name, the source leaves the tables, the sizes stay, and a refresh agrees.
TEST_F(Engine, AppendedObjectBecomesTheNextSplitParts)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 100}, {"100ZELIV/ZE010001.MP4", 50},
                            {"100ZELIV/ZELI0002.MP4", 30}, {"100ZELIV/ZE010002.MP4", 20},
                            {"100ZELIV/ZELI0002.THM", 5}, {"100ZELIV/ZELI0003.MP4", 7}});
    static uint64_t size_before, size_after, size_refreshed;
    static int count_after, count_refreshed;
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        size_before = root(2)->root_size;
        const char *dst = "D:\\DCIM\\100ZELIV\\ZELI0001.MP4", *src = "D:\\DCIM\\100ZELIV\\ZELI0002.MP4";
        EXPECT_EQ(cmd(MW_DMF_APPEND_OBJECT, 2, {2, w(dst), w(dst)}), -1);
        EXPECT_EQ(cmd(MW_DMF_APPEND_OBJECT, 2, {2, w(dst), w("D:\\DCIM\\100ZELIV\\ZELI0009.MP4")}), -1);
        ASSERT_EQ(cmd(MW_DMF_APPEND_OBJECT, 2, {2, w(dst), w(src)}), 0);
        size_after = root(2)->root_size;
        count_after = root(2)->root_fcount;
        EXPECT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        size_refreshed = root(2)->root_size;
        count_refreshed = root(2)->root_fcount;
    });
    EXPECT_EQ(count_after, 2);
    EXPECT_EQ(size_after, size_before - 5);   // the source's thumbnail is gone
    EXPECT_EQ(count_refreshed, 2);
    EXPECT_EQ(size_refreshed, size_after);
    const std::string dir = run("mdir -b " + m(img) + " ::/DCIM/100ZELIV").text;
    for (const char *f : {"ZELI0001.MP4", "ZE010001.MP4", "ZE020001.MP4", "ZE030001.MP4", "ZELI0003.MP4"})
        EXPECT_NE(dir.find(f), std::string::npos) << f << "\n" << dir;
    EXPECT_EQ(dir.find("0002"), std::string::npos) << dir;
    expect_clean(img);
}

TEST_F(Engine, ObjectIdsLastIndexByNamePortionsAndThumbnails)
{
    std::string img = card({{"100ZELIV/ZELI0001.JPG", 4}, {"100ZELIV/ZELI0003.MP4", 10}, {"100ZELIV/ZELI0003.THM", 3}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        const char *clip = "D:\\DCIM\\100ZELIV\\ZELI0003.MP4";
        // (an index below the last one is refused while the root has room: the last is taken)
        EXPECT_EQ(dcf_set_last_index_by_name(2, clip), 0);
        EXPECT_EQ(dcf_set_last_index_by_name(2, "D:\\DCIM\\100ZELIV\\notes.txt"), -1);
        const int id = dcf_get_last_object_id(2);
        ASSERT_GE(id, 0);
        dcfr *r = nullptr;
        int32_t idx = 0;
        ASSERT_EQ(dcf_obj_id_to_index(id, &r, &idx), 0);
        EXPECT_EQ(r, root(2));
        EXPECT_EQ(idx, dcf_make_index(100, 3));
        static char name[128];
        EXPECT_EQ(dcf_obj_id_to_name(id, name), 0);
        EXPECT_STREQ(name, clip);
        EXPECT_EQ(dcf_obj_id_to_index(20 << 27, &r, &idx), -1);   // root numbers end at 19
        EXPECT_EQ(dcf_obj_id_to_index(-1, &r, &idx), -1);
        // A portion changes the root's, its table's and the type-3 root's totals, and comes off again.
        const uint64_t s2 = root(2)->root_size, s3 = root(3)->root_size, ro2 = root(2)->root_ro_size;
        const uint64_t t2 = root(2)->dcft_dir->total_fsize;
        EXPECT_EQ(dcf_add_portion(2, dcf_make_index(100, 3), 1000, 1), 0);
        EXPECT_EQ(root(2)->root_size, s2 + 1000);
        EXPECT_EQ(root(2)->root_ro_size, ro2 + 1000);
        EXPECT_EQ(root(3)->root_size, s3 + 1000);
        EXPECT_EQ(root(2)->dcft_dir->total_fsize, t2 + 1000);
        EXPECT_EQ(dcf_del_portion(2, dcf_make_index(100, 3), 1000, 1), 0);
        EXPECT_EQ(root(2)->root_size, s2);
        EXPECT_EQ(root(2)->root_ro_size, ro2);
        EXPECT_EQ(root(3)->root_size, s3);
        EXPECT_EQ(dcf_add_portion(7, 0, 1, 0), -1);
        // The last index spreads over the root's group.
        root(2)->last_index = dcf_make_index(100, 5);
        EXPECT_EQ(dcf_propagate_last_index(G_dcf->act_slot, root(2)), 0);
        EXPECT_EQ(root(0)->last_index, dcf_make_index(100, 5));
        EXPECT_EQ(dcf_propagate_last_index(DCF_DRIVES, root(2)), -1);
        EXPECT_EQ(dcf_delete_thm(clip), 0);
        EXPECT_EQ(dcf_delete_thm(clip), -1);
    });
    const std::string dir = run("mdir -b " + m(img) + " ::/DCIM/100ZELIV").text;
    EXPECT_EQ(dir.find("THM"), std::string::npos) << dir;
    EXPECT_NE(dir.find("ZELI0003.MP4"), std::string::npos) << dir;
    expect_clean(img);
}

TEST_F(Engine, EmptyFileOfAPendingObjectSurvivesAScan)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        std::string p = create();   // pending, its file made but not yet written
        ASSERT_EQ(p, "D:\\DCIM\\100ZELIV\\ZELI0002.MP4");
        ff_file *f = ff_fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr);
        ff_fclose(f);
        EXPECT_EQ(dcf_refresh_dir_info_impl(root(3), 100, DCF_TM_TMP), 0);
        EXPECT_EQ(dcfu_file_exist(p.c_str()), 1);
        EXPECT_EQ(cmd(MW_DMF_CLOSE_OBJECT, 2, {2, 0}), 0);
        EXPECT_EQ(cmd(MW_DMF_SYNC_INFO, 2, {2, 0}), 0);
        EXPECT_EQ(dcf_refresh("D:", 1), 0);   // closed and still empty: an empty file goes
        EXPECT_EQ(dcfu_file_exist(p.c_str()), 0);
    });
}

}  // namespace

namespace {

TEST_F(Engine, DeleteAllKeepsLockedClipsAndOtherTypes)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ZELI0002.MP4!", 10},
                            {"100ZELIV/ZELI0003.JPG", 10}, {"101ZELIV/ZELI0004.MP4", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        ASSERT_EQ(cmd(MW_DMF_DEL_ALL_OBJ, 2, {2, 0}), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.MP4"), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0002.MP4"), 1);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0003.JPG"), 1);
        EXPECT_EQ(dcfu_dir_exist("D:\\DCIM\\101ZELIV"), 0);   // emptied, removed
        EXPECT_EQ(root(2)->root_fcount, 1);
        EXPECT_EQ(root(0)->root_fcount, 1);
        ASSERT_EQ(cmd(MW_DMF_DEL_ALL_OBJ, 2, {2, 1}), 0);
        EXPECT_EQ(root(2)->root_fcount, 0);
    });
    expect_clean(img);
}

}  // namespace

namespace {

TEST_F(Engine, FailedMoveAcrossDrivesLeavesNoPartialCopy)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 100}, {"100ZELIV/ZELI0001.THM", 10}});
    std::string img2 = pc_card("e.img", 64, "-F 32");
    // A hidden read-only file where the thumbnail's copy would go: the second copy fails.
    run("mmd " + m(img2) + " ::/DCIM ::/DCIM/100ZELIV");
    cardtest::write_file(path("h.bin"), "hidden");
    run("mcopy " + m(img2) + " '" + path("h.bin") + "' ::/DCIM/100ZELIV/ZELI0003.THM");
    run("mattrib " + m(img2) + " +h +r +s ::/DCIM/100ZELIV/ZELI0003.THM");
    run_card(img, [] {
        start_engine();
        ASSERT_NO_FATAL_FAILURE(add_root(3, &zeli_names, 'e'));
        ASSERT_GE(dcf_select_drive("D:"), 0);
        ASSERT_EQ(set_config(defaults()), 0);
        ASSERT_EQ(dcf_refresh("E:", 1), 0);
        EXPECT_EQ(cmd(MW_DMF_MOVE_FILE, 2, {2, w("D:\\DCIM\\100ZELIV\\ZELI0001.MP4"),
                                           w("E:\\DCIM\\100ZELIV\\ZELI0003.MP4")}), -1);
        EXPECT_EQ(dcfu_file_exist("E:\\DCIM\\100ZELIV\\ZELI0003.MP4"), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.MP4"), 1);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.THM"), 1);
        EXPECT_EQ(root(2)->root_fcount, 1);
        EXPECT_EQ(G_dcf->ctbl[1].root[2]->root_fcount, 0);
    }, 0x0c, img2);
    expect_clean(img2);
}

}  // namespace

namespace {

TEST_F(Engine, SmallFileNameAlreadyTakenMovesTheOldFileAside)
{
    std::string img = card({});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        ASSERT_EQ(record(), "D:\\DCIM\\100ZELIV\\ZELI0001.MP4");
        for (const char *p : {"D:\\DCIM\\100ZELIV\\ZELI0001_thm.MP4", "D:\\DCIM\\100ZELIV\\ZELI0001_thm0.MP4"}) {
            ff_file *f = ff_fopen(p, "w");
            ASSERT_NE(f, nullptr);
            ff_fclose(f);
        }
        static char name[128];
        ASSERT_EQ(cmd(MW_DMF_CREATE_FILE, 2, {2, DMF_CREATE_SMALL_FILE, w("MP4"), w(name), 0, 0}), 0);
        EXPECT_STREQ(name, "D:\\DCIM\\100ZELIV\\ZELI0001_thm.MP4");
        EXPECT_EQ(dcfu_file_exist(name), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001_thm1.MP4"), 1);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001_thm0.MP4"), 1);
        // A one-directory load handed to the refresh task.
        ASSERT_EQ(dcf_refresh_dir_info(root(3), 100, DCF_TM_PBP), 0);
        while (G_dcf->refresh_busy)
            dly_tsk(10);
        EXPECT_EQ(root(3)->dcft_pbp->dnum, 100);
        EXPECT_EQ(root(3)->dcft_pbp->total_famount, 1);
        EXPECT_EQ(root(3)->root_fcount, 1);   // a load does not count again
    });
}

}  // namespace

namespace {

TEST_F(Engine, StartUpRegistersBothTablesOnOneEngine)
{
    std::string img = card({});
    run_card(img, [] {
        G_dcf = nullptr;
        mw_dmf_reset();
        ASSERT_EQ(mw_dcf_select(), 0);
        EXPECT_EQ(dmf_dcf_id[0], 0);
        EXPECT_EQ(dmf_dcf_id[1], 2);
        ASSERT_NE(G_dcf, nullptr);
        const int16_t task = G_dcf->refresh_task, mutex = G_dcf->mutex;
        EXPECT_GT(task, 0);
        uint8_t other = 0xff;
        EXPECT_EQ(dmf_dcf_init(&other), -1);   // not one of the engine's id variables
        EXPECT_EQ(dmf_dcf_init(&dmf_dcf_id[1]), 0);   // again: the same records
        EXPECT_EQ(G_dcf->refresh_task, task);
        EXPECT_EQ(G_dcf->mutex, mutex);
        EXPECT_EQ(G_dcf->status & DCF_ST_NO_ROOT, DCF_ST_NO_ROOT);
    });
}

// What a drive costs the heaps. Creating an all-types root (four root records) takes each root's
// directory table and per-directory counts only; the playback window's tables and the root groups
// come with the drive's first refresh, so the drives the application configures without a medium
// cost little. The tables and root groups are the engine's own records, in the cached heap: of the
// small non-cached heap a drive takes only its root description. Without the index database no
// per-type database cache is made.
TEST_F(Engine, DriveTakesItsWindowTablesAtItsFirstRefresh)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 100}});
    run_card(img, [] {
        const auto free_of = [](ID pool) {
            T_RMPL r{};
            return ref_mpl(pool, &r) == E_OK ? (int)r.fmplsz : -1;
        };
        const auto pool_free = [&] { return free_of(MPL_ID_NCACHED); };
        const auto table_free = [&] { return free_of(MPL_ID_CACHED); };
        G_dcf = nullptr;
        mw_dmf_reset();
        mw_set_active_slot(3);
        const int at_start = pool_free();
        ASSERT_EQ(mw_dcf_select(), 0);
        const int before = pool_free(), tables_before = table_free();
        // Of the engine's own records only the global one is in the non-cached heap; the index
        // database's header waits until the database is switched on.
        EXPECT_LE(at_start - before, (int)sizeof(dcf_global) + 64 + 8);
        add_root(3, &zeli_names, 'c');
        add_root(3, &zeli_names, 'd');
        const int created = pool_free(), tables_created = table_free();
        // A directory table is its 48-byte record and three 1250-byte bitmaps, with the
        // per-directory counts (900 16-bit words) in the cached heap; each drive also keeps its
        // 116-byte root description in the non-cached one. Every block carries the pool's own few
        // bytes on top.
        const int per_root = 48 + 3 * 1250, counts = 900 * 2;
        EXPECT_GE(before - created, 2 * 116);
        EXPECT_LE(before - created, 2 * (116 + 16));
        EXPECT_GE(tables_before - tables_created, 2 * 4 * (per_root + counts));
        EXPECT_LE(tables_before - tables_created, 2 * 4 * (per_root + counts + 5 * 16));
        for (int t = 0; t < DCF_ROOT_TYPES; t++) {
            const dcfr *r = root(t);
            ASSERT_NE(r, nullptr);
            EXPECT_NE(r->dcft_dir, nullptr);
            EXPECT_NE(r->dir_fcount, nullptr);
            EXPECT_EQ(r->dcft_pbc, nullptr);
            EXPECT_EQ(r->dcft_pbp, nullptr);
            EXPECT_EQ(r->dcft_pbn, nullptr);
            EXPECT_EQ(r->dcft_extra, nullptr);
        }
        ASSERT_EQ(dcf_refresh("D:", 1), 0);
        const int refreshed = table_free();
        EXPECT_EQ(pool_free(), created);   // the scan's scratch in the non-cached heap is given back
        for (int t = 0; t < DCF_ROOT_TYPES; t++) {
            EXPECT_NE(root(t)->dcft_pbc, nullptr);
            EXPECT_NE(root(t)->dcft_pbp, nullptr);
            EXPECT_NE(root(t)->dcft_pbn, nullptr);
        }
        EXPECT_EQ(root(3)->root_fcount, 1);
        // The three root groups and, per root, the window's three tables (four with the extra
        // table of a large-memory board); the scan's scratch is given back.
        const int tables = dcfu_is_large_mem() ? 4 : 3;
        const int window = 4 * tables * (48 + 3 * 1250);
        EXPECT_GE(tables_created - refreshed, DCF_GROUPS * (int)sizeof(dcf_root_group) + window);
        EXPECT_LE(tables_created - refreshed, DCF_GROUPS * (int)sizeof(dcf_root_group) + window + 4 * tables * 64 + 128 +
                                                 48 + 3 * 1250 + 64);
        // A drive without a medium gets its root groups from a refresh, but no window tables.
        const dcf_ctx &c = G_dcf->ctbl[0];
        ASSERT_EQ(c.drive[0], 'C');
        EXPECT_EQ(c.groups, nullptr);
        EXPECT_EQ(dcf_refresh("C:", 1), -1);
        EXPECT_EQ(refreshed - table_free(), DCF_GROUPS * (int)sizeof(dcf_root_group) + 64 + 8);
        for (int t = 0; t < DCF_ROOT_TYPES; t++)
            EXPECT_EQ(c.root[t]->dcft_pbc, nullptr);
        const int no_database = pool_free();
        EXPECT_EQ(cmd_value(MW_DMF_ITM_ENABLE, 3, 1), 0);
        EXPECT_GE(no_database - pool_free(), 0xdee4);
        EXPECT_EQ(cmd_value(MW_DMF_ITM_ENABLE, 3, 0), 0);
    });
}

}  // namespace

namespace {

TEST_F(Engine, MoveOnOneDriveTakesEveryFileOfTheObject)
{
    std::string img = card({{"100ZELIV/ZELI0002.MP4", 100}, {"100ZELIV/ZELI0002.THM", 10},
                            {"100ZELIV/ZELI0003.MP4", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        EXPECT_EQ(cmd(MW_DMF_MOVE_FILE, 2, {2, w("D:\\DCIM\\100ZELIV\\ZELI0002.MP4"),
                                           w("D:\\DCIM\\101ZELIV\\ZELI0001.MP4")}), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0002.MP4"), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0002.THM"), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\101ZELIV\\ZELI0001.MP4"), 1);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\101ZELIV\\ZELI0001.THM"), 1);
        EXPECT_EQ(root(2)->root_fcount, 2);
        EXPECT_EQ(dcf_refresh("D:", 1), 0);
        EXPECT_EQ(root(2)->root_fcount, 2);
        EXPECT_EQ(root(2)->root_count, 2);
    });
    expect_clean(img);
}

}  // namespace
