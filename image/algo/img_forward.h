// The code maps of the image-algorithm dispatcher's forwarded commands.
#pragma once

#include <itron.h>

#include "imgalgo/img_svc.h"

namespace imgalgo {

// The operation group a code (low 12 bits) forwards to, or -1.
int forward_target(UW low);
// The digital-zoom component command of a code, or 0.
UW dzoom_cmd_of(UW low);
// The stabilisation component command of a code and the parameters it receives; false for none.
bool eis_forward(UW low, UW *cmd, UW *p1, UW *p2);

}  // namespace imgalgo
