// Fixture of the device-framework tests: the system-core fixture with an OS-layer heap that has
// room (the configured one has none) and the framework set up as start-up does.
#pragma once

#include <string.h>

#include "core/heap.h"
#include "core/os.h"
#include "core_fixture.h"
#include "dev/dev.h"

namespace devtest {

inline void add_heap() {
    alignas(16) static unsigned char area[256 * 1024];
    memset(area, 0, sizeof area);
    abs_heap_init();
    abs_heap_region_desc r[] = {{static_cast<UW>(reinterpret_cast<uintptr_t>(area)), sizeof area, 16}, {0, 0, 0}};
    abs_heap_add_regions(r);
}

class Dev : public coretest::Core {
protected:
    // Runs body after the heap, the framework and "/dev/vtty" are set up.
    void run(std::function<void()> body, bool framework = true) {
        start([body, framework] {
            add_heap();
            if (framework) {
                ASSERT_EQ(dev_syscall_init(), 0);
                ASSERT_EQ(dev_vtty_register(), 0);
            }
            body();
        });
        run_ms(5000);
    }
};

}  // namespace devtest
