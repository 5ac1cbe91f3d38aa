// The face front end's image side: a supported preview frame shrunk into the padded working
// image (checked pixel by pixel against the decimation it names), an unsupported one refused with
// nothing written, the decimation patterns, and the conversion to 1/4096 of the working image.
#include "app_fixture.h"

#include <cstring>
#include <vector>

#include "app3/app_face.h"
#include "app3/app_image.h"
#include "app3/app_rec.h"
#include "app3/facekit.h"
#include "recorder/rec_codes.h"
#include "recorder/recorder.h"
#include "testsupport/mw_fakes.h"

using namespace apptest;

namespace {

class AppFace : public App {};

// A source plane whose 16-bit units number themselves: unit (row, u) = row * 1000 + u.
std::vector<UH> numbered(UW w, UW rows)
{
    std::vector<UH> v(w / 2 * rows);
    for (UW r = 0; r < rows; r++)
        for (UW u = 0; u < w / 2; u++) v[r * (w / 2) + u] = static_cast<UH>(r * 1000 + u);
    return v;
}
UH unit_at(const std::vector<UB> &work, UW offset, UW row, UW unit)
{
    UH v;
    memcpy(&v, &work[offset + row * APP_FACE_W + unit * 2], 2);
    return v;
}

}  // namespace

TEST_F(AppFace, A960x240WideFrameFillsTheTopLeftOfThePaddedWorkingImage)
{
    run([&] {
        std::vector<UH> y = numbered(960, 240), uv = numbered(960, 120);
        const app_face_image src = {0, 960, 240, 960, static_cast<UW>(reinterpret_cast<uintptr_t>(y.data())),
                                    static_cast<UW>(reinterpret_cast<uintptr_t>(uv.data()))};
        std::vector<UB> work(APP_FACE_WORK_SIZE, 0);
        UH w = 0, h = 0;
        ASSERT_EQ(app_face_scale_main(0x1009, &src, work.data(), &w, &h), 0);
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 180u);
        // Of every four source rows the first, second and fourth; of every three units the first.
        const UW rows_kept[] = {0, 1, 3, 4, 5, 7};
        for (UW r = 0; r < 6; r++)
            for (UW u : {0u, 1u, 159u}) EXPECT_EQ(unit_at(work, 0, r, u), UH(rows_kept[r] * 1000 + u * 3)) << r << "," << u;
        EXPECT_EQ(unit_at(work, 0, 179, 0), UH(239u * 1000));
        EXPECT_EQ(unit_at(work, APP_FACE_CHROMA_OFFSET, 89, 0), UH(119u * 1000));
        // The remainder is the padding.
        EXPECT_EQ(work[320], APP_FACE_PAD_Y);
        EXPECT_EQ(work[180 * APP_FACE_W], APP_FACE_PAD_Y);
        EXPECT_EQ(work[APP_FACE_W * APP_FACE_H - 1], APP_FACE_PAD_Y);
        EXPECT_EQ(work[APP_FACE_CHROMA_OFFSET + 320], APP_FACE_PAD_UV);
        EXPECT_EQ(work[APP_FACE_CHROMA_OFFSET + 90 * APP_FACE_W], APP_FACE_PAD_UV);
        EXPECT_EQ(work[APP_FACE_WORK_SIZE - 1], APP_FACE_PAD_UV);
        // 1280 x 720 has no combination: the error line and nothing written.
        std::vector<UB> untouched(APP_FACE_WORK_SIZE, 7);
        const app_face_image big = {0, 1280, 720, 1280, src.luma, src.chroma};
        EXPECT_EQ(app_face_scale_main(0x1009, &big, untouched.data(), &w, &h), -1);
        EXPECT_EQ(std::vector<UB>(APP_FACE_WORK_SIZE, 7), untouched);
        EXPECT_NE(log_text().find("ERR: face smile detection has not supported such scaling combination (ar, w, h) = (4105, 1280, 720)"),
                  std::string::npos);
    });
}

TEST_F(AppFace, EachDecimationPatternKeepsItsUnits)
{
    run([&] {
        const struct {
            UH mode;
            UW src_w, rows;
            std::vector<UH> row0;   // the first output units of row 0
            UW out_rows;
        } cases[] = {
            {0x0101, 40, 4, {0, 1, 2, 3}, 4},   {0x0102, 36, 4, {0, 3, 6, 9}, 4},   {0x0301, 40, 8, {0, 1, 2}, 6},
            {0x0105, 36, 2, {0, 2, 4, 6, 9}, 2}, {0x0111, 80, 1, {1, 3, 5, 7, 9, 12, 14, 16, 18, 21}, 1},
            {0x0d02, 36, 4, {0, 3, 6}, 2},
        };
        for (const auto &c : cases) {
            std::vector<UH> src = numbered(c.src_w, c.rows);
            std::vector<UB> dst(APP_FACE_W * (c.rows + 1), 0xee);
            const app_face_combo combo = {0x1009, UH(c.src_w), UH(c.rows), 0, 0, c.mode};
            ASSERT_EQ(app_specific_software_scalar(reinterpret_cast<const UB *>(src.data()), dst.data(), c.src_w, &combo, c.rows), 0);
            for (size_t u = 0; u < c.row0.size(); u++) EXPECT_EQ(unit_at(dst, 0, 0, UW(u)), c.row0[u]) << std::hex << c.mode << " " << u;
            EXPECT_NE(unit_at(dst, 0, c.out_rows - 1, 0), 0xeeeeu) << std::hex << c.mode;
            EXPECT_EQ(unit_at(dst, 0, c.out_rows, 0), 0xeeeeu) << std::hex << c.mode;
        }
        // Three units become four, the third twice.
        std::vector<UH> src = numbered(12, 1);
        std::vector<UB> dst(APP_FACE_W, 0);
        const app_face_combo stretch = {0x0302, 12, 1, 0, 0, 0x010b};
        ASSERT_EQ(app_specific_software_scalar(reinterpret_cast<const UB *>(src.data()), dst.data(), 12, &stretch, 1), 0);
        const UH want[] = {0, 1, 2, 2, 3, 4, 5, 5};
        for (UW u = 0; u < 8; u++) EXPECT_EQ(unit_at(dst, 0, 0, u), want[u]) << u;
        const app_face_combo bad = {0x0302, 12, 1, 0, 0, 0x0107};
        EXPECT_EQ(app_specific_software_scalar(reinterpret_cast<const UB *>(src.data()), dst.data(), 12, &bad, 1), -1);
        EXPECT_NE(log_text().find("ERR: app_specific_software_scalar : unsupport scale mode"), std::string::npos);
    });
}

TEST(AppFaceConvert, RectanglesGoToFractionsOfTheWorkingImage)
{
    app_face_rect r{};
    app_face_convert(100, 50, 199, 149, 320, 180, &r);
    EXPECT_EQ(r.left, 1280u);
    EXPECT_EQ(r.top, 1137u);
    EXPECT_EQ(r.right, 2547u);
    EXPECT_EQ(r.bottom, 3390u);
    EXPECT_EQ(r.width, 1268u);
    EXPECT_EQ(r.height, 2254u);
    EXPECT_EQ(app_face_find_combo(0x1009, 960, 240), 1);
    EXPECT_EQ(app_face_find_combo(0x1009, 960, 352), 28);
    EXPECT_EQ(app_face_find_combo(0x1009, 1280, 720), -1);
}

namespace {

using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;

// The frame handlers against the kit's stand-in: the image-algorithm fake answers the AE tiles
// and records what is sent, the sensor-image fake answers the video input's size.
class AppFaceFrame : public App {
protected:
    std::vector<UB> work = std::vector<UB>(APP_FACE_WORK_SIZE, 0);
    std::vector<UH> y = numbered(960, 360), uv = numbered(960, 180);

    // The front end's engines and buffers given back while the test's heap still exists (at the
    // end of the body, however it ends).
    struct frontend_guard {
        ~frontend_guard() { app_face_frontend_reset(); }
    };
    void install(UW vin_w, UW vin_h, UB source)
    {
        facekit_reset();
        sensor_img_fake::get().install();
        rec_vin_info vin{};
        vin.width = vin_w, vin.height = vin_h;
        sensor_img_fake::get().answer(SIMG_CMD_VIN_INFO, 0, &vin, sizeof vin, 2);
        struct {
            UH a, b;
            UH tile[APP_FACE_TILES];
        } tiles{};
        for (UW i = 0; i < APP_FACE_TILES; i++) tiles.tile[i] = UH(100 + i);
        img_algo_fake::get().answer(IMG_CMD_TILE_LUMA, 0, &tiles, sizeof tiles, 2);
        app_face_frontend_setup(0, work.data(), source);
    }
    app_face_image image(UH w, UH h, UH pitch, UH format = 0) const
    {
        return {format, w, h, pitch, static_cast<UW>(reinterpret_cast<uintptr_t>(y.data())),
                static_cast<UW>(reinterpret_cast<uintptr_t>(uv.data()))};
    }
    static const app_face_result *sent(size_t i, int arg = 1, UW cmd = APP_FACE_CMD_FACE)
    {
        const auto c = img_algo_fake::get().calls_of(cmd);
        if (i >= c.size()) return nullptr;
        return reinterpret_cast<const app_face_result *>(static_cast<uintptr_t>(arg == 1 ? c[i].p1 : c[i].p2));
    }
};

const facekit_rect FACE_A = {100, 50, 199, 149}, FACE_B = {10, 20, 41, 61}, OUTSIDE = {300, 150, 330, 190};

}  // namespace

TEST_F(AppFaceFrame, AFaceOfTheMainStreamIsSentInFractionsWithTheTiles)
{
    run([&] {
        const frontend_guard g;
        install(1920, 1080, 0);
        const W words[] = {7, 8, 9};
        const facekit_rect faces[] = {FACE_A, OUTSIDE, FACE_B};
        facekit_script(faces, words, nullptr, 3);
        const app_face_frame frame = {image(960, 240, 960), image(320, 240, 320)};
        ASSERT_EQ(app_face_frame_handler(&frame), 0);
        const app_face_result *r = sent(0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->valid, 1);
        EXPECT_EQ(r->limit, 5);
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->frame_no, 1u);
        // The face outside the 320 x 180 working picture is not found.
        ASSERT_EQ(r->count, 2);
        EXPECT_EQ(r->word[0], 7u);
        EXPECT_EQ(r->word[1], 9u);
        const app_face_rect &a = r->face[0];
        EXPECT_EQ(std::vector<UW>({a.left, a.top, a.right, a.bottom, a.width, a.height}),
                  std::vector<UW>({1280, 1137, 2547, 3390, 1268, 2254}));
        EXPECT_EQ(r->face[1].left, 10u * 4096 / 320);
        EXPECT_EQ(r->face[2].width, 0u);
        EXPECT_EQ(r->tile[0], 100);
        EXPECT_EQ(r->tile[95], 195);
        // The kit saw the working picture: NV21, 320 x 180 at the working pitch.
        facekit_counts k{};
        facekit_get_counts(&k);
        EXPECT_EQ(k.track_inits, 1u);
        EXPECT_EQ(k.last.format, FACEKIT_FMT_NV21);
        EXPECT_EQ(std::vector<UW>({k.last.width, k.last.height, k.last.pitch[0], k.last.pitch[1]}),
                  std::vector<UW>({320, 180, 576, 576}));
        EXPECT_EQ(k.last.plane[0], work.data());
        EXPECT_EQ(k.last.plane[1], work.data() + APP_FACE_CHROMA_OFFSET);
        // A frame of no combination: the error line, nothing sent.
        const app_face_frame big = {image(1280, 720, 1280), frame.second};
        ASSERT_EQ(app_face_frame_handler(&big), 0);
        EXPECT_EQ(img_algo_fake::get().count(APP_FACE_CMD_FACE), 1u);
        EXPECT_NE(log_text().find("ERR: face smile detection has not supported such scaling combination (ar, w, h) = (4105, 1280, 720)"),
                  std::string::npos);
        // An engine error: status 1, no faces, the record sent.
        facekit_script_fail(1);
        ASSERT_EQ(app_face_frame_handler(&frame), 0);
        const app_face_result *e = sent(1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->status, 1);
        EXPECT_EQ(e->count, 0);
        EXPECT_EQ(e->frame_no, 2u);
    });
}

TEST_F(AppFaceFrame, TheSecondStreamsRowsAreCopiedAndANewGeometryRemakesTheEngine)
{
    run([&] {
        const frontend_guard g;
        install(1920, 1080, 1);
        const app_face_frame second = {image(960, 240, 960), image(320, 240, 960)};
        ASSERT_EQ(app_face_frame_handler(&second), 0);
        EXPECT_EQ(img_algo_fake::get().count(APP_FACE_CMD_FACE), 1u);
        // Rows copied as they are, padded to 576; the rows below padded.
        EXPECT_EQ(unit_at(work, 0, 0, 0), 0);
        EXPECT_EQ(unit_at(work, 0, 239, 159), UH(239u * 1000 + 159));
        EXPECT_EQ(work[320], APP_FACE_PAD_Y);
        EXPECT_EQ(work[240 * APP_FACE_W], APP_FACE_PAD_Y);
        EXPECT_EQ(unit_at(work, APP_FACE_CHROMA_OFFSET, 119, 1), UH(119u * 1000 + 1));
        EXPECT_EQ(work[APP_FACE_CHROMA_OFFSET + 120 * APP_FACE_W], APP_FACE_PAD_UV);
        facekit_counts k{};
        facekit_get_counts(&k);
        EXPECT_EQ(std::vector<UW>({k.last.width, k.last.height}), std::vector<UW>({320, 240}));
        // Pixel format 3: every byte twice; a source higher than 320 rows or wider than 576 is cut.
        const app_face_frame doubled = {image(960, 240, 960), image(400, 360, 960, 3)};
        ASSERT_EQ(app_face_frame_handler(&doubled), 0);
        const UB *src = reinterpret_cast<const UB *>(y.data());
        EXPECT_EQ(work[0], src[0]);
        EXPECT_EQ(work[1], src[0]);
        EXPECT_EQ(work[2], src[1]);
        EXPECT_EQ(work[575], src[287]);
        EXPECT_EQ(work[319 * APP_FACE_W + 5], src[319 * 960 + 2]);
        facekit_get_counts(&k);
        EXPECT_EQ(std::vector<UW>({k.last.width, k.last.height}), std::vector<UW>({576, 320}));
        EXPECT_EQ(k.track_inits, 2u);
        EXPECT_EQ(k.track_ends, 1u);
        // The same geometry again keeps the engine.
        ASSERT_EQ(app_face_frame_handler(&doubled), 0);
        facekit_get_counts(&k);
        EXPECT_EQ(k.track_inits, 2u);
        EXPECT_EQ(img_algo_fake::get().count(APP_FACE_CMD_FACE), 3u);
        // Too wide a source: the error line, nothing sent.
        const app_face_frame wide = {image(960, 240, 960), image(5000, 10, 5200)};
        ASSERT_EQ(app_face_frame_handler(&wide), 0);
        EXPECT_EQ(img_algo_fake::get().count(APP_FACE_CMD_FACE), 3u);
        EXPECT_NE(log_text().find("Preview image width/height error"), std::string::npos);
        // With the record library's stream mode 2 the main stream is taken whatever the source.
        app_rec_set_stream_mode(2);
        ASSERT_EQ(app_face_frame_handler(&wide), 0);
        app_rec_set_stream_mode(0);
        facekit_get_counts(&k);
        EXPECT_EQ(std::vector<UW>({k.last.width, k.last.height}), std::vector<UW>({320, 180}));
    });
}

TEST_F(AppFaceFrame, TheSmileVariantSendsAnEntryPerSmilingFace)
{
    run([&] {
        const frontend_guard g;
        install(1920, 1080, 0);
        const facekit_rect faces[] = {FACE_A, FACE_B};
        const W words[] = {1, 2}, smiles[] = {0, 3};
        facekit_script(faces, words, smiles, 2);
        const app_face_frame frame = {image(960, 240, 960), image(320, 240, 320)};
        ASSERT_EQ(app_facesmile_frame_handler(&frame), 0);
        const app_face_result *f = sent(0, 1, APP_FACE_CMD_SMILE), *s = sent(0, 2, APP_FACE_CMD_SMILE);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(img_algo_fake::get().count(APP_FACE_CMD_FACE), 0u);
        EXPECT_EQ(f->count, 2);
        EXPECT_EQ(s->valid, 1);
        EXPECT_EQ(s->status, 0);
        ASSERT_EQ(s->count, 1);
        EXPECT_EQ(s->word[0], 3u);
        EXPECT_EQ(memcmp(&s->face[0], &f->face[1], sizeof s->face[0]), 0);
        EXPECT_EQ(s->tile[7], 107);
        facekit_counts k{};
        facekit_get_counts(&k);
        EXPECT_EQ(k.smile_inits, 1u);
        // No face tracked: the smile count 0, the smile engine not run.
        facekit_script(nullptr, nullptr, nullptr, 0);
        ASSERT_EQ(app_facesmile_frame_handler(&frame), 0);
        const app_face_result *s2 = sent(1, 2, APP_FACE_CMD_SMILE);
        ASSERT_NE(s2, nullptr);
        EXPECT_EQ(s2->count, 0);
    });
}
