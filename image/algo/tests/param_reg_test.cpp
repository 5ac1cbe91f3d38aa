// Image parameter table registration through the image-algorithm commands: the version check
// (printed, never refusing), the copies into the static areas byte for byte, the
// double-registration rule with its reset, the null tables and the hand-over to the 3A service.
#include <vector>

#include "img_fixture.h"
#include "imgalgo/img_param.h"

using imgtest::Img;
using testsupport::img_fakes;

namespace {

// A table of n bytes starting with `version`, then bytes seed, seed + 1, ...
std::vector<UB> table(UW n, UW version, UB seed)
{
    // Zero-filled on creation, and n has to be at least 4, because the version copied in below
    // takes four bytes whatever the size.
    std::vector<UB> t(n);
    // The step is 7 and the sum is cut to one byte, so seed 3 gives 3, 10, 17, 24, 31 and so on.
    // Because 7 is odd, the pattern repeats after 256 bytes. Two tables with different seeds
    // differ at each position behind the version, which lets a compare tell a fresh copy from an
    // old one.
    for (UW i = 0; i < n; i++) t[i] = UB(seed + i * 7);
    // Written last because it replaces the first four pattern bytes. The pattern therefore starts
    // to show at index 4, with the value seed + 28.
    std::memcpy(t.data(), &version, 4);
    return t;
}

// Tells whether n bytes of a static area, counted from offset, equal the wanted bytes. An unknown
// area or a range that runs past its end gives false and so fails the caller's EXPECT_TRUE instead
// of reading foreign memory.
bool area_holds(UW id, const UB *want, UW n, UW offset = 0)
{
    // Starts at 0 so that the range test below fails if the size is not filled in.
    UW size = 0;
    const UB *a = img_param_area_get(id, &size);
    // The order of the conditions matters: the pointer is tested before it is used, and the range
    // before memcmp reads it.
    return a && offset + n <= size && std::memcmp(a + offset, want, n) == 0;
}

// For the commands that take the table address as their first word. The second word is then free
// for a channel number, as with IMG_CMD_INIT_AAA_PARAMS, where 0 and 1 choose the area. The
// address travels as a UW and has to fit in one.
int cmd(UW code, const void *p1, UW p2 = 0) { return img_algo_func(code, UW(reinterpret_cast<uintptr_t>(p1)), p2); }
// For the commands that take a type first and the address of the table, or of a record of
// references, second.
int cmd2(UW code, UW p1, const void *p2) { return img_algo_func(code, p1, UW(reinterpret_cast<uintptr_t>(p2))); }

class ParamReg : public Img {
protected:
    // Registers the parameter commands before the body runs, inside the fixture's run(), so that
    // the cases can reach them through img_algo_func().
    void run_reg(std::function<void()> body)
    {
        // The body is captured by value and so stays valid however run() calls the lambda.
        run([body] {
            img_param_register();
            body();
        });
    }
};

}  // namespace

TEST_F(ParamReg, VersionsArePrintedAndTheTableIsCopiedAnyway)
{
    run_reg([this] {
        // Version 0 has a message of its own and is not reported as a mismatch. The copy still
        // takes place, so the table goes in with its zero version word.
        std::vector<UB> zero = table(DE_PARAM_SIZE, 0, 3);
        EXPECT_EQ(cmd2(IMG_CMD_INIT_DE_PARAMS, 5, zero.data()), 0);
        EXPECT_TRUE(printed("The current App version is 0, please check the number of de_param_t IQ parameter table!"));
        // This has to stand before the 0x10112300 table, which does print the text that is
        // expected to be absent here.
        EXPECT_FALSE(printed("Please check and update de_param_t to latest MW implementation"));
        EXPECT_TRUE(area_holds(IMG_AREA_DE_A, zero.data(), DE_PARAM_SIZE));

        std::vector<UB> old = table(DE_PARAM_SIZE, 0x10112300u, 9);
        // Type 6 goes to area B, so the type 5 table registered above is not touched. The mismatch
        // is only reported: the answer is still 0 and the bytes still arrive.
        EXPECT_EQ(cmd2(IMG_CMD_INIT_DE_PARAMS, 6, old.data()), 0);
        EXPECT_TRUE(printed("Error: In API VQP_init_de_params struct de_param_t version mismatch!!! Current MW version "
                            "10112400 Current App version 10112300"));
        EXPECT_TRUE(printed("Please check and update de_param_t to latest MW implementation"));
        EXPECT_TRUE(area_holds(IMG_AREA_DE_B, old.data(), DE_PARAM_SIZE));

        // A matching version says nothing.
        const size_t lines = logtext::last(400).size();
        std::vector<UB> ok = table(ADJ_STILL_IDX_SIZE, ADJ_STILL_IDX_VERSION, 1);
        EXPECT_EQ(cmd(IMG_CMD_ADJ_STILL_IDX_INFO, ok.data()), 0);
        // An equal line count before and after the command shows that a matching version is
        // silent, which a search for one known text could not show.
        EXPECT_EQ(logtext::last(400).size(), lines);
        EXPECT_TRUE(area_holds(IMG_AREA_STILL_IDX, ok.data(), ADJ_STILL_IDX_SIZE));
    });
}

TEST_F(ParamReg, CopiesLandByteForByteInTheirAreas)
{
    run_reg([this] {
        // The image parameters go to both areas and become the channel parameters' source.
        std::vector<UB> img = table(IMG_PARAM_SIZE + 100, IMG_PARAM_VERSION, 1);
        // The source is 100 bytes longer than the table. The copied length is fixed by
        // IMG_PARAM_SIZE, as the command is given an address and no length.
        EXPECT_EQ(cmd(IMG_CMD_INIT_IMAGE_PARAMS, img.data()), 0);
        EXPECT_TRUE(area_holds(IMG_AREA_IMAGE_1, img.data(), IMG_PARAM_SIZE));
        EXPECT_TRUE(area_holds(IMG_AREA_IMAGE_2, img.data(), IMG_PARAM_SIZE));
        // The second area has to start exactly where the first one ends. Passing nullptr for the
        // size is allowed when just the address is wanted.
        EXPECT_EQ(img_param_area_get(IMG_AREA_IMAGE_2, nullptr), img_param_area_get(IMG_AREA_IMAGE_1, nullptr) + IMG_PARAM_SIZE)
            << "the two areas lie one behind the other";
        EXPECT_EQ(img_algo_send_ch_params(), 0);
        // The last entry of the trace is the send itself, so the source registered above was
        // accepted and nothing was called after it.
        EXPECT_EQ(fk.trace.back().cmd, 0xb6001140u);

        // Digital effects: 5 and 7 fill area A, 6 area B; multi 16 and 17 their own.
        struct de_case {
            // One row holds the command, the type passed with it, the area expected to change and
            // the length of the copy.
            UW cmd, type, area, size;
        };
        const de_case des[] = {
            {IMG_CMD_INIT_DE_PARAMS, 5, IMG_AREA_DE_A, DE_PARAM_SIZE}, {IMG_CMD_INIT_DE_PARAMS, 6, IMG_AREA_DE_B, DE_PARAM_SIZE},
            {IMG_CMD_INIT_DE_PARAMS, 7, IMG_AREA_DE_A, DE_PARAM_SIZE}, {IMG_CMD_INIT_DE_MULTI, 16, IMG_AREA_DE_16, DE_MULTI_SIZE},
            {IMG_CMD_INIT_DE_MULTI, 17, IMG_AREA_DE_17, DE_MULTI_SIZE},
        };
        // The seed grows by one per row. Type 7 writes over what type 5 left in area A, and with
        // equal seeds its check would pass even if nothing had been copied.
        UB seed = 10;
        for (const de_case &d : des) {
            std::vector<UB> t = table(d.size, AAA_PARAM_VERSION, seed++);
            EXPECT_EQ(cmd2(d.cmd, d.type, t.data()), 0);
            // Checked straight after the copy, because a later row may reuse the same area: after
            // the row of type 7, area A no longer holds the table of type 5.
            EXPECT_TRUE(area_holds(d.area, t.data(), d.size)) << d.type;
        }

        // Numbered blocks: 11-15 one area each, any other type the first 35,544 bytes into 11's.
        for (UW type = PARAM_BLOCK_FIRST; type <= PARAM_BLOCK_LAST; type++) {
            // The type doubles as the seed, so the blocks differ from one another and a block that
            // landed in a neighbour's area would be noticed.
            std::vector<UB> b = table(PARAM_BLOCK_SIZE, 0, UB(type));
            EXPECT_EQ(cmd2(IMG_CMD_INIT_PARAM_BLOCK, type, b.data()), 0);
            // Relies on the block area ids following one another in type order: type 13 is
            // expected at IMG_AREA_BLOCK_11 + 2.
            EXPECT_TRUE(area_holds(IMG_AREA_BLOCK_11 + type - PARAM_BLOCK_FIRST, b.data(), PARAM_BLOCK_SIZE));
        }
        // Same size, version and seed as the block the loop registered for type 11, so it stands
        // for what that area held before the next command.
        std::vector<UB> b11 = table(PARAM_BLOCK_SIZE, 0, 11);
        std::vector<UB> b3 = table(PARAM_BLOCK_SIZE, 0, 99);
        // Type 3 lies outside the range 11 to 15 and takes the fallback path, which still answers
        // 0.
        EXPECT_EQ(cmd2(IMG_CMD_INIT_PARAM_BLOCK, 3, b3.data()), 0);
        EXPECT_TRUE(area_holds(IMG_AREA_BLOCK_11, b3.data(), PARAM_BLOCK_OTHER_SIZE));
        // Both pointers skip the replaced head: the wanted bytes start at the same distance into
        // b11 as the compared bytes do in the area.
        EXPECT_TRUE(area_holds(IMG_AREA_BLOCK_11, b11.data() + PARAM_BLOCK_OTHER_SIZE, PARAM_BLOCK_SIZE - PARAM_BLOCK_OTHER_SIZE,
                               PARAM_BLOCK_OTHER_SIZE))
            << "the rest of the type-11 area keeps what it had";

        // Video and photo adjustments: a record whose first word references the elements.
        const UW version = IMG_PARAM_VERSION;
        std::vector<UB> video = table(ADJ_VIDEO_COUNT * ADJ_VIDEO_ELEM_SIZE, 0, 5);
        std::vector<UB> photo = table(ADJ_PHOTO_COUNT * ADJ_PHOTO_ELEM_SIZE, 0, 6);
        // table() puts a version at the start of the whole buffer, but here the first word of an
        // element is its version. Without this loop the elements would carry 0 or pattern bytes,
        // and the check for the absent mismatch text below would lose its ground. Both buffers
        // need at least four elements.
        for (UW i = 0; i < 4; i++) {
            std::memcpy(video.data() + i * ADJ_VIDEO_ELEM_SIZE, &version, 4);
            std::memcpy(photo.data() + i * ADJ_PHOTO_ELEM_SIZE, &version, 4);
        }
        // The command is given the address of a one-word record, not of the elements. That word
        // holds the address of the first element, and the others follow without gaps.
        const UW vrec[1] = {u(video.data())}, prec[1] = {u(photo.data())};
        // Remembers the length of the trace so that the search below starts with the calls these
        // two commands cause.
        const size_t at = fk.trace.size();
        EXPECT_EQ(cmd2(IMG_CMD_INIT_ADJ_PARAMS, ADJ_TYPE_VIDEO, vrec), 0);
        EXPECT_EQ(cmd2(IMG_CMD_INIT_ADJ_PARAMS, ADJ_TYPE_PHOTO, prec), 0);
        EXPECT_TRUE(area_holds(IMG_AREA_ADJ_VIDEO, video.data(), UW(video.size())));
        EXPECT_TRUE(area_holds(IMG_AREA_ADJ_PHOTO, photo.data(), UW(photo.size())));
        // index_of() answers a negative number when the call is not there, hence the ASSERT before
        // the result is used as an index.
        const int count = fk.index_of("3a", img_fakes::AAA_ADJ_VIDEO_COUNT, at);
        ASSERT_GE(count, 0);
        EXPECT_EQ(fk.trace[size_t(count)].p1, 4u);
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_ADJ_REINIT), 2u) << "after the video and after the photo tables";
        EXPECT_FALSE(printed("Please check and update adj_video_param_t to latest MW implementation"));

        // Still adjustments: nine references, each its own element count and size.
        const UW counts[9] = {2, 4, 4, 4, 2, 1, 2, 2, 2};
        const UW sizes[9] = {32700, 32700, 40200, 89228, 89228, 32700, 40200, 89228, 13672};
        std::vector<std::vector<UB>> still;
        UW refs[9];
        // Fills the tables one after another. When the outer vector grows it moves the inner ones,
        // and a moved vector keeps its buffer, so the addresses already stored in refs stay valid.
        for (UW r = 0; r < 9; r++) {
            still.push_back(table(counts[r] * sizes[r], 0, UB(40 + r)));
            // For reference 0, with two elements, the version goes to offsets 0 and 32700.
            for (UW e = 0; e < counts[r]; e++) std::memcpy(still[r].data() + e * sizes[r], &version, 4);
            refs[r] = u(still[r].data());
        }
        EXPECT_EQ(cmd2(IMG_CMD_INIT_ADJ_PARAMS, ADJ_TYPE_STILL, refs), 0);
        // The area ids of the nine references follow one another too, so reference r is looked up
        // at IMG_AREA_STILL_0 + r.
        for (UW r = 0; r < 9; r++) EXPECT_TRUE(area_holds(IMG_AREA_STILL_0 + r, still[r].data(), counts[r] * sizes[r])) << r;
        EXPECT_FALSE(printed("Please check and update adj_still_high_iso_param_t to latest MW implementation"));

        // A hole in the nine references copies nothing.
        std::vector<UB> other = table(counts[0] * sizes[0], IMG_PARAM_VERSION, 1);
        UW holed[9];
        std::memcpy(holed, refs, sizeof holed);
        // The first reference is valid and points to new bytes, seed 1 instead of 40. A copy made
        // while walking the list would store them before reaching the null at index 6.
        holed[0] = u(other.data());
        holed[6] = 0;
        EXPECT_EQ(cmd2(IMG_CMD_INIT_ADJ_PARAMS, ADJ_TYPE_STILL, holed), -1);
        EXPECT_TRUE(printed("Unknown param: NULL"));
        // The old bytes are still there, so the references are checked as a whole before the first
        // copy is made.
        EXPECT_TRUE(area_holds(IMG_AREA_STILL_0, still[0].data(), counts[0] * sizes[0]));
    });
}

TEST_F(ParamReg, DoubleRegistrationAndTheReset)
{
    run_reg([this] {
        // The tables come in pairs with different seeds: the first is registered at the start, the
        // second is used for the refused attempt and again after the reset.
        std::vector<UB> a1 = table(IMG_PARAM_SIZE, IMG_PARAM_VERSION, 1), a2 = table(IMG_PARAM_SIZE, IMG_PARAM_VERSION, 2);
        std::vector<UB> g1 = table(AAA_PARAM_SIZE, AAA_PARAM_VERSION, 3), g2 = table(AAA_PARAM_SIZE, AAA_PARAM_VERSION, 4);
        std::vector<UB> t1 = table(ADJ_TABLE_SIZE, ADJ_TABLE_VERSION, 5), t2 = table(ADJ_TABLE_SIZE, ADJ_TABLE_VERSION, 6);
        const size_t at = fk.trace.size();
        EXPECT_EQ(cmd(IMG_CMD_INIT_IMAGE_PARAMS, a1.data()), 0);
        EXPECT_EQ(cmd(IMG_CMD_INIT_AAA_PARAMS, g1.data()), 0);
        // The same table for channel 1 is accepted, so the double-registration rule is kept per
        // channel and not per command.
        EXPECT_EQ(cmd(IMG_CMD_INIT_AAA_PARAMS, g1.data(), 1), 0);
        EXPECT_EQ(cmd2(IMG_CMD_INIT_ADJ_PARAMS, ADJ_TYPE_TABLE, t1.data()), 0);

        // The 3A copies reach the 3A service: channel 0 its channel parameters and two sections,
        // channel 1 only its channel parameters.
        const UW c0 = u(img_param_area_get(IMG_AREA_AAA_0, nullptr)), c1 = u(img_param_area_get(IMG_AREA_AAA_1, nullptr));
        // Gathers just the calls to the 3A service made since the mark. The image and adjustment
        // tables registered in between add none, as the count of three below shows.
        std::vector<testsupport::img_call> aaa;
        for (size_t i = at; i < fk.trace.size(); i++)
            if (fk.trace[i].who == "3a") aaa.push_back(fk.trace[i]);
        // ASSERT, because the lines below index the first three entries.
        ASSERT_EQ(aaa.size(), 3u);
        EXPECT_EQ(aaa[0].cmd, img_fakes::AAA_CH_PARAM_SETUP);
        EXPECT_EQ(aaa[0].p1, 0u);
        // The address lies in the static area and not in g1, so the service works on the copy and
        // does not depend on the caller's buffer.
        EXPECT_EQ(aaa[0].p2, c0 + AAA_PARAM_CH_OFFSET);
        EXPECT_EQ(aaa[1].cmd, img_fakes::AAA_SETUP);
        // The two sections are passed with the later one first: offset 14244 in the first word,
        // offset 8 in the second.
        EXPECT_EQ(aaa[1].p1, c0 + 14244u);
        EXPECT_EQ(aaa[1].p2, c0 + 8u);
        EXPECT_EQ(aaa[2].cmd, img_fakes::AAA_CH_PARAM_SETUP);
        EXPECT_EQ(aaa[2].p1, 1u);
        EXPECT_EQ(aaa[2].p2, c1 + AAA_PARAM_CH_OFFSET);

        // Twice: -1, no message, nothing copied.
        const size_t lines = logtext::last(400).size();
        // From here to the end of the block the second table of each pair is offered. The answer
        // -1 is the caller's sole sign of the refusal, as no line is printed.
        EXPECT_EQ(cmd(IMG_CMD_INIT_IMAGE_PARAMS, a2.data()), -1);
        EXPECT_EQ(cmd(IMG_CMD_INIT_AAA_PARAMS, g2.data()), -1);
        EXPECT_EQ(cmd(IMG_CMD_INIT_AAA_PARAMS, g2.data(), 1), -1);
        EXPECT_EQ(cmd2(IMG_CMD_INIT_ADJ_PARAMS, ADJ_TYPE_TABLE, t2.data()), -1);
        EXPECT_EQ(logtext::last(400).size(), lines);
        EXPECT_TRUE(area_holds(IMG_AREA_IMAGE_1, a1.data(), IMG_PARAM_SIZE));
        EXPECT_TRUE(area_holds(IMG_AREA_AAA_0, g1.data(), AAA_PARAM_SIZE));
        EXPECT_TRUE(area_holds(IMG_AREA_AAA_1, g1.data(), AAA_PARAM_SIZE));
        EXPECT_TRUE(area_holds(IMG_AREA_ADJ_TABLE, t1.data(), ADJ_TABLE_SIZE));

        // After the reset the 3A and adjustment tables register again; the image parameters not.
        EXPECT_EQ(img_algo_func(IMG_CMD_PARAM_REG_RESET, 0, 0), 0);
        // The image parameters keep their registered mark across the reset and are refused as
        // before.
        EXPECT_EQ(cmd(IMG_CMD_INIT_IMAGE_PARAMS, a2.data()), -1);
        EXPECT_EQ(cmd(IMG_CMD_INIT_AAA_PARAMS, g2.data()), 0);
        EXPECT_EQ(cmd(IMG_CMD_INIT_AAA_PARAMS, g2.data(), 1), 0);
        EXPECT_EQ(cmd2(IMG_CMD_INIT_ADJ_PARAMS, ADJ_TYPE_TABLE, t2.data()), 0);
        // The first table must still be in the area of the image parameters, while the three areas
        // below now hold the second tables.
        EXPECT_TRUE(area_holds(IMG_AREA_IMAGE_1, a1.data(), IMG_PARAM_SIZE));
        EXPECT_TRUE(area_holds(IMG_AREA_AAA_0, g2.data(), AAA_PARAM_SIZE));
        EXPECT_TRUE(area_holds(IMG_AREA_AAA_1, g2.data(), AAA_PARAM_SIZE));
        EXPECT_TRUE(area_holds(IMG_AREA_ADJ_TABLE, t2.data(), ADJ_TABLE_SIZE));
        // The reserved command accepts arguments other than 0 and answers 0.
        EXPECT_EQ(img_algo_func(IMG_CMD_PARAM_RESERVED, 1, 2), 0);
    });
}

TEST_F(ParamReg, NullTablesAndUnknownTypes)
{
    run_reg([this] {
        struct null_case {
            // Which of p1 and p2 is the null table depends on the command:
            // {IMG_CMD_INIT_AAA_PARAMS, 0, 1} is a null table for channel 1,
            // {IMG_CMD_INIT_DE_PARAMS, 5, 0} a null table of type 5.
            UW code, p1, p2;
            int result;
            bool message;
        };
        // Two kinds of answer are kept apart: the first six rows answer 0 and print nothing, the
        // last three answer -1 with a message. A caller of the first group cannot tell from the
        // result that nothing was copied.
        const null_case cases[] = {
            {IMG_CMD_INIT_IMAGE_PARAMS, 0, 0, 0, false},      {IMG_CMD_INIT_AAA_PARAMS, 0, 0, 0, false},
            {IMG_CMD_INIT_AAA_PARAMS, 0, 1, 0, false},        {IMG_CMD_INIT_DE_PARAMS, 5, 0, 0, false},
            {IMG_CMD_INIT_PARAM_BLOCK, 11, 0, 0, false},      {IMG_CMD_ADJ_STILL_IDX_INFO, 0, 0, 0, false},
            {IMG_CMD_INIT_ADJ_PARAMS, ADJ_TYPE_TABLE, 0, -1, true}, {IMG_CMD_INIT_ADJ_PARAMS, ADJ_TYPE_VIDEO, 0, -1, true},
            {IMG_CMD_INIT_DE_MULTI, 16, 0, -1, true},
        };
        for (const null_case &k : cases) {
            // Taken anew in each round, since the rows with a message make the log longer.
            const size_t lines = logtext::last(400).size();
            EXPECT_EQ(img_algo_func(k.code, k.p1, k.p2), k.result) << std::hex << k.code;
            if (k.message)
                EXPECT_TRUE(printed("Unknown param: NULL")) << std::hex << k.code;
            else
                EXPECT_EQ(logtext::last(400).size(), lines) << std::hex << k.code;
        }
        // A null table registers nothing: the image parameters can still come.
        std::vector<UB> img = table(IMG_PARAM_SIZE, IMG_PARAM_VERSION, 1);
        // Had the null call at the top of the list set the registered mark, this would answer -1
        // under the double-registration rule.
        EXPECT_EQ(cmd(IMG_CMD_INIT_IMAGE_PARAMS, img.data()), 0);

        std::vector<UB> t = table(DE_MULTI_SIZE, 0, 1);
        // Type 15 is just below the two known multi types 16 and 17. It is reported in the log but
        // still answers 0, unlike the unknown adjustment type below, which answers -1.
        EXPECT_EQ(cmd2(IMG_CMD_INIT_DE_MULTI, 15, t.data()), 0);
        EXPECT_TRUE(printed(" img_init_de_params_multi : Wrong type!!! "));
        EXPECT_EQ(cmd2(IMG_CMD_INIT_ADJ_PARAMS, 3, t.data()), -1);
        EXPECT_TRUE(printed("unknown ADJ type"));
        // The record itself is not null, but the word that should reference the elements is. The
        // null check thus covers the reference inside the record as well.
        const UW empty_rec[1] = {0};
        EXPECT_EQ(cmd2(IMG_CMD_INIT_ADJ_PARAMS, ADJ_TYPE_PHOTO, empty_rec), -1) << "a record without its elements";
        // IMG_AREA_COUNT is used as an id that belongs to no area and has to give a null pointer.
        EXPECT_EQ(img_param_area_get(IMG_AREA_COUNT, nullptr), nullptr);
    });
}
