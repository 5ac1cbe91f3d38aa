// The audio layer's jobs behind the DSP driver's IAV audio job API: the start-up registers them
// once both layers are up, so that the IAV audio calls (and the recorder above them) create, set
// up, start, stop and close real encode jobs whose frames land in the IAV audio objects. The same
// call hands the audio layer the ROM file system's reader (its silent streams).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void audio_iav_jobs_init(void);

#ifdef __cplusplus
}
#endif
