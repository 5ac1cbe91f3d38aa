// A firmware task on the booted camera for the tests that call firmware services as a task
// of the camera would.
#pragma once

#include <functional>
#include <string>

#include <host/boot.h>
#include <kernel/sim.h>
#include <soc/clock.h>

namespace zq4test {

inline UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

inline std::function<void()> &firmware_body() {
    static std::function<void()> f;
    return f;
}
inline bool &firmware_body_done() {
    static bool d;
    return d;
}
inline void firmware_body_task(VP_INT) {
    firmware_body()();
    firmware_body_done() = true;
    ext_tsk();
}

// Boots the camera (with the card image in the socket, when given), runs body as a firmware task
// for up to 12 s (or the given seconds) of virtual time and returns the console text printed
// meanwhile.
inline std::string run_in_firmware(std::function<void()> body, const std::string &card = "", int seconds = 12) {
    host_boot::startup_options o;
    o.board.sd_card_image = card;
    auto r = host_boot::host_boot_run_startup(o);
    EXPECT_TRUE(r.main_task_ended);
    r.console->take_output();
    firmware_body() = std::move(body);
    firmware_body_done() = false;
    T_CTSK t = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(firmware_body_task), 40, 8192, nullptr};
    EXPECT_GT(kernel_sim::create_task(t, "firmware_test"), 0);
    kernel_sim::run_for(seconds * soc::sec);
    EXPECT_TRUE(firmware_body_done()) << kernel_sim::stop_text();
    return r.console->take_output();
}

}  // namespace zq4test
