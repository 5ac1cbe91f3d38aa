// The recording's data track: one text sample at a time for the recorder's data-track task.
//
// The first sample of a file holds nine key digits (1..9) drawn from the C library's generator,
// seeded with the last digit drawn before. Every later sample holds the G-sensor reading and the
// last GPS sentence, each byte except CR and LF raised (modulo 256) by the key offset, so that
// only a reader that took the key from the file's first sample reads them back. The offset is
// the sum of the nine key digits (9..81): a reader lowers every byte but CR and LF by that sum.
// Each sample's first byte (its leading blank) is a NUL on the track.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app3/standins.h"
#include "cardv/cardv.h"
#include "cardv/gps.h"
#include "cardv/gsensor.h"

namespace {

constexpr UW SAMPLE_SIZE = 128;
constexpr UW KEY_DIGITS = 9;

UB sample[SAMPLE_SIZE];
UB key[KEY_DIGITS];
unsigned last_digit;

UW first_sample()
{
    srand(last_digit);
    for (UB &d : key) {
        d = static_cast<UB>(rand() % 9 + 1);
        last_digit = d;
    }
    const int n = snprintf(reinterpret_cast<char *>(sample), SAMPLE_SIZE, " %d%d%d%d%d%d%d%d%d\n", key[0], key[1],
                           key[2], key[3], key[4], key[5], key[6], key[7], key[8]);
    return static_cast<UW>(n);
}

UW later_sample()
{
    char sentence[SAMPLE_SIZE] = {};
    if (cardv_gps_get_rmc(sentence, sizeof sentence) < 0) sentence[0] = 0;
    sentence[sizeof sentence - 1] = 0;
    // "$GLRMC" / "$GNRMC" read as "$GPRMC"; a sentence without its "$" has the talker first.
    const size_t talker = sentence[0] == '$' ? 2 : 1;
    if (strlen(sentence) > talker && (sentence[talker] == 'L' || sentence[talker] == 'N')) sentence[talker] = 'P';
    int n = snprintf(reinterpret_cast<char *>(sample), SAMPLE_SIZE, " %d\t%d\t%d\t%s\n", gsensor_sample.x,
                     gsensor_sample.y, gsensor_sample.z, sentence);
    // A sentence too long for the sample is cut; the sample still ends its line.
    if (n < 0) n = 0;
    if (static_cast<UW>(n) >= SAMPLE_SIZE) {
        n = SAMPLE_SIZE - 1;
        sample[n - 1] = '\n';
    }
    const UB offset = rec_car_video_track_offset(key);
    for (int i = 0; i < n; i++)
        if (sample[i] != '\r' && sample[i] != '\n') sample[i] = static_cast<UB>(sample[i] + offset);
    return static_cast<UW>(n);
}

}  // namespace

extern "C" UB rec_car_video_track_offset(const UB digits[9])
{
    unsigned sum = 0;
    for (UW i = 0; i < KEY_DIGITS; i++) sum += digits[i];
    return static_cast<UB>(sum);
}

extern "C" int rec_car_video_data_track_sample(UB **out, UW *length)
{
    // A clip created since the last sample (a split's next one) opens with a key of its own, so
    // that it reads alone: the track takes each sample at its period's end, and the muxer opens
    // the next clip at the split once the last sample of the clip before (taken at the split) is
    // in, a period before the next clip's first sample is taken.
    static UW clips_seen;
    if (app_status.clips_created != clips_seen) {
        clips_seen = app_status.clips_created;
        rec_car_video.track_first = 1;
    }
    UW n;
    if (rec_car_video.track_first) {
        rec_car_video.track_first = 0;
        n = first_sample();
    } else {
        n = later_sample();
    }
    if (length) *length = n;
    if (out) *out = sample;
    // The leading blank is not carried: the track's samples begin with a NUL.
    sample[0] = 0;
    return 0;
}

extern "C" int rec_car_video_data_track_source(UW *size, UB **data) { return rec_car_video_data_track_sample(data, size); }
