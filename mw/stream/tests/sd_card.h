// The streams on the SD card model: a FAT32 image (mkfs.fat, no partition table) in the socket,
// brought up as the start-up does (card manager, storage and file-system start-ups), with D:
// the active slot and the Message Manager's messages collected.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>

#include "board_fixture.h"
#include "host_tools.h"
#include "periph_fixture.h"
#include "fatkit/kit.h"
#include "soc/sd.h"
#include "storage/cfs.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"
#include "storage/storage.h"
#include "stream_fixture.h"
#include "testsupport/temp_dir.h"

namespace sdcard {

// A sparse image of `mib` MiB formatted with `opts`; "" when it worked, else why not.
inline std::string make_image(const std::string &img, unsigned mib, const std::string &opts) {
    if (!soc::sd_make_image(img, uint64_t(mib) << 20)) return "cannot create " + img;
    int st;
    const std::string o = hosttools::sh("mkfs.fat " + opts + " '" + img + "' 2>&1", &st);
    return st == 0 ? "" : o;
}

class OnSd : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"strsd"};
    std::string dir = tmp.path(), img;
    void SetUp() override {
        periphtest::Periph::SetUp();
        img = dir + "/card.img";
        fatkit::kit_reset();
        streamtest::posted().clear();
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat"}));
    }
    // body with the card mounted as D: and the streams' services up.
    void boot(std::function<void()> body, unsigned mib = 128, const std::string &opts = "-F 32 -s 2",
              uint64_t run_for_ms = 3600 * 1000) {
        ASSERT_EQ(make_image(img, mib, opts), "");
        ASSERT_EQ(soc::sd_card_insert(img), "");
        start([body] {
            periphtest::board_init();
            ASSERT_EQ(scardmgr_init(), 0);
            ASSERT_EQ(storage_init(), 0);
            ASSERT_GE(fs_init(), 0);
            dly_tsk(2000);
            ASSERT_EQ(mw_msgmgr_init(), 0);
            static mw_msgmgr_listener l = {1, 0xff, 0xffff, streamtest::on_message, nullptr};
            ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
            cfs_init();
            mw_set_active_slot(3);
            body();
            streamtest::settle();
        });
        // in steps, so that a long allowance costs nothing once the body is done
        for (uint64_t t = 0; t < run_for_ms && !coretest::body_done(); t += 1000) run_ms(1000);
    }
};

}  // namespace sdcard
