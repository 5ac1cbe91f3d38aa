// Lane track and lane model helpers shared by the candidate search, the tracker and the departure
// decision: starting a track, its model history, lines from two points and model comparisons over
// the scan bands.
#include "core/print.h"
#include "ldw/ldw_int.h"

#include <math.h>
#include <string.h>

namespace {

int32_t model_x(const adas_lane_model *m, int32_t y) {
    const float fy = float(y);
    return int32_t(m->a * fy * fy + m->b * fy + m->c);
}

}  // namespace

void adas_track_init(adas_lane_track *t, int32_t trackId, uint32_t nowMs) {
    memset(&t->line, 0, sizeof(t->line));
    t->flags = ADAS_TRACK_STALE;
    t->trackId = trackId;
    t->createdMs = t->updatedMs = nowMs;
    t->trackedMs = 0;
    for (adas_history_entry &e : t->history) e = adas_history_entry{0, 0, 0, 0, 16, -1};
    t->historyCount = 0;
    t->leftWarnMs = t->rightWarnMs = 0;
}

void adas_track_push_history(adas_lane_track *t, const adas_ldw_config *config, const adas_band_tracker *bands) {
    adas_history_entry &e0 = t->history[0];
    const adas_lane_model &m = t->line.model;
    e0.a = m.a;
    e0.b = m.b;
    e0.c = m.c;
    e0.flags = m.flags;
    e0.state = t->flags;
    e0.timeMs = int32_t(config->curMs);
    const adas_lane_model m0{e0.a, e0.b, e0.c, e0.flags};
    const adas_lane_model m1{t->history[1].a, t->history[1].b, t->history[1].c, t->history[1].flags};
    float d = 0;
    adas_lane_model_mean_abs_diff(bands, &m0, &m1, &d);
    // A full history is only shifted by a model that moved by more than 2 % of the band width; a
    // steady one overwrites the newest. The margin keeps exactly 2 % from flipping with the
    // rounding of the mean.
    if (!(d <= 0.02f + 1e-6f && t->historyCount >= ADAS_HISTORY)) {
        const int n = t->historyCount < ADAS_HISTORY - 1 ? t->historyCount : ADAS_HISTORY - 1;
        memmove(&t->history[1], &t->history[0], sizeof(adas_history_entry) * size_t(n));
        if (t->historyCount < ADAS_HISTORY) t->historyCount++;
    }
    t->flags |= ADAS_TRACK_STALE;
}

void adas_lane_model_mean_abs_diff(const adas_band_tracker *bands, const adas_lane_model *a, const adas_lane_model *b,
                                   float *out) {
    *out = 0;
    if (bands->bandCount < 1) {
        log_printf("adas_ldw: model difference over no band");
        return;
    }
    double sum = 0;
    for (int k = 0; k < bands->bandCount; k++) {
        const adas_band_rect &r = bands->band[k];
        const int32_t d = model_x(a, r.y) - model_x(b, r.y);
        sum += double(d < 0 ? -d : d) / double(r.width > 0 ? r.width : 1);
    }
    *out = float(sum / bands->bandCount);
}

void adas_lane_model_mean_offset(const adas_band_tracker *bands, const adas_lane_model *a, const adas_lane_model *b,
                                 float *out) {
    *out = 0;
    const int n = bands->bandCount / 2;
    if (n < 1) {
        log_printf("adas_ldw: model offset over fewer than two bands");
        return;
    }
    float sum = 0;
    for (int k = 0; k < n; k++) {
        const adas_band_rect &r = bands->band[k];
        const int32_t d = model_x(a, r.y) - model_x(b, r.y);
        const int32_t lw = bands->laneWidthPx[k];
        sum += float(d) / float(lw != 0 ? lw : 1);
    }
    *out = sum / float(n);
}

void adas_line_from_points(adas_lane_model *m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t flags) {
    m->b = y1 == y2 ? 0.0f : float(x2 - x1) / float(y2 - y1);
    m->c = float(x1) - m->b * float(y1);
    m->a = 0;
    m->flags = flags;
}
