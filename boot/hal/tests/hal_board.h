// A fresh board with the abstraction image loaded as the boot loader leaves it, and calls of its
// functions on the boot-side CPU at the physical peripheral bases.
#pragma once

#include <cstring>

#include "boot/hal.h"
#include "boot/rct.h"
#include "boot_board.h"
#include "host/hal_board.h"
#include "soc/clk.h"

class HalBoard : public BootBoard {
protected:
    void SetUp() override {
        BootBoard::SetUp();
        host_boot::hal_image_place();
    }
    static uint32_t call(uint32_t n, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
                         uint32_t base = HAL_WINDOW) {
        return hal_call_at(base, n, a0, a1, a2, a3);
    }
    static void start(uint32_t base = HAL_WINDOW) {
        ASSERT_EQ(hal_call_at(base, 0, 0x70000000u, 0x60000000u, 0xfffe0000u, 0), 0u);
    }
    // Runs f on the boot-side CPU after function 0; the run must end normally.
    void on_cpu(const std::function<void()> &f) {
        const soc::bare_result r = run([&] {
            start();
            f();
        });
        ASSERT_EQ(r.status, 0) << r.why;
    }
    static constexpr uint32_t refused = 0xffffffffu;
};
