// The face-priority exposure step on a face-store fake (rectangles and an AE tile luma grid) and
// the image-algorithm fake (zoom status, face-AE report). Step sequences are judged line by line
// against face_ae_judge.py, an independent reference of the arithmetic in numpy.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "calib/calib_codes.h"
#include "calib/calib_face_ae.h"
#include "testsupport/mw_fakes.h"

namespace {

// The face store of the 3A control interface, as the tests set it.
struct face_store {
    face_info rec{};
    ae_tile_geom geom{16, 16, 80, 60, 12, 8};   // 12 x 8 tiles of 80 x 60 from (16, 16)
    bool geom_ok = true;
    // The count keeps the full number of faces while at most FACE_AE_MAX_FACES are copied in.
    // Entries past the new count hold what an earlier call left there, and the tile luma grid
    // stays as it was.
    void set_faces(UB enabled, UW seq, const std::vector<face_ae_face> &faces)
    {
        rec.enabled = enabled;
        rec.seq = seq;
        rec.count = UH(faces.size());
        for (size_t i = 0; i < faces.size() && i < FACE_AE_MAX_FACES; i++) rec.faces[i] = faces[i];
    }
};
// Both extern "C" functions below answer from this one object, so a test changes it before the
// exposure step runs and the change holds for the calls that follow.
face_store g_store;

}  // namespace

// The whole record is copied out, the tile luma grid with the faces. This call has no failing
// path, so a test expresses "no faces" through the enabled flag or an empty list.
extern "C" int img_aaa_get_face_info(face_info *out)
{
    *out = g_store.rec;
    return 0;
}

extern "C" int img_aaa_get_tile_geom(ae_tile_geom *out)
{
    // On failure the caller's struct is left unwritten, so the code under test has to go by the
    // return value.
    if (!g_store.geom_ok) return -1;
    *out = g_store.geom;
    return 0;
}

namespace {

using testsupport::img_algo_fake;

struct step {
    int mode, rate;
    // Both blocks are handed to each adjust call; the mode picks between them.
    face_ae_params p[2];
    W luma, target;
    int zoom;   // the zoom status' answer (16 fractional bits)
    UB enabled;
    UW seq;
    std::vector<face_ae_face> faces;
};

class FaceAe : public ::testing::Test {
protected:
    // One entry of four values for each face-AE report, in call order, so a growing size tells
    // that a step sent one.
    std::vector<std::vector<UH>> reports;
    void SetUp() override
    {
        img_algo_fake::get().install();
        // The report's first argument is the address of four UH values carried as a number. They
        // are copied during the call, so nothing here depends on how long the sender's buffer
        // lives.
        img_algo_fake::get().on(IMG_FACE_AE_REPORT, [this](UW p1, UW) {
            const UH *r = reinterpret_cast<const UH *>(static_cast<uintptr_t>(p1));
            reports.push_back({r[0], r[1], r[2], r[3]});
            return 0;
        });
        // The store is replaced before the grid is filled; the other way round the fresh store
        // would wipe the luma values.
        g_store = face_store{};
        // The luma differs from tile to tile within 400 to 1299, so averaging the wrong tiles
        // shows in the result: tile 0 holds 400, tile 1 437, tile 24 1288, and tile 25 wraps round
        // to 425.
        for (int i = 0; i < FACE_AE_GRID; i++) g_store.rec.luma[i] = UH(400 + (i * 37) % 900);
        // The step keeps its tracked luma and weight between calls, so without this a test would
        // begin from the state its predecessor left.
        face_ae_reset();
    }
    void TearDown() override { face_ae_set_debug(0); }

    // Runs the steps; one line per step as the judge prints them.
    std::vector<std::string> run(const std::vector<step> &steps)
    {
        std::vector<std::string> out;
        for (const step &s : steps) {
            // The zoom answer and the faces have to be in place before the adjust call, which
            // takes them from the fakes and not from its arguments.
            img_algo_fake::get().answer(IMG_DZOOM_STATUS, s.zoom);
            g_store.set_faces(s.enabled, s.seq, s.faces);
            // Adjust rewrites luma and target in place. Working on copies keeps the step list
            // unchanged, so the judge later gets the same inputs.
            W luma = s.luma, target = s.target;
            // Comparing the count before and after tells a step that sent a report from one that
            // did not; the latter prints "-" in place of the four values.
            const size_t before = reports.size();
            const int ret = face_ae_adjust(s.mode, s.rate, s.p, &luma, &target);
            W tracked = 0, weight = 0;
            face_ae_get_state(&tracked, &weight);
            std::string rep = "-";
            if (reports.size() > before) {
                const std::vector<UH> &r = reports.back();
                rep = std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " +
                      std::to_string(r[3]);
            }
            // The order is return value, luma, target, tracked luma, weight, report. A step that
            // changes nothing with luma 900 and target 1200 in a cleared state gives "0 900 1200 0
            // 0 -". The judge has to print the same spacing, as lines are compared as strings.
            out.push_back(std::to_string(ret) + " " + std::to_string(luma) + " " + std::to_string(target) + " " +
                          std::to_string(tracked) + " " + std::to_string(weight) + " " + rep);
        }
        return out;
    }

    // Geometry and luma grid are written once for the whole sequence and read from the store at
    // this moment, so the store must still hold what the steps ran with.
    static std::string json(const std::vector<step> &steps)
    {
        const ae_tile_geom &g = g_store.geom;
        std::string j = "{\"geom\": [" + std::to_string(g.x_off) + "," + std::to_string(g.y_off) + "," +
                        std::to_string(g.tile_w) + "," + std::to_string(g.tile_h) + "," + std::to_string(g.cols) +
                        "," + std::to_string(g.rows) + "], \"grid\": [";
        for (int i = 0; i < FACE_AE_GRID; i++) j += (i ? "," : "") + std::to_string(g_store.rec.luma[i]);
        j += "], \"steps\": [";
        for (size_t k = 0; k < steps.size(); k++) {
            const step &s = steps[k];
            j += k ? "," : "";
            j += "{\"mode\":" + std::to_string(s.mode) + ",\"rate\":" + std::to_string(s.rate) + ",\"params\":[";
            for (int b = 0; b < 2; b++) {
                const face_ae_params &p = s.p[b];
                j += std::string(b ? "," : "") + "[" + std::to_string(p.enable) + "," + std::to_string(p.face_ratio) +
                     "," + std::to_string(p.max_weight) + "," + std::to_string(p.rise_time) + "," +
                     std::to_string(p.fall_time) + "]";
            }
            j += "],\"luma\":" + std::to_string(s.luma) + ",\"target\":" + std::to_string(s.target) +
                 ",\"zoom\":" + std::to_string(s.zoom) + ",\"faces\":{\"enabled\":" + std::to_string(s.enabled) +
                 ",\"seq\":" + std::to_string(s.seq) + ",\"rects\":[";
            for (size_t f = 0; f < s.faces.size(); f++) {
                const face_ae_face &r = s.faces[f];
                j += std::string(f ? "," : "") + "[" + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," +
                     std::to_string(r.x1) + "," + std::to_string(r.y1) + "]";
            }
            j += "]}}";
        }
        return j + "]}";
    }

    // The input goes through a temporary file because popen gives a pipe in one direction, and
    // that one is needed to read the judge's output.
    static std::vector<std::string> judge(const std::vector<step> &steps)
    {
        // mkstemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char path[] = "/tmp/face_ae_XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        const std::string j = json(steps);
        EXPECT_EQ(write(fd, j.data(), j.size()), ssize_t(j.size()));
        close(fd);
        const std::string cmd = std::string("/usr/bin/python3 " TCAL_TEST_DIR "/face_ae_judge.py < ") + path;
        FILE *p = popen(cmd.c_str(), "r");
        std::vector<std::string> lines;
        char buf[256];
        // A line longer than the buffer would arrive as several entries and upset the line count;
        // the step lines are far shorter. The newline is cut because the lines from run() have
        // none.
        while (p && fgets(buf, sizeof buf, p)) {
            std::string l(buf);
            if (!l.empty() && l.back() == '\n') l.pop_back();
            lines.push_back(l);
        }
        // A script that exits with an error fails the test here even if it printed lines; a popen
        // that failed counts as -1.
        EXPECT_EQ(p ? pclose(p) : -1, 0);
        unlink(path);
        return lines;
    }
};

// The ratio counts in 128ths and the weight limit is max_weight times 128: 96 / 128 = 3/4 and 12 *
// 128 = 1536. The last two numbers are the rise and fall times.
constexpr face_ae_params ON{1, 96, 12, 3, 5};     // face target 3/4, limit 1536
constexpr face_ae_params FAST{1, 160, 16, 0, 0};  // limit 2048, one-step rise and fall at rate 30
constexpr face_ae_params OFF{0, 96, 12, 3, 5};

// The default zoom 0x10000 is 1x with 16 fractional bits, so 0x20000 is 2x.
step with(const face_ae_params &a, const face_ae_params &b, int mode, int rate, W luma, W target, UB enabled, UW seq,
          std::vector<face_ae_face> faces, int zoom = 0x10000)
{
    return step{mode, rate, {a, b}, luma, target, zoom, enabled, seq, std::move(faces)};
}

// Faces appear for `on` steps (the detector's sequence moving every 3 steps), then go for `off`.
std::vector<step> appear_and_go(const face_ae_params &p, int rate, int on, int off, std::vector<face_ae_face> faces,
                                int zoom = 0x10000, int mode = 0)
{
    std::vector<step> v;
    // The first enabled step after a reset measures nothing, so it is spent on an empty face list
    // and the faces start with the next one.
    v.push_back(with(p, p, mode, rate, 900, 1200, 1, 1, {}, zoom));   // the reset step
    // The frame luma cycles through 900, 910, 920, 930 and 940, while the sequence stays for three
    // steps: 2, 2, 2, 3, 3, 3. Steps with and without a new detection are thus both covered.
    for (int i = 0; i < on; i++) v.push_back(with(p, p, mode, rate, 900 + (i % 5) * 10, 1200, 1, UW(2 + i / 3), faces, zoom));
    // Sequences from 100 up lie clear of those used while the faces were present; even 80 steps
    // reach just 2 + 79 / 3 = 28. Here each step brings a new one.
    for (int i = 0; i < off; i++) v.push_back(with(p, p, mode, rate, 910, 1200, 1, UW(100 + i), {}, zoom));
    return v;
}

const face_ae_face FACE_A{260, 140, 500, 400};   // tiles 3..6 x 2..7
// With the store's geometry, x 620 to 760 falls in tile columns 7 to 9: (620 - 16) / 80 = 7 and
// (760 - 16) / 80 = 9.
const face_ae_face FACE_B{620, 200, 760, 330};
const face_ae_face NARROW{400, 150, 430, 300};   // 31 wide, under half a tile of 80
const face_ae_face CORNER{20, 20, 200, 150};     // starts in column 0 and row 0
const face_ae_face ONE_ROW{560, 145, 620, 175};  // inside tile row 2: its first-row weight counts

TEST_F(FaceAe, StepSequencesMatchTheReference)
{
    struct scenario {
        const char *name;
        std::vector<step> steps;
    };
    std::vector<step> disable = appear_and_go(ON, 30, 20, 0, {FACE_A});
    // Three disabled steps in the middle of tracking, then ten enabled ones, of which the first is
    // a reset step again.
    for (int i = 0; i < 3; i++) disable.push_back(with(OFF, OFF, 0, 30, 777, 999, 1, 50, {FACE_A}));
    for (int i = 0; i < 10; i++) disable.push_back(with(ON, ON, 0, 30, 777, 999, 1, UW(60 + i), {FACE_A}));
    std::vector<step> mode1 = appear_and_go(FAST, 30, 40, 10, {FACE_A, FACE_B}, 0x10000, 1);
    // With the first block disabled, a step that read it in mode 1 would come back unchanged and
    // differ from the judge's line.
    for (step &s : mode1) s.p[0] = OFF;   // mode 1 takes the second block only
    std::vector<step> count_changes;
    count_changes.push_back(with(ON, ON, 0, 30, 900, 1200, 1, 1, {}));
    // The list changes every ten steps together with the sequence: FACE_B alone for i = 0 to 9,
    // then both faces for 10 to 19. FACE_B moves from index 0 to index 1 as it does so.
    for (int i = 0; i < 90; i++)
        count_changes.push_back(with(ON, ON, 0, 30, 880, 1200, 1, UW(2 + i / 10),
                                     (i / 10) % 2 ? std::vector<face_ae_face>{FACE_A, FACE_B}
                                                  : std::vector<face_ae_face>{FACE_B}));
    std::vector<step> detection_off = appear_and_go(ON, 30, 50, 0, {FACE_A});
    // The rectangle stays in the list and the sequence stands still at 9, so the cleared enabled
    // flag is the one sign that detection has stopped.
    for (int i = 0; i < 40; i++) detection_off.push_back(with(ON, ON, 0, 30, 900, 1200, 0, 9, {FACE_A}));
    // One face moving over brighter and darker tiles: the averaging path follows it.
    std::vector<step> moving = appear_and_go(ON, 30, 40, 0, {FACE_B});
    const face_ae_face path[] = {{100, 80, 300, 250}, FACE_A, {500, 300, 700, 450}, FACE_B};
    // Each position lasts 40 steps and the sequence moves every 4, so a position is seen under ten
    // sequences. They start at 20, past the 15 that the lead-in ends on.
    for (int i = 0; i < 160; i++) moving.push_back(with(ON, ON, 0, 30, 900, 1200, 1, UW(20 + i / 4), {path[(i / 40) % 4]}));
    const std::vector<scenario> table = {
        {"a face moving over the grid", moving},
        {"one face appears, settles and goes", appear_and_go(ON, 30, 80, 60, {FACE_A})},
        {"two faces at 2x zoom", appear_and_go(ON, 30, 60, 40, {FACE_A, FACE_B}, 0x20000)},
        {"a narrow face and a face at the grid's corner only", appear_and_go(ON, 30, 20, 10, {NARROW, CORNER})},
        {"a narrow face beside a measured one", appear_and_go(ON, 25, 40, 30, {FACE_B, NARROW, ONE_ROW})},
        {"disabling and enabling again", disable},
        {"mode 1 with one-step rise and fall", mode1},
        {"the face count changing", count_changes},
        {"face detection switched off", detection_off},
        {"rate 1", appear_and_go(ON, 1, 20, 20, {FACE_A})},
        {"rate 0", appear_and_go(ON, 0, 10, 10, {FACE_A})},
        {"rate 7 (no averaging window)", appear_and_go(ON, 7, 30, 20, {FACE_A})},
        {"rate 300", appear_and_go(FAST, 300, 30, 20, {FACE_A})},
        {"no zoom status", appear_and_go(ON, 30, 20, 10, {FACE_A}, 0)},
    };
    for (const scenario &sc : table) {
        SCOPED_TRACE(sc.name);
        // The scenarios share the module's state, whereas the judge starts afresh for each one;
        // without the reset the first lines would differ.
        face_ae_reset();
        const std::vector<std::string> got = run(sc.steps);
        // Setting FACE_AE_DUMP in the environment prints the produced lines with the scenario's
        // name, which helps to find where a sequence departs from the reference.
        if (getenv("FACE_AE_DUMP")) for (const std::string &l : got) printf("%s| %s\n", sc.name, l.c_str());
        const std::vector<std::string> want = judge(sc.steps);
        // This has to stop the test on a mismatch, since the loop below indexes both lists with
        // the same i.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], want[i]) << "step " << i;
    }
}

TEST_F(FaceAe, DisablingLeavesLumaAndTargetAndTheNextStepResets)
{
    run(appear_and_go(ON, 30, 10, 0, {FACE_A}));
    W tracked = 0, weight = 0;
    face_ae_get_state(&tracked, &weight);
    // Tracked luma and weight must be non-zero here, or the zeros checked at the end would prove
    // nothing.
    ASSERT_GT(tracked, 0);
    ASSERT_GT(weight, 0);
    const face_ae_params off[2] = {OFF, OFF};
    W luma = 777, target = 999;
    EXPECT_EQ(face_ae_adjust(0, 30, off, &luma, &target), 0);
    EXPECT_EQ(luma, 777);
    EXPECT_EQ(target, 999);
    // The next enabled step only resets: nothing measured, nothing changed, state cleared.
    const face_ae_params on[2] = {ON, ON};
    // An unchanged number of zoom queries shows that the reset step returned without measuring.
    const size_t calls = img_algo_fake::get().count(IMG_DZOOM_STATUS);
    EXPECT_EQ(face_ae_adjust(0, 30, on, &luma, &target), 0);
    EXPECT_EQ(luma, 777);
    EXPECT_EQ(target, 999);
    EXPECT_EQ(img_algo_fake::get().count(IMG_DZOOM_STATUS), calls);
    face_ae_get_state(&tracked, &weight);
    EXPECT_EQ(tracked, 0);
    EXPECT_EQ(weight, 0);
}

TEST_F(FaceAe, NarrowFacesAndFacesAtTheGridEdgeAreNotMeasured)
{
    g_store.set_faces(1, 1, {NARROW, FACE_B, CORNER});
    W lumas[FACE_AE_MAX_FACES], counts[FACE_AE_MAX_FACES];
    UW seq = 0;
    img_algo_fake::get().answer(IMG_DZOOM_STATUS, 0x10000);
    // The result counts the faces listed, not those measured. Each face keeps its index, and one
    // that was skipped has a tile count of 0.
    EXPECT_EQ(face_ae_measure_faces(lumas, &seq, counts), 3);
    EXPECT_EQ(seq, 1u);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(lumas[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(lumas[1], 0);
    // CORNER starts at (20 - 16) / 80 = 0, in the grid's first column, and is left out for that.
    EXPECT_EQ(counts[2], 0);
    // A span of one tile carries the weight 16; half a tile or less none.
    W span[2] = {100, 150}, w[2];
    // The arguments after the weights are the grid's offset, the tile size and the last tile
    // index. Both ends land in tile 1: (100 - 16) / 80 and (150 - 16) / 80.
    face_ae_span_to_tiles(span, w, 16, 80, 11);
    EXPECT_EQ(span[0], 1);
    EXPECT_EQ(span[1], 1);
    EXPECT_EQ(w[0], 16);
    // Pixels 100 to 139 are 40 wide with both ends counted, exactly half a tile, which is still
    // refused.
    W thin[2] = {100, 139};
    face_ae_span_to_tiles(thin, w, 16, 80, 11);
    EXPECT_EQ(thin[0], -1);
    // Past the grid's last tile: the end is the last tile, weighed whole.
    W wide[2] = {500, 2000};
    face_ae_span_to_tiles(wide, w, 16, 80, 11);
    EXPECT_EQ(wide[0], 6);
    EXPECT_EQ(wide[1], 11);
    // 500 - 16 = 484 = 6 * 80 + 4, so the span misses the first 4 pixels of tile 6 and weighs it
    // 76 * 16 / 80 = 15.
    EXPECT_EQ(w[0], ((80 - 4) * 16) / 80);
    EXPECT_EQ(w[1], 16);
    // The start alone is past the grid: (1100 - 16) / 80 = 13 against a last index of 11. The end
    // weight is cleared too, not left at 16.
    W beyond[2] = {1100, 1300};
    face_ae_span_to_tiles(beyond, w, 16, 80, 11);
    EXPECT_EQ(beyond[0], -1);
    EXPECT_EQ(w[1], 0);
}

TEST_F(FaceAe, WeightRisesInOneStepAndTheReportCarriesTheFourValues)
{
    const face_ae_params p[2] = {FAST, FAST};
    W luma = 900, target = 1200;
    g_store.set_faces(1, 1, {FACE_A});
    img_algo_fake::get().answer(IMG_DZOOM_STATUS, 0x10000);
    face_ae_adjust(0, 30, p, &luma, &target);   // the reset step
    // The pair is both input and output, so it is set again before each measured call.
    luma = 900, target = 1200;
    EXPECT_EQ(face_ae_adjust(0, 30, p, &luma, &target), 1);
    W limit = 0, fall = 0, rise = 0, tracked = 0, weight = 0;
    face_ae_get_limits(&limit, &fall, &rise);
    face_ae_get_state(&tracked, &weight);
    EXPECT_EQ(limit, 2048);
    // A rise time of 0 makes the rise per step the whole limit, 16 * 128 = 2048, which is why one
    // step reaches full weight.
    EXPECT_EQ(rise, 2048);
    EXPECT_EQ(weight, 2048);
    // Full weight: the luma is the tracked luma, the target the face target.
    EXPECT_EQ(luma, tracked);
    EXPECT_EQ(target, (160 * 1200) >> 7);
    ASSERT_EQ(reports.size(), 1u);
    // The report holds the face luma, the frame luma, the face target and the frame target. The
    // frame values are those passed in, 900 and 1200, though the caller's variables have been
    // replaced by now; the face target is 192000 >> 7 = 1500.
    EXPECT_GT(reports[0][0], 0);
    EXPECT_EQ(reports[0][1], 900);
    EXPECT_EQ(reports[0][2], (160 * 1200) >> 7);
    EXPECT_EQ(reports[0][3], 1200);
    // The faces go: the weight falls to 0 in one step, the luma follows the tracked luma no more.
    g_store.set_faces(1, 2, {});
    luma = 900, target = 1200;
    face_ae_adjust(0, 30, p, &luma, &target);
    face_ae_get_state(&tracked, &weight);
    EXPECT_EQ(weight, 0);
    EXPECT_EQ(luma, 900);
    EXPECT_EQ(reports.size(), 1u);   // no report without a face luma
}

TEST_F(FaceAe, SmallRatesAndAMissingGeometryDivideByNothing)
{
    for (int rate : {0, 1, 2, 3}) {
        SCOPED_TRACE(rate);
        face_ae_reset();
        const std::vector<std::string> got = run(appear_and_go(ON, rate, 5, 5, {FACE_A}));
        // One reset step, five with the face and five without.
        EXPECT_EQ(got.size(), 11u);
        W limit = 0, fall = 0, rise = 0;
        face_ae_get_limits(&limit, &fall, &rise);
        EXPECT_EQ(rise, limit);   // fewer than one step: the whole limit in one
    }
    face_ae_reset();
    g_store.geom_ok = false;
    const std::vector<std::string> got = run(appear_and_go(ON, 30, 5, 0, {FACE_A}));
    // The expected luma repeats the cycle of appear_and_go, shifted by the reset step: steps 1 to
    // 5 give 900 to 940.
    for (size_t i = 0; i < got.size(); i++)   // no geometry, no faces: luma and target as given
        EXPECT_EQ(got[i], "0 " + std::to_string(i == 0 ? 900 : 900 + ((i - 1) % 5) * 10) + " 1200 0 0 -");
}

}  // namespace
