// The Hamming codes against their known vectors, and correction of single-bit faults.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "boot/hamming.h"
#include "soc/board.h"
#include "soc/uart.h"

namespace {

using code3 = std::array<uint8_t, 3>;

code3 ecc256(const std::vector<uint8_t> &d) {
    code3 c{};
    EXPECT_EQ(hamming_calculate_ecc(d.data(), c.data()), 0);
    return c;
}
code3 ecc512(const std::vector<uint8_t> &d) {
    code3 c{};
    EXPECT_EQ(hamming_calculate_ecc_512(d.data(), c.data()), 0);
    return c;
}

std::vector<uint8_t> with_bit(size_t n, uint8_t fill, size_t byte, unsigned bit) {
    std::vector<uint8_t> d(n, fill);
    d[byte] ^= static_cast<uint8_t>(1u << bit);
    return d;
}

TEST(Hamming, KnownCodes) {
    EXPECT_EQ(ecc256(std::vector<uint8_t>(256, 0x00)), (code3{0xff, 0xff, 0xff}));
    EXPECT_EQ(ecc256(std::vector<uint8_t>(256, 0xff)), (code3{0xff, 0xff, 0xff}));
    EXPECT_EQ(ecc256(with_bit(256, 0, 0, 0)), (code3{0xaa, 0xaa, 0xab}));
    EXPECT_EQ(ecc512(std::vector<uint8_t>(512, 0x00)), (code3{0x00, 0x00, 0x00}));
    EXPECT_EQ(ecc512(std::vector<uint8_t>(512, 0xff)), (code3{0x00, 0x00, 0x00}));
    EXPECT_EQ(ecc512(with_bit(512, 0, 0, 0)), (code3{0x55, 0x55, 0x55}));
    EXPECT_EQ(ecc512(with_bit(512, 0, 256, 0)), (code3{0x55, 0x55, 0x56}));

    struct {
        uint8_t d[3];
        uint8_t code[2];
    } const three[] = {{{0, 0, 0}, {0xff, 0xff}}, {{0xff, 0xff, 0xff}, {0xff, 0xff}},
                       {{'a', 'b', 'c'}, {0x0c, 0xff}}, {{1, 0, 0}, {0xaa, 0xfe}}};
    for (const auto &t : three) {
        uint8_t out[2] = {};
        EXPECT_EQ(hamming_calculate_ecc_3(t.d, out), out);
        EXPECT_EQ(out[0], t.code[0]);
        EXPECT_EQ(out[1], t.code[1]);
    }
    const uint8_t bits[] = {0x01, 0x03, 0xff, 0x80};
    EXPECT_EQ(bit_count(bits, sizeof bits), 1u + 2u + 8u + 1u);
}

// An erased sector with an erased spare checks clean; the stored code is the complement.
TEST(Hamming, ErasedSectorChecksClean) {
    std::vector<uint8_t> d(512, 0xff);
    const uint8_t erased[3] = {0xff, 0xff, 0xff};
    EXPECT_EQ(hamming_correct_sector_512(d.data(), erased), 0);
}

TEST(Hamming, SectorSingleBitFaults) {
    std::vector<uint8_t> good(512);
    for (size_t i = 0; i < good.size(); i++) good[i] = static_cast<uint8_t>(i * 37 + 11);
    code3 c = ecc512(good);
    const uint8_t stored[3] = {static_cast<uint8_t>(~c[0]), static_cast<uint8_t>(~c[1]), static_cast<uint8_t>(~c[2])};
    // Every data bit of a few bytes, both halves: corrected in place.
    for (size_t byte : {size_t(0), size_t(1), size_t(255), size_t(256), size_t(300), size_t(511)}) {
        for (unsigned bit = 0; bit < 8; bit++) {
            std::vector<uint8_t> d = good;
            d[byte] ^= static_cast<uint8_t>(1u << bit);
            EXPECT_EQ(hamming_correct_sector_512(d.data(), stored), 1) << byte << ":" << bit;
            EXPECT_EQ(d, good) << byte << ":" << bit;
        }
    }
    // A flipped bit of the stored code: the data are intact.
    for (unsigned k = 0; k < 24; k++) {
        uint8_t s[3] = {stored[0], stored[1], stored[2]};
        s[k / 8] ^= static_cast<uint8_t>(1u << (k % 8));
        std::vector<uint8_t> d = good;
        EXPECT_EQ(hamming_correct_sector_512(d.data(), s), 2) << k;
        EXPECT_EQ(d, good);
    }
    // Two data bits: refused, nothing changed.
    std::vector<uint8_t> d = good;
    d[3] ^= 0x01;
    d[400] ^= 0x10;
    const std::vector<uint8_t> bad = d;
    EXPECT_EQ(hamming_correct_sector_512(d.data(), stored), -1);
    EXPECT_EQ(d, bad);
}

class HammingThree : public ::testing::Test {
protected:
    void SetUp() override {
        soc::board_config cfg;
        cfg.uart[0] = console;
        cfg.uart_instant_tx = true;
        soc::board_init(cfg);
    }
    void TearDown() override { soc::board_shutdown(); }
    std::shared_ptr<soc::uart_queue_backend> console = std::make_shared<soc::uart_queue_backend>();
};

TEST_F(HammingThree, CorrectsTheNamedBit) {
    uint8_t d[3] = {0x5a, 0x00, 0xc3};
    uint8_t good[2];
    hamming_calculate_ecc_3(d, good);
    // Every data bit of the three bytes.
    for (unsigned i = 0; i < 24; i++) {
        uint8_t bad[3] = {d[0], d[1], d[2]};
        bad[i / 8] ^= static_cast<uint8_t>(1u << (i % 8));
        uint8_t now[2];
        hamming_calculate_ecc_3(bad, now);
        EXPECT_EQ(hamming_correct_data_3(bad, now, good), 1) << i;
        EXPECT_EQ(bad[0], d[0]);
        EXPECT_EQ(bad[1], d[1]);
        EXPECT_EQ(bad[2], d[2]);
    }
    // The pattern of bit 0 of byte 0: bits 0, 2, 4, 6 of code byte 0 and bit 0 of code byte 1.
    uint8_t z[3] = {0, 0, 0};
    uint8_t a[2] = {0x55, 0x01}, b[2] = {0, 0};
    EXPECT_EQ(hamming_correct_data_3(z, a, b), 1);
    EXPECT_EQ(z[0], 0x01);
}

TEST_F(HammingThree, RefusesWhatItCannotCorrect) {
    uint8_t d[3] = {1, 2, 3};
    const uint8_t zero[2] = {0, 0};
    // One differing code bit: the code is wrong, the data are left.
    const uint8_t one[2] = {0x00, 0x02};
    EXPECT_EQ(hamming_correct_data_3(d, one, zero), 2);
    // Weight 0 and weight 2: uncorrectable, with the message.
    EXPECT_EQ(hamming_correct_data_3(d, zero, zero), -1);
    const uint8_t two[2] = {0x03, 0x00};
    EXPECT_EQ(hamming_correct_data_3(d, two, zero), -1);
    // Weight 5 whose row bits (bits 1 and 3 of byte 0) name byte 3: past the data.
    const uint8_t past[2] = {0x0a | 0x10 | 0x40, 0x01};
    EXPECT_EQ(hamming_correct_data_3(d, past, zero), -1);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 2);
    EXPECT_EQ(d[2], 3);
    EXPECT_EQ(console->take_output(), std::string("More than 1-bit error, the error can't be corrected!\n") +
                                          "More than 1-bit error, the error can't be corrected!\n"
                                          "More than 1-bit error, the error can't be corrected!\n");
}

}  // namespace
