// The still raw-capture module's post-processing record, mode and re-initialisation entry.
#include "recorder/rawcap.h"

rawcap_postproc_rec rawcap_postproc;

namespace {
UH rawcap_mode;
}  // namespace

extern "C" UH rawcap_mode_get(void) { return rawcap_mode; }
extern "C" int rawcap_reinit(UW) { return -1; }
