// Stand-ins for the services of the DSP layer not built yet: each fails as the system does when
// the service is not there, with a message and a negative result.
#include <core/print.h>

#include "dsp/dsp.h"

extern "C" int set_video_timer_mode(const void *)
{
    log_printf("set_video_timer_mode API: the video encode API is not available");
    return -1;
}


extern "C" int iav_set_audio_play_vpts(UW)
{
    log_printf("iav_set_audio_play_vpts API: the audio job API is not available");
    return -1;
}
