// Jumps into images: an identity runs its registered entry with the argument registers; other
// bytes, an unregistered kind or an address outside DRAM stop the run.
#include <zq4/image_id.h>
#include <zq4/jump.h>

#include <cstring>

#include "board_fixture.h"
#include "soc/image_jump.h"

namespace {

uint32_t g_args[3];

void pri_entry(uint32_t r0, uint32_t r1, uint32_t r2) {
    g_args[0] = r0;
    g_args[1] = r1;
    g_args[2] = r2;
}

class image_jump_test : public board_test {
protected:
    void TearDown() override {
        soc::image_register(IMAGE_KIND_PRI, nullptr);
        board_test::TearDown();
    }
    static int jump_catching(uint32_t addr, std::string *why = nullptr) {
        try {
            zq4_jump(addr, 0, 0x1234, 0xc00c0000u);
        } catch (const board_stopped &e) {
            if (why) *why = e.what();
            return e.status;
        }
        return -1;
    }
};

TEST_F(image_jump_test, identity_runs_its_entry) {
    // The test program's own image lies at 0xc0100000: a free DRAM address instead.
    constexpr uint32_t free_at = 0xc8000000u;
    uint8_t *q = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(free_at));
    image_id_pack(IMAGE_KIND_PRI, 42, q);
    soc::image_register(IMAGE_KIND_PRI, pri_entry);
    std::string why;
    EXPECT_EQ(jump_catching(free_at, &why), 0);
    EXPECT_EQ(why, "image returned");
    EXPECT_EQ(g_args[1], 0x1234u);
    EXPECT_EQ(g_args[2], 0xc00c0000u);
    EXPECT_EQ(soc::last_jump().build, 42u);

    soc::image_register(IMAGE_KIND_PRI, nullptr);
    EXPECT_EQ(jump_catching(free_at, &why), 3);
    EXPECT_NE(why.find("no host entry"), std::string::npos);
    std::memset(q, 0xe5, IMAGE_ID_SIZE);   // ARM bytes, no identity
    EXPECT_EQ(jump_catching(free_at, &why), 3);
    EXPECT_NE(why.find("undefined instruction at 0xc8000000"), std::string::npos) << why;
    EXPECT_EQ(jump_catching(0x00000000u, &why), 2);
    EXPECT_NE(why.find("outside DRAM"), std::string::npos);
}

}  // namespace

namespace {

// A jump with the partition entry's length and CRC-32: the bytes in DRAM must match both.
TEST_F(image_jump_test, partition_crc_is_checked_before_the_image_runs) {
    constexpr uint32_t at = 0xc8000000u, len = 64;
    uint8_t *q = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(at));
    std::memset(q, 0x5a, len);
    image_id_pack(IMAGE_KIND_PRI, 7, q);
    // The CRC-32 of these 64 bytes, computed the usual way (reflected 0xedb88320, all ones).
    uint32_t crc = 0xffffffffu;
    for (uint32_t i = 0; i < len; i++) {
        crc ^= q[i];
        for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    crc = ~crc;
    soc::image_register(IMAGE_KIND_PRI, pri_entry);
    auto jump = [&](uint32_t l, uint32_t c, std::string *why) {
        try {
            zq4_jump_image(at, l, c, 0, 0x4c7, 0xc00c0000u);
        } catch (const board_stopped &e) {
            *why = e.what();
            return e.status;
        }
        return -1;
    };
    std::string why;
    g_args[1] = 0;
    EXPECT_EQ(jump(len, crc, &why), 0) << why;
    EXPECT_EQ(g_args[1], 0x4c7u);
    q[len - 1] ^= 1;   // one bit of the image changed after its CRC was taken
    g_args[1] = 0;
    EXPECT_EQ(jump(len, crc, &why), 3);
    EXPECT_NE(why.find("where its partition entry gives"), std::string::npos) << why;
    EXPECT_EQ(g_args[1], 0u);
    EXPECT_EQ(jump(0x40000000u, crc, &why), 2);   // a length past the end of DRAM
}

}  // namespace

namespace {

// The flash programmer's stub: its identity lies behind its vectors; a checked jump hands its
// entry the file's length through the jump record, an unchecked one none. Another kind behind
// vectors is no image.
TEST_F(image_jump_test, programmer_stub_is_found_behind_its_vectors) {
    constexpr uint32_t at = 0xc8000000u, len = 256;
    uint8_t *q = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(at));
    for (uint32_t v = 0; v < IMAGE_ID_PROGRAMMER_AT; v += 4) image_id_put32(q + v, 0xeafffffeu);   // B .
    std::memset(q + IMAGE_ID_PROGRAMMER_AT, 0, len - IMAGE_ID_PROGRAMMER_AT);
    image_id_pack(IMAGE_KIND_PROGRAMMER, 9, q + IMAGE_ID_PROGRAMMER_AT);
    uint32_t crc = 0xffffffffu;
    for (uint32_t i = 0; i < len; i++) {
        crc ^= q[i];
        for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    crc = ~crc;
    static uint32_t seen_len;
    soc::image_register(IMAGE_KIND_PROGRAMMER, [](uint32_t, uint32_t, uint32_t) { seen_len = soc::last_jump().len; });
    std::string why;
    seen_len = 1;
    try {
        zq4_jump_image(at, len, crc, 0, 0, 0);
    } catch (const board_stopped &e) {
        why = e.what();
    }
    EXPECT_EQ(why, "image returned");
    EXPECT_EQ(seen_len, len);
    EXPECT_EQ(soc::last_jump().kind, uint32_t(IMAGE_KIND_PROGRAMMER));
    EXPECT_EQ(soc::last_jump().build, 9u);
    seen_len = 1;
    EXPECT_EQ(jump_catching(at, &why), 0) << why;
    EXPECT_EQ(seen_len, 0u);
    image_id_pack(IMAGE_KIND_PRI, 9, q + IMAGE_ID_PROGRAMMER_AT);
    soc::image_register(IMAGE_KIND_PRI, pri_entry);
    EXPECT_EQ(jump_catching(at, &why), 3);
    EXPECT_NE(why.find("no known image there"), std::string::npos) << why;
    soc::image_register(IMAGE_KIND_PROGRAMMER, nullptr);
}

}  // namespace
