// The OV4689's proxy as the tests register it: a fresh registry, the image-algorithm fake
// answering mode 0, and the sensor's registration.
#pragma once

#include <gtest/gtest.h>

#include "aaa/param_proxy.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace aaatest {

inline const sensor_param_proxy *register_ov4689_proxy()
{
    mw_registry_reset();
    testsupport::img_algo_fake::get().install();
    testsupport::img_algo_fake::get().answer(IMG_CMD_MULTI_AAA_MODE, 0);
    EXPECT_EQ(sensor_param_proxy_register(), 0);
    return param_proxy_get();
}

}  // namespace aaatest
