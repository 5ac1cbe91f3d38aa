// What the AV recorder's files share among themselves.
#pragma once

#include "recorder/av_fctl.h"

// SMSG_CONFIG (param = new state | options) under the transition lock.
int recavfctl_config(UW param, UW index);
// The installed procedures (never null).
const recavfctl_procs *recavfctl_get_procs();
