// The kit's cache of the SD drive: the "sdprf2_cache" option of the kernel command line gives
// its four sizes, and anything short of four sound numbers leaves the default cache.
#include <cstring>

#include "boot_cmdline.h"
#include "periph_fixture.h"
#include "core/util.h"
#include "fatkit/kit.h"
#include "sdprf/sdprf.h"
#include <prfile2.h>

namespace {

struct cache_case {
    const char *cmdline;
    PF_U16 fat_pages, data_pages;
    PF_U32 fat_bufs, data_bufs;
};

class SdprfCache : public periphtest::Periph {};

TEST_F(SdprfCache, TheCommandLineSizesTheCacheOrTheDefaultStays) {
    static const cache_case cases[] = {
        {"sdprf2_cache=32,16,2,4", 32, 16, 2, 4},
        {"sdprf2_cache=0x20,8,4,8", 32, 8, 4, 8},
        {"sdprf2_cache=32,16,2", 64, 32, 4, 8},       // three values
        {"sdprf2_cache=4,16,8,4", 64, 32, 4, 8},      // more FAT buffers than FAT pages
        {"sdprf2_cache=32,16,x,4", 64, 32, 4, 8},     // not a number
        {"osd=8bit", 64, 32, 4, 8},
    };
    static PF_CACHE_SETTING got[std::size(cases)];
    fatkit::kit_reset();
    start([] {
        util_startup_done_set();
        ASSERT_EQ(pdm_init_diskmanager(), 0);
        for (size_t i = 0; i < std::size(cases); i++) {
            coretest::hand_over_cmdline(cases[i].cmdline);
            ASSERT_EQ(sdprf_init(0), 0);
            got[i] = *sdprf_drive_entry(0)->cache;
            ASSERT_NE(got[i].pages, nullptr);
        }
    });
    run_ms(1000);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].cmdline);
        EXPECT_EQ(got[i].num_fat_pages, cases[i].fat_pages);
        EXPECT_EQ(got[i].num_data_pages, cases[i].data_pages);
        EXPECT_EQ(got[i].num_fat_buff, cases[i].fat_bufs);
        EXPECT_EQ(got[i].num_data_buff, cases[i].data_bufs);
    }
}

}  // namespace
