// The storage test list, registered as "t" sub-commands once the storage stack is up: the NAND
// tests, the SD card test, then the file I/O and storage checks.
#include <core/util.h>

#include "fio_tests.h"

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

const entry k_storage_tests[] = {
    {"fioprf_thruput", as_test<test_fioprf_thruput>},
    {"fioprf_randvrfy", as_test<test_fioprf_randvrfy>},
    {"fioprf_lgfvrfy", as_test<test_fioprf_lgfvrfy>},
    {"fioffs_randvrfy", as_test<test_fioffs_randvrfy>},
    {"fioffs_uc", as_test<test_fioffs_uc>},
    {"fioffs_thruput", as_test<test_fioffs_thruput>},
    {"paccess_time", as_test<test_paccess_time>},
    {"chk_low_spd", as_test<test_chk_low_spd>},
    {"fast_ecn", as_test<test_fast_ecn>},
    {"chk_frgmt", as_test<test_chk_frgmt>},
};

}  // namespace


extern "C" void test_register_storage_cmds(void)
{
    test_register_nand_cmds();
    test_cmd_register("sd", test_sd);
    for (const entry &e : k_storage_tests)
        test_cmd_register(e.name, e.handler);
}
