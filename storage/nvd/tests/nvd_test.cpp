// The NVD stores on sector media: object numbers and sizes, sectors taken, power cuts during a
// save, read errors and damaged meta-data that must never cost the stored objects.
#include "sm_fixture.h"

#include "storage/nvd.h"

namespace {

class Nvd : public smtest::SmTest {
protected:
    void run(std::function<void()> body)
    {
        smtest::format();
        start([body] {
            ASSERT_EQ(smtest::attach(), 0);
            body();
        });
        run_ms(1000);
    }
};

std::vector<UB> bytes_of(UW n, UB seed)
{
    std::vector<UB> v(n);
    for (UW i = 0; i < n; i++) v[i] = UB(i * 13 + seed);
    return v;
}

bool holds(int id, int obj, const std::vector<UB> &want)
{
    std::vector<UB> got(want.size());
    return nvd_load(id, obj, got.data(), UW(got.size())) == 0 && got == want;
}

std::vector<UB> prf_bytes() { return {smtest::part_bytes(PART_PRF), smtest::part_bytes(PART_PRF) + 64 * 512}; }

TEST_F(Nvd, ObjectNumberOutOfRange)
{
    run([this] {
        UB b[4] = {};
        EXPECT_EQ(nvd_save(0, 5, b, 4), -31);
        EXPECT_TRUE(logged_has("nvd-pref: the ID number shall be 0~4!"));
        EXPECT_EQ(nvd_save(1, 63, b, 4), 0);
        EXPECT_EQ(nvd_load(1, 64, b, 4), -31);
        EXPECT_EQ(nvd_save(2, 0, b, 4), -28);
    });
}

TEST_F(Nvd, SizeMismatchReadsAsAbsent)
{
    run([this] {
        const auto v = bytes_of(100, 1);
        ASSERT_EQ(nvd_save(0, 1, v.data(), 100), 0);
        std::vector<UB> b(101);
        EXPECT_EQ(nvd_load(0, 1, b.data(), 99), -32);
        EXPECT_EQ(nvd_load(0, 1, b.data(), 101), -32);
        EXPECT_EQ(nvd_load(0, 2, b.data(), 100), -32);
        EXPECT_TRUE(logged_has("nvd-pref: nvd_load: object is not exist!"));
        EXPECT_EQ(nvd_get_obj_size(0, 1), 100);
        EXPECT_EQ(nvd_get_obj_size(0, 2), 0);
        EXPECT_TRUE(holds(0, 1, v));
    });
}

TEST_F(Nvd, ObjectOf513BytesTakesTwoSectorsAndSurvivesARestart)
{
    run([] {
        nvd_info before{}, after{};
        ASSERT_EQ(nvd_get_info(0, &before), 0);
        const auto v = bytes_of(513, 9);
        ASSERT_EQ(nvd_save(0, 0, v.data(), 513), 0);
        ASSERT_EQ(nvd_get_info(0, &after), 0);
        EXPECT_EQ(after.obj[0].count, 2u);
        EXPECT_EQ(after.free_sectors, before.free_sectors - 2);
        EXPECT_EQ(after.objects, 1u);
        EXPECT_EQ(after.max_objects, 5u);
        ASSERT_EQ(nvd_deinit(0), 0);
        EXPECT_TRUE(holds(0, 0, v));
        // a corrupted data byte is caught by the object's CRC
        smtest::part_bytes(PART_PRF)[after.obj[0].first * 512 + 512] ^= 1;
        std::vector<UB> b(513);
        EXPECT_EQ(nvd_load(0, 0, b.data(), 513), -60);
    });
}

// A power cut after every sector written during a save, each one of them: after the restart the
// object holds the old or the new contents, and the other objects are untouched.
TEST_F(Nvd, PowerCutDuringSaveLeavesOldOrNew)
{
    run([] {
        const auto other = bytes_of(300, 2), old_v = bytes_of(700, 3);
        ASSERT_EQ(nvd_save(0, 2, other.data(), 300), 0);
        ASSERT_EQ(nvd_save(0, 1, old_v.data(), 700), 0);
        const std::vector<UB> disk = smtest::med().d;
        UW tried = 0, seen_new = 0, lost = 0;
        for (UW new_size : {700u, 1500u, 100u}) {
            const auto new_v = bytes_of(new_size, 77);
            // the sectors a whole save writes
            smtest::med().d = disk;
            ASSERT_EQ(nvd_deinit(0), 0);
            ASSERT_TRUE(holds(0, 1, old_v));
            const long w0 = smtest::med().sector_writes;
            ASSERT_EQ(nvd_save(0, 1, new_v.data(), new_size), 0);
            const long writes = smtest::med().sector_writes - w0;
            ASSERT_GT(writes, 2);
            for (long cut = 0; cut <= writes; cut++) {
                smtest::med().d = disk;
                ASSERT_EQ(nvd_deinit(0), 0);
                ASSERT_TRUE(holds(0, 1, old_v));
                smtest::med().writes_left = cut;
                const int rc = nvd_save(0, 1, new_v.data(), new_size);
                smtest::med().writes_left = -1;
                ASSERT_EQ(nvd_deinit(0), 0);   // the restart
                const bool is_old = holds(0, 1, old_v), is_new = holds(0, 1, new_v);
                EXPECT_TRUE(is_old || is_new) << "size " << new_size << " cut after " << cut;
                lost += !(is_old || is_new);
                if (rc == 0) { EXPECT_TRUE(is_new) << cut; }
                EXPECT_EQ(rc == 0, cut == writes) << cut;
                const bool other_ok = holds(0, 2, other);
                EXPECT_TRUE(other_ok) << cut;
                lost += !other_ok;
                tried++;
                seen_new += is_new;
                // the store takes writes again after the cut
                ASSERT_EQ(nvd_save(0, 3, other.data(), 300), 0) << cut;
                ASSERT_TRUE(holds(0, 3, other));
            }
        }
        std::printf("nvd power-cut sweep (sector media): %u cuts tried, %u objects lost, %u left the new contents\n",
                    (unsigned)tried, (unsigned)lost, (unsigned)seen_new);
    });
}

TEST_F(Nvd, ReadErrorsNeverEraseTheStore)
{
    run([this] {
        const auto v = bytes_of(1000, 5);
        ASSERT_EQ(nvd_save(0, 4, v.data(), 1000), 0);
        nvd_info info{};
        ASSERT_EQ(nvd_get_info(0, &info), 0);
        const auto disk = prf_bytes();
        const long base = long(sm_get_part_entry(PART_PRF)->ssec);

        smtest::med().fail_read_sector = base + long(info.obj[4].first);
        std::vector<UB> b(1000);
        EXPECT_EQ(nvd_load(0, 4, b.data(), 1000), -21);
        EXPECT_EQ(prf_bytes(), disk);
        EXPECT_FALSE(logged_has("erase nvd partition"));
        smtest::med().fail_read_sector = -1;
        EXPECT_TRUE(holds(0, 4, v));

        // the first meta-data copy unreadable at start: the mirror serves
        ASSERT_EQ(nvd_deinit(0), 0);
        smtest::med().fail_read_sector = base;
        EXPECT_TRUE(holds(0, 4, v));
        EXPECT_EQ(prf_bytes(), disk);
        // both unreadable: the store does not come up, and nothing is written
        ASSERT_EQ(nvd_deinit(0), 0);
        smtest::med().fail_read_sector = base + long(info.meta_sectors);
        smtest::part_bytes(PART_PRF)[100] ^= 0xff;   // the first copy no longer valid
        const auto damaged = prf_bytes();
        EXPECT_EQ(nvd_get_obj_size(0, 4), -21);
        EXPECT_EQ(prf_bytes(), damaged);
        smtest::med().fail_read_sector = -1;
        EXPECT_TRUE(holds(0, 4, v));
    });
}

TEST_F(Nvd, DamagedMetaKeepsThePartitionUntilReset)
{
    run([this] {
        const auto v = bytes_of(200, 8);
        ASSERT_EQ(nvd_save(0, 0, v.data(), 200), 0);
        nvd_info info{};
        ASSERT_EQ(nvd_get_info(0, &info), 0);
        ASSERT_EQ(nvd_deinit(0), 0);
        // both copies keep their magic but fail their CRC
        smtest::part_bytes(PART_PRF)[20] ^= 1;
        smtest::part_bytes(PART_PRF)[info.meta_sectors * 512 + 20] ^= 1;
        const auto disk = prf_bytes();
        std::vector<UB> b(200);
        EXPECT_EQ(nvd_load(0, 0, b.data(), 200), -32);
        EXPECT_TRUE(logged_has("nvd-pref: nvd meta-data is invalid: keep nvd partition!"));
        EXPECT_EQ(nvd_save(0, 1, v.data(), 200), -27);
        EXPECT_EQ(nvd_erase(0, 0), -27);
        EXPECT_EQ(prf_bytes(), disk);
        ASSERT_EQ(nvd_erase_entire(0), 0);
        ASSERT_EQ(nvd_save(0, 1, v.data(), 200), 0);
        ASSERT_EQ(nvd_deinit(0), 0);
        EXPECT_TRUE(holds(0, 1, v));
        EXPECT_EQ(nvd_get_obj_size(0, 0), 0);
    });
}

TEST_F(Nvd, BlankPartitionStartsEmptyAndStoresAreSeparate)
{
    run([this] {
        EXPECT_EQ(nvd_get_obj_size(0, 0), 0);
        EXPECT_TRUE(logged_has("nvd-pref: reset meta-data!"));
        EXPECT_EQ(fwrec_get_u32(smtest::part_bytes(PART_PRF)), 0x3044564eu);
        const auto a = bytes_of(10, 1), c = bytes_of(2000, 2);
        ASSERT_EQ(nvd_save(0, 0, a.data(), 10), 0);
        ASSERT_EQ(nvd_save(1, 0, c.data(), 2000), 0);
        EXPECT_EQ(fwrec_get_u32(smtest::part_bytes(PART_CAL)), 0x3144564eu);
        EXPECT_TRUE(holds(0, 0, a));
        EXPECT_TRUE(holds(1, 0, c));
        ASSERT_EQ(nvd_erase(1, 0), 0);
        EXPECT_EQ(nvd_get_obj_size(1, 0), 0);
        EXPECT_TRUE(holds(0, 0, a));
        // filling the store: out of space is refused, what was there stays
        std::vector<UB> big(64 * 512);
        EXPECT_EQ(nvd_save(0, 1, big.data(), UW(big.size())), -25);
        EXPECT_TRUE(holds(0, 0, a));
    });
}

}  // namespace
