// The system command entry and its services.
#include <cstring>

#include "core_fixture.h"
#include "log_text.h"
#include "mwsys/syscmd.h"
#include "system/services.h"

using namespace coretest;
using logtext::printed;

namespace {
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

TEST_F(Core, SystemCommands) {
    start([] {
        static UW word = 5;
        static UW slot = 3;
        static char a[] = "Movie", b[] = "movie", c[] = "movif";
        struct { UW cmd, p1, p2; int want; } cases[] = {
            {0xb0001136u, 0, 0, 0},                  // inside the range, not served
            {0xb0001001u, 0x1234, 0, 0},
            {0xb0001002u, addr(&word), 0, 0},
            {0xb0001013u, 7, 0, -1},                 // no such pool selector
            {0xb0001012u, 9, 0, -1},
            {0xb0001022u, 0, 1, -1},                 // no DSP: the waits fail
            {0xb0001023u, 1, 10, -1},
            {0xb0001024u, 1, 10, -1},
            {0xb0001025u, 1, 10, -1},
            {0xb0001071u, addr(a), addr(b), 0},
            {0xb0001071u, addr(b), addr(c), -1},
            {0xb0001071u, addr(c), addr(a), 1},
            {0xb0001083u, addr(&slot), 0, 0},
            {0xb0001084u, 0, 0, 3},
            {0xb0001110u, 0, 0, -1},                 // no chip recorded
            {0xb000113au, 1, 0, 0},
            {0xb0001154u, 0, 0, 0},
            {0xb0001166u, 0xabcd, 0, 0},
            {0xb0001167u, 0, 0, 0xabcd},
            {0xb0001200u, 104, 0, -1},
            {0xb0001200u, 102, 0x55, 0},
            {0xb0001034u, 3, 0, 0},
        };
        for (auto &k : cases)
            EXPECT_EQ(VQP_system_cmd(k.cmd, k.p1, k.p2), k.want) << std::hex << k.cmd;
        EXPECT_EQ(word, 0u);
        EXPECT_EQ(mw_sys_active_slot(), 3u);
        EXPECT_EQ(mw_get_sys_callback(102), reinterpret_cast<void *>(0x55));
        EXPECT_TRUE(printed("mw_register_sys_callback: Invalid ID (104)"));
        EXPECT_TRUE(printed("This chip does not support Duplex."));
        EXPECT_TRUE(printed("Unsupported"));
        UW rec[3] = {0, 0, 4096};
        ASSERT_EQ(VQP_system_cmd(0xb0001011u, 1, addr(rec)), 0);
        EXPECT_EQ(rec[0] % 32, 0u);
        EXPECT_GE(rec[0], rec[1]);
        EXPECT_GT(VQP_system_cmd(0xb0001013u, 1, 0), 0);
        EXPECT_EQ(VQP_system_cmd(0xb0001012u, 1, rec[1]), 0);
        UW bad[3] = {0, 0xffffffffu, 64};
        EXPECT_EQ(VQP_system_cmd(0xb0001011u, 1, addr(bad)), -1);
        EXPECT_TRUE(printed("VQP_system_cmd() : no longer support MW_NONALIGNMENT!!"));
    });
    run_ms(100);
}

// Before the start-up registers the services (or where one is missing) the commands they serve
// fail, each saying which service it lacks; none answers a silent 0.
TEST_F(Core, CommandsOfMissingServicesFailAndSaySo) {
    start([] {
        mw_sys_register_services(nullptr);
        static UW words[7] = {};
        struct { UW cmd, p1; const char *text; } cases[] = {
            {0xb0001061u, addr(words), "No real-time clock was registered."},
            {0xb0001062u, addr(words), "No real-time clock was registered."},
            {0xb0001073u, 'd', "No file utility was registered."},
            {0xb0001074u, 'd', "No file utility was registered."},
            {0xb0001075u, 'd', "No file utility was registered."},
            {0xb0001085u, addr(words), "No file API was registered."},
            {0xb0001087u, addr(words), "No file API was registered."},
            {0xb0001088u, 3, "No file API was registered."},
            {0xb0001094u, addr(words), "No DMA copy was registered."},
            {0xb0001098u, addr(words), "No DMA copy was registered."},
            {0xb0001099u, 0, "mw_dump_dsp_log: No DSP driver log was registered."},
            {0xb0001120u, addr("d:\\fw.bin"), "No firmware programmer was registered."},
            {0xb0001160u, 1, "No event pool was registered."},
            {0xb0001161u, 0, "No event pool was registered."},
            {0xb0001162u, 1, "No event pool was registered."},
            {0xb0001163u, 1, "No event pool was registered."},
            {0xb0001164u, 1, "No event pool was registered."},
            {0xb0001165u, 1, "No event pool was registered."},
        };
        for (auto &k : cases) {
            EXPECT_EQ(VQP_system_cmd(k.cmd, k.p1, addr(words)), -1) << std::hex << k.cmd;
            EXPECT_TRUE(printed(k.text)) << std::hex << k.cmd << " " << k.text;
        }
        EXPECT_EQ(VQP_system_cmd(0xb0001086u, 0, 0), 0);   // a null file has no link to drop
        EXPECT_EQ(VQP_system_cmd(0xb0001094u, 0, 0), -1);  // no argument words
    });
    run_ms(100);
}

// 512-byte clusters: the entry count is worked out in bytes (a division by cluster KB is 0).
TEST(SysServices, ClusterLinkEntries) {
    struct { UW clusters, bps, spc, cluster_bytes, n, want; } cases[] = {
        {1000000, 512, 1, 512, 0, 1000000},
        {1000000, 512, 1, 512, 1, 500000},
        {100000, 512, 64, 32768, 0, 100000},
        {4000000, 512, 64, 32768, 0, 131072},   // counted as 4 GB at most
        {10, 512, 1, 0, 0, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(mw_clink_entries(c.clusters, c.bps, c.spc, c.cluster_bytes, c.n), c.want) << c.cluster_bytes;
}

// A size of 2-4 GB must not come back negative: the 64-bit out word is authoritative.
TEST(SysServices, OpenFileSizeResult) {
    struct { uint64_t size; int want; } cases[] = {
        {0, 0}, {100, 100}, {0x7fffffffull, 0x7fffffff}, {0x80000000ull, 1},
        {0xc0000000ull, 1}, {0x140000000ull, 1},
    };
    for (auto &c : cases) {
        uint64_t out = 77;
        EXPECT_EQ(mw_file_size_result(c.size, &out), c.want) << c.size;
        EXPECT_EQ(out, c.size ? c.size : 77u) << c.size;
    }
}

TEST_F(Core, MemoryDumpStaysInsideTheMemoryMap) {
    start([] {
        mmu_init();
        struct { UW addr, size; } outside[] = {
            {0xc0000000u, 0x10000001u}, {0xcffffff0u, 0x20}, {0x0fffffffu, 2}, {0xc0000000u, 0},
        };
        for (auto &o : outside)
            EXPECT_EQ(mw_sys_memory_dump("A:\\dump.bin", o.addr, o.size), -1) << std::hex << o.addr;
        EXPECT_TRUE(printed("mw_sys_memory_dump error! range 0xcffffff0+0x20 is outside the memory map"));
        // Inside the map it goes on to the file, which no drive can open yet.
        EXPECT_EQ(mw_sys_memory_dump("A:\\dump.bin", 0xc2000000u, 0x100), -1);
        EXPECT_TRUE(printed("mw_sys_memory_dump error! can't open A:\\dump.bin", 1));
    });
    run_ms(10);
}

// Selecting the storage slot (0xb0001083) reaches the storage layer's active slot, which the
// DCF layer and the editors read; -1 deselects it there too. Read back by 0xb0001084.
TEST_F(Core, SelectedStorageSlotReachesTheStorageLayer) {
    start([] {
        static int told = -7, calls = 0;
        mw_sys_services s{};
        s.active_slot_set = [](int slot) {
            told = slot;
            calls++;
        };
        mw_sys_register_services(&s);
        static INT v;
        for (INT slot : {3, -1, 0}) {
            v = slot;
            EXPECT_EQ(VQP_system_cmd(0xb0001083u, addr(&v), 0), 0);
            EXPECT_EQ(told, slot);
            EXPECT_EQ(VQP_system_cmd(0xb0001084u, 0, 0), slot);
        }
        EXPECT_EQ(calls, 3);
        // No slot record: nothing is selected, nobody is told.
        EXPECT_EQ(VQP_system_cmd(0xb0001083u, 0, 0), 0);
        EXPECT_EQ(calls, 3);
        mw_sys_register_services(nullptr);
    });
    run_ms(100);
}
