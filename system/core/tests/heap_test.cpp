// System pools, the firmware's malloc family, aligned buffers and their scope guard, the OS-layer
// heap and queues, and the byte-order helpers.
#include <cstring>
#include <type_traits>

#include "core/byteorder.h"
#include "core/heap_buf.h"
#include "core/os.h"
#include "core/print.h"
#include "core_fixture.h"

using namespace coretest;

namespace {

// Reads back everything printed so far from the log ring (newest line last).
std::string ring_text() {
    UW out[4 + 64];
    int n = log_get_last_lines(64, out);
    std::string s;
    for (int i = n - 1; i >= 0; i--) {
        const char *p = reinterpret_cast<const char *>(static_cast<uintptr_t>(out[4 + i]));
        s += std::string(p, strcspn(p, "\n") + 1);
    }
    return s;
}

}  // namespace

TEST_F(Core, SystemPoolsFollowTheMap) {
    start([] {
        EXPECT_EQ(mpl_get_id(MPL_IDX_CACHED), 1);
        EXPECT_EQ(mpl_get_id(MPL_IDX_NCACHED), 2);
        EXPECT_EQ(mpl_get_id(MPL_IDX_AUDIO), 0);   // no audio area in the map
        EXPECT_GT(mpl_get_id(MPL_IDX_OSD), 2);
        EXPECT_EQ(mpl_get_id(-1), 0);
        EXPECT_EQ(mpl_get_id(11), 0);
        void *a = nullptr, *r = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&a, &r, 100, 32, 0), 0);
        EXPECT_GE(reinterpret_cast<uintptr_t>(r), test_ncached_start);
        EXPECT_LT(reinterpret_cast<uintptr_t>(r), test_ncached_start + test_ncached_size);
        EXPECT_EQ(rel_mpl_align_buf_heap(r, 0), 0);
        EXPECT_EQ(mpl_create_system_pools(nullptr), -1);
    });
    run_ms(5);
}

TEST_F(Core, AlignedBufferMovesPastTheRawStart) {
    start([] {
        // The kernel's pool hands out its first block 8 bytes into the area, so an area at
        // ...18 gives a raw block at ...20 and one at ...20 a raw block at ...28.
        struct {
            UW area_off, raw_low, moved;
        } cases[] = {{0x18, 0x20, 32}, {0x20, 0x28, 24}, {0x38, 0x40, 32}, {0x3f, 0x48, 24}};
        for (auto &c : cases) {
            T_CMPL p{0, 4096, reinterpret_cast<VP>(static_cast<uintptr_t>(0xc2800000u + c.area_off))};
            ER_ID id = acre_mpl(&p);
            ASSERT_GT(id, 0);
            void *a = nullptr, *r = nullptr;
            ASSERT_EQ(get_mpl_align_buf(&a, &r, 64, 32, static_cast<ID>(id)), 0);
            uintptr_t raw = reinterpret_cast<uintptr_t>(r);
            EXPECT_EQ(raw & 0xff, c.raw_low);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a) - raw, c.moved);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
            EXPECT_EQ(rel_mpl_align_buf(r, static_cast<ID>(id)), 0);
            del_mpl(static_cast<ID>(id));
        }
        void *a = nullptr, *r = nullptr;
        EXPECT_EQ(get_mpl_align_buf(&a, &r, 64, 24, 1), -1);   // not a power of two
        EXPECT_EQ(get_mpl_align_buf(&a, &r, 0, 32, 1), -1);
        EXPECT_EQ(get_mpl_align_buf(nullptr, &r, 64, 32, 1), -1);
        EXPECT_EQ(get_mpl_align_buf(&a, &r, test_cached_size, 32, 1), -1);   // past the pool
        EXPECT_EQ(rel_mpl_align_buf(nullptr, 1), -1);
        EXPECT_NE(ring_text().find("pget_mpl() failed in get_mpl_align_buf"), std::string::npos);
        EXPECT_NE(ring_text().find("rel_mpl() failed in rel_mpl_align_buf"), std::string::npos);
    });
    run_ms(5);
}

TEST_F(Core, ReallocCases) {
    start([] {
        char *p = static_cast<char *>(fw_realloc(nullptr, 100));   // as malloc
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 100; i++)
            p[i] = static_cast<char>(i);
        char *q = static_cast<char *>(fw_realloc(p, 300));   // grows, keeps the contents
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < 100; i++)
            ASSERT_EQ(q[i], static_cast<char>(i));
        char *s = static_cast<char *>(fw_realloc(q, 10));   // shrinks, keeps the first 10
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < 10; i++)
            ASSERT_EQ(s[i], static_cast<char>(i));
        // Too big: null, and the old block is still the caller's, intact.
        EXPECT_EQ(fw_realloc(s, test_cached_size), nullptr);
        for (int i = 0; i < 10; i++)
            ASSERT_EQ(s[i], static_cast<char>(i));
        EXPECT_EQ(fw_realloc(s, 0), nullptr);   // frees
        T_RMPL r{};
        ref_mpl(1, &r);
        EXPECT_EQ(r.fblksz, r.fmplsz);   // everything given back: one free block
        fw_free(nullptr);
        EXPECT_NE(ring_text().find("pget_mpl() failed in realloc"), std::string::npos);
    });
    run_ms(5);
}

TEST_F(Core, ExhaustionFailsCleanlyWithoutCorruption) {
    start([] {
        std::vector<unsigned char *> blocks;
        for (;;) {
            auto *b = static_cast<unsigned char *>(fw_malloc(60000));
            if (!b)
                break;
            memset(b, static_cast<int>(blocks.size() & 0xff), 60000);
            blocks.push_back(b);
        }
        EXPECT_GT(blocks.size(), 60u);
        EXPECT_NE(ring_text().find("pget_mpl() failed in malloc"), std::string::npos);
        EXPECT_EQ(fw_malloc(0), nullptr);
        for (size_t i = 0; i < blocks.size(); i++)
            for (size_t k = 0; k < 60000; k += 997)
                ASSERT_EQ(blocks[i][k], i & 0xff);
        // Never came from malloc: refused with the message, nothing touched. The two words before
        // it (where a block's header would be) are the test's own, so reading them is in bounds.
        UW x[3] = {};
        fw_free(&x[2]);
        EXPECT_NE(ring_text().find("rel_mpl() failed in free"), std::string::npos);
        for (auto *b : blocks)
            fw_free(b);
        T_RMPL r{};
        ref_mpl(1, &r);
        EXPECT_EQ(r.fblksz, r.fmplsz);
    });
    run_ms(5);
}

TEST_F(Core, ConfiguredOsHeapGivesNoStackSoAgentTasksDoNotExist) {
    start([] {
        EXPECT_EQ(abs_heap_init(), ABS_ERR);
        EXPECT_EQ(abs_heap_region_count(), 3);
        abs_heap_region_stat st[3];
        ASSERT_EQ(abs_heap_region_info(st, 3), 0);
        EXPECT_EQ(st[0].size, 8u);   // sorted by unit: the 4-byte units first
        EXPECT_EQ(st[0].free_units, 2u);
        EXPECT_EQ(st[2].free_units, 1u);
        EXPECT_EQ(st[1].start, st[0].start + 8);
        EXPECT_EQ(abs_heap_region_info(st, 4), -101);
        EXPECT_EQ(abs_mem_alloc(1), nullptr);
        EXPECT_EQ(abs_cre_tsk(1, [](VP_INT) { ext_tsk(); }, 3, 1536), -1);
        EXPECT_EQ(abs_cre_tsk(0, [](VP_INT) { ext_tsk(); }, 5, 1024), -1);
        T_RTSK r{};
        for (ID id = 2; id <= 96; id++)
            EXPECT_EQ(ref_tsk(id, &r), E_NOEXS) << id;
        // The queues got no storage: refused, never written.
        EXPECT_EQ(abs_queue_send(0, 1, 2), ABS_ERR);
        UW w[2];
        EXPECT_EQ(abs_queue_receive(0, w), ABS_ERR);
        EXPECT_EQ(abs_queue_send(3, 1, 2), -101);
        EXPECT_EQ(abs_queue_receive(3, w), -101);
    });
    run_ms(5);
}

TEST_F(Core, OsHeapAllocFreeAndBadReleases) {
    start([] {
        abs_heap_init();
        alignas(16) static unsigned char area[4096];
        UW base = static_cast<UW>(reinterpret_cast<uintptr_t>(area));
        abs_heap_region_desc more[] = {{base, 2048, 64}, {base + 2048, 2048, 16}, {0, 0, 0}};
        ASSERT_EQ(abs_heap_add_regions(more), 0);
        EXPECT_EQ(abs_heap_region_count(), 5);
        abs_heap_region_desc overlap[] = {{base + 100, 64, 8}, {0, 0, 0}};
        EXPECT_EQ(abs_heap_add_regions(overlap), 0);
        EXPECT_EQ(abs_heap_region_count(), 5);   // skipped

        // 40 + 16 fits one 64-byte unit: the small-request path.
        auto *a = static_cast<unsigned char *>(abs_mem_alloc(40));
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a >= area && a < area + 2048);
        // 1000 bytes: a run of units from the largest unit size down.
        auto *b = static_cast<unsigned char *>(abs_mem_alloc(1000));
        ASSERT_NE(b, nullptr);
        memset(a, 0xaa, 40);
        memset(b, 0xbb, 1000);
        EXPECT_EQ(abs_mem_free(a + 2), ABS_ERR);   // 2 bytes into a block
        EXPECT_EQ(abs_mem_free(a + 4), ABS_ERR);   // inside, aligned, but not a block start
        EXPECT_EQ(abs_mem_free(nullptr), ABS_ERR);
        int stack_word = 0;
        EXPECT_EQ(abs_mem_free(&stack_word), ABS_ERR);
        for (int i = 0; i < 1000; i++)
            ASSERT_EQ(b[i], 0xbb);
        EXPECT_EQ(abs_mem_free(a), 0);
        EXPECT_EQ(abs_mem_free(a), ABS_ERR);   // second release
        EXPECT_EQ(abs_mem_free(b), 0);
        abs_heap_region_stat st[5];
        ASSERT_EQ(abs_heap_region_info(st, 5), 0);
        for (auto &s : st)
            if (s.start == base) {
                EXPECT_EQ(s.free_units, 32u);   // merged back whole
            }

        // With room, abs_cre_tsk works: a dormant task that runs after abs_act_tsk.
        static int ran = 0;
        ER_ID id = abs_cre_tsk(0, [](VP_INT) { ran++; ext_tsk(); }, 5, 256);
        ASSERT_GT(id, 0);
        EXPECT_STREQ(task_name_get(static_cast<ID>(id)), "abs_prktask");
        EXPECT_EQ(ran, 0);
        EXPECT_EQ(abs_act_tsk(static_cast<ID>(id)), 0);
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(abs_del_tsk(static_cast<ID>(id)), E_OK);
        EXPECT_EQ(abs_del_tsk(1), -1);   // not created here

        // Free every block of a task.
        void *c1 = abs_mem_alloc(100), *c2 = abs_mem_alloc(200);
        ASSERT_TRUE(c1 && c2);
        EXPECT_EQ(abs_heap_free_task(0), 0);
        EXPECT_EQ(abs_mem_free(c1), ABS_ERR);
    });
    run_ms(5);
}


// The scope guard over the aligned heap: whatever path a caller leaves by, both pools are whole
// again, a second get gives the first block back, and a refused or empty request holds nothing.
TEST_F(Core, HeapBufGivesItsBlockBackOnEveryPath) {
    start([] {
        T_RMPL c0{}, n0{};
        ref_mpl(1, &c0);
        ref_mpl(2, &n0);
        {
            heap_buf a;
            EXPECT_EQ(a.p, nullptr);
            ASSERT_TRUE(a.get(1000));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a.p) % 32, 0u);
            ASSERT_TRUE(a.get(2000, 1024));   // the 1000-byte block goes back first
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a.p) % 1024, 0u);
            T_RMPL held{};
            ref_mpl(1, &held);
            EXPECT_LT(c0.fmplsz - held.fmplsz, 2000u + 2 * 1024 + 64);   // one block, its slack

            heap_buf u(100, 32, 0);
            ASSERT_NE(u.p, nullptr);
            EXPECT_GE(reinterpret_cast<uintptr_t>(u.p), test_ncached_start);
            EXPECT_LT(reinterpret_cast<uintptr_t>(u.p), test_ncached_start + test_ncached_size);

            heap_buf too_big(test_cached_size);
            EXPECT_EQ(too_big.p, nullptr);
            heap_buf none(0);
            EXPECT_EQ(none.p, nullptr);
            EXPECT_FALSE(a.get(test_cached_size));   // a refused get leaves nothing held
            EXPECT_EQ(a.p, nullptr);
        }
        T_RMPL c1{}, n1{};
        ref_mpl(1, &c1);
        ref_mpl(2, &n1);
        EXPECT_EQ(c1.fmplsz, c0.fmplsz);
        EXPECT_EQ(n1.fmplsz, n0.fmplsz);
    });
    run_ms(5);
}

// On-media byte images of the shared field helpers, and reads that stay unsigned.
TEST(ByteOrder, FieldImagesAndReads) {
    uint8_t b[8];
    wr_le32(b, 0x12345678u);
    EXPECT_EQ(0, memcmp(b, "\x78\x56\x34\x12", 4));
    wr_be32(b, 0x12345678u);
    EXPECT_EQ(0, memcmp(b, "\x12\x34\x56\x78", 4));
    EXPECT_EQ(rd_be32(b), 0x12345678u);
    EXPECT_EQ(rd_be24(b + 1), 0x345678u);
    EXPECT_EQ(rd_le24(b), 0x563412u);
    wr_le64(b, 0x0102030405060708ull);
    EXPECT_EQ(0, memcmp(b, "\x08\x07\x06\x05\x04\x03\x02\x01", 8));
    EXPECT_EQ(rd_le64(b), 0x0102030405060708ull);
    wr_le16(b, 0xfffe);
    wr_be16(b + 2, 0xfffe);
    EXPECT_EQ(0, memcmp(b, "\xfe\xff\xff\xfe", 4));
    EXPECT_EQ(rd_le16(b), 0xfffeu);
    // A difference of two 16-bit fields stays unsigned, as the callers' UW arithmetic expects
    // (16-bit results would be promoted to int).
    static_assert(std::is_unsigned_v<decltype(rd_le16(b) - rd_le16(b))>);
    EXPECT_EQ(rd_le16(b + 2) - rd_le16(b), 0xfeffu - 0xfffeu);
    EXPECT_EQ(rd_be16(b + 2) << 16, 0xfffe0000u);
}
