// Host messages and the system services: messages from tasks, cyclic handlers and interrupt
// context reach the application queue in order; the common memory slots; the root set-up
// without a card; the memory dump and file read keep to DRAM.
#include "app_fixture.h"
#include "card_drive.h"

using namespace apptest;

namespace {

class AppSys : public App {};

std::vector<UW> queued()
{
    std::vector<UW> v;
    mq_msg *m = nullptr;
    while (mq_prcv(hcm.msgq, &m) == 0 && m) {
        v.push_back(m->msg_id);
        mq_msg_rel(m);
    }
    return v;
}

void cyc_post(VP_INT exinf) { app_sys_snd_msg(static_cast<UW>(exinf), 0, 0); }

}  // namespace

TEST_F(AppSys, MessagesFromEveryContextArriveInOrder)
{
    run([&] {
        EXPECT_EQ(app_sys_snd_msg(0x11, 1, 2), 0);
        spawn(5, [] { app_sys_snd_msg(0x22, 0, 0); });   // a higher-priority task runs at once
        const T_CCYC c = {TA_HLNG | TA_STA, reinterpret_cast<VP_INT>(0x33), reinterpret_cast<FP>(cyc_post), 10, 10};
        const ER_ID cyc = acre_cyc(&c);
        ASSERT_GT(cyc, 0);
        dly_tsk(15);   // the handler runs in the kernel's timer context
        stp_cyc(static_cast<ID>(cyc));
        del_cyc(static_cast<ID>(cyc));
        EXPECT_EQ(queued(), (std::vector<UW>{0x11, 0x22, 0x33}));
    });
}

TEST_F(AppSys, CommonMemorySlots)
{
    run([&] {
        void *a = app_sys_get_common_mem(2, 8192);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
        EXPECT_EQ(app_sys_get_common_mem(2, 4096), a);     // fits: the same block
        void *b = app_sys_get_common_mem(2, 16384);         // larger: replaced
        ASSERT_NE(b, nullptr);
        memset(b, 0x5a, 16384);
        EXPECT_EQ(app_sys_get_common_mem(4, 10), nullptr);
        EXPECT_EQ(app_sys_get_common_mem(3, 0), nullptr);
        EXPECT_TRUE(logged_has("Common memory 3 allocation failed! (size = 0)"));
        app_mem_rec m{nullptr, nullptr, 0};
        EXPECT_EQ(app_sys_mem_get(&m), -1);
        m.size = 100;
        EXPECT_EQ(app_sys_mem_get(&m), 0);
        EXPECT_EQ(app_sys_mem_release(&m), 0);
        EXPECT_EQ(app_sys_mem_release(&m), -1);
    });
}

TEST_F(AppSys, RootWithoutCardSelectsNoStorage)
{
    run([&] {
        app_sys_select_storage(3);
        EXPECT_EQ(app_sys_get_storage(), 3);
        EXPECT_EQ(app_sys_set_root("D:\\"), 0);
        EXPECT_EQ(app_sys_get_storage(), -1);
        EXPECT_EQ(app_sys_get_card_kb("d:\\"), 0u);
        EXPECT_EQ(app_sys_cmd_1075("D:\\"), 0);
    });
}

TEST_F(AppSys, DumpAndReadStayInsideDram)
{
    run([&] {
        struct c {
            UW addr, size;
        };
        // outside DRAM after the uncached alias, or running past its end: refused before any
        // file is touched
        for (const c &bad : {c{0xcffffff0u, 0x20}, c{0x0ffffff0u, 0x100}, c{0xc0001000u, 0xfffff000u}}) {
            EXPECT_EQ(app_sys_file_read("A:\\x.bin", bad.addr, bad.size), -1);
            EXPECT_TRUE(logged_has("outside DRAM"));
        }
        EXPECT_EQ(app_sys_file_read("A:\\none.bin", 0xc2100000u, 16), -1);
        EXPECT_TRUE(logged_has("app_sys_file_read error! can't open A:\\none.bin"));
        EXPECT_EQ(app_sys_memory_dump("Q:\\d.bin", 0xc2100000u, 16), -1);
        EXPECT_TRUE(logged_has("app_sys_memory_dump error! can't open Q:\\d.bin"));
    });
}

TEST_F(AppSys, OptionsAndCapacity)
{
    run([&] {
        app_sys_opts_init();
        EXPECT_EQ(app_sys_opt_bit(0), 1);
        EXPECT_EQ(app_sys_opt_bit(1), 0);
        EXPECT_EQ(app_sys_opt_field(), 3);
        UB cfg[APP_MEM_CFG_SIZE] = {};
        cfg[APP_MEM_CFG_OSD_OPTION] = 9;
        app_sys_apply_mem_cfg(cfg);
        EXPECT_EQ(app_sys_opt_osd(), 9);
    });
}

// A task whose file API runs in wide-character mode: the dump and the read widen the 8-bit name,
// reach the same file as an 8-bit caller would (mtools reads it back from the card image), and
// name it "uc" when it cannot be opened.
TEST_F(AppSys, DumpAndReadInWideCharacterMode)
{
    testsupport::temp_dir tmp{"appsys"};
    const std::string img = tmp.path() + "/card.img";
    int st = 0;
    const std::string out = hosttools::sh("mkfs.fat -C '" + img + "' 1024", &st);
    ASSERT_EQ(st, 0) << out;
    cardtest::card_part_type() = 0x06;
    cardtest::card_fd() = open(img.c_str(), O_RDWR);
    ASSERT_GE(cardtest::card_fd(), 0);
    static scardmgr_drv drv;
    static fatkit::file_disk disk;
    drv = scardmgr_drv{};
    drv.status = cardtest::card_status;
    drv.read_sectors = cardtest::card_read;
    drv.write_sectors = cardtest::card_write;
    fatkit::kit_reset();
    std::vector<UB> pattern(64);
    for (int i = 0; i < 64; i++) pattern[i] = UB(i * 7 + 1);
    run([&] {
        ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
        ASSERT_EQ(pdm_init_diskmanager(), 0);
        ASSERT_EQ(pf_init_prfile2(), 0);
        ASSERT_EQ(fatkit::file_disk_open(&disk, img, false, 'D'), 0);
        PF_DRV_TBL *list[] = {&disk.drv, nullptr};
        ASSERT_EQ(pf_attach(list), 0);
        ASSERT_EQ(ff_init(), 0);
        app_mem_rec src{nullptr, nullptr, 64}, dst{nullptr, nullptr, 64};
        ASSERT_EQ(app_sys_mem_get(&src), 0);
        ASSERT_EQ(app_sys_mem_get(&dst), 0);
        memcpy(src.aligned, pattern.data(), 64);
        memset(dst.aligned, 0, 64);
        const UW from = UW(reinterpret_cast<uintptr_t>(src.aligned)), to = UW(reinterpret_cast<uintptr_t>(dst.aligned));
        ASSERT_EQ(ff_set_code_mode(1), 0);
        EXPECT_EQ(app_sys_memory_dump("D:\\WIDE.BIN", from, 64), 0);
        EXPECT_EQ(app_sys_file_read("D:\\WIDE.BIN", to, 64), 0);
        EXPECT_EQ(memcmp(src.aligned, dst.aligned, 64), 0);
        EXPECT_EQ(app_sys_file_read("D:\\NONE.BIN", to, 16), -1);
        EXPECT_TRUE(logged_has("app_sys_file_read error! can't open uc D:\\NONE.BIN"));
        EXPECT_EQ(app_sys_memory_dump_start("Q:\\D.BIN", from, 16), -1);
        EXPECT_TRUE(logged_has("app_sys_memory_dump error! can't open uc Q:\\D.BIN"));
        // the same file by its 8-bit name
        ASSERT_EQ(ff_set_code_mode(0), 0);
        memset(dst.aligned, 0, 64);
        EXPECT_EQ(app_sys_file_read("D:\\WIDE.BIN", to, 64), 0);
        EXPECT_EQ(memcmp(src.aligned, dst.aligned, 64), 0);
        EXPECT_FALSE(logged_has("can't open D:"));
        app_sys_mem_release(&src);
        app_sys_mem_release(&dst);
        pf_unmount('D', 1);
        fatkit::file_disk_close(&disk);
    });
    close(cardtest::card_fd());
    cardtest::card_fd() = -1;
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    EXPECT_EQ(hosttools::sh("mcopy -n -i '" + img + "' ::WIDE.BIN /dev/stdout"),
              std::string(pattern.begin(), pattern.end()));
}
