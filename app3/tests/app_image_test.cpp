// The image parameters and the image library: the registry and its blocks from a scripted sensor
// parameter module, the colour tables read from a ROMFS drive made by the project's ROMFS tool,
// the IDSP tables and the CC register file, the appliers as the recording image-algorithm fake
// sees them, the start-up order and the HDR switch.
#include "app_fixture.h"

#include <algorithm>
#include <cstring>

#include "romfs_drive.h"
#include "romfs_image.h"

#include "aaa/param_proxy.h"
#include "app3/app_disp.h"
#include "app3/app_image.h"
#include "app3/app_img_param.h"
#include "app3/app_photo.h"
#include "app3/app_sensor.h"
#include "imgalgo/img_algo.h"
#include "recorder/rawcap.h"

using namespace apptest;
using testsupport::img_algo_fake;
using testsupport::mw_call;
using testsupport::sensor_img_fake;

namespace {

// --- a sensor parameter module of the test ------------------------------------------------------
struct blocks {
    UB img_def[2][APP_IMG_DEFAULT_SIZE];
    UB aaa[16808], aaa01[16808];
    UB de[2][APP_DE_SIZE];
    UB de_multi[2][7220];
    UB adj_table[536];
    UB scene[5][APP_SCENE_SIZE];
    // The first index is the video input, the second the block number. The getter masks the block
    // number with 3, so APP_ADJ_VIDEO_BLOCKS has to be at least 4; the photo array below depends
    // on the same mask.
    UB adj_video[2][APP_ADJ_VIDEO_BLOCKS][APP_ADJ_VIDEO_SIZE];
    UB adj_photo[APP_ADJ_PHOTO_BLOCKS][APP_ADJ_PHOTO_SIZE];
    // A still block reaches exactly to the end of its last colour entry: the entries start at
    // PROXY_STILL_CC_ENTRY and PROXY_CC_ENTRIES of them follow. A smaller array would let addr_at,
    // or the binding of the last entry, run into the neighbouring block.
    UB still[4][PROXY_STILL_CC_ENTRY + PROXY_CC_ENTRIES * PROXY_CC_ENTRY_SIZE];
    UB still_unknown[sizeof still[0]];
};
// Hands out one set of blocks with static storage, so their addresses stay the same for the whole
// process. The tests compare these addresses with the ones found in the registry, and the
// colour-table binding writes into the very blocks that are read back here.
blocks &blk()
{
    static blocks b;
    return b;
}
// Grows with each call of p_adj_video and outlives a test, so a test that compares the list has to
// clear it just before the registration it wants to observe.
std::vector<std::pair<UW, UW>> &video_asked()   // {video input, already-loaded flag} per call
{
    static std::vector<std::pair<UW, UW>> v;
    return v;
}

// The mask sends even sub-indexes to block 0 and odd ones to block 1, so no sub-index can run past
// the array.
void *p_img_default(UW sub, UW, UW) { return blk().img_def[sub & 1]; }
void *p_aaa(UW, UW, UW) { return blk().aaa; }
void *p_aaa01(UW, UW, UW) { return blk().aaa01; }
void *p_adj_table(UW, UW, UW) { return blk().adj_table; }
// The still type gets block 1, and any other type falls through to block 0. That is why
// fill_blocks writes the effect CC indexes into de[0].
void *p_de(UW type, UW, UW) { return blk().de[type == APP_PARAM_DE_STILL ? 1 : 0]; }
void *p_de_vm(UW, UW, UW) { return blk().de_multi[0]; }
void *p_de_sm(UW, UW, UW) { return blk().de_multi[1]; }
// Scene sets count from 1, the array from 0: set 1 is scene[0], which holds the fixture's two real
// CC indexes, and set 5 is scene[4]. Set 0 or 6 gets null.
void *p_scene(UW set, UW, UW) { return set >= 1 && set <= 5 ? blk().scene[set - 1] : nullptr; }
// Notes the input and the loaded flag before it answers, so that the order of the registry's
// questions can be compared. The answer ignores the flag: asking for input 0 with flag 0 or 1
// gives the same block.
void *p_adj_video(UW index, UW vin, UW loaded)
{
    video_asked().push_back({vin, loaded});
    return blk().adj_video[vin & 1][index & 3];
}
void *p_adj_photo(UW index, UW, UW) { return blk().adj_photo[index & 3]; }
// The descriptor of the memory that parameter files are loaded into. It starts with a null pointer
// and size 0; the file-loading test gives it a size and later reads back the pointer that the
// loader put there, so it has to be returned by reference.
app_param_mem_desc &video_mem()
{
    static app_param_mem_desc d;
    return d;
}
// Only the video adjustment type with sub-index 0 has a memory descriptor. Any other request gets
// null.
void *p_common(UW type, UW sub, UW) { return type == APP_PARAM_ADJ_VIDEO && sub == 0 ? &video_mem() : nullptr; }
void *p_still_default(UW, UW, UW) { return blk().still[0]; }
void *p_still_1(UW, UW, UW) { return blk().still[1]; }
void *p_still_2(UW, UW, UW) { return blk().still_unknown; }

// Builds the proxy by value, so a test can blank single getters in its own copy before registering
// it, as the registry test does for the two warnings.
sensor_param_proxy full_proxy()
{
    // The braces zero the whole structure. A slot that the list below doesn't name therefore holds
    // a null getter, which stands for an operation the sensor doesn't have.
    sensor_param_proxy p{};
    p.sensor_id = 66;
    strcpy(p.name, "ov4689_mipi_zq4");
    // Pairs of slot number and getter. The three slots from PROXY_STILL_A on serve a block of CC
    // type 0, one of type 3 and one of the unknown type 7, so that a single registration walks the
    // binding through these different cases.
    const std::pair<UW, proxy_getter> slots[] = {
        {PROXY_NONE, p_common},          {PROXY_IMG_PARAM, p_img_default}, {PROXY_AAA_PARAM, p_aaa},
        {PROXY_AAA_PARAM2, p_aaa01},     {PROXY_ADJ_TABLE, p_adj_table},   {PROXY_DE_PARAM, p_de},
        {PROXY_FIXED_A, p_de_vm},        {PROXY_FIXED_B, p_de_sm},         {PROXY_SCENE_DATA, p_scene},
        {PROXY_ADJ_VIDEO, p_adj_video},  {PROXY_ADJ_PHOTO, p_adj_photo},   {PROXY_STILL_A, p_still_default},
        {PROXY_STILL_A + 1, p_still_1},  {PROXY_STILL_A + 2, p_still_2},
    };
    for (const auto &s : slots) p.get[s.first] = s.second;
    return p;
}

// The scene and effect CC indexes of the fixture: scene 0 -> 0, scene 5 -> 1, scene 6 -> none;
// effect 0 -> none, effect 3 -> 1.
void fill_blocks()
{
    blocks &b = blk();
    // The blocks are static and the binding writes table addresses into them, so they have to be
    // wiped before the fields below are set. The wipe also leaves CC type 0 in the blocks that get
    // no type of their own.
    memset(&b, 0, sizeof b);
    // After the wipe a zero would read as "colour table 0", so the eight scene records of each set
    // are first marked as having no table. Only then do scenes 0 and 5 of the first set get their
    // indexes. The scene record keeps the index in one byte, hence the cast.
    for (int set = 0; set < 5; set++)
        for (int s = 0; s < 8; s++) b.scene[set][s * APP_SCENE_REC_SIZE + APP_SCENE_REC_CC_OFS] = UB(APP_CC_NONE);
    b.scene[0][0 * APP_SCENE_REC_SIZE + APP_SCENE_REC_CC_OFS] = 0;
    b.scene[0][5 * APP_SCENE_REC_SIZE + APP_SCENE_REC_CC_OFS] = 1;
    for (int e = 0; e < APP_DE_EFFECTS; e++) {
        // In the effect record the index takes two bytes, unlike the single byte of a scene
        // record. It is copied with memcpy because the offset into the byte array needn't be
        // aligned for a UH.
        const UH v = e == 3 ? 1 : APP_CC_NONE;
        memcpy(&b.de[0][APP_DE_EFFECT_OFS + e * APP_DE_EFFECT_SIZE + APP_DE_EFFECT_CC_OFS], &v, 2);
    }
    for (int vin = 0; vin < 2; vin++) {
        // Input 0 gets version 7 and input 1 version 8, so the two version lines in the log tell
        // which input's block was read. Only block 0 of each input carries a version.
        const UW ver = 7 + UW(vin);
        memcpy(&b.adj_video[vin][0][APP_ADJ_VIDEO_VERSION_OFS], &ver, 4);
    }
    for (auto &p : b.adj_photo) p[APP_ADJ_CC_TYPE_OFS] = 1;
    b.still[1][APP_ADJ_CC_TYPE_OFS] = 3;
    // Type 7 belongs to no known kind of block; the binding has to report it and leave null table
    // addresses.
    b.still_unknown[APP_ADJ_CC_TYPE_OFS] = 7;
}

// The table address bound into colour entry i of a video or photo block, or of a still block.
UW addr_at(const UB *block, UW i, UW entries = PROXY_VIDEO_CC_ENTRY)
{
    UW a;
    // Entry i starts at entries + i * PROXY_CC_ENTRY_SIZE, and its table address lies
    // PROXY_CC_ENTRY_TABLE bytes further on. Still blocks place their entries elsewhere than video
    // and photo blocks, so for them the caller has to pass PROXY_STILL_CC_ENTRY; the default would
    // read unrelated bytes.
    memcpy(&a, block + entries + i * PROXY_CC_ENTRY_SIZE + PROXY_CC_ENTRY_TABLE, 4);
    return a;
}

// --- the ROM drive -----------------------------------------------------------------------------
std::vector<UB> table_bytes(int color, bool still, int i, size_t n = APP_CC_TABLE_SIZE)
{
    std::vector<UB> v(n);
    // The first byte identifies the table: colour 1, still, number 2 starts with 64 + 32 + 10 =
    // 106 and goes on with 113, 120 and so on, modulo 256. With five tables the last term stays at
    // 20 or below, under the 32 of the still flag, so no two tables agree and a mixed-up buffer
    // fails the comparison.
    for (size_t k = 0; k < n; k++) v[k] = UB(k * 7 + UW(color) * 64 + (still ? 32 : 0) + UW(i) * 5);
    return v;
}
std::string table_name(int color, bool still, int i)
{
    // Colour 1, still, number 2 becomes "ZQ2_CC_3d_color_1_still_2.bin". The name has to match the
    // one the library opens, since a missing file counts as a failed load.
    return "ZQ2_CC_3d_color_" + std::to_string(color) + (still ? "_still_" : "_video_") + std::to_string(i) + ".bin";
}

// color 0 whole; color 1 as `color1` says: "whole", "short" (video 0 short, the rest missing).
void make_rom(const std::string &color1, size_t reg_size = APP_CC_REG_SIZE, std::vector<mkromfs::file> extra = {})
{
    std::vector<mkromfs::file> files;
    // s serves as the still flag: 0 makes the video tables, 1 the still ones. Colour 0 is complete
    // on every drive, which gives the failure tests a good table to fall back on.
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < APP_CC_TABLES; i++) files.push_back({table_name(0, s, i), table_bytes(0, s, i)});
    if (color1 == "whole")
        for (int s = 0; s < 2; s++)
            for (int i = 0; i < APP_CC_TABLES; i++) files.push_back({table_name(1, s, i), table_bytes(1, s, i)});
    // The 1000 bytes are a correct beginning of the table, so only its length can give the file
    // away. The other nine tables of colour 1 are absent.
    if (color1 == "short") files.push_back({table_name(1, false, 0), table_bytes(1, false, 0, 1000)});
    std::vector<UB> reg(reg_size);
    // Byte 0 is 0x5a and byte k is k ^ 0x5a, so a test can work out the expected first and last
    // byte without keeping the file.
    for (size_t k = 0; k < reg_size; k++) reg[k] = UB(k ^ 0x5a);
    files.push_back({"ZQ4_CC_reg_1_1.bin", reg});
    for (auto &f : extra) files.push_back(f);
    // Sorting by name makes the image independent of the order in which the files were pushed,
    // including the extra ones a test adds.
    std::sort(files.begin(), files.end(), [](const mkromfs::file &a, const mkromfs::file &b) { return a.name < b.name; });
    std::vector<uint8_t> img;
    std::string err;
    // A failed ASSERT only returns from this function. Callers therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE; without that they would go on with no new image set.
    ASSERT_TRUE(mkromfs::build_image(files, img, err)) << err;
    romfstest::set_image(std::move(img));
}

// Tells whether the library's video or still buffers hold exactly the given colour, byte for byte.
// It is also called after loads that must fail, to show that the old contents survived.
bool buffers_hold(int color, bool still)
{
    for (int i = 0; i < APP_CC_TABLES; i++)
        if (memcmp(app_param_cc_buffer(still, UW(i)), table_bytes(color, still, i).data(), APP_CC_TABLE_SIZE) != 0) return false;
    return true;
}

// Sets up the drive, the sensor fake and the parameter module for the tests below. A test first
// makes the drive with make_rom, then calls up() inside run(). mark() and fresh() cut out the log
// text printed by one step, since the log keeps the lines of earlier steps.
class AppImgParam : public App {
protected:
    std::string since;   // the log text from a mark on
    void mark() { since = log_text(); }
    std::string fresh()
    {
        const std::string &all = log_text();
        // Only the length of the marked text is used, which relies on the log growing at its end.
        // If the log were emptied after mark(), the start position could lie past the end and
        // substr would throw.
        return all.substr(since.size());
    }
    static size_t count_of(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        // The search resumes one character after each hit, so overlapping hits would count too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
    void up(bool with_proxy = true)
    {
        // Mounts the image that make_rom has set, so make_rom has to come first. The resets then
        // come before fill_blocks and the registration, so that the module under test meets a
        // cleared library.
        ASSERT_EQ(romfstest::mount_image(), 0);
        sensor_img_fake::get().install();
        app_param_reset();
        app_image_reset();
        fill_blocks();
        // Passing false leaves no proxy registered by the fixture. The test of the sensor's own
        // module needs this, because there the start-up selection has to do the registering.
        if (with_proxy) {
            const sensor_param_proxy p = full_proxy();
            ASSERT_EQ(param_proxy_register(&p), 0);
        }
    }
};

}  // namespace

// Walks the registry from registration to lookup and binding, then registers a proxy with two
// getters missing. The later checks rely on the state the earlier ones left, such as the selected
// input.
TEST_F(AppImgParam, RegistryLookupsRegistrationAndBinding)
{
    ASSERT_NO_FATAL_FAILURE(make_rom("whole"));
    run([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        video_asked().clear();
        ASSERT_EQ(app_param_register_all(0), 0);
        // Input 0 is asked first without and then (its second name) with the loaded flag.
        const std::vector<std::pair<UW, UW>> asked = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        EXPECT_EQ(video_asked(), asked);
        ASSERT_EQ(app_param_register_all_bind(0), 0);
        EXPECT_TRUE(logged_has("ADJ_PARAM_VIDEO ver[1]:7"));
        EXPECT_TRUE(logged_has("ADJ_PARAM_VIDEO ver[1]:8"));
        app_param_entry *e = nullptr;
        // The mark ensures that the mismatch line comes from the next call and not from the
        // registration.
        mark();
        // The name exists but has another type. The lookup fails and the output pointer is still
        // null, so a caller can't pick up a block of the wrong layout.
        EXPECT_EQ(app_param_get("adj_video_0", APP_PARAM_ADJ_STILL, &e), -1);
        EXPECT_EQ(e, nullptr);
        EXPECT_NE(fresh().find("app_param_get: type mismatch"), std::string::npos);
        ASSERT_EQ(app_param_get("adj_video_0", APP_PARAM_ADJ_VIDEO, &e), 0);
        // A video entry doesn't point at the parameter block itself but at a holder with the input
        // number and the block's address. The tests that compare the address sent to the image
        // manager expect the holder.
        const auto *h = static_cast<const app_adj_video_holder *>(e->block);
        EXPECT_EQ(h->vin, 0);
        EXPECT_EQ(h->block, blk().adj_video[0][0]);
        EXPECT_EQ(app_param_get("no_such_block", 0, &e), -1);
        // The selected input (1 at start) names "adj_video_1"; an input of 2 is refused.
        ASSERT_EQ(app_param_get_by_vin(&e), 0);
        EXPECT_STREQ(e->name, "adj_video_1");
        // The selection itself takes the value 2; the refusal comes from the lookup that follows.
        app_param_select_vin(2);
        EXPECT_EQ(app_param_get_by_vin(&e), -1);
        EXPECT_TRUE(logged_has("cannot find param by vin:2"));
        // Binding: video blocks take the video buffers, photo (CC type 1) and still (3) the still
        // ones, an unknown type nulls; the image default of sub-index 1 the second buffers.
        for (UW i = 0; i < APP_CC_TABLES; i++) {
            // Block 3 of input 1 is checked rather than block 0 of input 0, which shows that the
            // binding reaches past the first block and the first input.
            EXPECT_EQ(addr_at(blk().adj_video[1][3], i), UW(uintptr_t(app_param_cc_buffer(0, i))));
            EXPECT_EQ(addr_at(blk().adj_photo[2], i), UW(uintptr_t(app_param_cc_buffer(1, i))));
            EXPECT_EQ(addr_at(blk().still[1], i, PROXY_STILL_CC_ENTRY), UW(uintptr_t(app_param_cc_buffer(1, i))));
            // The wiped block holds zeros anyway, so this check proves no more than that no buffer
            // address was written. The log line expected below shows that the binding did visit
            // the block.
            EXPECT_EQ(addr_at(blk().still_unknown, i, PROXY_STILL_CC_ENTRY), 0u);
        }
        EXPECT_TRUE(logged_has("unknown type"));
        UW v = 0, s = 0;
        // An image default block has no list of entries but one video and one still address.
        // Sub-index 1 has to receive buffer 1 of each kind.
        memcpy(&v, &blk().img_def[1][APP_IMG_DEF_CC_VIDEO_OFS], 4);
        memcpy(&s, &blk().img_def[1][APP_IMG_DEF_CC_STILL_OFS], 4);
        EXPECT_EQ(v, UW(uintptr_t(app_param_cc_buffer(0, 1))));
        EXPECT_EQ(s, UW(uintptr_t(app_param_cc_buffer(1, 1))));
        // A sensor without the table and sensor-01 operations: warnings and null blocks.
        sensor_param_proxy p = full_proxy();
        p.get[PROXY_ADJ_TABLE] = nullptr, p.get[PROXY_AAA_PARAM2] = nullptr;
        param_proxy_register(&p);
        app_param_register_all(0);
        EXPECT_TRUE(logged_has("WARNING: This sensor does not register function app_param_gget_adj_table_param"));
        EXPECT_TRUE(logged_has("WARNING: This sensor does not register function app_param_get_aaa_param_sensor01"));
        // The entry is registered under its name even though its getter is missing. The lookup
        // succeeds and it is the block that is null, so a return value of 0 alone doesn't mean
        // there is data.
        ASSERT_EQ(app_param_get("adj_table_param", APP_PARAM_ADJ_TABLE, &e), 0);
        EXPECT_EQ(e->block, nullptr);
        EXPECT_EQ(app_param_register_entry(nullptr), -1);
        EXPECT_EQ(param_proxy_register(nullptr), -1);
    });
}

// The OV4689's own module: the start-up selection registers its proxy, the video blocks print
// their parameter version, and the binding puts the colour tables into the colour entries the
// adjustment reads, leaving the version words and the colour references as the tuning made them.
TEST_F(AppImgParam, TheSensorsModuleRegistersAndItsBlocksTakeTheColourTables)
{
    ASSERT_NO_FATAL_FAILURE(make_rom("whole"));
    run([&] {
        ASSERT_NO_FATAL_FAILURE(up(false));
        img_algo_fake::get().install();
        img_algo_fake::get().answer(IMG_CMD_MULTI_AAA_MODE, 0);
        ASSERT_EQ(app_param_sensor_select(), 0);
        EXPECT_TRUE(logged_has("Registered param ov4689_mipi_zq4"));
        ASSERT_EQ(app_param_register_all_bind(0), 0);
        // The expected version is the block's own id, built from its slot and arguments. The
        // second line uses 1 << 4 = 16 as the first argument after the slot, so the two blocks
        // print different versions.
        EXPECT_TRUE(logged_has("ADJ_PARAM_VIDEO ver[1]:" + std::to_string(PROXY_BLOCK_ID(PROXY_ADJ_VIDEO, 0, 0))));
        EXPECT_TRUE(logged_has("ADJ_PARAM_VIDEO ver[1]:" + std::to_string(PROXY_BLOCK_ID(PROXY_ADJ_VIDEO, 1 << 4, 0))));
        EXPECT_FALSE(logged_has("unknown type"));
        const sensor_param_proxy *p = param_proxy_get();
        struct c {
            UW slot, a, b;
            UW entries;
            UW still;   // the buffers bound: 0 video, 1 still
        };
        // The entry layout and the kind of buffer are independent: a photo block has its entries
        // where a video block has them, yet takes the still buffers. Hence the separate columns
        // for the two.
        const c cases[] = {
            {PROXY_ADJ_VIDEO, 0, 0, PROXY_VIDEO_CC_ENTRY, 0},  {PROXY_ADJ_VIDEO, 3, 1, PROXY_VIDEO_CC_ENTRY, 0},
            {PROXY_ADJ_PHOTO, 2, 0, PROXY_VIDEO_CC_ENTRY, 1},  {PROXY_STILL_A, 0, 0, PROXY_STILL_CC_ENTRY, 1},
            {PROXY_STILL_B + 3, 0, 0, PROXY_STILL_CC_ENTRY, 1}, {PROXY_HISO_PARAM, 1, 0, PROXY_STILL_CC_ENTRY, 1},
        };
        for (const c &k : cases) {
            SCOPED_TRACE(testing::Message() << "slot " << k.slot << " (" << k.a << ", " << k.b << ")");
            const UB *blk = static_cast<const UB *>(p->get[k.slot](k.a, k.b, 0));
            ASSERT_NE(blk, nullptr);
            UW sv = 0, ref = 0;
            memcpy(&sv, blk + PROXY_BLK_STRUCT_VERSION, 4);
            // The binding writes into a block that already holds tuning data, so an unchanged
            // version word shows that it didn't touch the header.
            EXPECT_EQ(sv, 0x13122000u);
            for (UW i = 0; i < APP_CC_TABLES; i++) {
                EXPECT_EQ(addr_at(blk, i, k.entries), UW(uintptr_t(app_param_cc_buffer(k.still, i)))) << i;
                memcpy(&ref, blk + k.entries + i * PROXY_CC_ENTRY_SIZE, 4);
                EXPECT_NE(ref, 0u) << i;   // the entry's reference gains stay
            }
        }
        UW v = 0;
        memcpy(&v, static_cast<const UB *>(p->get[PROXY_IMG_PARAM](1, 0, 0)) + APP_IMG_DEF_CC_VIDEO_OFS, 4);
        EXPECT_EQ(v, UW(uintptr_t(app_param_cc_buffer(0, 1))));
    });
}

TEST_F(AppImgParam, ColourTablesLoadFromTheRomOnceAndBySceneOrEffect)
{
    ASSERT_NO_FATAL_FAILURE(make_rom("whole"));
    run([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        // The scene and effect indexes come from the blocks of the registered module, so this has
        // to follow up() and precede the first selection by scene or effect.
        app_param_fill_cc_index();
        struct step {
            const char *what;
            std::function<int()> call;
            // The result speaks for the video table alone: -1 means that no new one was loaded,
            // either because the request was refused or because the index was loaded already. The
            // post-set step returns -1 and still changes the still index from 1 to 0.
            int result;
            UW video, still;           // the loaded colour indexes after it
            size_t video_loads;        // "_load_color_table" lines it printed
            const char *line;
        };
        // The order matters, since each step starts from the indexes the previous one left. The
        // second step loads nothing because the first has just loaded index 0, and the effect
        // fallback has to load because the steps before it left video index 1.
        const std::vector<step> steps = {
            {"scene 0: its index 0", [] { return app_param_scene_cc(0, 0, 1); }, 0, 0, 0, 1, "Scene Mode CC table : 0"},
            {"the same index again loads nothing", [] { return app_param_scene_cc(0, 0, 1); }, -1, 0, 0, 0, nullptr},
            {"scene 254 is scene 0", [] { return app_param_scene_cc(254, 0, 0); }, -1, 0, 0, 0, "Scene Mode CC table : 0"},
            {"scene 39 is refused", [] { return app_param_scene_cc(39, 0, 1); }, -1, 0, 0, 0,
             "scene_mode 39 exceeds max. scene mode"},
            {"scene 5: index 1", [] { return app_param_scene_cc(5, 0, 1); }, 0, 1, 1, 1, "Scene Mode CC table : 1"},
            {"post set: no video table, the still ones all the same", [] { return app_param_scene_cc(0, 1, 0); }, -1, 1, 0, 0,
             "_load_still_color_table ......... color_idx = 0 post = 0"},
            {"effect 0 without a table falls back to the scene (6: none): 0", [] {
                 // Makes scene 6, which has no table, the current scene. Effect 0 has none either,
                 // so neither source gives an index and table 0 is taken.
                 app_param_scene_cc_index(6);
                 return app_param_effect_cc(0, 0, 0);
             }, 0, 0, 0, 1, "Digital Effect CC table : 0"},
            {"effect 3 has its own: 1", [] { return app_param_effect_cc(3, 0, 0); }, 0, 1, 1, 1, "Digital Effect CC table : 1"},
            {"effect 24 is refused", [] { return app_param_effect_cc(24, 0, 0); }, -1, 1, 1, 0,
             "digital_effect 24 exceeds max. digital effect"},
        };
        // Each video load hands the middle colour temperature's table to the video pipe: the
        // colour-correction request {table, 0} on the first channel's video path.
        struct cc_send {
            UW path, table, word;
        };
        // The callbacks passed to on() capture nothing, and such a lambda can use a local variable
        // only if it is static. The list therefore outlives the test body and is emptied before
        // use.
        static std::vector<cc_send> cc;
        cc.clear();
        sensor_img_fake::get().on(0xb6001114u, [](UW p1, UW p2) {
            const UW *r = reinterpret_cast<const UW *>(uintptr_t(p2));
            cc.push_back({p1, r[0], r[1]});
            return 0;
        });
        for (const step &s : steps) {
            SCOPED_TRACE(s.what);
            mark();
            cc.clear();
            EXPECT_EQ(s.call(), s.result);
            // A table is sent once for each video load, so refused, repeated and still-only steps
            // must send nothing. The ASSERT stops a wrong count before the loop looks at the
            // requests.
            ASSERT_EQ(cc.size(), s.video_loads);
            for (const cc_send &c : cc) {
                EXPECT_EQ(c.path, 0u);
                EXPECT_EQ(c.table, UW(uintptr_t(app_param_cc_buffer(0, 1))));
                EXPECT_EQ(c.word, 0u);
            }
            const std::string out = fresh();
            EXPECT_EQ(app_param_sel()->video_loaded, s.video);
            EXPECT_EQ(app_param_sel()->still_loaded, s.still);
            EXPECT_EQ(count_of(out, "_load_color_table ......... color_idx"), s.video_loads) << out;
            if (s.line) {
                EXPECT_NE(out.find(s.line), std::string::npos) << out;
            }
            // The contents are compared in the steps that load nothing as well, which shows that a
            // refused or repeated request leaves both sets of buffers alone.
            EXPECT_TRUE(buffers_hold(int(s.video), false));
            EXPECT_TRUE(buffers_hold(int(s.still), true));
        }
        EXPECT_EQ(count_of(log_text(), "load cc 3D from ROMFS error"), 0u);
        // The CC register file goes into the sensor layer's buffer and is applied.
        static std::vector<UB> reg(APP_CC_REG_SIZE);
        static std::vector<UB> applied;
        // The loader asks the sensor layer where to put the file. The fake writes the address of
        // reg through the pointer in p2, and the file is then expected to be read there.
        sensor_img_fake::get().on(0xb6001143u, [](UW, UW p2) {
            *reinterpret_cast<UW *>(uintptr_t(p2)) = UW(uintptr_t(reg.data()));
            return 0;
        });
        sensor_img_fake::get().on(0xb6001142u, [](UW, UW p2) {
            applied.assign(reinterpret_cast<UB *>(uintptr_t(p2)), reinterpret_cast<UB *>(uintptr_t(p2)) + APP_CC_REG_SIZE);
            // The odd result 5 shows that the loader passes on what the apply command returned
            // instead of a fixed 0.
            return 5;
        });
        EXPECT_EQ(app_param_load_cc_reg(), 5);
        ASSERT_EQ(applied.size(), APP_CC_REG_SIZE);
        EXPECT_EQ(applied[0], 0x5a);
        // The first byte alone would also be right after a partial read; the last one shows that
        // the whole file arrived.
        EXPECT_EQ(applied[APP_CC_REG_SIZE - 1], UB((APP_CC_REG_SIZE - 1) ^ 0x5a));
    });
}

TEST_F(AppImgParam, AShortOrMissingTableKeepsThePreviousOneAndWrongSizesAreRefused)
{
    // One file of each pair fits and the other misses by a little: 60 bytes where 64 are expected,
    // and one byte too many for a video block. The fill values differ, so a wrongly copied file
    // can be recognised in the destination.
    std::vector<mkromfs::file> idsp = {{"idsp_a.bin", std::vector<UB>(64, 0x11)}, {"idsp_b.bin", std::vector<UB>(60, 0x22)},
                                       {"adj_a.bin", std::vector<UB>(APP_ADJ_VIDEO_SIZE, 0x33)},
                                       {"adj_b.bin", std::vector<UB>(APP_ADJ_VIDEO_SIZE + 1, 0x44)}};
    ASSERT_NO_FATAL_FAILURE(make_rom("short", APP_CC_REG_SIZE - 1, idsp));
    run([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        app_param_fill_cc_index();
        // Loads the complete colour 0 first, so that there is a known table for the failing
        // selections to leave in place.
        ASSERT_EQ(app_param_scene_cc(0, 0, 0), 0);
        ASSERT_TRUE(buffers_hold(0, false));
        // The second round shows that a failed index isn't remembered as loaded. If it were, the
        // same request would be skipped and print no errors instead of ten.
        for (int attempt = 0; attempt < 2; attempt++) {
            SCOPED_TRACE(attempt);
            mark();
            EXPECT_EQ(app_param_scene_cc(5, 0, 0), -1);
            const std::string out = fresh();
            // Video table 0 fails on its length and the other nine because they are missing. One
            // failure doesn't stop the rest from being tried.
            EXPECT_EQ(count_of(out, "load cc 3D from ROMFS error"), 10u) << out;   // five video, five still
            EXPECT_TRUE(buffers_hold(0, false));
            EXPECT_TRUE(buffers_hold(0, true));
            EXPECT_EQ(app_param_sel()->video_loaded, 0u);   // a later selection tries again
        }
        // IDSP tables: a file of the entry's size is read, another size and a missing file are
        // refused and the destination keeps what it had.
        static UB dst[3][64];
        // 0xee occurs in neither file, so a destination byte that still has it was not written.
        memset(dst, 0xee, sizeof dst);
        app_idsp_entry t[3] = {};
        const char *paths[3] = {"Z:\\idsp_a.bin", "Z:\\idsp_b.bin", "Z:\\idsp_c.bin"};
        for (int i = 0; i < 3; i++) {
            t[i].dst = UW(uintptr_t(dst[i]));
            t[i].enabled = 1;
            t[i].size = 64;
            strcpy(t[i].path, paths[i]);
        }
        EXPECT_EQ(app_param_load_idsp(t, 1), 0);
        EXPECT_EQ(dst[0][63], 0x11);
        EXPECT_EQ(app_param_load_idsp(&t[1], 1), -1);
        EXPECT_TRUE(logged_has("Error: idsp bin table Z:\\idsp_b.bin file read error"));
        EXPECT_EQ(dst[1][0], 0xee);
        EXPECT_EQ(app_param_load_idsp(&t[2], 1), -1);
        EXPECT_TRUE(logged_has("Error: idsp bin table Z:\\idsp_c.bin file open error"));
        t[1].enabled = 0;
        // Entry 0 loads again, and entry 1, which failed a moment ago, no longer spoils the result
        // because it is disabled.
        EXPECT_EQ(app_param_load_idsp(t, 2), 0);   // a disabled entry is skipped
        // A parameter file lands at its index in the type's memory (taken on first use); one of
        // another size, or past the memory, is refused and nothing is copied.
        video_mem() = app_param_mem_desc{nullptr, 0, 2 * APP_ADJ_VIDEO_SIZE};
        UB *at = static_cast<UB *>(app_param_load_file(APP_PARAM_ADJ_VIDEO, "adj_a.bin", 0, 1));
        ASSERT_NE(at, nullptr);
        UB *base = static_cast<UB *>(video_mem().ptr);
        // Index 1 starts one block into the memory. The loader filled in the descriptor's null
        // pointer during this call, so base can be read only afterwards.
        EXPECT_EQ(at, base + APP_ADJ_VIDEO_SIZE);
        EXPECT_EQ(at[APP_ADJ_VIDEO_SIZE - 1], 0x33);
        // Clears the first byte of slot 0, so that a single 0x44 from the oversized file would
        // show.
        base[0] = 0;
        EXPECT_EQ(app_param_load_file(APP_PARAM_ADJ_VIDEO, "adj_b.bin", 0, 0), nullptr);
        EXPECT_TRUE(logged_has("Read file error!"));
        EXPECT_EQ(base[0], 0);
        EXPECT_EQ(app_param_load_file(APP_PARAM_ADJ_VIDEO, "adj_c.bin", 0, 0), nullptr);
        EXPECT_TRUE(logged_has("Open file error!"));
        // The memory holds two blocks, so index 2 would begin exactly at its end. The file itself
        // is good and was accepted at index 1, so the index is what gets refused.
        EXPECT_EQ(app_param_load_file(APP_PARAM_ADJ_VIDEO, "adj_a.bin", 0, 2), nullptr);
        // A register file one byte short is not applied.
        static UB reg[APP_CC_REG_SIZE];
        sensor_img_fake::get().on(0xb6001143u, [](UW, UW p2) {
            *reinterpret_cast<UW *>(uintptr_t(p2)) = UW(uintptr_t(reg));
            return 0;
        });
        EXPECT_EQ(app_param_load_cc_reg(), -1);
        // A failed read must not reach the apply command at all, since the buffer would hold an
        // incomplete register set.
        EXPECT_EQ(sensor_img_fake::get().count(0xb6001142u), 0u);
    });
}

// --- the image library ------------------------------------------------------------------------

namespace {

// Adds views of what the image-algorithm fake received: sent() holds the contents of set records,
// codes() the bare command numbers in order. The drive and the start-up come from the parent
// fixture.
class AppImage : public AppImgParam {
protected:
    // The records the fake received with a set command, copied at the call.
    static std::vector<std::vector<UB>> &sent()
    {
        static std::vector<std::vector<UB>> s;
        return s;
    }
    static void keep_records(UW cmd)
    {
        img_algo_fake::get().on(cmd, [](UW p1, UW) {
            // The record is reached through the address in p1, and 32 bytes are enough for the
            // fields the tests read. Copying during the call means that later changes to the
            // sender's record don't matter.
            sent().emplace_back(reinterpret_cast<UB *>(uintptr_t(p1)), reinterpret_cast<UB *>(uintptr_t(p1)) + 32);
            return 0;
        });
    }
    static std::vector<UW> codes()
    {
        std::vector<UW> v;
        for (const mw_call &c : img_algo_fake::get().calls) v.push_back(c.cmd);
        return v;
    }
};

}  // namespace

TEST_F(AppImage, AppliersWriteTheirFieldsOnlyInVideoPreview)
{
    ASSERT_NO_FATAL_FAILURE(make_rom("whole"));
    run([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        app_set_capture_mode(0);
        // EV: the AE record's int16 at 12 is twice the table value.
        keep_records(IMG_CMD_AE_SET);
        // Index 6 is neutral. Index 0 stands for a table value of -32 and so sends -64, index 3
        // for -16 and sends -32, index 12 for 32 and sends 64.
        const std::pair<UB, short> ev[] = {{0, -64}, {6, 0}, {12, 64}, {3, -32}};
        for (auto [idx, want] : ev) {
            sent().clear();
            app_image_set_ev_idx(idx);
            EXPECT_EQ(app_image_apply_ev(), 0);
            ASSERT_EQ(sent().size(), 1u);
            short got;
            memcpy(&got, &sent()[0][APP_AE_EV], 2);
            EXPECT_EQ(got, want) << int(idx);
        }
        // White balance 15 with zero gains takes the AWB gains; the next apply sends the stored ones.
        static UW gains_sent[3];
        sensor_img_fake::get().on(SIMG_CMD_WB_GAINS, [](UW p1, UW p2) {
            EXPECT_EQ(p1, 1u);
            memcpy(gains_sent, reinterpret_cast<UW *>(uintptr_t(p2)), sizeof gains_sent);
            return 0;
        });
        UB wb[APP_IMG_REC_SIZE] = {};
        const UW awb[3] = {300, 256, 410};
        memcpy(wb + APP_WB_GAINS, awb, sizeof awb);
        img_algo_fake::get().answer(IMG_CMD_WB_GET, 0, wb, sizeof wb, 1);
        app_image_set_wb(15);
        EXPECT_EQ(app_image_apply_wb(), 0);
        EXPECT_EQ(std::vector<UW>(gains_sent, gains_sent + 3), std::vector<UW>(awb, awb + 3));
        UW stored[3];
        app_image_get_wb_gains(stored);
        EXPECT_EQ(std::vector<UW>(stored, stored + 3), std::vector<UW>(awb, awb + 3));
        const UW other[3] = {1, 2, 3};
        // The automatic gains now change to 1, 2, 3. The next apply must still send 300, 256, 410;
        // sending 1, 2, 3 would mean that the gains were measured again instead of being taken
        // from the store.
        memcpy(wb + APP_WB_GAINS, other, sizeof other);
        img_algo_fake::get().answer(IMG_CMD_WB_GET, 0, wb, sizeof wb, 1);
        app_image_apply_wb();
        EXPECT_EQ(std::vector<UW>(gains_sent, gains_sent + 3), std::vector<UW>(awb, awb + 3));
        // Focus: mode 5 and above send nothing.
        struct focus_row {
            UB field;
            UW mode;
            int range;   // -1: the range fields are left as read
        };
        // The fields map to modes 4 and 7, not to their own number: field 2 sends mode 7 with
        // range 2, while field 4 sends mode 4 with range 1. Field 0 changes the mode alone.
        const focus_row focus[] = {{0, 4, -1}, {1, 7, 0}, {2, 7, 2}, {3, 7, 3}, {4, 4, 1}};
        static std::vector<UB> fset;
        img_algo_fake::get().on(IMG_CMD_FOCUS_SET, [](UW p1, UW) {
            fset.assign(reinterpret_cast<UB *>(uintptr_t(p1)), reinterpret_cast<UB *>(uintptr_t(p1)) + 24);
            return 0;
        });
        UB fget[APP_IMG_REC_SIZE];
        // With each byte 0x99, a 16-bit field that the applier only passes on reads as 0x9999.
        // This is how the row with range -1 is told from one that writes a range.
        memset(fget, 0x99, sizeof fget);
        img_algo_fake::get().answer(IMG_CMD_FOCUS_GET, 0, fget, sizeof fget, 1);
        for (const focus_row &r : focus) {
            SCOPED_TRACE(int(r.field));
            app_image_set_focus(r.field);
            EXPECT_EQ(app_image_apply_focus(), 0);
            UW mode;
            memcpy(&mode, fset.data(), 4);
            EXPECT_EQ(mode, r.mode);
            UH a, b, c;
            // The range has to be in the two fields at 4 and 16 alike, and the field at 6 has to
            // be zero.
            memcpy(&a, &fset[4], 2), memcpy(&b, &fset[16], 2), memcpy(&c, &fset[6], 2);
            if (r.range < 0) {
                EXPECT_EQ(a, 0x9999);
            } else {
                EXPECT_EQ(a, UH(r.range));
                EXPECT_EQ(b, UH(r.range));
                EXPECT_EQ(c, 0);
            }
        }
        img_algo_fake::get().calls.clear();
        app_image_set_focus(5);
        // An unsupported focus setting is no error: the result is 0 and not even the read command
        // goes out.
        EXPECT_EQ(app_image_apply_focus(), 0);
        EXPECT_TRUE(img_algo_fake::get().calls.empty());
        // Outside video preview the preview-only appliers send nothing; EV still applies.
        app_set_capture_mode(1);
        img_algo_fake::get().calls.clear();
        // The appliers share one signature, so a braced list of their addresses can drive the
        // loop. Each has to return -1 before any command goes out, which the empty call list after
        // the loop confirms.
        for (auto fn : {app_image_apply_adj, app_image_apply_ae_limit, app_image_apply_ae_set12, app_image_apply_ae_set15,
                        app_image_apply_wb, app_image_apply_digital_effect, app_image_apply_3a_enable,
                        app_image_apply_set9, app_image_apply_set10, app_image_apply_settings})
            EXPECT_EQ(fn(), -1);
        EXPECT_TRUE(img_algo_fake::get().calls.empty());
        EXPECT_EQ(app_image_apply_ev(), 0);
        EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_AE_SET), 1u);
        app_set_capture_mode(0);
    });
}

TEST_F(AppImage, SceneApplyAndSceneModeEdges)
{
    ASSERT_NO_FATAL_FAILURE(make_rom("whole"));
    run([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        app_param_fill_cc_index();
        app_image_set_scene(5);
        app_image_set_scene_strength(9);
        static UW strength;
        img_algo_fake::get().on(IMG_CMD_SCENE_STRENGTH, [](UW, UW p2) {
            strength = *reinterpret_cast<UW *>(uintptr_t(p2));
            return 0;
        });
        // Both pipes already report scene 5: no colour table, but both sets and the strength.
        const UW five = 5;
        img_algo_fake::get().answer(IMG_CMD_SCENE_GET, 0, &five, sizeof five, 2);
        mark();
        app_image_apply_scene();
        EXPECT_EQ(fresh().find("Scene Mode CC table"), std::string::npos);
        // The order is fixed: the first pipe is read, then set, then given the strength; the
        // second is read and set without one. The list starts at the beginning of the test, so it
        // also shows that the setters above only store their values.
        const std::vector<UW> want = {IMG_CMD_SCENE_GET, IMG_CMD_SCENE_SET, IMG_CMD_SCENE_STRENGTH, IMG_CMD_SCENE_GET,
                                      IMG_CMD_SCENE_SET};
        EXPECT_EQ(codes(), want);
        EXPECT_EQ(strength, 9u);
        // Pipe 2 with another mode: refused before sending; with the mode the manager reports: set.
        img_algo_fake::get().calls.clear();
        // The manager reports mode 5 for this pipe, so a request for 4 is refused and one for 5
        // goes through. The cleared call list makes sure that the refused one sent no set command.
        EXPECT_EQ(app_image_set_scene_mode(2, 4), -1);
        EXPECT_TRUE(logged_has("The scene mode number exceed maximum number 37!"));
        EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_SCENE_SET), 0u);
        EXPECT_EQ(app_image_set_scene_mode(2, 5), 0);
        EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_SCENE_SET), 1u);
    });
}

TEST_F(AppImage, StartUpOrderAndTheHdrSwitch)
{
    ASSERT_NO_FATAL_FAILURE(make_rom("whole"));
    run([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        // Has to be set before the start-up, because it decides which video adjustment block
        // app_image_init sends.
        app_image_set_vin_range(1);
        img_algo_fake::get().calls.clear();
        app_image_init();
        // The parameter blocks go to the manager in this order, then the callbacks and the
        // capability record.
        std::vector<std::pair<UW, UW>> got;   // {command, p1 for typed commands}
        // Reduces the calls to the ones whose order matters and drops addresses, which aren't
        // predictable as plain numbers. Commands that carry a parameter type in p1 keep it, the
        // AAA command keeps p2, and other commands are left out of the comparison.
        for (const mw_call &c : img_algo_fake::get().calls)
            switch (c.cmd) {
            case IMG_CMD_IMG_DEFAULT: case IMG_CMD_STILL_IDX: got.push_back({c.cmd, 0}); break;
            case IMG_CMD_AAA_PARAM: got.push_back({c.cmd, c.p2}); break;
            case IMG_CMD_ADJ_PARAM: case IMG_CMD_SCENE_DATA: case IMG_CMD_DE_PARAM: case IMG_CMD_MULTI_DE:
            case IMG_CMD_VIN_CB: case IMG_CMD_VIN_CB_B: case IMG_CMD_VIN_CB_C: case IMG_CMD_CAPS: case IMG_CMD_CAPS_SET:
                got.push_back({c.cmd, c.cmd == IMG_CMD_ADJ_PARAM || c.cmd == IMG_CMD_SCENE_DATA || c.cmd == IMG_CMD_DE_PARAM ||
                                              c.cmd == IMG_CMD_MULTI_DE ? c.p1 : 0});
                break;
            default: break;
            }
        // The still index block is not bound by registration, so it is not sent.
        const std::vector<std::pair<UW, UW>> want = {
            {IMG_CMD_IMG_DEFAULT, 0}, {IMG_CMD_ADJ_PARAM, 9},  {IMG_CMD_SCENE_DATA, 11}, {IMG_CMD_SCENE_DATA, 12},
            {IMG_CMD_SCENE_DATA, 13}, {IMG_CMD_SCENE_DATA, 14}, {IMG_CMD_SCENE_DATA, 15}, {IMG_CMD_ADJ_PARAM, 20},
            {IMG_CMD_AAA_PARAM, 0},   {IMG_CMD_DE_PARAM, 5},   {IMG_CMD_DE_PARAM, 6},    {IMG_CMD_MULTI_DE, 16},
            {IMG_CMD_MULTI_DE, 17},   {IMG_CMD_ADJ_PARAM, 1},  {IMG_CMD_ADJ_PARAM, 2},   {IMG_CMD_VIN_CB, 0},
            {IMG_CMD_VIN_CB_B, 0},    {IMG_CMD_VIN_CB_C, 0},   {IMG_CMD_CAPS, 0},        {IMG_CMD_CAPS_SET, 0},
        };
        EXPECT_EQ(got, want);
        // The video ADJ block of the PC range (field 28 = 1) is its input's holder.
        app_param_entry *pc = nullptr;
        ASSERT_EQ(app_param_get("adj_video_pc_default", APP_PARAM_ADJ_VIDEO, &pc), 0);
        // The adjustment commands in the list above come with types 9, 20, 1 and 2, so element 2
        // is the one of type 1, the video block.
        EXPECT_EQ(img_algo_fake::get().calls_of(IMG_CMD_ADJ_PARAM)[2].p2, UW(uintptr_t(pc->block)));
        EXPECT_EQ(app_param_get_vin(), 1u);
        // The HDR switch: the first call with a new flag sends the pair and the re-registration,
        // the second only the pair.
        app_set_hdr_flag(1);
        img_algo_fake::get().calls.clear();
        // The library remembers the flag it last handled. The first call sees a change and sends
        // the block commands again after the reset; the second sees the same flag and stops after
        // the pair.
        app_image_hdr_switch();
        const std::vector<UW> first = codes();
        img_algo_fake::get().calls.clear();
        app_image_hdr_switch();
        const std::vector<UW> second = codes();
        EXPECT_EQ(second, (std::vector<UW>{IMG_CMD_AAA_PARAM, IMG_CMD_HDR_3A}));
        const std::vector<UW> want_first = {IMG_CMD_AAA_PARAM, IMG_CMD_HDR_3A, IMG_CMD_HDR_RESET, IMG_CMD_ADJ_PARAM,
                                            IMG_CMD_AAA_PARAM, IMG_CMD_ADJ_PARAM, IMG_CMD_AAA_PARAM};
        EXPECT_EQ(first, want_first);
        app_set_hdr_flag(0);
        img_algo_fake::get().calls.clear();
        app_image_hdr_switch();
        // Switching HDR off is a change too, so the reset is sent once more. This time the
        // sequence opens with the HDR command and the value 0, without an AAA block in front.
        EXPECT_EQ(codes().front(), IMG_CMD_HDR_3A);
        EXPECT_EQ(img_algo_fake::get().calls.front().p1, 0u);
        EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_HDR_RESET), 1u);
    });
}

namespace {

// The sensor's brightness tuning of the test: the level is brightness / 1000, the step -level.
int tune(UW brightness, int stream, signed char out[10], int *level)
{
    *level = int(brightness / 1000);
    // A brightness of 2500 gives level 2 by integer division and a step of -2. The negative sign
    // keeps the step distinguishable from the level.
    out[0] = static_cast<signed char>(-*level);
    out[9] = static_cast<signed char>(stream);
    return 0;
}

}  // namespace

TEST_F(AppImage, EncoderTuningSendsOnlyLevelChangesAndReinitRunsItsBranch)
{
    ASSERT_NO_FATAL_FAILURE(make_rom("whole"));
    run([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        using recorder_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;
        recorder_fake::get().install();
        static std::vector<std::vector<signed char>> tuned;
        tuned.clear();
        recorder_fake::get().on(REC_CMD_ENC_TUNE, [](UW, UW p2) {
            const auto *r = reinterpret_cast<const signed char *>(uintptr_t(p2));
            tuned.emplace_back(r, r + 12);
            return 0;
        });
        // The braces zero the record, so the tuning function is the only operation this sensor
        // offers.
        app_sensor_obj_rec s{};
        s.ops.bright_tuning = tune;
        ASSERT_EQ(app_sensor_register(&s), 0);
        static UH brightness;
        img_algo_fake::get().on(IMG_CMD_EXPOSURE, [](UW, UW p2) {
            // The brightness is the 16-bit field at byte 2 of the exposure record. The static
            // variable lets the loop below change the answer without installing the callback
            // again.
            memcpy(reinterpret_cast<UB *>(uintptr_t(p2)) + 2, &brightness, 2);
            return 0;
        });
        struct tick {
            UH brightness;
            size_t sent;   // records sent so far
        };
        // 2500 and 2900 both divide to level 2, so the second tick sends nothing. 3100 reaches
        // level 3 and is sent once; repeating it adds no record.
        const tick ticks[] = {{2500, 1}, {2900, 1}, {3100, 2}, {3100, 2}};
        for (const tick &t : ticks) {
            brightness = t.brightness;
            app_image_enc_tune_tick();
            EXPECT_EQ(tuned.size(), t.sent) << t.brightness;
        }
        EXPECT_EQ(tuned[0][0], -2);
        EXPECT_EQ(tuned[1][0], -3);
        EXPECT_EQ(tuned[1][11], 0);   // stream 0
        app_image_enc_tune_stop();     // the levels are forgotten: the next tick sends again
        app_image_enc_tune_tick();
        EXPECT_EQ(tuned.size(), 3u);
        // With the second-stream flag and video-input mode 2, stream 1 is tuned from 0xc5001e3f.
        s.flags = APP_SENSOR_FLAG_MODE;
        // The changed flags take effect only through a new registration, so the sensor is
        // registered again.
        app_sensor_register(&s);
        app_set_vin_mode(2);
        // This exposure request passes the record's address in p1, where the first stream's
        // request uses p2.
        img_algo_fake::get().on(IMG_CMD_EXPOSURE_B, [](UW p1, UW) {
            const UH b = 7000;
            memcpy(reinterpret_cast<UB *>(uintptr_t(p1)) + 2, &b, 2);
            return 0;
        });
        app_image_enc_tune_tick();
        // Brightness for stream 0 is still 3100, whose level 3 was sent by the tick before, so the
        // one new record belongs to stream 1: 7000 gives level 7 and the step -7.
        ASSERT_EQ(tuned.size(), 4u);
        EXPECT_EQ(tuned[3][11], 1);
        EXPECT_EQ(tuned[3][0], -7);
        app_set_vin_mode(0);

        // Re-initialisation: nothing without an argument outside the still mode; with one, the
        // settings and the selected input's ADJ block.
        app_set_capture_mode(0);
        app_set_still_mode(0);
        img_algo_fake::get().calls.clear();
        EXPECT_EQ(app_image_reinit(0), 0);
        EXPECT_TRUE(img_algo_fake::get().calls.empty());
        // The fixture registers the proxy but not the named blocks. They have to be registered
        // here, because re-initialisation looks up the adjustment block by the selected input.
        app_param_register_all(0);
        app_param_select_vin(0);
        EXPECT_EQ(app_image_reinit(1), 0);
        const auto adj = img_algo_fake::get().calls_of(IMG_CMD_ADJ_PARAM);
        ASSERT_EQ(adj.size(), 1u);
        EXPECT_EQ(adj[0].p1, UW(APP_PARAM_ADJ_VIDEO));
        app_param_entry *e = nullptr;
        app_param_get("adj_video_0", APP_PARAM_ADJ_VIDEO, &e);
        EXPECT_EQ(adj[0].p2, UW(uintptr_t(e->block)));
        // One set command for each of the two pipes.
        EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_SCENE_SET), 2u);   // the settings were applied
        // The still branch: the photo ADJ block.
        app_set_still_mode(1);
        img_algo_fake::get().calls.clear();
        // The argument is 0, which did nothing outside the still mode. Here the still mode alone
        // is enough to send a block.
        app_image_reinit(0);
        ASSERT_EQ(img_algo_fake::get().calls_of(IMG_CMD_ADJ_PARAM).size(), 1u);
        EXPECT_EQ(img_algo_fake::get().calls_of(IMG_CMD_ADJ_PARAM)[0].p1, UW(APP_PARAM_ADJ_PHOTO));
        app_set_still_mode(0);
        // The colour style's effect reaches the raw-capture module's record.
        app_image_set_color_style(2);
        // A result of 1 says that an effect is in use. It comes from the colour style here, as the
        // last call of the test, with style and effect both 0, returns 0.
        EXPECT_EQ(app_de_config(), 1);
        EXPECT_EQ(rawcap_postproc.color_style, 2);
        EXPECT_EQ(img_algo_fake::get().calls_of(IMG_CMD_DE).back().p1, 10u);
        app_image_set_color_style(0);
        app_image_set_de(0);
        EXPECT_EQ(app_de_config(), 0);
    });
}
