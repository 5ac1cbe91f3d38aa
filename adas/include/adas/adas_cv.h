// The ADAS library's one window on OpenCV: the 1.x-generation names the library calls, declared
// here with the library's own small value types, so that no library source includes an OpenCV
// header. Library code writes `using namespace adascv;` and calls cvCreateImage, cvResize,
// cvGoodFeaturesToTrack and the rest by their usual names.
//
// Host build: adas_cv.cpp implements every name on Debian's OpenCV 4.6 (core, imgproc, video).
//  - Images, image headers and cvAlloc blocks are the library's own memory: they come from its
//    porting layer (adas_calloc, RTOS pool 1). OpenCV's internal allocations (pyramids, scratch
//    matrices, an image's region-of-interest record) stay on the host heap.
//  - cvCalcOpticalFlowPyrLK, gone from 4.x's C API, runs cv::calcOpticalFlowPyrLK on views of the
//    two images. `level` keeps the 1.x meaning, which is 4.x's maxLevel: the highest pyramid level
//    index, 0 = no pyramid (so level 2 is the full image and two halvings). The window is handed
//    over as it stands (5 x 5 pixels is a 5 x 5 patch). The pyramid images are
//    accepted and left unused: 4.x builds its own pyramids. `track_error` is the 1.x measure, the
//    L2 norm of the difference of the two windows (grey levels, bilinear at sub-pixel positions),
//    not 4.x's per-pixel mean, so a gate written for the 1.x error keeps its meaning.
//  - An OpenCV error (its exception) never reaches the library: the call logs one line and fails
//    as an allocation does (null image, no corners, every track lost).
//
// Target build: this header alone. The library compiles against these declarations; the camera's
// port links its own OpenCV build behind adas_cv.cpp (which needs OpenCV's headers and is left
// out of the ARM compile).
#pragma once

#include <stddef.h>
#include <stdint.h>

// OpenCV's image header, memory storage and sequence, opaque to the library (read through
// cvGetSize, cvGetRawData, cvSeqTotal and cvGetSeqElem).
struct _IplImage;
typedef struct _IplImage IplImage;
struct CvMemStorage;
struct CvSeq;

namespace adascv {

typedef void CvArr;

struct CvSize {
    int width;
    int height;
};
struct CvRect {
    int x;
    int y;
    int width;
    int height;
};
struct CvPoint2D32f {
    float x;
    float y;
};
struct CvScalar {
    double val[4];
};
struct CvTermCriteria {
    int type;
    int max_iter;
    double epsilon;
};
// A matrix header over an image's pixels (cvGetMat), laid out as OpenCV's own.
struct CvMat {
    int type;
    int step;
    int *refcount;
    int hdr_refcount;
    uint8_t *ptr;
    int rows;
    int cols;
};
// The equivalence test of cvSeqPartition: nonzero when a and b belong to one class.
typedef int (*CvCmpFunc)(const void *a, const void *b, void *userdata);

// The values are OpenCV's own (adas_cv.cpp checks them against its headers).
constexpr int IPL_DEPTH_8U = 8;
constexpr int IPL_DEPTH_8S = static_cast<int>(0x80000008u);
constexpr int IPL_DEPTH_32F = 32;
constexpr int IPL_DEPTH_32S = static_cast<int>(0x80000020u);
constexpr int CV_INTER_NN = 0;
constexpr int CV_INTER_LINEAR = 1;
constexpr int CV_TERMCRIT_ITER = 1;
constexpr int CV_TERMCRIT_EPS = 2;
constexpr int CV_BGR2GRAY = 6;
constexpr int CV_SEQ_ELTYPE_GENERIC = 0;

inline CvSize cvSize(int w, int h) { return CvSize{w, h}; }
inline CvRect cvRect(int x, int y, int w, int h) { return CvRect{x, y, w, h}; }
inline CvTermCriteria cvTermCriteria(int type, int max_iter, double epsilon) {
    return CvTermCriteria{type, max_iter, epsilon};
}

// Images: null when the size is not positive or the porting layer has no memory.
IplImage *cvCreateImage(CvSize size, int depth, int channels);
IplImage *cvCreateImageHeader(CvSize size, int depth, int channels);
void cvSetData(CvArr *arr, void *data, int step);
void cvReleaseImage(IplImage **image);
void cvReleaseImageHeader(IplImage **image);
CvSize cvGetSize(const CvArr *arr);
// Data pointer and row step of an image (at its region of interest when one is set).
void cvGetRawData(const CvArr *arr, uint8_t **data, int *step, CvSize *roi_size);

void cvSetImageROI(IplImage *image, CvRect rect);
void cvResetImageROI(IplImage *image);
void cvCopy(const CvArr *src, CvArr *dst, const CvArr *mask = nullptr);
void cvResize(const CvArr *src, CvArr *dst, int interpolation = CV_INTER_LINEAR);
void cvSetZero(CvArr *arr);
CvScalar cvAvg(const CvArr *arr, const CvArr *mask = nullptr);
void cvAbsDiff(const CvArr *src1, const CvArr *src2, CvArr *dst);
int cvCountNonZero(const CvArr *arr);
void cvCvtColor(const CvArr *src, CvArr *dst, int code);
// The matrix view of an image (its region of interest when one is set) in `header`; null when
// the array cannot be viewed so.
CvMat *cvGetMat(const CvArr *arr, CvMat *header, int *coi = nullptr, int allowND = 0);

// Memory storages and sequences. Their blocks are OpenCV's own (the host heap): null when one
// cannot be made. header_size 0 is a plain sequence's header.
CvMemStorage *cvCreateMemStorage(int block_size = 0);
void cvReleaseMemStorage(CvMemStorage **storage);
void cvClearMemStorage(CvMemStorage *storage);
CvSeq *cvCreateSeq(int seq_flags, size_t header_size, size_t elem_size, CvMemStorage *storage);
// The stored copy of the element, or null.
void *cvSeqPush(CvSeq *seq, const void *element);
// The element at index (negative from the end), or null outside the sequence.
void *cvGetSeqElem(const CvSeq *seq, int index);
void cvClearSeq(CvSeq *seq);
int cvSeqTotal(const CvSeq *seq);
// Splits seq into classes of elements that is_equal links; *labels gets one int per element
// (its class, from 0). The number of classes, or -1 when it could not be done.
int cvSeqPartition(const CvSeq *seq, CvMemStorage *storage, CvSeq **labels, CvCmpFunc is_equal, void *userdata);

void cvGoodFeaturesToTrack(const CvArr *image, CvArr *eig_image, CvArr *temp_image, CvPoint2D32f *corners,
                           int *corner_count, double quality_level, double min_distance,
                           const CvArr *mask = nullptr, int block_size = 3, int use_harris = 0,
                           double k = 0.04);
void cvCalcOpticalFlowPyrLK(const CvArr *prev, const CvArr *curr, CvArr *prev_pyr, CvArr *curr_pyr,
                            const CvPoint2D32f *prev_features, CvPoint2D32f *curr_features, int count,
                            CvSize win_size, int level, char *status, float *track_error,
                            CvTermCriteria criteria, int flags);

// Scratch arrays, from the porting layer (zero-filled).
void *cvAlloc(size_t size);
void cvFree_(void *ptr);
template <class T>
inline void cvFree(T **ptr) {
    cvFree_(*ptr);
    *ptr = nullptr;
}

}  // namespace adascv
