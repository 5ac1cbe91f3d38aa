// The still raw-capture module's state that the application library reads and writes: its
// post-processing record (the first word is read, the colour style written into the second),
// its mode and its re-initialisation entry.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rawcap_postproc_rec {
    UH first;
    UH color_style;
} rawcap_postproc_rec;
extern rawcap_postproc_rec rawcap_postproc;

// The module's 16-bit mode: 1 to 6 suppress a capture's focus frame-rate step.
UH rawcap_mode_get(void);
// The re-initialisation after a video-input change: the module keeps nothing to redo (-1).
int rawcap_reinit(UW arg);

#ifdef __cplusplus
}
#endif
