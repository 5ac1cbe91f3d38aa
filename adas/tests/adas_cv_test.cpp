// The library's OpenCV header on OpenCV 4.6: the tracker's error, grey conversion, matrix views,
// sequences and their partition, and the library's own images on pool 1.
#include <gtest/gtest.h>

#include <cmath>

#include "adas_fixture.h"
#include "adas/adas_cv.h"

using namespace adastest;
using namespace adascv;

namespace {

// The tracker's error is the patch difference the rejection of bad tracks is written for (a
// norm over the 5 x 5 window, reaching past 300), not a per-pixel mean that never would.
TEST(AdasCalib, TrackErrorTellsAFollowedPatchFromALostOne) {
    // The body runs inside a kernel task because the images come from pool 1. A failed ASSERT in
    // it returns from the lambda only, so in_task can still give true while the test is marked
    // failed.
    ASSERT_TRUE(in_task([] {
        IplImage *a = cvCreateImage(cvSize(64, 64), IPL_DEPTH_8U, 1), *b = cvCreateImage(cvSize(64, 64), IPL_DEPTH_8U, 1),
                 *c = cvCreateImage(cvSize(64, 64), IPL_DEPTH_8U, 1);
        ASSERT_TRUE(a && b && c);
        uint8_t *pa, *pb, *pc;
        int sa, sb, sc;
        // Rows are addressed by the returned step in bytes, which may be larger than the width.
        cvGetRawData(a, &pa, &sa, nullptr);
        cvGetRawData(b, &pb, &sb, nullptr);
        cvGetRawData(c, &pc, &sc, nullptr);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                // A smooth texture, the same moved by (2, 1), and black: a patch lost whatever it lands on.
                auto tex = [](float u, float v) {
                    // The value stays within 128 ± 90, that is 38 to 218, so the cast to a byte
                    // never wraps.
                    return uint8_t(128 + 50 * std::sin(0.5f * u + 0.2f * v) + 40 * std::cos(0.3f * v - 0.4f * u));
                };
                pa[y * sa + x] = tex(float(x), float(y));
                // Pixel (32, 31) of b takes tex(30, 30), the value a has at (30, 30), so the
                // tracked point should arrive at (32, 31).
                pb[y * sb + x] = tex(float(x - 2), float(y - 1));
                pc[y * sc + x] = 0;
            }
        const CvPoint2D32f from[1] = {{30, 30}};
        CvPoint2D32f to[1];
        char status[1];
        float error[1];
        const CvTermCriteria crit = cvTermCriteria(CV_TERMCRIT_ITER | CV_TERMCRIT_EPS, 20, 0.3);
        // With flags 0 the tracker takes no first guess from `to`, which may therefore be
        // uninitialised here and hold the old result in the second call.
        cvCalcOpticalFlowPyrLK(a, b, nullptr, nullptr, from, to, 1, cvSize(5, 5), 2, status, error, crit, 0);
        EXPECT_EQ(status[0], 1);
        EXPECT_NEAR(to[0].x, 32, 0.5);
        EXPECT_NEAR(to[0].y, 31, 0.5);
        EXPECT_LT(error[0], 300);
        cvCalcOpticalFlowPyrLK(a, c, nullptr, nullptr, from, to, 1, cvSize(5, 5), 2, status, error, crit, 0);
        // A mean of 8-bit differences cannot exceed 255, so only a sum or norm over the window can
        // pass this check.
        EXPECT_GT(error[0], 300);
        cvReleaseImage(&a);
        cvReleaseImage(&b);
        cvReleaseImage(&c);
    }));
}

TEST(AdasCv, GreyConversionAndMatrixView) {
    ASSERT_TRUE(in_task([] {
        // The level to return to: the later comparisons with it show that the images, and the
        // failed creations, leave nothing allocated.
        const uint32_t start = pool_free();
        IplImage *bgr = cvCreateImage(cvSize(8, 4), IPL_DEPTH_8U, 3), *grey = cvCreateImage(cvSize(8, 4), IPL_DEPTH_8U, 1);
        ASSERT_TRUE(bgr && grey);
        EXPECT_LT(pool_free(), start);   // the library's images are pool 1's
        uint8_t *d;
        int step;
        cvGetRawData(bgr, &d, &step, nullptr);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 8; x++) {
                d[y * step + 3 * x] = 255;   // blue
                // Green rises by 30 a column up to 210, so a view starting at the wrong column
                // gives visibly different greys.
                d[y * step + 3 * x + 1] = uint8_t(x * 30);
                d[y * step + 3 * x + 2] = 0;
            }
        cvCvtColor(bgr, grey, CV_BGR2GRAY);
        // The matrix header and the average below cover only this region: columns 2 to 5, rows 1
        // and 2.
        cvSetImageROI(grey, cvRect(2, 1, 4, 2));
        CvMat header;
        CvMat *m = cvGetMat(grey, &header);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->rows, 2);
        EXPECT_EQ(m->cols, 4);
        // 0.114 B + 0.587 G + 0.299 R, rounded
        for (int x = 0; x < 4; x++) EXPECT_NEAR(m->ptr[x], 0.114 * 255 + 0.587 * (x + 2) * 30, 1.0) << x;
        // Rows are identical, so the mean of the region's first row is the mean of the whole
        // region.
        EXPECT_DOUBLE_EQ(cvAvg(grey).val[0], (m->ptr[0] + m->ptr[1] + m->ptr[2] + m->ptr[3]) / 4.0);
        cvResetImageROI(grey);
        cvReleaseImage(&bgr);
        cvReleaseImage(&grey);
        EXPECT_EQ(bgr, nullptr);
        EXPECT_EQ(pool_free(), start);
        // No image of no size, and a header without pixels on no memory.
        EXPECT_EQ(cvCreateImage(cvSize(0, 4), IPL_DEPTH_8U, 1), nullptr);
        // The header's own allocation is the next one, and it fails.
        fail_allocation(1);
        EXPECT_EQ(cvCreateImageHeader(cvSize(8, 4), IPL_DEPTH_8U, 1), nullptr);
        // The header is obtained and the pixels fail; the header must then be given back, which
        // the last pool check confirms.
        fail_allocation(2);
        EXPECT_EQ(cvCreateImage(cvSize(8, 4), IPL_DEPTH_8U, 1), nullptr);
        fail_allocation(0);
        EXPECT_EQ(pool_free(), start);
    }));
}

// Integer division makes 41, 45 and 49 equal (all 4). The user pointer carries a call counter,
// which proves that the partition passes it through.
int same_decade(const void *a, const void *b, void *calls) {
    ++*static_cast<int *>(calls);
    return *static_cast<const int *>(a) / 10 == *static_cast<const int *>(b) / 10;
}

TEST(AdasCv, SequencesAndTheirPartition) {
    ASSERT_TRUE(in_task([] {
        CvMemStorage *storage = cvCreateMemStorage(0);
        ASSERT_NE(storage, nullptr);
        CvSeq *seq = cvCreateSeq(CV_SEQ_ELTYPE_GENERIC, 0, sizeof(int), storage);
        ASSERT_NE(seq, nullptr);
        // Three decades, interleaved so that grouping neighbours alone would not find them: {3, 7,
        // 0}, {41, 45, 49} and {12, 18}.
        const int values[] = {3, 41, 7, 45, 12, 49, 18, 0};
        for (int v : values) ASSERT_NE(cvSeqPush(seq, &v), nullptr);
        EXPECT_EQ(cvSeqTotal(seq), 8);
        EXPECT_EQ(*static_cast<int *>(cvGetSeqElem(seq, 1)), 41);
        // A negative index counts from the end, so -1 is the last element, whose value is 0; index
        // 8 is one past the end and gives null.
        EXPECT_EQ(*static_cast<int *>(cvGetSeqElem(seq, -1)), 0);
        EXPECT_EQ(cvGetSeqElem(seq, 8), nullptr);
        CvSeq *labels = nullptr;
        int calls = 0;
        EXPECT_EQ(cvSeqPartition(seq, storage, &labels, same_decade, &calls), 3);
        EXPECT_GT(calls, 0);
        ASSERT_NE(labels, nullptr);
        ASSERT_EQ(cvSeqTotal(labels), 8);
        // Labels lie at the same index as their elements. The checks compare them only with each
        // other, so the numbering of the classes is left open.
        auto label = [&](int i) { return *static_cast<int *>(cvGetSeqElem(labels, i)); };
        EXPECT_EQ(label(0), label(2));
        EXPECT_EQ(label(0), label(7));
        EXPECT_EQ(label(1), label(3));
        EXPECT_EQ(label(1), label(5));
        EXPECT_EQ(label(4), label(6));
        EXPECT_NE(label(0), label(1));
        EXPECT_NE(label(0), label(4));
        EXPECT_NE(label(1), label(4));
        // Without a predicate the partition is refused with -1, which cannot be mistaken for a
        // count of classes.
        EXPECT_EQ(cvSeqPartition(seq, storage, &labels, nullptr, nullptr), -1);
        cvClearSeq(seq);
        EXPECT_EQ(cvSeqTotal(seq), 0);
        cvClearMemStorage(storage);
        cvReleaseMemStorage(&storage);
        EXPECT_EQ(storage, nullptr);
        // The first release set the pointer to null, so this one must accept a null storage.
        cvReleaseMemStorage(&storage);
        EXPECT_EQ(cvCreateSeq(0, 0, sizeof(int), nullptr), nullptr);
    }));
}

}  // namespace
