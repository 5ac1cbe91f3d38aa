// The IAV state's copies of the image pipeline's sensor-input and AF statistics records, kept
// here so that the IAV side holds what it was last given.
#include "dsp/iav_imgproc.h"

namespace {

UB sensor_input[IAV_SENSOR_INPUT_SIZE];
UB chan_sensor_input[2][IAV_INPUT_CHANNELS][IAV_SENSOR_INPUT_SIZE];
UB af_stat[2][IAV_AF_STAT_SIZE + 1];

}  // namespace

extern "C" UB *iav_sensor_input_rec(void) { return sensor_input; }

extern "C" UB *iav_chan_sensor_input(UW table, UW channel)
{
    return table < 2 && channel < IAV_INPUT_CHANNELS ? chan_sensor_input[table][channel] : nullptr;
}

extern "C" UB *iav_af_stat_rec(UW which) { return which < 2 ? af_stat[which] : nullptr; }
