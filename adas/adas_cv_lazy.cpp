// adas_cv.h in the host build: each call goes to the OpenCV module (adas_cv.cpp with OpenCV,
// built beside the library), opened at the library's first OpenCV call instead of at every start
// of the process. OpenCV and the shared objects it brings with it (dnn, calib3d, protobuf, lapack,
// tbb and more) took about 10 ms of every start-up of a program that links the library, most of
// which never runs it (the camera with its ADAS off).
//
// The module is opened on its own (RTLD_LOCAL, bound inside itself) and given the program's
// porting layer and log, so its images come from pool 1 and its lines go to the log as before. A
// call that releases or clears nothing opens nothing. Without the module every call fails as an
// OpenCV error makes it fail (no image, no storage, no corners, every track lost), and the reason
// is printed once.
#include <dlfcn.h>

#include <cstdio>

#include "adas/adas_port.h"
#include "adas_cv_module.h"
#include "core/print.h"

namespace {

const adas_cv_calls *module() {
    static const adas_cv_calls *const calls = []() -> const adas_cv_calls * {
        void *h = dlopen(ZQ_ADAS_CV_MODULE, RTLD_NOW | RTLD_LOCAL);
        auto *open = h ? reinterpret_cast<adas_cv_module_open_fn *>(dlsym(h, ADAS_CV_MODULE_ENTRY)) : nullptr;
        if (!open) {
            std::fprintf(stderr, "adas: the OpenCV module is missing: %s\n", dlerror());
            return nullptr;
        }
        static const adas_cv_host host = {adas_calloc, adas_free, log_vprintf};
        return open(&host);
    }();
    return calls;
}

}  // namespace

namespace adascv {

IplImage *cvCreateImage(CvSize size, int depth, int channels) {
    const adas_cv_calls *m = module();
    return m ? m->cvCreateImage(size, depth, channels) : nullptr;
}

IplImage *cvCreateImageHeader(CvSize size, int depth, int channels) {
    const adas_cv_calls *m = module();
    return m ? m->cvCreateImageHeader(size, depth, channels) : nullptr;
}

void cvSetData(CvArr *arr, void *data, int step) {
    if (const adas_cv_calls *m = module()) m->cvSetData(arr, data, step);
}

void cvReleaseImage(IplImage **image) {
    if (!image || !*image) return;
    if (const adas_cv_calls *m = module()) m->cvReleaseImage(image);
}

void cvReleaseImageHeader(IplImage **image) {
    if (!image || !*image) return;
    if (const adas_cv_calls *m = module()) m->cvReleaseImageHeader(image);
}

CvSize cvGetSize(const CvArr *arr) {
    const adas_cv_calls *m = module();
    return m ? m->cvGetSize(arr) : CvSize{0, 0};
}

void cvGetRawData(const CvArr *arr, uint8_t **data, int *step, CvSize *roi_size) {
    if (const adas_cv_calls *m = module()) return m->cvGetRawData(arr, data, step, roi_size);
    if (data) *data = nullptr;
    if (step) *step = 0;
    if (roi_size) *roi_size = CvSize{0, 0};
}

void cvSetImageROI(IplImage *image, CvRect rect) {
    if (const adas_cv_calls *m = module()) m->cvSetImageROI(image, rect);
}

void cvResetImageROI(IplImage *image) {
    if (const adas_cv_calls *m = module()) m->cvResetImageROI(image);
}

void cvCopy(const CvArr *src, CvArr *dst, const CvArr *mask) {
    if (const adas_cv_calls *m = module()) m->cvCopy(src, dst, mask);
}

void cvResize(const CvArr *src, CvArr *dst, int interpolation) {
    if (const adas_cv_calls *m = module()) m->cvResize(src, dst, interpolation);
}

void cvSetZero(CvArr *arr) {
    if (const adas_cv_calls *m = module()) m->cvSetZero(arr);
}

CvScalar cvAvg(const CvArr *arr, const CvArr *mask) {
    const adas_cv_calls *m = module();
    return m ? m->cvAvg(arr, mask) : CvScalar{};
}

void cvAbsDiff(const CvArr *src1, const CvArr *src2, CvArr *dst) {
    if (const adas_cv_calls *m = module()) m->cvAbsDiff(src1, src2, dst);
}

int cvCountNonZero(const CvArr *arr) {
    const adas_cv_calls *m = module();
    return m ? m->cvCountNonZero(arr) : 0;
}

void cvCvtColor(const CvArr *src, CvArr *dst, int code) {
    if (const adas_cv_calls *m = module()) m->cvCvtColor(src, dst, code);
}

CvMat *cvGetMat(const CvArr *arr, CvMat *header, int *coi, int allowND) {
    const adas_cv_calls *m = module();
    return m ? m->cvGetMat(arr, header, coi, allowND) : nullptr;
}

CvMemStorage *cvCreateMemStorage(int block_size) {
    const adas_cv_calls *m = module();
    return m ? m->cvCreateMemStorage(block_size) : nullptr;
}

void cvReleaseMemStorage(CvMemStorage **storage) {
    if (!storage || !*storage) return;
    if (const adas_cv_calls *m = module()) m->cvReleaseMemStorage(storage);
}

void cvClearMemStorage(CvMemStorage *storage) {
    if (!storage) return;
    if (const adas_cv_calls *m = module()) m->cvClearMemStorage(storage);
}

CvSeq *cvCreateSeq(int seq_flags, size_t header_size, size_t elem_size, CvMemStorage *storage) {
    const adas_cv_calls *m = module();
    return m ? m->cvCreateSeq(seq_flags, header_size, elem_size, storage) : nullptr;
}

void *cvSeqPush(CvSeq *seq, const void *element) {
    const adas_cv_calls *m = module();
    return m ? m->cvSeqPush(seq, element) : nullptr;
}

void *cvGetSeqElem(const CvSeq *seq, int index) {
    const adas_cv_calls *m = module();
    return m ? m->cvGetSeqElem(seq, index) : nullptr;
}

void cvClearSeq(CvSeq *seq) {
    if (!seq) return;
    if (const adas_cv_calls *m = module()) m->cvClearSeq(seq);
}

int cvSeqTotal(const CvSeq *seq) {
    if (!seq) return 0;
    const adas_cv_calls *m = module();
    return m ? m->cvSeqTotal(seq) : 0;
}

int cvSeqPartition(const CvSeq *seq, CvMemStorage *storage, CvSeq **labels, CvCmpFunc is_equal, void *userdata) {
    if (const adas_cv_calls *m = module()) return m->cvSeqPartition(seq, storage, labels, is_equal, userdata);
    if (seq && storage && labels && is_equal) *labels = nullptr;
    return -1;
}

void cvGoodFeaturesToTrack(const CvArr *image, CvArr *eig_image, CvArr *temp_image, CvPoint2D32f *corners,
                           int *corner_count, double quality_level, double min_distance, const CvArr *mask,
                           int block_size, int use_harris, double k) {
    if (const adas_cv_calls *m = module())
        return m->cvGoodFeaturesToTrack(image, eig_image, temp_image, corners, corner_count, quality_level,
                                        min_distance, mask, block_size, use_harris, k);
    if (corner_count) *corner_count = 0;
}

void cvCalcOpticalFlowPyrLK(const CvArr *prev, const CvArr *curr, CvArr *prev_pyr, CvArr *curr_pyr,
                            const CvPoint2D32f *prev_features, CvPoint2D32f *curr_features, int count,
                            CvSize win_size, int level, char *status, float *track_error,
                            CvTermCriteria criteria, int flags) {
    if (const adas_cv_calls *m = module())
        return m->cvCalcOpticalFlowPyrLK(prev, curr, prev_pyr, curr_pyr, prev_features, curr_features, count,
                                         win_size, level, status, track_error, criteria, flags);
    for (int i = 0; i < count; i++) {
        if (status) status[i] = 0;
        if (track_error) track_error[i] = 0;
        curr_features[i] = prev_features[i];
    }
}

void *cvAlloc(size_t size) {
    if (size == 0 || size > 0xffffffffu) return nullptr;
    return adas_calloc(static_cast<uint32_t>(size));
}

void cvFree_(void *ptr) {
    if (ptr) adas_free(ptr);
}

}  // namespace adascv
