// zq-adas: runs the camera's ADAS library over a raw 8-bit luma sequence (and optionally a GPS
// track) and prints one CSV line per frame, so that the library can be tried on footage of one's
// own:   ffmpeg -i clip.mp4 -f rawvideo -pix_fmt gray seq.y
//        zq-adas --size 640x360 seq.y
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adas/ivadas.h"
#include "adas_task.h"

namespace {

const char usage[] =
    "usage: zq-adas --size WxH [options] SEQ.y\n"
    "  SEQ.y              raw 8-bit luma frames, W x H bytes each, back to back\n"
    "  --size WxH         frame size (height 240..480)\n"
    "  --interval MS      milliseconds between frames (default 33)\n"
    "  --gps FILE         GPS samples, one a line: TIME_MS SPEED_KMH HEADING_DEG (# comments);\n"
    "                     a sample goes with the first frame at or after its time\n"
    "  --scene auto       find horizon, vanishing point and bonnet line (default)\n"
    "  --scene B,S,X      the scene by hand: bottom line, sky line, vanishing x in percent\n"
    "  --vehicle-type N   0: camera 1.2 m above the road, 2: 2.0 m, others 1.35 m (default 1)\n"
    "  --hfov DEG, --vfov DEG  angles of view (default 120, and from the aspect)\n"
    "  --frames N         stop after N frames\n"
    "Columns: frame, time_ms, result, ldw_event (-, L, R), fcw_event (0/1), scene_valid, bottom,\n"
    "sky, vanish_x, near_row (percent), left lane x0 y0 x1 y1 and right lane x0 y0 x1 y1 (empty\n"
    "when not found), vehicle (0/1), distance_m, ttc_s, warning.\n";

struct gps_row {
    uint32_t ms;
    ivAdas_GpsSample s;
};

// A negative frames means no limit. The angles stay 0 unless given and go to ivAdas_Init as they
// are.
struct options {
    int width = 0, height = 0;
    uint32_t interval = 33;
    std::string seq, gps;
    ivAdas_SceneParams scene{1, 0, 0, 0, 1};
    float hfov = 0, vfov = 0;
    long frames = -1;
};

// Ends the process with status 2. Only the argument and GPS parsing use it, both of which finish
// before the board is brought up.
[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "zq-adas: %s\n", why.c_str());
    std::exit(2);
}

// Accepts a string only when all of it is one finite number: "33ms" stops at the m and is refused,
// as are an empty string, "inf", "nan" and a value out of range. v may be overwritten even when
// the result is false.
bool parse_float(const char *s, float &v) {
    char *end = nullptr;
    errno = 0;
    v = std::strtof(s, &end);
    return end != s && *end == '\0' && errno == 0 && std::isfinite(v);
}

// Later options override earlier ones; the one argument without a leading dash is the sequence.
// Whatever cannot be understood ends the program through fail.
options parse(int argc, char **argv) {
    options o;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // Steps i past the value it returns, so each option must call it exactly once.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (a == "--size") {
            // "640x360" fills both numbers; "640" alone fills one and is refused.
            if (std::sscanf(value(), "%dx%d", &o.width, &o.height) != 2 || o.width < 1 || o.height < 1)
                fail("--size wants WxH");
        } else if (a == "--interval") {
            float v;
            if (!parse_float(value(), v) || v < 1 || v > 60000) fail("--interval wants 1..60000 ms");
            // The fraction is dropped: 33.4 becomes 33. The lower limit of 1 keeps the frame times
            // rising.
            o.interval = uint32_t(v);
        } else if (a == "--gps") {
            o.gps = value();
        } else if (a == "--scene") {
            const std::string v = value();
            if (v == "auto") {
                // Only the switch changes; percentages from an earlier --scene stay in the
                // structure.
                o.scene.b_autoCalibration = 1;
            } else if (std::sscanf(v.c_str(), "%f,%f,%f", &o.scene.bottomLinePercent, &o.scene.skyLinePercent,
                                   &o.scene.vanishingPointXPercent) == 3) {
                o.scene.b_autoCalibration = 0;
            } else {
                fail("--scene wants auto or BOTTOM,SKY,X");
            }
        } else if (a == "--vehicle-type") {
            float v;
            if (!parse_float(value(), v) || v < 0 || v > 255) fail("--vehicle-type wants 0..255");
            o.scene.vehicleType = uint8_t(v);
        } else if (a == "--hfov") {
            if (!parse_float(value(), o.hfov)) fail("--hfov wants degrees");
        } else if (a == "--vfov") {
            if (!parse_float(value(), o.vfov)) fail("--vfov wants degrees");
        } else if (a == "--frames") {
            float v;
            // 0 is accepted and prints just the header line.
            if (!parse_float(value(), v) || v < 0) fail("--frames wants a count");
            o.frames = long(v);
        } else if (!a.empty() && a[0] == '-') {
            fail("unknown option " + a + " (--help lists them)");
        } else if (o.seq.empty()) {
            o.seq = a;
        } else {
            fail("one sequence only");
        }
    }
    // Testing the width is enough, as --size either sets both numbers to at least 1 or fails.
    if (o.seq.empty() || !o.width) fail("a sequence and --size are needed (--help)");
    return o;
}

// Reads the track into rows of non-decreasing time. An empty path gives no rows, and run then
// opens the library with its GPS argument at 0.
std::vector<gps_row> read_gps(const std::string &path) {
    std::vector<gps_row> rows;
    if (path.empty()) return rows;
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f) fail("cannot open " + path + ": " + std::strerror(errno));
    char line[256];
    for (int no = 1; std::fgets(line, sizeof line, f); no++) {
        const char *p = line + std::strspn(line, " \t");
        if (*p == '#' || *p == '\n' || *p == '\0') continue;
        // Read as a double, which holds each 32-bit millisecond value exactly; a float would round
        // large ones.
        double ms;
        gps_row r{};
        // Written as a negated range so that a NaN time is refused too. The upper bound keeps the
        // conversion to uint32_t below defined.
        if (std::sscanf(p, "%lf %f %f", &ms, &r.s.speed, &r.s.heading) != 3 || !(ms >= 0 && ms < 4294967296.0))
            fail(path + ":" + std::to_string(no) + ": want TIME_MS SPEED_KMH HEADING_DEG");
        r.ms = uint32_t(ms);
        // Equal times pass. The order matters because run walks the rows once, with an index that
        // only moves forward.
        if (!rows.empty() && r.ms < rows.back().ms) fail(path + ":" + std::to_string(no) + ": times go backwards");
        rows.push_back(r);
    }
    std::fclose(f);
    return rows;
}

// Prints four fields in either case, empty ones when the lane is missing, so that the later
// columns stay in place. o may be null.
void put_lane(const ivAdas_LdwOutput *o, bool right) {
    const ivAdas_LaneOutput *l = o ? (right ? &o->right : &o->left) : nullptr;
    if (l && l->valid && l->p_points)
        std::printf(",%.2f,%.2f,%.2f,%.2f", l->p_points[0].x, l->p_points[0].y, l->p_points[1].x, l->p_points[1].y);
    else
        std::printf(",,,,");
}

// Results: 0 when the frames were processed, 1 when the library refuses the set-up or reading
// fails, 2 when the sequence cannot be opened. Each return after the opening closes the file, and
// each one after ivAdas_Init succeeded releases the handle.
int run(const options &o, const std::vector<gps_row> &gps) {
    // Runs in a kernel task: errors return (an exit from here would leave the board up).
    std::FILE *f = std::fopen(o.seq.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "zq-adas: cannot open %s: %s\n", o.seq.c_str(), std::strerror(errno));
        return 2;
    }
    ivAdas_handle *h = nullptr;
    int rc = ivAdas_Init(o.width, o.height, 2, o.hfov, o.vfov, gps.empty() ? 0 : 1, &h);
    if (rc != IV_ADAS_OK) {
        std::fclose(f);
        std::fprintf(stderr, "zq-adas: ivAdas_Init gives %d (frame height 240..480)\n", rc);
        return 1;
    }
    rc = ivAdas_SetSceneParams(h, o.scene);
    if (rc != IV_ADAS_OK) {
        ivAdas_Release(&h);
        std::fclose(f);
        std::fprintf(stderr, "zq-adas: the scene is refused (%d): 0..100 each, bottom above sky + 1\n", rc);
        return 1;
    }
    std::vector<uint8_t> frame(size_t(o.width) * size_t(o.height));
    // The plane points into frame, which is refilled for each picture and must not be resized
    // while the loop runs. For 640x360 it holds 230400 bytes.
    ivAdas_Plane luma{frame.data(), int32_t(frame.size()), o.width, o.height, o.width};
    size_t next_gps = 0;
    std::puts("frame,time_ms,result,ldw_event,fcw_event,scene_valid,bottom,sky,vanish_x,near_row,"
              "left_x0,left_y0,left_x1,left_y1,right_x0,right_y0,right_x1,right_y1,vehicle,distance_m,ttc_s,warning");
    for (long n = 0; o.frames < 0 || n < o.frames; n++) {
        // An incomplete frame at the end of the file is dropped.
        if (std::fread(frame.data(), 1, frame.size(), f) != frame.size()) break;
        // Time comes from the frame number alone: at 33 ms, frame 3 is at 99.
        const uint32_t now = uint32_t(n) * o.interval;
        // Fresh for each frame, so p_gps stays null unless a sample fell due since the previous
        // one. With samples at 10, 20 and 40 ms and frames each 33 ms, frame 0 gets none, frame 1
        // passes over 10 and takes 20, and frame 2 takes 40.
        ivAdas_GpsSample sample{};
        ivAdas_AuxData aux{nullptr};
        // The newest sample due by this frame.
        while (next_gps < gps.size() && gps[next_gps].ms <= now) sample = gps[next_gps++].s, aux.p_gps = &sample;
        ivAdas_VideoData v{now, &luma, nullptr};
        ivAdas_LdwEvent *le = nullptr;
        ivAdas_FcwEvent *fe = nullptr;
        // A result other than success does not stop the run; it is printed in the result column.
        // le and fe stay null without an event.
        const int r = ivAdas_ProcessFrame(h, &v, aux.p_gps ? &aux : nullptr, &le, &fe);
        ivAdas_SceneStatus *st = nullptr;
        ivAdas_GetSceneStatus(h, &st);
        ivAdas_LdwOutput *lo = nullptr;
        ivAdas_GetLdwOutput(h, &lo);
        ivAdas_FcwOutput *fo = nullptr;
        ivAdas_GetFcwOutput(h, &fo);
        const ivAdas_SceneGeometry &g = *st->p_geometry;
        std::printf("%ld,%u,%d,%s,%d,%d,%.2f,%.2f,%.2f,%.2f", n, now, r, le ? (le->side ? "R" : "L") : "-", fe ? 1 : 0,
                    st->valid, g.bottomLinePercent, g.skyLinePercent, g.vanishingPointXPercent, g.nearRowPercent);
        put_lane(lo, false);
        put_lane(lo, true);
        // Without an output the line still gets its four last fields: no vehicle, empty distance
        // and time, warning 0.
        if (fo)
            std::printf(",%d,%.2f,%.2f,%d\n", fo->b_vehicleDetected, fo->distance, fo->ttc, fo->warningLevel);
        else
            std::printf(",0,,,0\n");
    }
    // Asked before fclose, while the stream state still exists. A run that stops at --frames
    // normally has not met the end of the file either, so only unlimited runs are judged by it.
    const bool short_read = !std::feof(f) && o.frames < 0;
    std::fclose(f);
    ivAdas_Release(&h);
    if (short_read) {
        std::fprintf(stderr, "zq-adas: reading %s failed\n", o.seq.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const options o = parse(argc, argv);
    const std::vector<gps_row> gps = read_gps(o.gps);
    // Stays 1 unless run returns a result of its own.
    int rc = 1;
    // Gives the library a pool of 64 MiB. The call returns only after the task has ended or the
    // kernel has stopped, so capturing the locals by reference works.
    const bool ran = adas_host::run_in_task(64u << 20, [&] { rc = run(o, gps); });
    // What the library logged (a shortage of memory, a refused image) goes to stderr.
    std::fputs(adas_host::console_text().c_str(), stderr);
    if (!ran) {
        std::fprintf(stderr, "zq-adas: the library stopped the board\n");
        return 1;
    }
    return rc;
}
