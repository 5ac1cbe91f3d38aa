// The registry of host entry points behind the image identities (zq4/image_id.h): a jump
// (zq4/jump.h) to an address whose bytes carry an identity runs the entry registered for its
// kind with r0-r2. When that entry returns, the run ends (an image never returns to its caller).
#pragma once

#include <cstdint>

namespace soc {

using image_entry = void (*)(uint32_t r0, uint32_t r1, uint32_t r2);

// Registers (or, with nullptr, drops) the entry of an image kind.
void image_register(uint32_t kind, image_entry entry);
// The last jump taken: where, and the build id of the identity found there; len the image's
// length when the jump checked one (zq4_jump_image), else 0.
struct jump_record {
    uint32_t addr = 0, kind = 0, build = 0, len = 0;
    unsigned count = 0;
};
const jump_record &last_jump();

}  // namespace soc
