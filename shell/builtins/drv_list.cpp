// The driver and device test list, registered as "t" sub-commands at the end of the peripheral
// drivers' start-up, in the order "t" lists them.
#include <core/util.h>

#include "dev_tests.h"
#include "drv_tests.h"
#include "imgalgo/img_algo.h"
#include "t_ia2.h"

namespace {

template <int (*fn)(zelqsh_env *, int, char **)>
int as_test(void *env, int argc, char **argv)
{
    return fn(static_cast<zelqsh_env *>(env), argc, argv);
}

struct entry {
    const char *name;
    test_cmd_fn handler;
};

const entry k_drv_tests[] = {
    {"sensor", as_test<test_sensor>},
    {"vout", as_test<test_vout>},
    {"adc", as_test<test_adc>},
    {"gpio", as_test<test_gpio>},
    {"pwm", as_test<test_pwm>},
    {"stepper_motor", as_test<test_stepper_motor>},
    {"uart", as_test<test_uart>},
    {"wdt", as_test<test_wdt>},
    {"hw_tmr", as_test<test_hw_tmr>},
    {"spi", as_test<test_spi>},
    {"idc", as_test<test_idc>},
    {"pwc", as_test<test_pwc>},
    {"spi_ahb", as_test<test_spi_ahb>},
    {"aucodec", as_test<test_aucodec>},
    {"msc", as_test<test_msc>},
    {"hdmi", as_test<test_hdmi>},
    {"ddr", as_test<test_ddr>},
    {"sr", as_test<test_sr>},
};

}  // namespace

extern "C" void test_register_drv_cmds(void)
{
    for (const entry &e : k_drv_tests)
        test_cmd_register(e.name, e.handler);
    // "t ia2" belongs to the image-algorithm task's start, which takes it from here; the list
    // registers it too, for a start-up without that task (the task's start keeps one entry).
    img_algo_set_test_cmd(as_test<test_ia2>);
    test_cmd_register("ia2", as_test<test_ia2>);
}
