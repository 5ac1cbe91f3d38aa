// The data-cache coherence model on page tables of its own: what it reports over ranges that
// cross pages, translation entries of different attributes, and whole-cache operations.
#include <cstring>

#include "board_fixture.h"
#include "soc/cache.h"
#include "soc/cpu.h"

namespace {

// (clear of the test program's own image, which the sanitizer's builds take past 0xc2000000)
constexpr uint32_t ttb = 0xc6400000u;      // level-1 table
constexpr uint32_t coarse = 0xc6404000u;   // one level-2 table
constexpr uint32_t cached_mb = 0xc6000000u, uncached_mb = 0xc6100000u, paged_mb = 0xc6200000u;

uint32_t *word(uint32_t a) { return reinterpret_cast<uint32_t *>(uintptr_t(a)); }
uint8_t *bytes(uint32_t a) { return reinterpret_cast<uint8_t *>(uintptr_t(a)); }

class cache_model_test : public board_test {
protected:
    void SetUp() override {
        board_test::SetUp();
        std::memset(bytes(ttb), 0, 0x4400);
        *word(ttb + (cached_mb >> 20) * 4) = cached_mb | 0x8 | 2;   // section, C set
        *word(ttb + (uncached_mb >> 20) * 4) = uncached_mb | 2;     // section, C clear
        *word(ttb + (paged_mb >> 20) * 4) = coarse | 1;
        *word(coarse + 0) = paged_mb | 0x8 | 2;               // small page, C set
        *word(coarse + 4) = (paged_mb + 0x1000) | 2;          // small page, C clear
        *word(coarse + 8) = (paged_mb + 0x2000) | 0x8 | 2;
        soc::cp15_state &c = soc::cp15();
        c.ttb = ttb;
        c.mmu_on = c.dcache_on = true;
        soc::cache_model_reset();
    }
    void TearDown() override {
        soc::cache_model_reset();
        soc::cp15_reset();
        board_test::TearDown();
    }
    static std::vector<std::string> reports() { return soc::cache_reports(); }
    static std::string unclean(uint32_t line) {
        char b[80];
        std::snprintf(b, sizeof b, "device read of 0x%08x: not cleaned since the processor wrote it", line);
        return b;
    }
    static std::string stale(uint32_t line) {
        char b[80];
        std::snprintf(b, sizeof b, "processor read of 0x%08x: not invalidated since a device wrote it", line);
        return b;
    }
};

TEST_F(cache_model_test, device_reads_find_each_line_written_since_its_clean_by_the_attributes_of_its_page) {
    // A megabyte cleaned in one range, then one byte written in it.
    std::memset(bytes(cached_mb), 1, 0x100000);
    soc::cache_clean_range(cached_mb, 0x100000);
    EXPECT_TRUE(soc::cache_device_reads(cached_mb, 0x100000));
    bytes(cached_mb + 0x54321)[0] = 2;
    EXPECT_FALSE(soc::cache_device_reads(cached_mb, 0x100000));
    EXPECT_EQ(reports(), std::vector<std::string>{unclean(cached_mb + 0x54320)});

    // A range from the cached section into the uncached one: only the cached lines count.
    soc::cache_reports_clear();
    const uint32_t tail = uncached_mb - 0x40;
    std::memset(bytes(tail), 3, 0x80);
    EXPECT_FALSE(soc::cache_device_reads(tail, 0x80));
    EXPECT_EQ(reports(), (std::vector<std::string>{unclean(tail), unclean(tail + 0x20)}));

    // Small pages: cacheable, not, cacheable; a clean across the page boundary counts for both.
    soc::cache_reports_clear();
    std::memset(bytes(paged_mb), 4, 0x3000);
    soc::cache_clean_range(paged_mb + 0xfe0, 0x40);
    EXPECT_FALSE(soc::cache_device_reads(paged_mb + 0xfc0, 0x1080));
    EXPECT_EQ(reports(), (std::vector<std::string>{unclean(paged_mb + 0xfc0), unclean(paged_mb + 0x2000),
                                                   unclean(paged_mb + 0x2020)}));
    // Off: nothing is cacheable.
    soc::cache_reports_clear();
    soc::cp15().dcache_on = false;
    EXPECT_TRUE(soc::cache_device_reads(paged_mb, 0x3000));
    EXPECT_TRUE(reports().empty());
}

TEST_F(cache_model_test, whole_cache_clean_covers_lines_until_they_are_cleaned_again_by_line) {
    std::memset(bytes(cached_mb), 5, 0x1000);
    soc::cache_clean_range(cached_mb, 0x20);
    bytes(cached_mb)[0] = 6;
    soc::cache_clean_all();
    EXPECT_TRUE(soc::cache_device_reads(cached_mb, 0x1000));
    // Cleaned by line after it, a line is compared with its contents at that clean again.
    soc::cache_clean_range(cached_mb + 0x40, 0x20);
    bytes(cached_mb + 0x40)[3] = 7;
    EXPECT_FALSE(soc::cache_device_reads(cached_mb, 0x1000));
    EXPECT_EQ(reports(), std::vector<std::string>{unclean(cached_mb + 0x40)});
    // A reset forgets the whole-cache clean too.
    soc::cache_model_reset();
    EXPECT_FALSE(soc::cache_device_reads(cached_mb, 0x20));
}

TEST_F(cache_model_test, processor_reads_of_device_written_lines_need_an_invalidate_of_each) {
    const uint32_t buf = cached_mb + 0xff0;   // 0x60 bytes over a page boundary: lines fe0 to 1040
    soc::cache_device_writes(buf, 0x60);
    EXPECT_TRUE(soc::cache_device_reads(buf, 0x60));   // what a device wrote counts as clean
    soc::cache_invalidate_range(cached_mb + 0x1000, 0x20);
    EXPECT_FALSE(soc::cache_cpu_reads(buf, 0x60));
    EXPECT_EQ(reports(), (std::vector<std::string>{stale(cached_mb + 0xfe0), stale(cached_mb + 0x1020),
                                                   stale(cached_mb + 0x1040)}));
    soc::cache_invalidate_line(cached_mb + 0xfe0);
    soc::cache_invalidate_range(cached_mb + 0x1020, 0x21);
    EXPECT_TRUE(soc::cache_cpu_reads(buf, 0x60));
    // Device writes to uncached memory leave nothing to invalidate; a whole invalidate clears all.
    soc::cache_device_writes(uncached_mb, 0x100);
    EXPECT_TRUE(soc::cache_cpu_reads(uncached_mb, 0x100));
    soc::cache_device_writes(cached_mb, 0x100000);
    soc::cache_invalidate_all();
    EXPECT_TRUE(soc::cache_cpu_reads(cached_mb, 0x100000));
}

TEST_F(cache_model_test, a_device_writing_the_same_bytes_again_leaves_the_record_a_fresh_write_would) {
    // A device writes a pattern over [buf, buf + len) (two pages), something happens, then the
    // device writes the same pattern again and names its first write. After it the record must be
    // the one cache_device_writes makes: the range reads as clean for a device, a processor byte
    // written in it afterwards is found, and the processor must invalidate the range.
    struct step {
        const char *what;
        uint32_t buf;
        void (*between)(uint32_t buf);
    };
    const step steps[] = {
        {"nothing", cached_mb + 0x3f00, [](uint32_t) {}},
        {"the processor rewrites a line and cleans it", cached_mb + 0x3f00,
         [](uint32_t b) {
             bytes(b + 0x40)[1] ^= 0xff;
             soc::cache_clean_range(b + 0x40, 1);
         }},
        {"a clean of another line of the same page", cached_mb + 0x3f00,
         [](uint32_t b) {
             bytes(b + 0x300)[0] ^= 0xff;
             soc::cache_clean_range(b + 0x300, 0x20);
         }},
        {"another device writes part of the range", cached_mb + 0x3f00,
         [](uint32_t b) {
             std::memset(bytes(b + 0x180), 0x5a, 0x20);
             soc::cache_device_writes(b + 0x180, 0x20);
         }},
        {"a whole-cache clean", cached_mb + 0x3f00, [](uint32_t) { soc::cache_clean_all(); }},
        {"a reset of the records", cached_mb + 0x3f00, [](uint32_t) { soc::cache_model_reset(); }},
        // Written while its page was uncacheable (nothing recorded), cacheable since.
        {"the page made cacheable", paged_mb + 0x1000,
         [](uint32_t b) {
             *word(coarse + 4) = (paged_mb + 0x1000) | 0x8 | 2;
             bytes(b)[0] ^= 0xff;
             soc::cache_clean_range(b, 1);
         }},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        soc::cache_model_reset();
        *word(coarse + 4) = (paged_mb + 0x1000) | 2;
        const uint32_t len = s.buf < paged_mb ? 0x200 : 0x100;
        auto write = [&] {
            for (uint32_t i = 0; i < len; i++) bytes(s.buf)[i] = uint8_t(i * 7 + 1);
        };
        write();
        const soc::cache_write_mark first = soc::cache_device_writes(s.buf, len);
        s.between(s.buf);
        write();
        soc::cache_write_mark mark = soc::cache_device_rewrites(s.buf, len, first);
        for (int again = 0; again < 2; again++) {
            soc::cache_reports_clear();
            EXPECT_TRUE(soc::cache_device_reads(s.buf, len));
            EXPECT_FALSE(soc::cache_cpu_reads(s.buf, len));
            soc::cache_invalidate_range(s.buf, len);
            bytes(s.buf + 0x20)[5] ^= 0xff;
            soc::cache_reports_clear();
            EXPECT_FALSE(soc::cache_device_reads(s.buf, len));
            EXPECT_EQ(reports(), std::vector<std::string>{unclean(s.buf + 0x20)});
            // The mark the rewrite gave stands for it in turn.
            write();
            mark = soc::cache_device_rewrites(s.buf, len, mark);
        }
    }
}

}  // namespace
