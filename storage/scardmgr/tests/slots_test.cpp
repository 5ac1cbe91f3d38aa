// The card manager's slot list, the volume geometry from a driver's boot-sector copy (FAT,
// exFAT, and a sector that is neither), and the per-slot listeners.
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "storage/scardmgr.h"

namespace {

UB boot[512];
int copy_boot(UB *out) { std::memcpy(out, boot, 512); return 0; }
int some_status(scardmgr_status *s) { s->present = 1; return 0; }

std::vector<int> calls;
void listener_a(int arg) { calls.push_back(10 + arg); }
void listener_b(int arg) { calls.push_back(20 + arg); }

class Slots : public coretest::Core {};

TEST_F(Slots, ListInfoAndGeometryFromTheBootSector) {
    static scardmgr_drv drv;
    drv = scardmgr_drv{};
    std::strcpy(drv.name, "SD/MMC");
    drv.status = some_status;
    drv.boot_copy = reinterpret_cast<void *>(copy_boot);
    static scardmgr_slot_info list[4];
    static scardmgr_geometry fat{}, exfat{};
    static int n = 0, free_info = 0, garbage = 0;
    start([] {
        ASSERT_EQ(scardmgr_init(), 0);
        ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
        ASSERT_EQ(scardmgr_register_slot(25, &drv), 0);
        n = scardmgr_list_slots(list, 4);
        scardmgr_slot_info one;
        free_info = scardmgr_get_slot_info(5, &one);
        // FAT32: 512 bytes per sector, 64 sectors per cluster, 31116288 sectors
        std::memset(boot, 0, sizeof boot);
        boot[0] = 0xeb, boot[11] = 0x00, boot[12] = 0x02, boot[13] = 64;
        const UW total = 31116288;
        for (int i = 0; i < 4; i++) boot[32 + i] = UB(total >> (8 * i));
        boot[510] = 0x55, boot[511] = 0xaa;
        ASSERT_EQ(scardmgr_get_geometry(3, &fat), 0);
        // exFAT: shifts 9 and 8, a 64-bit length past 4 G sectors
        std::memset(boot, 0, sizeof boot);
        std::memcpy(boot + 3, "EXFAT   ", 8);
        boot[72] = 0x00, boot[76] = 0x01, boot[108] = 9, boot[109] = 8;
        ASSERT_EQ(scardmgr_get_geometry(3, &exfat), 0);
        std::memset(boot, 0x11, sizeof boot);
        scardmgr_geometry g;
        garbage = scardmgr_get_geometry(3, &g);
    });
    run_ms(100);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(list[0].slot, 3);
    EXPECT_EQ(list[0].letter, 'D');
    EXPECT_STREQ(list[0].name, "SD/MMC");
    EXPECT_EQ(list[1].letter, 'Z');
    EXPECT_EQ(free_info, -1);
    EXPECT_EQ(fat.bytes_per_sector, 512u);
    EXPECT_EQ(fat.sectors_per_cluster, 64u);
    EXPECT_EQ(fat.total_sectors, 31116288u);
    EXPECT_EQ(exfat.bytes_per_sector, 512u);
    EXPECT_EQ(exfat.sectors_per_cluster, 256u);
    EXPECT_EQ(exfat.total_sectors, 1ull << 32);
    EXPECT_EQ(garbage, -2);
}

TEST_F(Slots, ArmedListenersFireAtTheirThresholdAndAFlushResetsTheCounts) {
    calls.clear();
    static int fifth = 0;
    start([] {
        ASSERT_EQ(scardmgr_init(), 0);
        ASSERT_EQ(scardmgr_add_listener(3, 1, 2, listener_a), 0);
        ASSERT_EQ(scardmgr_add_listener(3, 0, 1, listener_b), 0);   // not armed: never called
        ASSERT_EQ(scardmgr_add_listener(3, 1, 9, listener_b), 0);
        ASSERT_EQ(scardmgr_add_listener(3, 1, 9, listener_b), 0);
        fifth = scardmgr_add_listener(3, 1, 9, listener_a);
        scardmgr_listener_tick(3);   // a at 1
        scardmgr_listener_tick(3);   // a reaches 2
        scardmgr_listener_flush(3);  // a (2 >= 2); the b ones are under 9
        scardmgr_listener_tick(3);   // a back at 1: nothing
    });
    run_ms(100);
    EXPECT_EQ(fifth, -1);
    EXPECT_EQ(calls, (std::vector<int>{11, 11}));
}

}  // namespace
