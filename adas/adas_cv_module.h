// The host build's OpenCV module: adas_cv.cpp and OpenCV behind one entry, opened by
// adas_cv_lazy.cpp at the library's first OpenCV call (see there why), and what the two hand each
// other. The module keeps no firmware code of its own: the porting layer's blocks and the log
// lines it needs are the program's, reached through the table the program gives it.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "adas/adas_cv.h"

// What the module calls in the program.
struct adas_cv_host {
    void *(*calloc)(uint32_t size);
    void (*free)(void *block);
    int (*vlog)(const char *fmt, va_list ap);
};

// The OpenCV calls of adas_cv.h that the module implements, each with the header's own type
// (cvAlloc and cvFree_ need no OpenCV and stay in the library).
#define ADAS_CV_MODULE_CALLS(X)                                                                              \
    X(cvCreateImage) X(cvCreateImageHeader) X(cvSetData) X(cvReleaseImage) X(cvReleaseImageHeader)          \
    X(cvGetSize) X(cvGetRawData) X(cvSetImageROI) X(cvResetImageROI) X(cvCopy) X(cvResize) X(cvSetZero)    \
    X(cvAvg) X(cvAbsDiff) X(cvCountNonZero) X(cvCvtColor) X(cvGetMat) X(cvCreateMemStorage)                 \
    X(cvReleaseMemStorage) X(cvClearMemStorage) X(cvCreateSeq) X(cvSeqPush) X(cvGetSeqElem) X(cvClearSeq)  \
    X(cvSeqTotal) X(cvSeqPartition) X(cvGoodFeaturesToTrack) X(cvCalcOpticalFlowPyrLK)

struct adas_cv_calls {
#define ADAS_CV_MEMBER(name) decltype(&adascv::name) name;
    ADAS_CV_MODULE_CALLS(ADAS_CV_MEMBER)
#undef ADAS_CV_MEMBER
};

// The module's one exported name: takes the program's table (kept for the life of the process)
// and returns the module's calls.
#define ADAS_CV_MODULE_ENTRY "adas_cv_module_open"
extern "C" typedef const adas_cv_calls *adas_cv_module_open_fn(const adas_cv_host *host);
