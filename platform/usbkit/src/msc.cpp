// The kit's mass-storage class (filled in below).
#include "kit_internal.h"

namespace usbkit {
void msc_reset_state() {}
}  // namespace usbkit
