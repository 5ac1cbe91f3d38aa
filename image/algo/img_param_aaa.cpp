// Channel 0's registered 3A table as the console reads it. Kept apart from the registration, so
// that a program reading it does not carry the registration's areas unless it registers tables.
#include "imgalgo/img_param.h"

const UB *img_param_aaa_table = nullptr;
