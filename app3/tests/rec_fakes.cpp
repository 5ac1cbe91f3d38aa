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
