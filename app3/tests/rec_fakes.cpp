// The capacity query of the record library tests, in place of the system's (linked with
// --wrap=app_sys_query_capacity): grants the capabilities the test put in rectest::granted().
#include "rec_fixture.h"

extern "C" int __wrap_app_sys_query_capacity(UW kind) { return rectest::granted().count(kind) ? 1 : 0; }
