// The calibration manager on its store: the start-up stages on a factory-fresh store, round
// trips of every site, the paged sites, version and size mismatches, the factory table files,
// hostile store contents and power cuts during saves.
#include <gtest/gtest.h>

#include <string.h>

#include "cal_fixture.h"
#include "../sites/fpn_internal.h"
#include "calib/calib_cli.h"
#include "imgvig/fpn.h"
#include "storage/nvd.h"

using namespace caltest;

namespace {

// The wrappers log before they call the original operation, so a driver call made by an init
// follows its entry: "init 1", then "lens 0". Site 0 cannot appear because wrap_sites() starts at
// id 1. A site may be upgraded in one stage and initialised in a later one, as CA (16) is in
// stages 0 and 2, so moving an entry across a stage border is a change of behaviour.
const std::vector<std::string> fresh_stages = {
    // stage 0: STATUS (no operations), AF loaded and handed to the lens driver, WARP from its
    // file (no upgrade), VIGNETTE and CA loaded
    "upgrade 1", "init 1", "lens 0", "upgrade 5", "upgrade 16",
    // stage 1
    "upgrade 7", "init 7", "init 6", "init 5", "upgrade 2", "init 2", "gyro mode", "gyro 1 1", "gyro 0 1",
    // stage 2: CA, LENSSHIFT, then the eight late sites loaded and initialised in order
    "init 16", "upgrade 17", "init 17", "upgrade 4", "upgrade 9", "upgrade 11", "upgrade 15", "upgrade 14",
    "upgrade 10", "upgrade 13", "upgrade 3", "init 4", "lens 1", "init 9", "init 11", "init 15", "init 14", "init 10",
    "init 13", "init 3", "lens 2"};

TEST_F(CalStore, FreshStoreStagesRunInOrderAndCreateTheStatusObject)
{
    boot([this] {
        // Size 0 stands for "no such object" here and in the later tests; it proves that the 4096
        // bytes found below were created by the stages.
        ASSERT_EQ(nvd_get_obj_size(CAL_NVD_ID, 0), 0);
        all_stages();
        EXPECT_EQ(trace(), fresh_stages);
        EXPECT_EQ(nvd_get_obj_size(CAL_NVD_ID, 0), 4096);
        // Filled with 0xee so that the zero check passes only if the load really wrote all 4096
        // bytes.
        std::vector<UB> st(4096, 0xee);
        ASSERT_EQ(nvd_load(CAL_NVD_ID, 0, st.data(), 4096), 0);
        EXPECT_TRUE(zero(st));
        // every site the stages load but STATUS and WARP (from its file); LENSTILT is not among them
        EXPECT_EQ(count("no calibration status...."), 14);
        // the ROM's warp table read in stage 0; the post-load finds no second table
        const std::vector<UB> w = image(CAL_SITE_WARP);
        EXPECT_EQ(w[0], 1);
        EXPECT_EQ(w[4], 1);
        EXPECT_EQ(rd_le32(&w[8]), 0x20100209u);
        EXPECT_EQ(calib_is_table_loaded(CAL_SITE_WARP, 0), 1);
        EXPECT_EQ(calib_is_table_loaded(CAL_SITE_WARP, 1), 0);
        EXPECT_EQ(calib_is_table_loaded(CAL_SITE_AF, 3), 1);
        EXPECT_EQ(count("Open file error!"), 0);
        // stage 5 does nothing
        trace().clear();
        // The trace was just cleared, so the emptiness check covers these two calls alone.
        EXPECT_EQ(calib_apply_sites(5), 0);
        EXPECT_EQ(calib_apply_sites(3), 0);
        EXPECT_TRUE(trace().empty());
        // a second load of WARP's first table is refused
        EXPECT_EQ(calib_init_site(CAL_SITE_WARP, 0, 99), -1);
        EXPECT_EQ(count("The calibration table 0 has been loaded!"), 1);
    });
}

TEST_F(CalStore, EverySiteRoundTripsWhole)
{
    std::vector<std::vector<UB>> saved(CAL_BUILTIN_SITES);
    // Capturing locals by reference works because boot() keeps running the board until the body is
    // done, and fails the test if it never is.
    boot([&] {
        all_stages();
        // All sites are saved before the first one is read back, so a save that landed in another
        // site's object would show up too.
        for (int id = 0; id < CAL_BUILTIN_SITES; id++) {
            cal_site *s = calib_get_site(id);
            // The id is the seed, which makes the images differ from site to site: byte 0 is 4 *
            // 31 = 124 for site 4 and 155 for site 5.
            saved[id] = pattern(s->size, UW(id));
            memcpy(s->dram_shadow, saved[id].data(), s->size);
            ASSERT_EQ(calib_save(id), 0) << id;
        }
        for (int id = 0; id < CAL_BUILTIN_SITES; id++) {
            // Cleared first, so that the comparison can succeed only with bytes that came from the
            // store.
            memset(calib_get_site(id)->dram_shadow, 0, calib_get_site(id)->size);
            ASSERT_EQ(calib_load(id, 99), 0) << id;
            EXPECT_EQ(image(id), saved[id]) << id;
        }
        EXPECT_EQ(count("[CAL] Site IRIS 4 save success, size=256"), 1);
        EXPECT_EQ(count("[CAL] Site FPN 7 load success, size=133120"), 1);
    });
}

// A status record that says "stored whole" for site id with the given version.
void mark_stored(int id, UW version)
{
    // Changes the record in place only. Each test that uses this calls calib_save_status_site()
    // afterwards, which carries the mark over to the next boot.
    UB *st = calib_get_status(id);
    wr_le32(st + CAL_ST_VERSION, version);
    wr_le32(st + CAL_ST_STATUS, CAL_STATUS_OK);
}

TEST_F(CalStore, VersionMismatchIsLoggedOncePerLoadAndTheDataUsed)
{
    const std::vector<UB> af = pattern(2048, 5);
    boot([&] {
        all_stages();
        memcpy(calib_get_site(CAL_SITE_AF)->dram_shadow, af.data(), af.size());
        ASSERT_EQ(calib_save(CAL_SITE_AF), 0);
        // Set after the save, so this old version is what the status record holds when it is
        // stored.
        mark_stored(CAL_SITE_AF, 0x20000101u);
        ASSERT_EQ(calib_save_status_site(), 0);
    });
    boot([&] {
        calib_apply_sites(0);
        // Stage 0 loads AF once, hence one message. The mismatch is only a warning: the two checks
        // below expect the full 2048 bytes and the success line.
        EXPECT_EQ(count("[CAL] Site AF version mismatch (FW:0x20091005, NAND:0x20000101)"), 1);
        EXPECT_EQ(image(CAL_SITE_AF), af);
        EXPECT_EQ(count("[CAL] Site AF 1 load success, size=2048"), 1);
    });
}

// WARP's tables come from the ROM's table file until a calibration is saved: then the saved image
// is what the next start loads and initialises, and no file table replaces any of its slots. A
// status that says stored without the object behind it falls back to the file.
TEST_F(CalStore, ASavedWarpCalibrationOutlivesThePowerCycle)
{
    std::vector<UB> warp = pattern(65536, 6);
    wr_le32(&warp[0], 1);
    // The ROM's table gives 1 at offset 4, so the 2 here tells the saved image from the file's.
    wr_le32(&warp[4], 2);
    boot([&] {
        all_stages();
        memcpy(calib_get_site(CAL_SITE_WARP)->dram_shadow, warp.data(), warp.size());
        ASSERT_EQ(calib_save(CAL_SITE_WARP), 0);
        mark_stored(CAL_SITE_WARP, 0x20100209u);
        ASSERT_EQ(calib_save_status_site(), 0);
    });
    boot([&] {
        all_stages();
        EXPECT_EQ(image(CAL_SITE_WARP), warp);
        EXPECT_EQ(count("[CAL] Site WARP 6 from the store, table file skipped"), 1) << log_text();
        // The loaded flag belongs to tables read from the file; it stays 0 when the image came
        // from the store.
        EXPECT_EQ(calib_is_table_loaded(CAL_SITE_WARP, 0), 0);
        // a re-init reads the store again
        memset(calib_get_site(CAL_SITE_WARP)->dram_shadow, 0, 16);
        // On a fresh store the same call returns -1 because table 0 is already loaded. Here no
        // file table was loaded, so the site is read again and the 16 cleared bytes come back.
        EXPECT_EQ(calib_init_site(CAL_SITE_WARP, 0, 99), 0);
        EXPECT_EQ(image(CAL_SITE_WARP), warp);
    });
    boot([&] {
        // Replaces the 65536-byte object with one of 100 bytes while the stored status still says
        // the site was saved whole. This must happen before the stages, which read both.
        ASSERT_EQ(nvd_save(CAL_NVD_ID, CAL_SITE_WARP, warp.data(), 100), 0);   // the object lost its size
        all_stages();
        const std::vector<UB> w = image(CAL_SITE_WARP);
        EXPECT_EQ(w[0], 1);
        EXPECT_EQ(w[4], 1);
        EXPECT_EQ(rd_le32(&w[8]), 0x20100209u);
        // The file fills 8 + 12388 = 12396 bytes; the remaining 53140 must be zero, so nothing of
        // the earlier pattern or of the 100-byte object may be left behind.
        EXPECT_EQ(std::vector<UB>(w.begin() + 8 + 12388, w.end()), std::vector<UB>(w.size() - 8 - 12388, 0));
        EXPECT_EQ(calib_is_table_loaded(CAL_SITE_WARP, 0), 1);
    });
}

TEST_F(CalStore, AnObjectOfAnotherSizeLeavesTheSiteZeroedAndTheStoreUnchanged)
{
    boot([&] {
        all_stages();
        const std::vector<UB> small = pattern(100, 3);
        // The IRIS image has 256 bytes, so an object of 100 cannot be a whole image although the
        // record below claims so.
        ASSERT_EQ(nvd_save(CAL_NVD_ID, CAL_SITE_IRIS, small.data(), 100), 0);
        mark_stored(CAL_SITE_IRIS, 0x20091005u);
        ASSERT_EQ(calib_save_status_site(), 0);
    });
    boot([&] {
        // Static keeps the two records off the stack of the task that runs the body.
        static nvd_info before, after;
        ASSERT_EQ(nvd_get_info(CAL_NVD_ID, &before), 0);
        all_stages();
        EXPECT_EQ(count("[CAL] NVD size mismatch, load fail"), 1) << log_text();
        EXPECT_EQ(count("calib 4 load error"), 1);
        EXPECT_TRUE(zero(image(CAL_SITE_IRIS)));
        // The failed load also cleared the site's status word, at least in memory, so the site no
        // longer counts as stored.
        EXPECT_EQ(rd_le32(calib_get_status(CAL_SITE_IRIS) + CAL_ST_STATUS), 0u);
        ASSERT_EQ(nvd_get_info(CAL_NVD_ID, &after), 0);
        EXPECT_EQ(before.objects, after.objects);
        // Comparing size and CRC entry by entry shows that the refused load neither resized nor
        // rewrote an object, which the object count alone would miss.
        for (int i = 0; i < NVD_MAX_ENTRIES; i++) {
            EXPECT_EQ(before.obj[i].size, after.obj[i].size) << i;
            EXPECT_EQ(before.obj[i].crc, after.obj[i].crc) << i;
        }
        // a whole save refuses the object of the other size too
        EXPECT_EQ(calib_save(CAL_SITE_IRIS), -1);
        EXPECT_EQ(count("[CAL] NVD size mismatch, save fail"), 1);
    });
}

// Three vignette tables stored as pages: stage 0 reads table 0, stage 2 the others.
TEST_F(CalStore, VignettePagesLoadAtStartUpAndReset)
{
    const std::vector<UB> tables = pattern(3 * CAL_VIG_TABLE_SIZE, 9);
    boot([&] {
        all_stages();
        UB *img = calib_get_site(CAL_SITE_VIGNETTE)->dram_shadow;
        // Byte 1 is the table count and the tables start at offset 4. Table n is stored as object
        // 20 + n, so three tables use 20 to 22 and object 23 must stay absent.
        img[0] = 0x5a, img[1] = 3;
        memcpy(img + 4, tables.data(), tables.size());
        ASSERT_EQ(calib_save_pages(CAL_SITE_VIGNETTE), 0);
        ASSERT_EQ(calib_save_status_site(), 0);
        EXPECT_EQ(count("[CAL] Site VIGNETTE 22 save success, size=16104"), 1);
        EXPECT_EQ(nvd_get_obj_size(CAL_NVD_ID, 23), 0);
    });
    boot([&] {
        calib_apply_sites(0);
        std::vector<UB> img = image(CAL_SITE_VIGNETTE);
        EXPECT_EQ(img[0], 0x5a);
        EXPECT_EQ(img[1], 3);
        EXPECT_TRUE(std::equal(tables.begin(), tables.begin() + CAL_VIG_TABLE_SIZE, img.begin() + 4));
        // Everything behind table 0 must still be zero at this point; tables 1 and 2 are left for
        // stage 2.
        EXPECT_TRUE(zero({img.begin() + 4 + CAL_VIG_TABLE_SIZE, img.end()}));
        EXPECT_EQ(count("[CAL] Site VIGNETTE 5 partial_id 0 load success, size=16104"), 1);
        calib_apply_sites(1);
        calib_apply_sites(2);
        // image() returns a copy, so it has to be taken again after the later stages.
        img = image(CAL_SITE_VIGNETTE);
        EXPECT_TRUE(std::equal(tables.begin(), tables.end(), img.begin() + 4));
        EXPECT_EQ(count("partial_id 2 load success"), 1) << log_text();
        // reset: the status record cleared, the site's objects erased
        ASSERT_EQ(calib_reset_pages(CAL_SITE_VIGNETTE), 0);
        EXPECT_EQ(nvd_get_obj_size(CAL_NVD_ID, 20), 0);
        EXPECT_EQ(nvd_get_obj_size(CAL_NVD_ID, 22), 0);
        EXPECT_EQ(rd_le32(calib_get_status(CAL_SITE_VIGNETTE) + CAL_ST_STATUS), 0u);
    });
}

// FPN image with two pages: its header and page objects.
void fill_fpn(UW seed)
{
    UB *img = calib_get_site(CAL_SITE_FPN)->dram_shadow;
    memset(img, 0, CAL_FPN_SIZE);
    // Page 0 covers 0 to 999 and page 5 covers 4096 to 7095, counted from the end of the header,
    // so they do not overlap. The gap between the page numbers checks that pages are found by
    // number and not by position.
    const UW sizes[2] = {1000, 3000}, offsets[2] = {0, 4096};
    for (int i = 0; i < 2; i++) {
        const int p = i * 5;   // pages 0 and 5
        wr_le32(img + CAL_FPN_PAGE_VALID(p), 1);
        wr_le32(img + CAL_FPN_PAGE_SIZE(p), sizes[i]);
        wr_le32(img + CAL_FPN_NAND_PAGE_OFFSET(p), offsets[i]);
        wr_le32(img + CAL_FPN_PAGE_TYPE(p), UW(i + 1));
        const std::vector<UB> d = pattern(sizes[i], seed + UW(i));
        memcpy(img + CAL_FPN_HEADER + offsets[i], d.data(), d.size());
    }
}

TEST_F(CalStore, FpnPagesReloadOnceAndReset)
{
    std::vector<UB> want;
    boot([&] {
        all_stages();
        fill_fpn(1);
        want = image(CAL_SITE_FPN);
        ASSERT_EQ(calib_save_pages(CAL_SITE_FPN), 0);
        ASSERT_EQ(calib_save_status_site(), 0);
        // Object 7 holds the 256-byte header and not the 133120-byte image. Page p is stored as
        // object 32 + p, so page 5 is object 37.
        EXPECT_EQ(nvd_get_obj_size(CAL_NVD_ID, 7), 256);
        EXPECT_EQ(nvd_get_obj_size(CAL_NVD_ID, 37), 3000);
    });
    boot([&] {
        // Stage 0 brings in the status records that say which pages exist; stage 1 then loads FPN
        // with them.
        calib_apply_sites(0);
        calib_apply_sites(1);
        EXPECT_EQ(image(CAL_SITE_FPN), want);
        EXPECT_EQ(count("[CAL] Site FPN 7 header load success, size=256"), 1);
        EXPECT_EQ(count("[CAL] Site FPN 7 partial_id 5 load success, size=3000"), 1);
        // a second load in the run finds both pages loaded
        EXPECT_EQ(calib_load(CAL_SITE_FPN, 99), 0);
        // The message appears once for each of the two pages that are already loaded, and the load
        // still returns 0.
        EXPECT_EQ(count("[CAL] NVD size mismatch, load fail"), 2) << log_text();
        ASSERT_EQ(calib_reset_pages(CAL_SITE_FPN), 0);
        EXPECT_EQ(nvd_get_obj_size(CAL_NVD_ID, 32), 0);
        EXPECT_EQ(nvd_get_obj_size(CAL_NVD_ID, 37), 0);
        // The reset runs through all 16 page numbers, stored or not; the last one is 32 + 15 = 47.
        EXPECT_EQ(count("[CAL] Reset site FPN 47 success"), 1);
    });
}

TEST_F(CalStore, TableFiles)
{
    // calib5.bin claiming 12 tables (room for 10), calib16.bin absent
    std::vector<UB> vig(4 + 12 * CAL_VIG_TABLE_SIZE, 0x11);
    // Byte 1 is the count. The file really holds twelve tables, so the refusal comes from the
    // limit of ten and not from a short file.
    vig[1] = 12;
    rom.push_back({"calib5.bin", vig});
    // No stage is run here, so no table has been loaded yet and the results depend on the
    // arguments and the files alone.
    boot([&] {
        cal_site *w = calib_get_site(CAL_SITE_WARP);
        EXPECT_EQ(calib_load_table_file(w, CAL_SITE_WARP, 0, 3, 0), -1);
        EXPECT_EQ(count("Table count 3 exceed maximum table number 1"), 1);
        cal_site *v = calib_get_site(CAL_SITE_VIGNETTE);
        const std::vector<UB> before = image(CAL_SITE_VIGNETTE);
        // A count of 0 means the count in the file, which is why the message names 12. Above, the
        // explicit 3 was the number refused.
        EXPECT_EQ(calib_load_table_file(v, CAL_SITE_VIGNETTE, 1, 0, CAL_TBL_MODE_REST), -1);
        EXPECT_EQ(count("Table count 12 exceed maximum table number 10"), 1);
        // The refusal comes before any table is marked, so the last slot is still free.
        EXPECT_EQ(calib_is_table_loaded(CAL_SITE_VIGNETTE, 9), 0);
        EXPECT_EQ(calib_load_table_file(v, CAL_SITE_VIGNETTE, 0, 0, CAL_TBL_MODE_APPEND), -1);
        // ten tables fit
        EXPECT_EQ(calib_load_table_file(v, CAL_SITE_VIGNETTE, 0, 10, 0), 0);
        EXPECT_EQ(calib_is_table_loaded(CAL_SITE_VIGNETTE, 9), 1);
        cal_site *ca = calib_get_site(CAL_SITE_CA);
        EXPECT_EQ(calib_load_table_file(ca, CAL_SITE_CA, 0, 1, 0), -1);
        EXPECT_EQ(count("Open file error!"), 1);
        (void)before;
    });
}

// Store contents no firmware wrote: each refused with its message, nothing written outside a
// site image (the sanitizers watch).
TEST_F(CalStore, HostileStoreContentIsRefused)
{
    // plant() runs on a started board and damages status records or objects; the next boot has to
    // log message. An empty message means that no particular text is expected and the stages just
    // have to finish.
    struct hostile {
        const char *what;
        std::function<void()> plant;
        const char *message;
    };
    const std::vector<hostile> cases = {
        {"vignette count 200",
         [] {
             UB *st = calib_get_status(CAL_SITE_VIGNETTE);
             wr_le32(st + CAL_ST_STATUS, CAL_STATUS_PAGED);
             st[CAL_ST_VIG_COUNT] = 200;
             // Sixteen pages are marked valid as well, so the count has to be checked before the
             // pages are walked.
             memset(st + CAL_ST_PAGE_VALID, 1, 16);
         },
         "[CAL] Site VIGNETTE 5 table count 200 over 10, load fail"},
        {"fpn page past the image",
         [] {
             UB hdr[256] = {};
             wr_le32(hdr + CAL_FPN_PAGE_VALID(2), 1);
             wr_le32(hdr + CAL_FPN_PAGE_SIZE(2), 1000);
             // 133000 + 1000 = 134000 lies beyond the 133120-byte image even before the header is
             // added.
             wr_le32(hdr + CAL_FPN_NAND_PAGE_OFFSET(2), 133000);
             nvd_save(CAL_NVD_ID, 7, hdr, 256);
             std::vector<UB> page(1000, 0x77);
             // Page 2 is object 34 and has its full 1000 bytes, so a missing or short object
             // cannot be what stops the load.
             nvd_save(CAL_NVD_ID, 34, page.data(), 1000);
             UB *st = calib_get_status(CAL_SITE_FPN);
             wr_le32(st + CAL_ST_STATUS, CAL_STATUS_PAGED);
             st[CAL_ST_PAGE_VALID + 2] = 1;
         },
         "[CAL] Site FPN 7 page 2 over the CAL_FPN_SIZE, load fail"},
        {"fpn page size wrapping",
         [] {
             UB hdr[256] = {};
             wr_le32(hdr + CAL_FPN_PAGE_VALID(0), 1);
             // In 32 bits 0x200 + 0xffffff00 wraps to 0x100, which looks like a page well inside
             // the image. A check of the end offset alone would let it pass, so the size must be
             // bounded too.
             wr_le32(hdr + CAL_FPN_PAGE_SIZE(0), 0xffffff00u);
             wr_le32(hdr + CAL_FPN_NAND_PAGE_OFFSET(0), 0x200u);
             nvd_save(CAL_NVD_ID, 7, hdr, 256);
             UB *st = calib_get_status(CAL_SITE_FPN);
             wr_le32(st + CAL_ST_STATUS, CAL_STATUS_PAGED);
             st[CAL_ST_PAGE_VALID] = 1;
         },
         "[CAL] Site FPN 7 page 0 over the CAL_FPN_SIZE, load fail"},
        {"garbage status records",
         [] {
             const std::vector<UB> g = pattern(4096, 77);
             // Site 0's image is the table of all status records, so this puts arbitrary versions,
             // states and page marks on every site at once.
             memcpy(calib_get_site(0)->dram_shadow, g.data(), 4096);
         },
         ""},
    };
    for (const hostile &h : cases) {
        SCOPED_TRACE(h.what);
        // Every case starts on an empty store, so nothing planted by the case before can cause the
        // message.
        smtest::format(8192, cal_layout());
        boot([&] {
            all_stages();
            h.plant();
            // Common to all cases: without it the changed records would be lost at the restart and
            // the planted objects never looked at.
            ASSERT_EQ(calib_save_status_site(), 0);
        });
        boot([&] {
            all_stages();
            if (*h.message) {
                EXPECT_EQ(count(h.message), 1) << log_text();
            }
            for (int id : {CAL_SITE_VIGNETTE, CAL_SITE_FPN}) {
                const UW st = rd_le32(calib_get_status(id) + CAL_ST_STATUS);
                // A status of 0 means that the load was refused, and then no partly loaded bytes
                // may remain in the image. The garbage case is left out because it makes no
                // promise about the state of a particular site.
                if (st == 0 && *h.message) {
                    EXPECT_TRUE(zero(image(id))) << id;
                }
            }
        });
    }
}

// Power cut after every sector the store writes during a save, then a cold restart: each site
// gets its old or its new image, or runs zeroed with its message.
TEST_F(CalStore, PowerCutsDuringSavesNeverApplyATornImage)
{
    // fill() writes generation g into the site's image and save() stores it. save() returns
    // nothing because under a power cut it may fail; the sweep judges only what the next boot
    // finds.
    struct workload {
        const char *what;
        int site;
        std::function<void(UW)> fill;   // the image of generation g
        std::function<void()> save;
    };
    const auto vig_fill = [](UW g) {
        UB *img = calib_get_site(CAL_SITE_VIGNETTE)->dram_shadow;
        // The generation goes into byte 0 and into the pattern's seed, so header and tables both
        // differ between generations and a mix of the two matches neither.
        img[0] = UB(g), img[1] = 2;
        const std::vector<UB> t = pattern(2 * CAL_VIG_TABLE_SIZE, g);
        memcpy(img + 4, t.data(), t.size());
    };
    const std::vector<workload> loads = {
        {"status", CAL_SITE_STATUS,
         [](UW g) {
             // The LENSTILT record is used because the stages do not load that site and so leave
             // its record as this workload wrote it.
             UB *st = calib_get_status(CAL_SITE_LENSTILT);
             wr_le32(st + CAL_ST_VERSION, 0x20091005u);
             wr_le32(st + CAL_ST_OPERATION, g);
         },
         [] { calib_save_status_site(); }},
        {"vignette pages", CAL_SITE_VIGNETTE, vig_fill,
         [] {
             // The status is stored only after the pages were saved, so a save that was cut short
             // never announces its pages as complete.
             if (calib_save_pages(CAL_SITE_VIGNETTE) == 0) calib_save_status_site();
         }},
        {"fpn pages", CAL_SITE_FPN, [](UW g) { fill_fpn(g); },
         [] {
             if (calib_save_pages(CAL_SITE_FPN) == 0) calib_save_status_site();
         }},
    };
    UW tried = 0;
    for (const workload &w : loads) {
        SCOPED_TRACE(w.what);
        smtest::format(8192, cal_layout());
        std::vector<UB> old_img, new_img;
        long writes = 0;
        boot([&] {
            all_stages();
            w.fill(1);
            w.save();
            old_img = image(w.site);
        });
        // A copy of the whole medium with generation 1 on it; each cut starts from this same
        // state.
        const std::vector<uint8_t> disk = smtest::med().d;
        boot([&] {
            all_stages();
            w.fill(2);
            // Counts only the writes of the save itself, leaving out those of the start-up stages.
            // That number is the range of the sweep.
            const long w0 = smtest::med().sector_writes;
            w.save();
            writes = smtest::med().sector_writes - w0;
            new_img = image(w.site);
        });
        // Fewer writes would leave hardly any cut in the middle of a save, and equal images would
        // make every result look right.
        ASSERT_GT(writes, 2);
        ASSERT_NE(old_img, new_img);
        // Both ends are included: cut 0 lets no sector through and cut == writes lets the whole
        // save finish. A save of 5 writes thus gives 6 cuts. The sweep stops at the first failure,
        // which keeps the log on that cut.
        for (long cut = 0; cut <= writes && !HasFailure(); cut++) {
            smtest::med().d = disk;
            boot([&] {
                all_stages();
                w.fill(2);
                // Armed after the stages and the fill, so the allowance is used up by the save
                // alone; -1 afterwards lifts the limit for the next boot.
                smtest::med().writes_left = cut;
                w.save();
                smtest::med().writes_left = -1;
            });
            boot([&] {
                all_stages();
                const std::vector<UB> got = image(w.site);
                // An image of mixed generations fits none of the three cases. An all-zero image is
                // accepted only with a load message, so a silent loss of the calibration fails as
                // well.
                const bool ok = got == old_img || got == new_img ||
                                (zero(got) && (count("load fail") > 0 || count("load error") > 0));
                EXPECT_TRUE(ok) << "cut after " << cut << " of " << writes << " writes\n" << log_text();
            });
            tried++;
        }
    }
    std::printf("calibration power-cut sweep: %u cuts tried\n", unsigned(tried));
}

}  // namespace

TEST_F(CalStore, FpnPagesAreMadeFromTheCommandLineAndStoredWithTheHeader)
{
    struct line {
        const char *text;
        int result;
        const char *reply;
    };
    boot([&] {
        all_stages();
        // The commands run in this order and build on each other: page 0 takes offsets 0 to 1999,
        // so page 1 is refused at offset 0 and accepted later at 2000. The accepted command must
        // also stand right before the save, which would otherwise fail.
        const line lines[] = {
            {"FPN page_create 0 2000 0 BADPIXEL", 0, "page_create, page=0, size=2000, offset=0, type=1"},
            {"FPN page_create 1 1000 0 BADPIXEL", -1, "Error !!! Page Overlapping"},
            {"FPN page_create 16 10 5000 BADPIXEL", -1, "ERROR !!! Bad pixel page invalid, it should be between 0 to 15"},
            {"FPN page_create 2 10x 5000 BADPIXEL", -1, "[NG]FPN page_create needs page size offset type"},
            {"FPN page_create 2 10 5000", -1, "[NG]FPN page_create needs page size offset type"},
            {"FPN page_reset x", -1, "[NG]FPN page_reset needs a page"},
            {"FPN badpixel 0 0 0 1 100 0 1 16 16 1 0 1000 n", -1, "ERROR !!! Argument number error. ERR = -2"},
            {"FPN page_create 1 1000 2000 BADCOLUMN", 0, "page_create, page=1, size=1000, offset=2000, type=2"},
            // a failed command fails the saves after it until one succeeds
            {"_calib_save 7 partial", 0, nullptr},
        };
        for (const line &l : lines) {
            char reply[CAL_REPLY_LEN] = "x";
            int flag = -1;
            EXPECT_EQ(calib_mgr_cli(l.text, reply, &flag) == 0 ? 0 : -1, l.result) << l.text;
            if (l.reply) {
                EXPECT_STREQ(reply, l.reply) << l.text;
            }
        }
        // the page records went to the store with the site's header
        std::vector<UB> got(CAL_FPN_HEADER);
        // Loads the 256 header bytes alone, since the partial save keeps them as an object of
        // their own under the site's id.
        ASSERT_EQ(nvd_load(CAL_NVD_ID, CAL_SITE_FPN, got.data(), CAL_FPN_HEADER), 0);
        EXPECT_EQ(rd_le32(&got[CAL_FPN_PAGE_SIZE(0)]), 2000u);
        EXPECT_EQ(rd_le32(&got[CAL_FPN_PAGE_TYPE(1)]), 2u);
        EXPECT_EQ(rd_le32(&got[CAL_FPN_NAND_PAGE_OFFSET(1)]), 2000u);
        char reply[CAL_REPLY_LEN];
        int flag;
        EXPECT_EQ(calib_mgr_cli("FPN page_reset 1", reply, &flag), 0);
        EXPECT_STREQ(reply, "page_reset, page=1");
        // The copy returned by image() lives until the end of this expression, long enough for the
        // read.
        EXPECT_EQ(rd_le32(image(CAL_SITE_FPN).data() + CAL_FPN_PAGE_TYPE(1)), 0u);
        EXPECT_EQ(calib_mgr_cli("FPN status", reply, &flag), 0);
        EXPECT_STREQ(reply, "FPN correction result: FPN Mode0:0   FPN Mode1:0   FPN Mode2:0   FPN Mode3:0   FPN Mode4:0  ");
        EXPECT_EQ(calib_mgr_cli("FPN status_reset", reply, &flag), 0);
        EXPECT_STREQ(reply, "Reset FPN calibration site status");
    });
}

TEST_F(CalStore, TheFpnTaskLoadsAStoredMapIntoItsBufferAfterAPowerCycle)
{
    // A row takes 512 bits, so 32 rows make 16384 bits, or the 2048 bytes of the mask.
    constexpr UW w = 500, h = 32, mask = 2048;   // rows padded to 512 pixels
    std::vector<UB> map(mask);
    for (UW i = 0; i < 70; i++) {
        // Spreads 70 points over the window. For i = 1 the row is 7919 % 32 = 15 and the column
        // 104729 % 500 = 229, giving bit 7909: byte 988, bit 5. Columns stay below 500, so the
        // padding is never marked.
        const UW bit = (i * 7919u % h) * 512u + i * 104729u % w;
        map[bit / 8] |= UB(1u << (bit % 8));
    }
    int planted = 0;
    // Counted from the finished map instead of assuming 70, because two points that fall on the
    // same bit count once.
    for (UB b : map) planted += __builtin_popcount(b);
    boot([&] {
        all_stages();
        char reply[CAL_REPLY_LEN];
        int flag;
        ASSERT_EQ(calib_mgr_cli("FPN page_create 0 8000 0 BADPIXEL", reply, &flag), 0) << reply;
        // Page 0 was created at offset 0, so its record begins right behind the site's header. The
        // encoder may use the page's 8000 bytes less the record's own header.
        UB *rec = calib_get_site(CAL_SITE_FPN)->dram_shadow + CAL_FPN_HEADER;
        UW packed = 0, bad = 0;
        ASSERT_EQ(fpn_bytepair_encode(map.data(), mask, rec + FPN_REC_HEADER, 8000 - FPN_REC_HEADER, &packed, &bad), 0);
        // packed and bad come from the encoder, so this table has to be filled after the call
        // above.
        const UW fields[][2] = {{FPN_BP_MAGIC, FPN_BADPIXEL_MAGIC}, {FPN_BP_VALID, 1}, {FPN_BP_MASK_SIZE, mask}, {FPN_BP_PACKED, packed},
                                {FPN_BP_MODE, 0}, {FPN_BP_WIDTH, w}, {FPN_BP_HEIGHT, h}, {FPN_BP_COUNT, bad}};
        for (const auto &f : fields) wr_le32(rec + f[0], f[1]);
        ASSERT_EQ(calib_mgr_cli("_calib_save 7 partial", reply, &flag), 0) << reply;
        ASSERT_EQ(calib_save_status_site(), 0);
    });
    boot([&] {
        // The sensor reports FPN mode 0 as a 500 x 32 window.
        sensor_img_fake::get().on(SIMG_FPN_GEOMETRY, [](UW, UW p2) {
            const UW *q = reinterpret_cast<const UW *>(uintptr_t(p2));
            // The third word of the request is the address of the caller's answer buffer, which
            // takes seven words; width and height are the third and fourth.
            UW *out = reinterpret_cast<UW *>(uintptr_t(q[2]));
            const UW o[7] = {0, 0, w, h, 0, 0x01010101u, 0};
            memcpy(out, o, sizeof o);
            return 0;
        });
        reinterpret_cast<fpn_mode_entry *>(uintptr_t(img_fpn_op(18, 0)))[0].sensor_mode = 0;
        fpn_app_reset();
        // Stage 1, which would load FPN, is deliberately not run, so the map can reach the buffer
        // only through the task started below.
        calib_apply_sites(0);   // the status site first
        ASSERT_EQ(calib_fpn_task_start(), 0);
        // Gives the task time to load and unpack the map; the checks below read its result without
        // any other synchronisation.
        dly_tsk(100);
        fpn_buf_state b{};
        ASSERT_EQ(fpn_buf_info(0, &b), 0);
        // An ASSERT, because the address in b is read through just below and means nothing without
        // a buffer.
        ASSERT_EQ(b.allocated, 1u) << log_text();
        EXPECT_EQ(b.valid, 1u) << log_text();
        EXPECT_EQ(std::vector<UB>(reinterpret_cast<UB *>(uintptr_t(b.address)), reinterpret_cast<UB *>(uintptr_t(b.address)) + mask), map);
        EXPECT_EQ(count("[CAL] Init site FPN 7 success"), 1) << log_text();
        // The mode's status is the number of bad pixels, so it must equal the bits counted in the
        // map before it was packed.
        EXPECT_EQ(fpn_mode_status(0), planted);
        calib_fpn_task_stop();
    });
}
