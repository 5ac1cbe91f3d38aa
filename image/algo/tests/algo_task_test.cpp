// The "Image Algo Task": the ENABLE and VALID gate, parallel mode, the full queue, camera modes,
// the component's table and the lens frame rate of a VIN change.
#include "img_fixture.h"

using namespace imgtest;

// The list from frames_served() is cumulative, so each check compares the whole history: a lost,
// repeated or reordered frame shows up in every later comparison.
TEST_F(Img, FramesAreServedInOrderOnlyWhileEnabledAndValid)
{
    run([this] {
        img_algo_func(IMG_CMD_VIN_VALID, 0, 0);
        vdsp();
        dly_tsk(5);
        EXPECT_TRUE(frames_served().empty()) << "neither ENABLE nor VALID";
        img_algo_enable();
        dly_tsk(5);
        EXPECT_TRUE(frames_served().empty()) << "ENABLE without VALID: the frame waits in the queue";
        EXPECT_EQ(img_algo_func(IMG_CMD_SET_VALID, 0, 0), 0);
        dly_tsk(1);
        EXPECT_EQ(frames_served(), (std::vector<UW>{1}));
        vdsp();
        vdsp();
        dly_tsk(1);
        EXPECT_EQ(frames_served(), (std::vector<UW>{1, 2, 3}));
        EXPECT_EQ(img_algo_func(IMG_CMD_CLR_VALID, 0, 0), 0);
        img_algo_func(IMG_CMD_VIN_VALID, 0, 0);
        // Frame 4 arrives while VALID is cleared. It stays queued, so the count remains 3 until
        // the gate opens again.
        vdsp();
        dly_tsk(3);
        EXPECT_EQ(frames_served().size(), 3u);
        img_algo_func(IMG_CMD_SET_VALID, 0, 0);
        img_algo_disable();
        dly_tsk(3);
        // Between SET_VALID and the disable the task may or may not have taken frame 4, so both 3
        // and 4 are accepted here. After the next enable it must have been served exactly once.
        EXPECT_LE(frames_served().size(), 4u);
        img_algo_enable();
        dly_tsk(1);
        EXPECT_EQ(frames_served(), (std::vector<UW>{1, 2, 3, 4}));
    });
}

TEST_F(Img, ParallelModeDropsMessagesWhileInvalid)
{
    run([this] {
        img_algo_enable();
        img_algo_func(IMG_CMD_VIN_VALID, 0, 0);
        const img_vin_change_rec rec{1};
        ASSERT_EQ(img_algo_post_vin_changed(&rec), 0);   // parallel from now on
        dly_tsk(20);
        vdsp();
        dly_tsk(5);
        EXPECT_TRUE(frames_served().empty());
        EXPECT_TRUE(printed("IA still invalid, PASS this VDSP MSG"));
        // The post itself returns 0 even though the message is thrown away: the drop happens
        // later, when the task takes it from the queue.
        EXPECT_EQ(img_algo_set_camera_mode(1, 0), 0);   // message 3
        dly_tsk(5);
        EXPECT_TRUE(printed("IA still invalid, PASS MSG #3"));
        img_algo_func(IMG_CMD_SET_VALID, 0, 0);
        vdsp();
        dly_tsk(5);
        // Frame 1 was consumed without being served, so the first frame after SET_VALID is number
        // 2. Outside parallel mode it would have waited and been served first.
        EXPECT_EQ(frames_served(), (std::vector<UW>{2}));
    });
}

TEST_F(Img, FullQueueDropsTheFrameAndTheTaskCatchesUp)
{
    run([this] {
        // Static because the handler lambda captures nothing and can still name the flag.
        static ID stall;
        // Without TA_CLR the bit stays set after a release, so the single set_flg below frees
        // frame 1 and lets the later frames pass without stalling.
        const T_CFLG cf{TA_WMUL, 0};
        stall = acre_flg(&cf);
        fk.on("3a", img_fakes::AAA_VDSP, [](UW, UW) {
            FLGPTN p;
            wai_flg(stall, 1, TWF_ORW, &p);
            return 0;
        });
        open_gate();
        vdsp();
        dly_tsk(1);   // the handler takes frame 1 and stalls
        // Frame 1 is held by the handler, so frames 2 to 129 fill the 128 places and frame 130
        // finds the queue full.
        for (int i = 0; i < 129; i++) {
            vdsp();
            if (i % 64 == 63) dly_tsk(1);   // the VIN task's own queue holds 128
        }
        dly_tsk(1);
        EXPECT_EQ(img_vdsp_seq(), 130u) << "the sequence number advances for the dropped frame too";
        EXPECT_TRUE(printed("Warning: more than 128 messages!"));
        set_flg(stall, 1);
        dly_tsk(10);
        const std::vector<UW> served = frames_served();
        ASSERT_EQ(served.size(), 129u);
        EXPECT_EQ(served.front(), 1u);
        // The newest frame is the one lost: 130 were numbered, 1 to 129 are served.
        EXPECT_EQ(served.back(), 129u);
    });
}

TEST_F(Img, CameraModes)
{
    run([this] {
        // The rows run in order on the same state. Modes 4 and 0 change the mode but keep sub-mode
        // 2 from the first row, and the unknown 3 leaves mode 0 in place.
        struct { UW mode; UB mode_after, sub_after; bool unknown; } cases[] = {
            {2, 2, 2, false}, {4, 4, 2, false}, {0, 0, 2, false}, {3, 0, 2, true},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(img_algo_set_camera_mode(c.mode, 0), 0);
            EXPECT_EQ(img_get_curr_mode(), c.mode_after) << c.mode;
            EXPECT_EQ(img_get_curr_sub_mode(), c.sub_after) << c.mode;
        }
        EXPECT_TRUE(printed("img_algo_set_camera_mode(): Unknown mode 3"));
        img_set_curr_mode(3);
        EXPECT_TRUE(printed("img_set_curr_mode(): Unknown mode 3"));
        // Unlike img_algo_set_camera_mode, this setter stores the unknown value after printing the
        // message.
        EXPECT_EQ(img_get_curr_mode(), 3);
        img_set_curr_mode(0);
        open_gate();
        EXPECT_EQ(img_algo_set_camera_mode(1, 0), 0);   // deferred; mode 0 ignores it
        dly_tsk(2);
        EXPECT_EQ(img_get_curr_mode(), 0);
        // Mode 2 has to come first: the same deferred request for mode 1 was ignored in mode 0,
        // but from mode 2 it changes both mode and sub-mode.
        img_algo_set_camera_mode(2, 0);
        img_algo_set_camera_mode(1, 0);
        dly_tsk(2);
        EXPECT_EQ(img_get_curr_mode(), 1);
        EXPECT_EQ(img_get_curr_sub_mode(), 1);
        // The mode flag keeps the bits: 0x08 (mode 1 via set_curr_mode is not called here) and 0x02.
        EXPECT_EQ(img_algo_func(IMG_CMD_MODE_FLAG_WAIT, 0x02 | 0x01, 10), 0);
        img_set_curr_mode(2);
        img_algo_set_camera_mode(6, 0x1234);   // runs 3A once directly
        dly_tsk(2);
        EXPECT_EQ(img_get_curr_sub_mode(), 6);
        EXPECT_TRUE(printed("Call vdsp_handler() directly!!"));
        // No vdsp() is called in this test, so the one served frame can only come from the direct
        // handler call.
        EXPECT_EQ(frames_served().size(), 1u);
    });
}

TEST_F(Img, ComponentTable)
{
    run([this] {
        EXPECT_EQ(img_algo_ops.set(IMG_ALGO_PARAM_WORD, 77, 0), 0);
        UW v = 0;
        EXPECT_EQ(img_algo_ops.get(IMG_ALGO_PARAM_WORD, u(&v), 0), 0);
        EXPECT_EQ(v, 77u);
        // This command returns the stored word itself, not a status.
        EXPECT_EQ(img_algo_func(IMG_CMD_PARAM_WORD, 0, 0), 77);
        EXPECT_EQ(img_algo_ops.set(IMG_ALGO_PARAM_DZ_A, 5, 0), 0);
        EXPECT_EQ(fk.count("dzoom", IMG_ALGO_PARAM_DZ_A), 1u);
        EXPECT_EQ(img_algo_ops.set(0xc5002009u, 1, 0), -1);
        // The identifier is printed as a signed number, here -989847543, hence the cast to int.
        EXPECT_TRUE(printed("IMG_ALGO didn't have parameter " + std::to_string(int(0xc5002009u))));
        EXPECT_EQ(img_algo_ops.status(0), -1);
        EXPECT_TRUE(printed("IMG_ALGO didn't implement status()"));
        EXPECT_EQ(VQP_img_algo_cmd(IMG_CMD_APP_WORD_SET, 9, 0), 0);
        EXPECT_EQ(VQP_img_algo_cmd(IMG_CMD_APP_WORD_GET, 0, 0), 9);
        EXPECT_TRUE(printed(" ==========  image adjust control Init OK!!"));
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_RESET_TABLES), 1u);
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_WORK_AREAS), 1u);
    });
}

TEST_F(Img, LensFrameRateRounding)
{
  run([] {
    // Rates just below a standard one are rounded up: 30000/1001 is about 29.97 and gives 30. With
    // p1 0, 100 and 120 are halved to 50 and 60; with p1 1, 100 stays 100.
    struct { UW num, den, p1; UB fps; } cases[] = {
        {59, 1, 0, 60}, {29, 1, 0, 30}, {119, 1, 1, 120}, {30000, 1001, 0, 30}, {100, 1, 0, 50},
        {120, 1, 0, 60}, {100, 1, 1, 100}, {25, 1, 0, 25},
    };
    for (const auto &c : cases) EXPECT_EQ(img_algo_lens_fps(c.num, c.den, c.p1), c.fps) << c.num << "/" << c.den;
    // The 25 is left over from the last table row, so reordering the rows changes the value
    // expected here.
    EXPECT_EQ(img_algo_lens_fps(60, 0, 0), 25) << "a zero denominator keeps the previous value";
  }, false);
}
