// The image's layout, its relocation, the two views it is called through and the locked entry.
#include <atomic>
#include <thread>
#include <vector>

#include "hal_board.h"
#include "zq4/image_id.h"

namespace {

uint32_t get32(const uint8_t *p) { return image_id_get32(p); }
uint32_t word(uint32_t addr) { return get32(reinterpret_cast<const uint8_t *>(uintptr_t(addr))); }
const char *str(uint32_t addr) { return reinterpret_cast<const char *>(uintptr_t(addr)); }

TEST(HalImage, LayoutAsTheToolsWriteIt) {
    std::vector<uint8_t> img(HAL_IMAGE_LENGTH + 16, 0xee);
    EXPECT_EQ(hal_image_build(img.data(), HAL_IMAGE_LENGTH - 1), 0u);
    ASSERT_EQ(hal_image_build(img.data(), uint32_t(img.size())), HAL_IMAGE_LENGTH);
    const uint8_t *p = img.data();
    EXPECT_STREQ(reinterpret_cast<const char *>(p), "Zelvarine");
    EXPECT_EQ(get32(p + 0x0c), 0u);   // the loader writes the length
    EXPECT_EQ(get32(p + 0x10), 0x000332d4u);
    EXPECT_STREQ(reinterpret_cast<const char *>(p + 0x18), "zq4");
    EXPECT_EQ(get32(p + 0x68), 0u);   // the entry lock is free
    EXPECT_EQ(get32(p + 0x200), 0x14b4u);
    EXPECT_STREQ(reinterpret_cast<const char *>(p + get32(p + 0x204)), "zelq_hal_init");
    EXPECT_STREQ(reinterpret_cast<const char *>(p + get32(p + 0x200 + 8 * 150 + 4)), "zelq_get_smio_drive_strength");
    EXPECT_STREQ(reinterpret_cast<const char *>(p + get32(p + 0x200 + 8 * 56 + 4)), "zelq_uart_init");
    EXPECT_EQ(get32(p + 0x200 + 8 * 151), 0u);   // no count field: zero words end the table
    EXPECT_EQ(get32(p + 0x200 + 8 * 151 + 4), 0u);
    for (uint32_t n = 0; n < HAL_FUNCTION_COUNT; n++) {
        const uint32_t code = get32(p + 0x200 + 8 * n);
        EXPECT_GE(code, 0x1000u);
        EXPECT_EQ(hal_function_at(code), int(n));
        EXPECT_STREQ(reinterpret_cast<const char *>(p + get32(p + 0x204 + 8 * n)), hal_function_name(n));
    }
    const uint32_t reloc = HAL_IMAGE_LENGTH - 124;
    EXPECT_EQ(get32(p + reloc), 120u);   // 30 image-relative addresses follow
    for (uint32_t k = 0; k < 30; k++) EXPECT_LT(get32(p + reloc + 4 + 4 * k), HAL_IMAGE_LENGTH);
    EXPECT_EQ(img[HAL_IMAGE_LENGTH], 0xee);   // nothing written past the image
}

class HalEntry : public HalBoard {};

TEST_F(HalEntry, LoadedImageRelocatesOnceAndAnswersAlikeThroughBothViews) {
    EXPECT_EQ(word(HAL_LINK_ADDRESS + 0x0c), HAL_IMAGE_LENGTH);
    EXPECT_EQ(word(HAL_LINK_ADDRESS + HAL_IMAGE_LENGTH), HAL_VERSION);   // the loader's version word
    const uint32_t reloc = HAL_LINK_ADDRESS + HAL_IMAGE_LENGTH - 124;
    std::vector<uint32_t> stored;
    for (uint32_t k = 0; k < 30; k++) stored.push_back(word(reloc + 4 + 4 * k));
    // Functions that read without changing anything, with their arguments.
    const std::vector<std::vector<uint32_t>> reads = {{5}, {6}, {7}, {8}, {11}, {15}, {19}, {24}, {54}, {79},
                                                      {101}, {138}, {144}, {145}, {148, 37}, {150, 21}};
    std::vector<uint32_t> window, link;
    on_cpu([&] {
        for (uint32_t k = 0; k < 30; k++) EXPECT_EQ(word(reloc + 4 + 4 * k), stored[k] + HAL_WINDOW) << k;
        for (const auto &r : reads) window.push_back(call(r[0], r.size() > 1 ? r[1] : 0));
        // Function 0 again, now at the link address: the table is not relocated a second time.
        start(HAL_LINK_ADDRESS);
        for (uint32_t k = 0; k < 30; k++) EXPECT_EQ(word(reloc + 4 + 4 * k), stored[k] + HAL_WINDOW) << k;
        for (const auto &r : reads) link.push_back(call(r[0], r.size() > 1 ? r[1] : 0, 0, 0, 0, HAL_LINK_ADDRESS));
        static uint32_t chip[2], version[2];
        EXPECT_EQ(call(1, uint32_t(uintptr_t(&chip[0]))), 0u);
        EXPECT_EQ(call(1, uint32_t(uintptr_t(&chip[1])), 0, 0, 0, HAL_LINK_ADDRESS), 0u);
        EXPECT_STREQ(str(chip[0]), "zq4");
        EXPECT_STREQ(str(chip[1]), "zq4");
        EXPECT_EQ(call(2, uint32_t(uintptr_t(&version[0]))), 0u);
        EXPECT_EQ(version[0], HAL_VERSION);
    });
    EXPECT_EQ(window, link);
    EXPECT_EQ(window[0], 24000000u);
    EXPECT_EQ(window[5], 132000000u);   // the core clock out of reset
}

TEST_F(HalEntry, EntryRefusesNumbersBeyondTheTableAndSerialisesCallers) {
    EXPECT_EQ(hal_entry(HAL_WINDOW, 151, 0, 0, 0, 0), refused);
    EXPECT_EQ(hal_entry(HAL_WINDOW, 0xffffffffu, 0, 0, 0, 0), refused);
    EXPECT_EQ(hal_call_at(HAL_WINDOW, 151, 0, 0, 0, 0), refused);
    EXPECT_EQ(hal_entry(HAL_WINDOW, 5, 0, 0, 0, 0), 24000000u);
    EXPECT_EQ(word(HAL_WINDOW + HAL_OFF_LOCK), 0u);
    // A first caller holds the lock: the second spins until it is given back.
    uint32_t *lock = reinterpret_cast<uint32_t *>(uintptr_t(HAL_WINDOW + HAL_OFF_LOCK));
    *lock = 1;
    std::atomic<bool> done{false};
    uint32_t got = 0;
    std::thread second([&] {
        got = hal_entry(HAL_LINK_ADDRESS, 5, 0, 0, 0, 0);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    __atomic_store_n(lock, 0u, __ATOMIC_RELEASE);
    second.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(got, 24000000u);
    EXPECT_EQ(*lock, 0u);
}

TEST_F(HalEntry, CodeNoFunctionStartsAtIsAnUndefinedInstruction) {
    struct {
        const char *why;
        uint32_t code_offset;
    } cases[] = {{"inside a function", 0x14b4 + 4}, {"the image's name", 0}};
    for (const auto &c : cases) {
        host_boot::hal_image_place();
        std::memcpy(reinterpret_cast<void *>(uintptr_t(HAL_LINK_ADDRESS + HAL_OFF_TABLE + 8 * 9)), &c.code_offset, 4);
        const soc::bare_result r = run([] { call(9); });
        EXPECT_EQ(r.status, 3) << c.why;
        EXPECT_NE(r.why.find("undefined instruction at 0xfee"), std::string::npos) << r.why;
    }
    host_boot::hal_image_erase();
    std::memset(reinterpret_cast<void *>(uintptr_t(HAL_LINK_ADDRESS + HAL_OFF_CODE)), 0, 16);
    const soc::bare_result r = run([] { call(5); });
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.why.find("no hardware-abstraction image there"), std::string::npos) << r.why;
}

}  // namespace
