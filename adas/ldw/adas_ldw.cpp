// The lane-departure module: its configuration and search region, the per-frame band images with
// their brightness statistics, the run of the four inner stages, and the own lane as points.
#include <math.h>
#include <string.h>

#include "adas/adas_port.h"
#include "core/print.h"
#include "ldw/ldw_int.h"

using namespace adascv;

namespace {

constexpr float deg_to_rad = 3.14159f / 180.0f;

// The pointer is stored even when it is null, so a half-built config can be released image by
// image.
bool make_image(IplImage **img, CvSize size, int depth, int channels) {
    *img = cvCreateImage(size, depth, channels);
    return *img != nullptr;
}

// The inner stages over one config; null members when one could not be made.
struct stages {
    adas_band_tracker *bands = nullptr;
    adas_lane_candidates *candidates = nullptr;
    adas_lane_tracker *tracker = nullptr;
};

bool make_stages(adas_ldw_config *config, stages *s) {
    // The create calls' return values are ignored: the pointers decide, and each stage is
    // attempted only when the one it builds on exists.
    adas_bands_create(config, &s->bands);
    if (s->bands) adas_candidates_create(config, s->bands, &s->candidates);
    if (s->candidates) adas_tracker_create(config, s->bands, s->candidates, &s->tracker);
    if (s->tracker) return true;
    // On failure the caller is left owning no stage; the candidates may be null here, which their
    // destroy accepts.
    adas_candidates_destroy(&s->candidates);
    adas_bands_destroy(&s->bands);
    return false;
}

// Cuts band k out of the frame into `grey` and runs the edge work on it. False for a frame format
// the module cannot read.
bool prepare_band(adas_ldw *m, const ivAdas_Plane *luma, int k) {
    adas_ldw_config *c = m->config;
    adas_band_tracker *t = m->bands;
    const adas_band_rect &b = t->band[k];
    // Cleared first, so a band skipped below reports 0 and not the figures of an earlier frame.
    t->bandMean[k] = 0;
    t->bandStdDev[k] = 0;
    const adas_band_rects r = adas_ldw_band_rects(c, b);
    // An empty band is no error: true lets the remaining bands go on.
    if (r.work.width < 1 || r.work.height < 1) return true;
    const CvRect band = cvRect(b.x, b.y, b.width, b.height);
    CvRect aligned = r.aligned;
    // Rounding up to the alignment can pass the image's edge. In an image 1918 wide, x = 1900 with
    // width 20 is cut back to 18.
    if (aligned.x + aligned.width > c->workSize.width) aligned.width = c->workSize.width - aligned.x;
    if (aligned.y + aligned.height > c->workSize.height) aligned.height = c->workSize.height - aligned.y;

    switch (c->frameFormat) {
    case 0:
        // The regions of interest confine the resize and the grey conversion to this band, with
        // the frame rectangle scaled into the work rectangle.
        cvSetImageROI(c->frameColour, r.frame);
        cvSetImageROI(c->workColour, r.work);
        cvSetImageROI(c->grey, r.work);
        cvResize(c->frameColour, c->workColour, CV_INTER_LINEAR);
        cvCvtColor(c->workColour, c->grey, CV_BGR2GRAY);
        // These images are shared by all bands and frames; a region left set would confine
        // whatever uses them next.
        cvResetImageROI(c->frameColour);
        cvResetImageROI(c->workColour);
        cvResetImageROI(c->grey);
        break;
    case 1: {
        // Plane rows are at least the frame's width (checked by the caller), and the aligned
        // rectangle lies inside the frame.
        const CvRect &a = aligned;
        for (int y = 0; y < a.height; y++)
            memcpy(adas_image_row(c->grey, a.y + y) + a.x, luma->data + ptrdiff_t(luma->pitch) * (a.y + y) + a.x,
                   size_t(a.width));
        break;
    }
    default:
        // Formats 2 and 3 copy just the work rectangle, without the alignment that format 1 uses.
        for (int y = 0; y < r.work.height; y++) {
            const uint8_t *src = luma->data + ptrdiff_t(luma->pitch) * (r.work.y + y) + r.work.x;
            uint8_t *dst = adas_image_row(c->grey, r.work.y + y) + r.work.x;
            for (int x = 0; x < r.work.width; x++) dst[x] = src[x];
        }
        break;
    }

    // The smoothing has to come before the edge step, which takes its gradients from grey. The
    // coherence score later reads them from gradA and gradB.
    adas_smooth_3x3(c->grey, c->rowImage, &aligned);
    adas_sobel_8s(c->grey, c->gradA, c->gradB, &r.work);

    // Stops before the averages, which would divide by a zero area.
    if (band.width < 1 || band.height < 1) return true;
    if (c->frameFormat == 1) {
        // For this format the mean comes from the frame's own bytes, for the others from the
        // smoothed grey image. The deviation below uses the smoothed image in both cases.
        t->bandMean[k] = adas_region_mean(luma->data + ptrdiff_t(luma->pitch) * band.y + band.x, luma->pitch,
                                          band.width, band.height);
    } else {
        cvSetImageROI(c->grey, band);
        t->bandMean[k] = int32_t(cvAvg(c->grey).val[0]);
        cvResetImageROI(c->grey);
    }
    int64_t sum = 0;
    for (int y = 0; y < band.height; y++) {
        const uint8_t *row = adas_image_row(c->grey, band.y + y) + band.x;
        for (int x = 0; x < band.width; x++) {
            const int64_t d = int64_t(row[x]) - t->bandMean[k];
            sum += d * d;
        }
    }
    // The mean square is a whole number before the root is taken. A band half 100 and half 120 has
    // mean 110, mean square 100 and deviation 10.
    t->bandStdDev[k] = uint8_t(int32_t(sqrt(double(sum / (int64_t(band.width) * band.height)))));
    return true;
}

// The band images of one frame; false when the frame cannot be read in its format.
bool prepare_bands(adas_ldw *m, const ivAdas_Plane *luma) {
    adas_ldw_config *c = m->config;
    const int32_t w = luma->width, h = luma->height;
    const int64_t pitch = luma->pitch, size = luma->size;
    switch (c->frameFormat) {
    case 0: {
        // Three bytes a pixel: the plane's rows must hold them, and the plane every row.
        if (pitch < 3 * int64_t(w) || size < pitch * (h - 1) + 3 * int64_t(w)) {
            // Each such frame is refused, but the message is written once per module so that a
            // steady stream does not fill the log.
            if (m->b_formatLogged) return false;
            m->b_formatLogged = 1;
            log_printf("adas_ldw: frames are left out: a colour frame of %dx%d needs a pitch of %d bytes and %lld in all (has %lld, %lld)",
                       int(w), int(h), int(3 * w), (long long)((3 * int64_t(w)) * h), (long long)pitch, (long long)size);
            return false;
        }
        // Copied row by row, because the plane's pitch and the image's row step can differ.
        for (int y = 0; y < h; y++)
            memcpy(adas_image_row(c->frameColour, y), luma->data + pitch * y, size_t(w) * 3);
        break;
    }
    case 1:
    case 2:
    case 3:
        // The last row needs only its pixels, not a full pitch: 640x480 with a pitch of 704 needs
        // 704 * 479 + 640 = 337856 bytes.
        if (pitch < w || size < pitch * (h - 1) + w) return false;
        break;
    default:
        return false;
    }
    for (int k = 0; k < m->bands->bandCount; k++)
        if (!prepare_band(m, luma, k)) return false;
    return true;
}

}  // namespace

// Milliseconds from a to b, negative when b is earlier: 1000 to 3500 gives 2500, the reverse
// -2500. A gap above 2147483647 is taken as a wrap of the counter, so 4294967290 to 10 gives 15
// and not a huge negative span.
int32_t adas_time_diff(uint32_t a, uint32_t b) {
    const uint32_t d = b - a;
    if (b > a && d > 2147483647u) return int32_t(d + 1);
    if (a > b && a - b > 2147483647u) return int32_t(d - 1);
    return int32_t(d);
}

void adas_ldw_lane_borders(const adas_ldw_config *c, float rowPx, float *xLeft, float *xRight) {
    const float W = float(c->workSize.width), H = float(c->workSize.height);
    const float vx = W * c->vanishXPercent / 100.0f;
    const float skyRow = truncf(H * c->skyPercent / 100.0f);
    float dy = rowPx - skyRow;
    // At or above the sky row the lane has no width, and both borders meet at the vanishing
    // column.
    if (!(dy > 0)) dy = 0;
    // Treats the road as flat and angles as proportional to pixels, so the width grows linearly
    // below the sky row. With H = 720, sky at 360, row 540, fields of view of 40 and 70 degrees, a
    // 3.5 m lane, a camera at 1.25 m and W = 1280: 10 degrees down * 2.8 = 28 degrees, 28 / 70 *
    // 1280 = 512 pixels.
    const float w = (c->vFovDeg * deg_to_rad * dy / H) * c->laneWidthM / c->camHeightM / (c->hFovDeg * deg_to_rad) * W;
    *xLeft = vx - w / 2;
    *xRight = vx + w / 2;
}

// Needs the geometry, the fields of view and the work size to be set already. Sky 50 and near row
// 100 give a region from row 65 to row 95 percent.
void adas_ldw_search_region(adas_ldw_config *c) {
    const float d = c->nearRowPercent - c->skyPercent;
    c->topRowPercent = c->skyPercent + 0.3f * d;
    c->bottomRowPercent = c->skyPercent + 0.9f * d;
    const float W = float(c->workSize.width), H = float(c->workSize.height);
    auto widen = [&](float rowPercent, float *left, float *right) {
        float l = 0, r = 0;
        adas_ldw_lane_borders(c, H * rowPercent / 100.0f, &l, &r);
        // Seven tenths of a lane are added on each side, 2.4 lane widths in all. The percentages
        // are not clamped, so near the bottom they can fall below 0 or rise above 100.
        const float grow = 0.7f * (r - l);
        *left = (l - grow) * 100.0f / W;
        *right = (r + grow) * 100.0f / W;
    };
    widen(c->topRowPercent, &c->topLeftPercent, &c->topRightPercent);
    widen(c->bottomRowPercent, &c->bottomLeftPercent, &c->bottomRightPercent);
}

int adas_ldw_config_create(int32_t width, int32_t height, uint8_t frameFormat, float hFovDeg, float vFovDeg,
                           float camHeightM, float laneWidthM, adas_ldw_config **config) {
    *config = nullptr;
    auto *c = static_cast<adas_ldw_config *>(adas_calloc(sizeof(adas_ldw_config)));
    if (!c) return 0;
    c->departurePercent = 12;
    c->trackingPercent = 50;
    c->skyPercent = 50;
    c->nearRowPercent = 100;
    c->vanishXPercent = 50;
    c->hFovDeg = hFovDeg;
    c->vFovDeg = vFovDeg;
    c->camHeightM = camHeightM;
    c->laneWidthM = laneWidthM;
    c->frameSize = cvSize(width, height);
    // Work and frame size are equal here, so the scaling in adas_ldw_band_rects comes out as 1:1.
    c->workSize = cvSize(width, height);
    c->frameFormat = frameFormat;
    adas_ldw_search_region(c);
    const CvSize ws = c->workSize;
    // The chain stops at the first image that fails. The gradient images are signed, since the
    // coherence score needs the direction of an edge.
    const bool ok = make_image(&c->frameColour, c->frameSize, IPL_DEPTH_8U, 3) &&
                    make_image(&c->workColour, ws, IPL_DEPTH_8U, 3) && make_image(&c->grey, ws, IPL_DEPTH_8U, 1) &&
                    make_image(&c->gradA, ws, IPL_DEPTH_8S, 1) && make_image(&c->grey2, ws, IPL_DEPTH_8U, 1) &&
                    make_image(&c->gradB, ws, IPL_DEPTH_8S, 1) &&
                    make_image(&c->rowImage, cvSize(ws.width, 2), IPL_DEPTH_8U, 1);
    *config = c;
    if (ok) return 1;
    // Releases whatever images were made and sets *config back to null, so a failed call hands
    // nothing out.
    adas_ldw_config_destroy(config);
    return 0;
}

// Accepts a config with only some of its images, as left by a failed create; `config` itself must
// not be null.
void adas_ldw_config_destroy(adas_ldw_config **config) {
    adas_ldw_config *c = *config;
    if (!c) return;
    cvReleaseImage(&c->frameColour);
    cvReleaseImage(&c->workColour);
    cvReleaseImage(&c->grey);
    cvReleaseImage(&c->gradA);
    cvReleaseImage(&c->grey2);
    cvReleaseImage(&c->gradB);
    cvReleaseImage(&c->rowImage);
    adas_free(c);
    *config = nullptr;
}

adas_band_rects adas_ldw_band_rects(const adas_ldw_config *c, const adas_band_rect &b) {
    adas_band_rects r{};
    // Two pixels are added around the band, so that smoothing and edge work have neighbours at its
    // rim.
    CvRect w = cvRect(b.x - 2, b.y - 2, b.width + 4, b.height + 4);
    if (w.x < 0) {
        // x is negative here, so adding it removes the part outside: a band at x = 1, 100 wide,
        // grows to -1 and 104, then becomes 0 and 103.
        w.width += w.x;
        w.x = 0;
    }
    if (w.y < 0) {
        w.height += w.y;
        w.y = 0;
    }
    // The last column and row are left out. With a work width of 640, x = 558 and width 84 become
    // width 81, ending at column 638. A band outside the image can end up below 1, which
    // prepare_band tests.
    if (w.x + w.width >= c->workSize.width) w.width = c->workSize.width - w.x - 1;
    if (w.y + w.height >= c->workSize.height) w.height = c->workSize.height - w.y - 1;
    r.work = w;
    const int32_t fw = c->frameSize.width, fh = c->frameSize.height;
    const int32_t ww = c->workSize.width, wh = c->workSize.height;
    r.frame = cvRect(w.x * fw / ww, w.y * fh / wh, w.width * fw / ww, w.height * fh / wh);
    CvRect a = r.frame;
    // Moves the left edge down to a multiple of 4 and rounds the width up so that the old right
    // edge stays covered: x = 558, width 81 becomes x = 556, width 84. Rows are made even in the
    // same way.
    const int32_t dx = a.x % 4;
    a.x -= dx;
    a.width = (a.width + dx + 3) / 4 * 4;
    if (a.y % 2) {
        a.y -= 1;
        a.height += 1;
    }
    if (a.height % 2) a.height += 1;
    r.aligned = a;
    return r;
}

int adas_ldw_create(int32_t width, int32_t height, uint8_t frameFormat, float hFovDeg, float vFovDeg,
                    float camHeightM, float laneWidthM, adas_ldw **ldw) {
    // The return value is 1 on every path of this function; success shows only in *ldw being set.
    if (!ldw) return 1;
    *ldw = nullptr;
    auto *m = static_cast<adas_ldw *>(adas_calloc(sizeof(adas_ldw)));
    if (!m) return 1;
    stages s;
    // A module is made whole or not at all: a missing part would leave the stages without records.
    if (adas_ldw_config_create(width, height, frameFormat, hFovDeg, vFovDeg, camHeightM, laneWidthM, &m->config) &&
        make_stages(m->config, &s) &&
        adas_departure_create(m->config, s.bands, s.candidates, s.tracker, &m->departure)) {
        // The module owns the stages from here on, while the departure stage already holds
        // pointers to the same ones.
        m->bands = s.bands;
        m->candidates = s.candidates;
        m->tracker = s.tracker;
        *ldw = m;
        return 1;
    }
    log_printf("adas_ldw: no memory for a %dx%d lane module", int(width), int(height));
    // Whatever was made is handed to the module first, so one destroy call releases it all.
    m->bands = s.bands;
    m->candidates = s.candidates;
    m->tracker = s.tracker;
    adas_ldw_destroy(&m);
    return 1;
}

int adas_ldw_destroy(adas_ldw **ldw) {
    if (!ldw || !*ldw) return 1;
    adas_ldw *m = *ldw;
    // The stages keep pointers to this config, so none of them may run once teardown has begun.
    adas_ldw_config_destroy(&m->config);
    adas_bands_destroy(&m->bands);
    adas_candidates_destroy(&m->candidates);
    adas_tracker_destroy(&m->tracker);
    adas_departure_destroy(&m->departure);
    adas_free(m);
    *ldw = nullptr;
    return 1;
}

int adas_ldw_set_geometry(adas_ldw *m, float skyPercent, float nearRowPercent, float vanishXPercent) {
    if (!m) return 0;
    adas_ldw_config *c = m->config;
    // The whole config is saved, as the search region changes along with the three percentages.
    // Its image pointers are the same before and after, so writing it back loses nothing.
    const adas_ldw_config before = *c;
    c->b_sceneSet = 1;
    c->skyPercent = skyPercent;
    c->nearRowPercent = nearRowPercent;
    c->vanishXPercent = vanishXPercent;
    // Has to come before make_stages, because the candidate stage lays out its positions from the
    // new region.
    adas_ldw_search_region(c);
    // The tracks are drawn in the old bands' rows: the tracker starts over with the new bands.
    stages s;
    if (!make_stages(c, &s)) {
        // The old stages stay with the scene they were made for.
        log_printf("adas_ldw: no memory for the lane stages of a new scene, the old scene stays");
        *c = before;
        return 0;
    }
    // The old stages go only after the new ones exist, so a failure above leaves the module
    // running.
    adas_bands_destroy(&m->bands);
    adas_candidates_destroy(&m->candidates);
    adas_tracker_destroy(&m->tracker);
    m->bands = s.bands;
    m->candidates = s.candidates;
    m->tracker = s.tracker;
    // The departure stage is kept, with its last warning time and sensitivity, so its pointers
    // must be moved off the stages just freed.
    m->departure->bands = s.bands;
    m->departure->candidates = s.candidates;
    m->departure->tracker = s.tracker;
    return 1;
}

int adas_ldw_set_percentages(adas_ldw *m, int32_t trackingPercent, int32_t departurePercent) {
    if (!m) return 0;
    auto clamp = [](int32_t v) { return v < 0 ? 0 : v > 100 ? 100 : v; };
    // The config is written first, because the departure stage takes its new sensitivity from
    // there.
    m->config->trackingPercent = clamp(trackingPercent);
    m->config->departurePercent = clamp(departurePercent);
    adas_bands_set_tracking(m->bands);
    adas_departure_set_percent(m->departure);
    return 1;
}

int adas_ldw_get_percentages(adas_ldw *m, int32_t out[2]) {
    if (!m) return 0;
    out[0] = m->config->trackingPercent;
    out[1] = m->config->departurePercent;
    return 1;
}

int adas_ldw_process(adas_ldw *m, const ivAdas_VideoData *videoData, uint8_t *status) {
    if (!m) return 0;
    adas_ldw_config *c = m->config;
    const ivAdas_Plane *y = videoData ? videoData->p_luma : nullptr;
    // The sizes must match exactly: images and bands were laid out for the configured frame.
    if (!y || !y->data || y->width != c->frameSize.width || y->height != c->frameSize.height) return -1;
    const uint32_t now = videoData->timestampMs;
    // On the first frame, or when the timestamp runs backwards, all clocks restart at this frame,
    // so prevMs and curMs come out equal.
    if (!c->b_started || now < c->curMs) {
        c->prevMs = c->curMs = c->firstMs = now;
        c->b_started = 1;
    }
    // An unreadable frame ends here, before the stages run and without writing *status. With a
    // non-zero state no images are built, yet the stages still run on what the images hold.
    if (c->state == 0 && !prepare_bands(m, y)) return 0;
    c->prevMs = c->curMs;
    c->curMs = now;
    if (m->bands->bandCount >= 1 && c->b_sceneSet) {
        // The order matters: the candidates score this frame's band lines, and the departure
        // decision reads the tracks, so it comes last. Nothing runs until a scene has been set.
        adas_bands_process(m->bands);
        adas_candidates_process(m->candidates);
        adas_tracker_process(m->tracker);
        adas_departure_process(m->departure);
    }
    // A forced status hides the real one as long as it is not 0.
    if (status) *status = m->forcedStatus ? m->forcedStatus : m->departure->status;
    return 1;
}

int adas_ldw_get_lanes(adas_ldw *m, int n, uint8_t *leftValid, ivAdas_PointPercent *leftPoints, uint8_t *rightValid,
                       ivAdas_PointPercent *rightPoints) {
    // Cleared before any return, so a caller never sees a flag from an earlier call.
    if (leftValid) *leftValid = 0;
    if (rightValid) *rightValid = 0;
    if (!m || m->config->state != 0) return -6;
    const adas_ldw_departure *d = m->departure;
    // Having no confirmed track is a normal result: 1 is returned with both flags at 0.
    if (!d->lanesFound || n < 1) return 1;
    const adas_band_tracker *t = m->bands;
    const adas_band_rect &first = t->band[0], &last = t->band[t->bandCount - 1];
    // Keeps the step from dividing by zero when one point is asked for; that point lies at yTop.
    const int m1 = n - 1 > 1 ? n - 1 : 1;
    const float yTop = float(first.y < last.y ? first.y : last.y);
    const float yBottom = float(first.y + first.height > last.y + last.height ? first.y + first.height
                                                                                : last.y + last.height);
    // The points include both ends: from row 400 to row 600, five points are 50 rows apart.
    const float dy = (yBottom - yTop) / float(m1);
    const float W = float(m->config->workSize.width), H = float(m->config->workSize.height);
    auto fill = [&](const adas_lane_track *track, uint8_t *valid, ivAdas_PointPercent *pts) {
        if (!track || !valid || !pts) return;
        *valid = 1;
        // The track's own line keeps to the candidates' grid of hypotheses (up to a grid step off
        // the paint). When this frame measured the track against the marking segments in at least
        // three bands, the lane is the line through those measurements.
        adas_lane_model md = track->line.model;
        if (track->hasMeasurement) {
            adas_line_point pt[ADAS_BANDS] = {};
            int found = 0;
            for (int k = 0; k < t->bandCount && k < ADAS_BANDS; k++) {
                const adas_band_measurement &e = track->measurement[k];
                if (!e.found) continue;
                // Measurements are kept in percent, so they go back to work pixels for the fit,
                // each with the same weight.
                pt[found++] = adas_line_point{int32_t(lroundf(e.xPercent * W / 100.0f)),
                                              int32_t(lroundf(e.yPercent * H / 100.0f)), 1};
            }
            adas_line fit{};
            // With fewer than three bands, or a fit that fails, the track's own line stays in use.
            if (found >= 3 && adas_line_fit(pt, found, &fit)) md = fit.model;
        }
        for (int i = 0; i < n; i++) {
            const float yy = float(i) * dy + yTop;
            const float x = md.a * yy * yy + md.b * yy + md.c;
            pts[i] = ivAdas_PointPercent{x * 100.0f / W, yy * 100.0f / H};
        }
    };
    // The departure stage chose these tracks in its last run; a side without one is null and keeps
    // its flag at 0.
    fill(d->leftTrack, leftValid, leftPoints);
    fill(d->rightTrack, rightValid, rightPoints);
    return 1;
}

void adas_ldw_test_set_status(adas_ldw *m, uint8_t status) {
    // Passing 0 gives the departure stage's own status back to adas_ldw_process.
    if (m) m->forcedStatus = status;
}

bool adas_ldw_geometry(const adas_ldw *m, float *sky, float *nearRow, float *vanishX) {
    // Until a scene is set the outputs are left untouched, so the caller must check the result
    // before using them.
    if (!m || !m->config->b_sceneSet) return false;
    *sky = m->config->skyPercent;
    *nearRow = m->config->nearRowPercent;
    *vanishX = m->config->vanishXPercent;
    return true;
}
