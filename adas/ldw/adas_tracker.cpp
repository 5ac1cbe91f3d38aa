// The lane tracker: up to eight lane tracks followed over time. Each frame stale and duplicate
// tracks go, the candidate lines and the tracks are grouped into classes of equivalent lines,
// every track is updated from the candidates of its class, unexplained candidates start tracks,
// and tracks that have converged onto one line are marked as duplicates (the youngest go).
#include <math.h>
#include <string.h>

#include "adas/adas_port.h"
#include "core/print.h"
#include "ldw/ldw_int.h"

using namespace adascv;

namespace {

// Weight of a pair of band points in the comparisons: their summed scores, at least 1.
int32_t pair_weight(const adas_line_point &a, const adas_line_point &b) {
    // The floor of 1 lets a band where neither line scored still count a little, and keeps the
    // summed weight above zero.
    const int32_t g = int32_t(a.score) + b.score;
    return g <= 1 ? 1 : g;
}

// Gives 0 when there is no band; adas_lines_equivalent turns that into 1 before dividing.
int32_t mean_lane_width(const adas_band_tracker *t) {
    int32_t sum = 0;
    for (int k = 0; k < t->bandCount; k++) sum += t->laneWidthPx[k];
    return t->bandCount ? sum / t->bandCount : 0;
}

// The last track moves into the freed slot, so track order is not kept and a caller that loops
// must look at index i again.
void remove_track(adas_lane_tracker *tr, int i) {
    tr->trackCount--;
    if (i != tr->trackCount) tr->track[i] = tr->track[tr->trackCount];
}

// A sequence of line records in the storage, with the partition labels; false when either could
// not be made.
bool partition(adas_lane_tracker *tr, const adas_line *first, int n1, int n2, CvSeq **labels, int *classes) {
    // Candidates go in first and tracks after them: label j belongs to candidate j, label n1 + i
    // to track i. The labels live in tr->storage and are gone once it is cleared. The comparison
    // reads tr->mergeThreshold, which must be set before the call.
    CvSeq *seq = cvCreateSeq(CV_SEQ_ELTYPE_GENERIC, 0, sizeof(adas_line), tr->storage);
    if (!seq) return false;
    for (int j = 0; j < n1; j++)
        if (!cvSeqPush(seq, &first[j])) return false;
    for (int i = 0; i < n2; i++)
        if (!cvSeqPush(seq, &tr->track[i].line)) return false;
    *classes = cvSeqPartition(seq, tr->storage, labels, adas_lines_equivalent, tr);
    return *classes >= 0 && *labels;
}

int label_of(CvSeq *labels, int index) {
    const int *l = static_cast<const int *>(cvGetSeqElem(labels, index));
    return l ? *l : -1;
}

// Fills the tables that blend and the track update read: the distance of each track and candidate
// sharing a class (-1 for other pairs), the summed 1/distance per class, and which candidates some
// track explains.
void associate(adas_lane_tracker *tr, CvSeq *labels, int nc, int nt) {
    memset(tr->classWeight, 0, sizeof(tr->classWeight));
    memset(tr->candidateMatched, 0, sizeof(tr->candidateMatched));
    for (auto &row : tr->trackDistance)
        for (int32_t &d : row) d = -1;
    const adas_line *cand = tr->candidates->line;
    for (int j = 0; j < nc; j++) {
        const int cj = label_of(labels, j);
        for (int i = 0; i < nt; i++) {
            const int ci = label_of(labels, nc + i);
            if (ci < 0 || ci != cj) continue;
            const adas_line &a = tr->track[i].line;
            int32_t D = 0, G = 0;
            for (int k = 0; k < tr->bands->bandCount; k++) {
                const int32_t g = pair_weight(a.point[k], cand[j].point[k]);
                const int32_t dx = a.point[k].x - cand[j].point[k].x;
                D += g * (dx < 0 ? -dx : dx);
                G += g;
            }
            // Score-weighted mean column distance in pixels, held at 1 or more so that 1/d stays
            // finite. A distance of 4 adds 0.25 to the class weight.
            int32_t d = G ? D / G : 1;
            if (d < 1) d = 1;
            tr->trackDistance[i][j] = d;
            if (ci < ADAS_MAX_TRACKS + ADAS_CLUSTERS) tr->classWeight[ci] += 1.0f / float(d);
            tr->candidateMatched[j] = 1;
        }
    }
}

// Averages the track's candidates band by band with weight score/distance. Two points of score 40
// at x 100 (distance 1) and x 110 (distance 4) weigh 40 and 10, giving (4000 + 1100) / 50 = 102,
// and *w becomes 1.25.
void blend(adas_lane_tracker *tr, int i, int nc, adas_line *line, float *w) {
    memset(line, 0, sizeof(*line));
    *w = 0;
    float sx[ADAS_BANDS] = {}, srow[ADAS_BANDS] = {}, sscore[ADAS_BANDS] = {}, sw[ADAS_BANDS] = {};
    const int nb = tr->bands->bandCount;
    for (int j = 0; j < nc; j++) {
        int32_t d = tr->trackDistance[i][j];
        if (d == -1) continue;
        if (d < 1) d = 1;
        *w += 1.0f / float(d);
        const adas_line &c = tr->candidates->line[j];
        for (int k = 0; k < nb; k++) {
            const float v = float(c.point[k].score) / float(d);
            sx[k] += truncf(v * float(c.point[k].x));
            srow[k] += truncf(v * float(c.point[k].row));
            sscore[k] += truncf(v * float(c.point[k].score));
            sw[k] += v;
        }
    }
    for (int k = 0; k < nb; k++) {
        // A band without any candidate score keeps its zeroed point, which has no weight in the
        // fit below.
        if (!(sw[k] > 0)) continue;
        line->point[k] = adas_line_point{int32_t(sx[k] / sw[k]), int32_t(srow[k] / sw[k]), uint16_t(sscore[k] / sw[k])};
    }
    adas_line_fit(line->point, nb, line);
}

// Looks for a real marking beside the measured line in each band. As offset is the signed distance
// to the nearest segment, x + offset is that segment's own column; it is stored as a percentage of
// the work image.
void measure(adas_lane_tracker *tr, adas_lane_track *t) {
    memset(t->measurement, 0, sizeof(t->measurement));
    t->measurementValid = t->hasMeasurement;
    const adas_ldw_config *c = tr->config;
    const adas_lane_model &m = t->measuredLine.model;
    for (int k = 0; k < tr->bands->bandCount; k++) {
        const int32_t row = tr->bands->bandCentreRow[k];
        const int32_t x = int32_t(m.b * float(row) + m.c);
        int32_t offset = 0, strength = 0;
        adas_band_nearest_segment(tr->bands, k, x, &offset, &strength);
        if (strength > 0)
            t->measurement[k] = adas_band_measurement{float(x + offset) * 100.0f / float(c->workSize.width),
                                                      float(row) * 100.0f / float(c->workSize.height), 1};
    }
}

// Moves each band point from its old place (share f) towards the new line (share 1 - f). With both
// scores 90, weight 1 and 33 ms, f is 0.9 * 0.95 * 0.98 = 0.838, about 0.839 after the power, so x
// 100 against 110 becomes 101. A new track has score 0, hence f = 0, and takes the candidate's
// scored points as they are.
void update(adas_lane_tracker *tr, adas_lane_track *t, const adas_line *line, float weight) {
    const adas_ldw_config *c = tr->config;
    const int32_t interval = int32_t(c->curMs - c->prevMs);
    // The decay goes in whole steps of 33 ms: 1 below 33, 0.95 from 33, 0.9025 from 66. Without
    // elapsed time it is 0 and the new line replaces the old points.
    const float k = interval > 0 ? powf(0.95f, floorf(float(interval) / 33.0f)) : 0.0f;
    const int32_t dt = adas_time_diff(t->updatedMs, c->curMs);
    for (int b = 0; b < tr->bands->bandCount; b++) {
        adas_line_point &p = t->line.point[b];
        const adas_line_point &q = line->point[b];
        const float ps = float(p.score), qs = float(q.score);
        // Neither point has a score: nothing says where the band's point should go, it stays.
        if (!(ps + 0.111111f * qs > 0)) continue;
        float f = (ps / (ps + 0.111111f * qs)) * k * (1.0f - 0.02f * weight);
        if (dt > 0) {
            // A longer gap since the last update lowers f, so a track that missed frames catches
            // up faster: 0.838 over 100 ms gives about 0.59.
            f = powf(f, float(dt) / 33.3333f);
            if (f > 3.0f) f = 3.0f;
        }
        p.x = int32_t(f * float(p.x) + (1 - f) * float(q.x));
        p.row = int32_t(f * float(p.row) + (1 - f) * float(q.row));
        p.score = uint16_t(int32_t(f * ps + (1 - f) * qs));
    }
    // Zero flags mean that no line was fitted or its mean score was below 1; the measurement then
    // stays cleared for this frame.
    if (line->model.flags) {
        t->measuredLine = *line;
        t->hasMeasurement = 1;
        measure(tr, t);
    }
    t->flags &= ~ADAS_TRACK_STALE;
    t->updatedMs = c->curMs;
    // Only frames that update the track count towards confirmation. At 33 ms a frame the 16th
    // update reaches 528 ms and passes the 500 ms limit.
    t->trackedMs += uint32_t(interval);
    if (int64_t(int32_t(t->trackedMs)) > tr->confirmMs) t->flags |= ADAS_TRACK_CONFIRMED;
    // The model is refitted because the points have moved; history and measurements work from the
    // model, not the points.
    adas_line_fit(t->line.point, tr->bands->bandCount, &t->line);
}

}  // namespace

int adas_tracker_create(adas_ldw_config *config, adas_band_tracker *bands, adas_lane_candidates *candidates,
                        adas_lane_tracker **tracker) {
    *tracker = nullptr;
    auto *tr = static_cast<adas_lane_tracker *>(adas_calloc(sizeof(adas_lane_tracker)));
    if (!tr) return 1;
    // These three are borrowed: adas_tracker_destroy does not free them, so they must outlive the
    // tracker.
    tr->config = config;
    tr->bands = bands;
    tr->candidates = candidates;
    tr->confirmMs = 500;
    tr->maxAgeConfirmedMs = 1500;
    tr->maxAgeUnconfirmedMs = 1500;
    tr->storage = cvCreateMemStorage(0);
    if (!tr->storage) {
        adas_free(tr);
        return 1;
    }
    cvClearMemStorage(tr->storage);
    *tracker = tr;
    return 1;
}

int adas_tracker_destroy(adas_lane_tracker **tracker) {
    if (!tracker || !*tracker) return 1;
    // The storage goes first, since its pointer lives in the record freed next.
    cvReleaseMemStorage(&(*tracker)->storage);
    adas_free(*tracker);
    *tracker = nullptr;
    return 1;
}

// Relation used by partition; user is the tracker, for its bands and current threshold.
int adas_lines_equivalent(const void *pa, const void *pb, void *user) {
    const auto *a = static_cast<const adas_line *>(pa);
    const auto *b = static_cast<const adas_line *>(pb);
    const auto *tr = static_cast<const adas_lane_tracker *>(user);
    int32_t S = 0, D = 0, G = 0;
    for (int k = 0; k < tr->bands->bandCount; k++) {
        const int32_t g = pair_weight(a->point[k], b->point[k]);
        const int32_t dx = a->point[k].x - b->point[k].x;
        S += g * dx;
        D += g * (dx < 0 ? -dx : dx);
        G += g;
    }
    // With so little score in total the lines are never called equivalent, even when they
    // coincide.
    if (G < 100) return 0;
    // Parallel lines are judged by their distance, crossing ones five times as hard, because their
    // signed differences cancel. At lane width 100, a steady 20 pixels gives 100 - 80 = 20, ratio
    // 0.2; a mean of 20 with signs cancelling gives 100, ratio 1.
    const int32_t m = 5 * (D / G) - 4 * ((S < 0 ? -S : S) / G);
    const int32_t lw = mean_lane_width(tr->bands);
    return float(m) / float(lw != 0 ? lw : 1) < tr->mergeThreshold ? 1 : 0;
}

// Least squares of x over row, weighted by score. Points (x 50, row 100) and (x 30, row 200), both
// of score 10, give b = -0.2, c = 70 and flags 10.
int adas_line_fit(const adas_line_point *points, int n, adas_line *line) {
    double W = 0, Sy = 0, Syy = 0, Sx = 0, Sxy = 0;
    for (int i = 0; i < n; i++) {
        const double w = points[i].score, x = points[i].x, y = points[i].row;
        W += w;
        Sy += w * y;
        Syy += w * y * y;
        Sx += w * x;
        Sxy += w * x * y;
    }
    const double det = W * Syy - Sy * Sy;
    // All weight on one row, or none at all, fixes no slope. The line is left untouched: blend
    // relies on it staying zero, update on keeping the former model.
    if (det == 0 || n < 1) return 0;
    line->model.a = 0;
    line->model.b = float((W * Sxy - Sy * Sx) / det);
    line->model.c = float((Sx * Syy - Sxy * Sy) / det);
    line->model.flags = uint8_t(int32_t(W / n));
    return 1;
}

// Strength falls from 255 on the line to 0 at a tenth of the band width: in a band 400 wide, a
// segment 10 pixels away gives 191. The offset is set even at strength 0, so callers must test the
// strength.
int adas_band_nearest_segment(const adas_band_tracker *t, int k, int32_t x, int32_t *offset, int32_t *strength) {
    *offset = *strength = 0;
    const adas_band_rect &b = t->band[k];
    int best = -1;
    int32_t bestD = 0;
    for (int i = 0; i < t->segmentCount[k]; i++) {
        // Segment centres are band columns; adding b.x brings them into work-image columns like x.
        const int32_t d = t->segments[k][i].centre + b.x - x;
        if (best < 0 || (d < 0 ? -d : d) < (bestD < 0 ? -bestD : bestD)) best = i, bestD = d;
    }
    if (best < 0) return 1;
    *offset = bestD;
    const int32_t tenth = b.width / 10 > 1 ? b.width / 10 : 1;
    const int32_t s = int32_t(255.0f * (1.0f - float(bestD < 0 ? -bestD : bestD) / float(tenth)));
    *strength = s > 0 ? s : 0;
    return 1;
}

// Runs once per frame, after the candidate search. Tracks are removed before grouping and added
// after updating, so the indices in the labels and distance table hold in between.
void adas_tracker_process(adas_lane_tracker *tr) {
    const uint32_t now = tr->config->curMs;
    for (int i = 0; i < tr->trackCount; i++) {
        adas_lane_track &t = tr->track[i];
        memset(&t.measuredLine, 0, sizeof(t.measuredLine));
        memset(t.measurement, 0, sizeof(t.measurement));
        t.measurementValid = t.hasMeasurement = 0;
    }
    for (int i = 0; i < tr->trackCount;) {
        adas_lane_track &t = tr->track[i];
        int32_t age = adas_time_diff(t.updatedMs, now);
        if (age < 0) age = -age;
        const int32_t maxAge = (t.flags & ADAS_TRACK_CONFIRMED) ? tr->maxAgeConfirmedMs : tr->maxAgeUnconfirmedMs;
        if ((t.flags & ADAS_TRACK_DUPLICATE) || age > maxAge) {
            remove_track(tr, i);
            continue;
        }
        // Records the model before this frame changes it and sets the stale flag, which update
        // clears; a track that no candidate matches therefore stays stale and ages.
        adas_track_push_history(&t, tr->config, tr->bands);
        i++;
    }

    const int nc = tr->candidates->count;
    const int nt = tr->trackCount;
    CvSeq *labels = nullptr;
    int classes = 0;
    tr->mergeThreshold = 0.344f;
    if (!partition(tr, tr->candidates->line, nc, nt, &labels, &classes)) {
        log_printf("adas_ldw: no memory to group the lane lines, the frame is left out");
        cvClearMemStorage(tr->storage);
        return;
    }
    associate(tr, labels, nc, nt);
    for (int i = 0; i < nt; i++) {
        adas_line line;
        float w = 0;
        blend(tr, i, nc, &line, &w);
        const int ci = label_of(labels, nc + i);
        // The weight is the track's share of its class: 1 when alone, 0.8 and 0.2 for two tracks
        // at distances 1 and 4 from a single candidate.
        if (w > 0 && ci >= 0 && tr->classWeight[ci] > 0) update(tr, &tr->track[i], &line, w / tr->classWeight[ci]);
    }
    for (int j = 0; j < nc; j++) {
        if (tr->candidateMatched[j]) continue;
        adas_lane_track fresh;
        // A number is used up even when the table is full, so track numbers can have gaps.
        adas_track_init(&fresh, tr->nextTrackId++, now);
        if (tr->trackCount >= ADAS_MAX_TRACKS) continue;
        adas_lane_track &t = tr->track[tr->trackCount++];
        t = fresh;
        // adas_track_init does not set the measurement fields, so they are cleared here before
        // update may fill them.
        memset(&t.measuredLine, 0, sizeof(t.measuredLine));
        memset(t.measurement, 0, sizeof(t.measurement));
        t.measurementValid = t.hasMeasurement = 0;
        update(tr, &t, &tr->candidates->line[j], 1.0f);
    }

    cvClearMemStorage(tr->storage);
    // A fifth of the first threshold, now over tracks alone, new ones included: at lane width 100,
    // parallel tracks 6 pixels apart are duplicates, 7 apart are not.
    tr->mergeThreshold = 0.0688f;
    if (!partition(tr, nullptr, 0, tr->trackCount, &labels, &classes)) {
        log_printf("adas_ldw: no memory to find duplicate lane tracks");
        cvClearMemStorage(tr->storage);
        return;
    }
    for (int cls = 0; cls < classes; cls++) {
        int oldest = -1;
        int32_t oldestAge = 0;
        for (int i = 0; i < tr->trackCount; i++) {
            if (label_of(labels, i) != cls) continue;
            adas_lane_track &t = tr->track[i];
            // Every member is marked and the oldest then cleared, which also clears a track alone
            // in its class. Marked tracks stay in the table until the next call removes them.
            t.flags |= ADAS_TRACK_DUPLICATE;
            const int32_t age = adas_time_diff(t.createdMs, now);
            if (oldest < 0 || age > oldestAge) oldest = i, oldestAge = age;
        }
        if (oldest >= 0) tr->track[oldest].flags &= ~ADAS_TRACK_DUPLICATE;
    }
    cvClearMemStorage(tr->storage);
}
