#define _FILE_OFFSET_BITS 64
// The sector-media device on SD host 0 with a card image: the meta table read from the card,
// partition sectors reaching the image where the meta places them.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "periph_fixture.h"
#include "arch/hal.h"
#include "peripheral/gpio.h"
#include "sd/sdmmc.h"
#include "host/hal_board.h"
#include "soc/sd.h"
#include "storage/smedia.h"
#include "testsupport/temp_dir.h"

namespace {

class SmSd : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"smsd"};
    std::string dir = tmp.path(), img;
    void SetUp() override
    {
        periphtest::Periph::SetUp();
        img = dir + "/card.img";
    }
    void pwrite_at(uint64_t off, const std::vector<UB> &v)
    {
        int fd = open(img.c_str(), O_RDWR);
        ASSERT_EQ(pwrite(fd, v.data(), v.size(), off_t(off)), ssize_t(v.size()));
        close(fd);
    }
    std::vector<UB> pread_at(uint64_t off, size_t n)
    {
        std::vector<UB> v(n);
        int fd = open(img.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, v.data(), n, off_t(off)), ssize_t(n));
        close(fd);
        return v;
    }
};

TEST_F(SmSd, PartitionsOnTheCardFromItsMetaTable)
{
    ASSERT_TRUE(soc::sd_make_image(img, 64ull << 20));
    meta_table m{};
    m.magic = META_MAGIC;
    m.part[PART_PTB] = {4, 512};
    m.part[PART_PRF] = {4096, 16};
    m.part_dev[PART_PRF] = PART_DEV_SM;
    m.part[PART_CAL] = {8192, 16};   // not on sector media: left without sectors
    m.part_dev[PART_CAL] = PART_DEV_NAND;
    std::vector<UB> raw(META_SIZE);
    meta_pack(&m, raw.data());
    meta_seal(raw.data());
    pwrite_at(12 * 512, raw);
    ASSERT_EQ(soc::sd_card_insert(img), "");
    run([] {
        host_boot::hal_image_place();
        hal_attach();
        gpio_init();
        ASSERT_EQ(sdzelq_init(0), 0);
        ASSERT_EQ(sm_dev_init(SM_DEV_SD0), 0);
        EXPECT_EQ(sm_get_total_sectors(SM_DEV_SD0), (64u << 20) / 512);
        EXPECT_EQ(sm_get_part_sectors(PART_PRF), 16u);
        EXPECT_EQ(sm_get_part_sectors(PART_CAL), 0u);
        static UB buf[3 * 512] __attribute__((aligned(32)));
        for (UW i = 0; i < sizeof buf; i++) buf[i] = UB(i * 5 + 1);
        ASSERT_EQ(sm_part_write(PART_PRF, buf, 13, 3), 0);
        EXPECT_EQ(sm_part_write(PART_PRF, buf, 14, 3), -1);
        static UB back[3 * 512 + 4] __attribute__((aligned(32)));
        // an unaligned buffer goes through the bounce sector
        ASSERT_EQ(sm_part_read(PART_PRF, back + 1, 13, 3), 0);
        EXPECT_EQ(memcmp(back + 1, buf, sizeof buf), 0);
    });
    std::vector<UB> want(3 * 512);
    for (UW i = 0; i < want.size(); i++) want[i] = UB(i * 5 + 1);
    EXPECT_EQ(pread_at((4096 + 13) * 512ull, 3 * 512), want);
}

TEST_F(SmSd, NoCardFailsTheDevice)
{
    run([] {
        host_boot::hal_image_place();
        hal_attach();
        gpio_init();
        ASSERT_EQ(sdzelq_init(0), 0);
        EXPECT_EQ(sm_dev_init(SM_DEV_SD0), -1);
        EXPECT_FALSE(sm_is_initialized());
        EXPECT_EQ(sm_dev_init(-1), -1);
    });
}

}  // namespace
