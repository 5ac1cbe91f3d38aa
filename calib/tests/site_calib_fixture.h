// Fixture of the site calibrations run through the calibration command line: a card with the
// calibration store, the DCF engine and the capture world, the sites applied, and one raw frame
// of the test's size in firmware memory that the recorder fake hands to the raw hook.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cal_fixture.h"
#include "calib/calib_cli.h"
#include "core/heap.h"
#include "tcal_fixture.h"

namespace caltest {

inline UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
template <typename T> T *at(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

class SiteCalib : public tcaltest::Tcal {
protected:
    static constexpr int W = 64, H = 32;
    // The raw frame of the current run, its size and pitch in bytes.
    static inline UW g_frame = 0;
    static inline int frame_w = W, frame_h = H;

    void SetUp() override
    {
        tcaltest::Tcal::SetUp();
        smtest::format(8192, cal_layout());
        card_run_to_body_end = true;
    }
    // Runs body on the card after the sites were applied; before_sites (when given) scripts the
    // fakes first, so that what the sites' start-up sends can be watched.
    void on_card(std::function<void()> body, int width = W, int height = H, std::function<void()> before_sites = nullptr)
    {
        static std::function<void()> b, pre;
        static SiteCalib *self;
        b = std::move(body);
        pre = std::move(before_sites);
        self = this;
        frame_w = width, frame_h = height;
        tcaltest::Tcal::on_card([] {
            ASSERT_NO_FATAL_FAILURE(capture_world_up());
            ASSERT_EQ(calib_framework_init(), 0);
            start_dcf();
            ASSERT_EQ(calib_postproc_register(), 0);
            static UH *frame;
            frame = static_cast<UH *>(fw_malloc(size_t(frame_w) * size_t(frame_h) * 2));
            ASSERT_NE(frame, nullptr);
            g_frame = u(frame);
            calib_pic_info &ri = recorder().raw;
            ri = calib_pic_info{};
            ri.raw_addr[0] = u(frame);
            for (int k = 1; k < CALCAP_RAW_BUFS; k++) ri.raw_addr[k] = CALCAP_NO_BUF;
            ri.buf_id_base = CALCAP_BUF_ID_BASE;
            ri.raw_pitch = UH(frame_w * 2), ri.raw_width = UH(frame_w), ri.raw_height = UH(frame_h);
            if (pre) pre();
            for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
            log_printf("%s", tcaltest::run_marker);
            b();
            // what the body logged, for logged()
            const std::vector<std::string> all = tcaltest::log_lines(4000);
            size_t from = 0;
            for (size_t i = 0; i < all.size(); i++)
                if (all[i].find(tcaltest::run_marker) != std::string::npos) from = i + 1;
            self->log.assign(all.begin() + long(from), all.end());
        });
    }
};

inline std::string cli(const std::string &line, int *result)
{
    char reply[CAL_REPLY_LEN] = "";
    int flag = 0;
    *result = calib_mgr_cli(line.c_str(), reply, &flag);
    return reply;
}

}  // namespace caltest
