/*
 * Renders the road into a picture each step, feeds it to the module, then overwrites the module's
 * track table with the vehicle's ground-truth box before the lanes call.
 */
#include "fcw_drive.h"

namespace fcwtest {

drive::drive(const road &rd, bool withScene) : r(rd), pic(rd.width, rd.height) {
    fcw = adas_fcw_create(r.width, r.height);
    // A failed creation leaves fcw null; step() and place() dereference it, so callers check it
    // first.
    if (!fcw || !withScene) return;
    const float H = float(r.height);
    // Rows become percentages of the height: horizon row 96 of 240 gives 40.
    const float sky = r.horizonRow * 100 / H;
    const float nearRow = float(r.row_of(4.5) * 100 / H);
    adas_fcw_set_scene(fcw, sky, 95, nearRow, 4.5f, r.vanishCol * 100 / float(r.width), 1);
    ivAdas_PointPercent left[2], right[2];
    r.lane_percent(6, left, right);
    adas_fcw_set_default_lanes(fcw, left, right);
    adas_fcw_set_camera(fcw, r.camHeightM, r.vFovDeg);
}

drive::~drive() { adas_fcw_destroy(&fcw); }

void drive::place(const road::vehicle &v) {
    // Cleared first, so an absent vehicle leaves no track from the previous step.
    fcw->vehicleCount = 0;
    if (!v.present) return;
    adas_vehicle_track t{};
    int32_t box[4];
    r.vehicle_box(v, box);
    t.vehicleId = 0;
    t.confirmed = vehicleConfirmed;
    t.box = adas_rect{box[0], box[1], box[2], box[3]};
    t.matched = 1;
    t.lastFrame = fcw->frameCounter;
    t.hits = 10;
    t.firstFrame = firstFrame;
    t.darkKind = 1;
    t.texture = -1;
    fcw->vehicles[0] = t;
    fcw->vehicleCount = 1;
}

int drive::step(const road::vehicle &v, int shift) {
    r.render(v, shift, pic.bytes.data(), pic.luma.pitch);
    // Advanced before use: the first frame is stamped 100 by default, and ms afterwards still
    // holds the last frame's time.
    ms += periodMs;
    adas_fcw_process_frame(fcw, pic.at(ms));
    if (gps) adas_fcw_set_gps(fcw, speedKmh, heading);
    place(v);
    return adas_fcw_set_lanes(fcw, 0, nullptr, nullptr);
}

}  // namespace fcwtest
