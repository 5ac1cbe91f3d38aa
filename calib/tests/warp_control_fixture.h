// The warp core behind the sensor-image manager for the WARP site's pipeline tests: the recorded
// environment of a 1920 x 1080 input, the image-algorithm component's warp commands carried out
// by the manager, and the site's grid form.
#pragma once

#include "aaa/is2.h"
#include "imgwarp/warp_core.h"
#include "imgwarp/warp_register.h"
#include "testsupport/img_fakes.h"
#include "warp_core_fixture.h"

namespace warpcontroltest {

constexpr UW IN_W = 1920, IN_H = 1080, TILE = 64, COLS = 31, ROWS = 18;

// The core's posts go to `post` when given (else they are recorded in warpcoretest::warps).
// Returns the core's own posts as they were before the environment was installed.
inline img_warp_post_ops start_warp_core(const img_warp_post_ops *post = nullptr)
{
    using namespace warpcoretest;
    const img_warp_post_ops own = img_warp_post;
    warps.clear();
    cas.clear();
    env = fake_env{};
    env.vin = {0, 0, IN_W, IN_H, 0, 1};
    for (img_warp_video &vc : img_warp_vid) vc = {};
    is2_reset();
    img_warp_register();
    install_env();
    if (post) img_warp_post = *post;
    EXPECT_EQ(is2_ops.init(), 0);
    UW main[3] = {0, IN_W, IN_H};
    EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_MAIN_WIN, UW(uintptr_t(main)), 0), 0);
    // The component's warp commands reach the manager as on the camera.
    for (UW c : {UW(IMG_WARP_CMD_SRC), UW(IMG_WARP_CMD_SRC_2CH), UW(IMG_WARP_CMD_SET_ZF)})
        testsupport::img_fakes::get().on("simg", c, [c](UW p1, UW p2) { return is2_ops.command(c, p1, p2); });
    return own;
}

}  // namespace warpcontroltest
