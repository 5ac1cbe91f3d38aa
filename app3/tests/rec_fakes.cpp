// The capacity query of the record library tests, in place of the system's (linked with
// --wrap=app_sys_query_capacity): grants the capabilities the test put in rectest::granted().
#include "rec_fixture.h"

extern "C" int __wrap_app_sys_query_capacity(UW kind) { return rectest::granted().count(kind) ? 1 : 0; }

// The system option bits (linked with --wrap=app_sys_opt_bit): the start-up's 0xfd unless a test
// changes them.
UB &rectest::opt_bits()
{
    static UB b = 0xfd;
    return b;
}
extern "C" int __wrap_app_sys_opt_bit(int bit) { return bit >= 0 && bit <= 5 ? (rectest::opt_bits() >> bit) & 1 : 0; }

// The asynchronous recorder-muxer requests (linked with --wrap=app_async_recorder_cmd): recorded,
// and answered with a slot number, or -1 when the test fills the 16 slots.
std::vector<std::array<UW, 4>> &rectest::async_posts()
{
    static std::vector<std::array<UW, 4>> p;
    return p;
}
bool &rectest::async_full()
{
    static bool f;
    return f;
}
extern "C" int __wrap_app_async_recorder_cmd(UW a, UW b, UW c, UW d)
{
    if (rectest::async_full())
        return -1;
    rectest::async_posts().push_back({a, b, c, d});
    return static_cast<int>(rectest::async_posts().size() - 1) % 16;
}
