// The lane departure decision: a lane border that stood in its place and has since moved quickly
// towards the middle of the own lane means the car is drifting over it. Positions are mean signed
// offsets from the own lane's centre line, in lane widths, over the near half of the bands. The
// stage also picks the tracks that stand for the own lane's left and right lines.
#include "adas/adas_port.h"
#include "ldw/ldw_int.h"

namespace {

constexpr int32_t warn_gap_ms = 2000;        // between two departures of the stage
constexpr int32_t side_gap_ms = 4000;        // between two departures over one line of a track
constexpr int32_t history_span_ms = 5000;
constexpr int32_t tracked_min_ms = 1000;
constexpr int32_t recovery_ms = 10000;       // the sensitivity climbs back over this time

adas_lane_model ref_model(const adas_ref_line &r) { return adas_lane_model{0, r.slope, r.intercept, uint8_t(r.tag)}; }

float offset_of(const adas_ldw_departure *s, const adas_lane_model &m) {
    const adas_lane_model centre = ref_model(s->candidates->centreRef);
    float off = 0;
    adas_lane_model_mean_offset(s->bands, &m, &centre, &off);
    return off;
}

}  // namespace

int adas_departure_create(adas_ldw_config *config, adas_band_tracker *bands, adas_lane_candidates *candidates,
                          adas_lane_tracker *tracker, adas_ldw_departure **stage) {
    *stage = nullptr;
    auto *s = static_cast<adas_ldw_departure *>(adas_calloc(sizeof(adas_ldw_departure)));
    if (!s) return 0;
    s->config = config;
    s->bands = bands;
    s->candidates = candidates;
    s->tracker = tracker;
    s->lastWarnMs = 0;
    s->sensitivity = config->departurePercent;
    *stage = s;
    return 1;
}

int adas_departure_destroy(adas_ldw_departure **stage) {
    if (stage && *stage) {
        adas_free(*stage);
        *stage = nullptr;
    }
    return 1;
}

void adas_departure_set_percent(adas_ldw_departure *s) {
    if (s) s->sensitivity = s->config->departurePercent;
}

int adas_departure_process(adas_ldw_departure *s) {
    const uint32_t now = s->config->curMs;
    adas_lane_tracker *tr = s->tracker;
    const float sens = float(s->sensitivity) / 100.0f;
    const float nearLimit = 1.2f * sens, minMove = 0.36f * (1.0f - sens);
    const bool warnAllowed = adas_time_diff(s->lastWarnMs, now) > warn_gap_ms;
    s->status = 0;
    s->lanesFound = 0;
    for (int i = 0; i < tr->trackCount; i++)
        if (tr->track[i].flags & ADAS_TRACK_CONFIRMED) s->lanesFound = 1;
    const float offL = offset_of(s, ref_model(s->candidates->leftRef));
    const float offR = offset_of(s, ref_model(s->candidates->rightRef));

    for (int i = 0; i < tr->trackCount && s->status == 0; i++) {
        adas_lane_track &t = tr->track[i];
        if (!(t.flags & ADAS_TRACK_CONFIRMED) || (t.flags & ADAS_TRACK_STALE) || !(int32_t(t.trackedMs) > tracked_min_ms))
            continue;
        const float cur = offset_of(s, t.line.model);
        const uint32_t lastSideWarn = t.leftWarnMs > t.rightWarnMs ? t.leftWarnMs : t.rightWarnMs;
        bool left = false, right = false;
        for (int e = 0; e < t.historyCount && !left && !right; e++) {
            const adas_history_entry &h = t.history[e];
            if (!h.flags) continue;
            if (adas_time_diff(lastSideWarn, uint32_t(h.timeMs)) < warn_gap_ms) continue;
            if (adas_time_diff(uint32_t(h.timeMs), now) >= history_span_ms) continue;
            const float ho = offset_of(s, adas_lane_model{h.a, h.b, h.c, h.flags});
            right = cur < nearLimit && ho > 0.25f && ho < 1.2f * offR && ho - cur >= minMove;
            left = cur > -nearLimit && ho < -0.25f && ho > 1.2f * offL && cur - ho >= minMove;
        }
        if (!(left || right) || !warnAllowed) continue;
        if (left) {
            if (now - t.leftWarnMs > uint32_t(side_gap_ms)) {
                s->status = ADAS_LDW_DEPART_LEFT;
                t.leftWarnMs = now;
            }
        } else if (now - t.rightWarnMs > uint32_t(side_gap_ms)) {
            s->status = ADAS_LDW_DEPART_RIGHT;
            t.rightWarnMs = now;
        }
        t.historyCount = 1;
        if (s->status) s->lastWarnMs = now;
    }

    // Lowered for ten seconds after a departure. With departurePercent 12 it starts at -3: the near
    // limit is then negative, so no crossing is found until it climbs back over 0.
    const int32_t d = adas_time_diff(s->lastWarnMs, now);
    const int32_t pct = s->config->departurePercent;
    s->sensitivity = d < recovery_ms ? int32_t(float(pct) - 15.0f * (1.0f - float(d) / 10000.0f)) : pct;

    s->leftTrack = s->rightTrack = nullptr;
    uint32_t bestL = 0, bestR = 0;
    for (int i = 0; i < tr->trackCount; i++) {
        adas_lane_track &t = tr->track[i];
        if (!(t.flags & ADAS_TRACK_CONFIRMED)) continue;
        const float off = offset_of(s, t.line.model);
        if (off < 0 && t.trackedMs > bestL) bestL = t.trackedMs, s->leftTrack = &t;
        if (off > 0 && t.trackedMs > bestR) bestR = t.trackedMs, s->rightTrack = &t;
    }
    return 1;
}
