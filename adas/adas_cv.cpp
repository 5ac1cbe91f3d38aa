// The ADAS library's OpenCV calls on OpenCV 4.6 (host build); what each name does and where its
// memory comes from is written in adas/adas_cv.h. Built into the OpenCV module with
// adas_cv_module.cpp (the porting layer and log it calls are the program's) and reached through
// adas_cv_lazy.cpp; cvAlloc and cvFree_, which need no OpenCV, are there.
#include "adas/adas_cv.h"

#include "adas/adas_port.h"
#include "core/print.h"

namespace {
// The shim's constants, taken before OpenCV's headers make the same names macros.
constexpr int shim_depth_8u = adascv::IPL_DEPTH_8U;
constexpr int shim_depth_8s = adascv::IPL_DEPTH_8S;
constexpr int shim_depth_32f = adascv::IPL_DEPTH_32F;
constexpr int shim_depth_32s = adascv::IPL_DEPTH_32S;
constexpr int shim_inter_nn = adascv::CV_INTER_NN;
constexpr int shim_inter_linear = adascv::CV_INTER_LINEAR;
constexpr int shim_termcrit_iter = adascv::CV_TERMCRIT_ITER;
constexpr int shim_termcrit_eps = adascv::CV_TERMCRIT_EPS;
constexpr int shim_bgr2gray = adascv::CV_BGR2GRAY;
constexpr int shim_seq_generic = adascv::CV_SEQ_ELTYPE_GENERIC;
}  // namespace

#include <cmath>
#include <cstddef>
#include <vector>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/video/tracking.hpp>

// Depth codes pass to OpenCV untranslated, so a differing value has to stop the build. The casts
// are there because OpenCV's signed depths contain the top bit and are unsigned constants.
static_assert(shim_depth_8u == IPL_DEPTH_8U && shim_depth_8s == int(IPL_DEPTH_8S) && shim_depth_32f == IPL_DEPTH_32F &&
              shim_depth_32s == int(IPL_DEPTH_32S));
static_assert(shim_inter_nn == CV_INTER_NN && shim_inter_linear == CV_INTER_LINEAR);
static_assert(shim_termcrit_iter == CV_TERMCRIT_ITER && shim_termcrit_eps == CV_TERMCRIT_EPS);
static_assert(sizeof(adascv::CvSize) == sizeof(::CvSize) && sizeof(adascv::CvRect) == sizeof(::CvRect));
// cvGoodFeaturesToTrack casts the caller's corner array to OpenCV's point type, so the elements
// must have equal size to line up.
static_assert(sizeof(adascv::CvPoint2D32f) == sizeof(::CvPoint2D32f));
static_assert(shim_bgr2gray == CV_BGR2GRAY && shim_seq_generic == CV_SEQ_ELTYPE_GENERIC);
// cvGetMat lets OpenCV fill the caller's shim header through a cast; a field at another offset
// would be read back wrongly.
static_assert(sizeof(adascv::CvMat) == sizeof(::CvMat) && offsetof(adascv::CvMat, step) == offsetof(::CvMat, step) &&
              offsetof(adascv::CvMat, ptr) == offsetof(::CvMat, data) && offsetof(adascv::CvMat, rows) == offsetof(::CvMat, rows) &&
              offsetof(adascv::CvMat, cols) == offsetof(::CvMat, cols));

namespace {

void cv_failed(const char *what, const cv::Exception &e) {
    log_printf("adas: %s failed: %s", what, e.what());
}

// Runs an OpenCV call; an OpenCV error becomes one log line and `false`.
template <class F>
bool guarded(const char *what, F &&f) {
    // Only OpenCV's own exception type is turned into false; others pass on to the caller.
    // Wrappers that return a value set its failure default before coming here.
    try {
        f();
        return true;
    } catch (const cv::Exception &e) {
        cv_failed(what, e);
        return false;
    }
}

::CvSize to_cv(adascv::CvSize s) { return ::cvSize(s.width, s.height); }

// Allocates the header with adas_calloc, so it must be freed with adas_free and not by OpenCV's
// release calls. The final 4 pads rows to a multiple of four bytes: 5 pixels of three 8-bit
// channels need 15 bytes and take 16.
IplImage *new_header(adascv::CvSize size, int depth, int channels) {
    if (size.width < 1 || size.height < 1 || channels < 1 || channels > 4) return nullptr;
    auto *h = static_cast<IplImage *>(adas_calloc(sizeof(IplImage)));
    if (!h) return nullptr;
    // OpenCV raises an error for a depth it does not support, and the header is then given back.
    if (!guarded("cvInitImageHeader", [&] { cvInitImageHeader(h, to_cv(size), depth, channels, IPL_ORIGIN_TL, 4); })) {
        adas_free(h);
        return nullptr;
    }
    return h;
}

// Bilinear grey level at a sub-pixel position, the border replicated.
float sample(const cv::Mat &m, float x, float y) {
    const int w = m.cols, h = m.rows;
    // Comparisons with NaN are false, so the negated form sends NaN to 0 before the conversion to
    // int, which is undefined for it.
    if (!(x >= 0)) x = 0;   // also NaN
    if (!(y >= 0)) y = 0;
    if (x > float(w - 1)) x = float(w - 1);
    if (y > float(h - 1)) y = float(h - 1);
    const int x0 = int(x), y0 = int(y);
    // In the last column or row the neighbour is the pixel itself, which keeps the reads below
    // inside the image.
    const int x1 = x0 + 1 < w ? x0 + 1 : x0, y1 = y0 + 1 < h ? y0 + 1 : y0;
    const float fx = x - float(x0), fy = y - float(y0);
    // The element type requires an 8-bit single-channel image.
    const float a = m.at<uint8_t>(y0, x0), b = m.at<uint8_t>(y0, x1);
    const float c = m.at<uint8_t>(y1, x0), d = m.at<uint8_t>(y1, x1);
    // Blends along x, then along y: a = 10, b = 20, c = 30, d = 40 with fx = 0.5 and fy = 0.25
    // gives 15 * 0.75 + 35 * 0.25 = 20.
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

}  // namespace

namespace adascv {

// The pixel block uses the imageSize OpenCV worked out for the header, row padding included. If it
// cannot be allocated the header is freed too, so the caller gets a complete image or null.
IplImage *cvCreateImage(CvSize size, int depth, int channels) {
    IplImage *h = new_header(size, depth, channels);
    if (!h) return nullptr;
    void *data = adas_calloc(static_cast<uint32_t>(h->imageSize));
    if (!data) {
        adas_free(h);
        return nullptr;
    }
    // cvReleaseImage frees the block through imageDataOrigin, so that field must be set along with
    // imageData.
    h->imageData = h->imageDataOrigin = static_cast<char *>(data);
    return h;
}

// The header has no pixels until cvSetData attaches some; cvReleaseImageHeader later frees the
// header without them.
IplImage *cvCreateImageHeader(CvSize size, int depth, int channels) { return new_header(size, depth, channels); }

// OpenCV keeps the pointer without copying, so the pixels must stay alive as long as the header
// uses them.
void cvSetData(CvArr *arr, void *data, int step) {
    guarded("cvSetData", [&] { ::cvSetData(arr, data, step); });
}

void cvReleaseImageHeader(IplImage **image) {
    if (!image || !*image) return;
    ::cvResetImageROI(*image);   // the region record is OpenCV's own, on the host heap
    adas_free(*image);
    *image = nullptr;
}

// The pixels are freed while the header that holds their address still exists; the second call
// then frees the header and clears the caller's pointer.
void cvReleaseImage(IplImage **image) {
    if (!image || !*image) return;
    adas_free((*image)->imageDataOrigin);
    adascv::cvReleaseImageHeader(image);
}

// With a region of interest set, OpenCV reports the region's size. An error gives 0 by 0.
CvSize cvGetSize(const CvArr *arr) {
    ::CvSize s = ::cvSize(0, 0);
    guarded("cvGetSize", [&] { s = ::cvGetSize(arr); });
    return CvSize{s.width, s.height};
}

// Works on locals, so each output pointer may be null. On an error all three are reset, because
// OpenCV may have written some before it failed.
void cvGetRawData(const CvArr *arr, uint8_t **data, int *step, CvSize *roi_size) {
    ::CvSize s = ::cvSize(0, 0);
    uchar *d = nullptr;
    int st = 0;
    if (!guarded("cvGetRawData", [&] { ::cvGetRawData(arr, &d, &st, &s); })) d = nullptr, st = 0, s = ::cvSize(0, 0);
    if (data) *data = d;
    if (step) *step = st;
    if (roi_size) *roi_size = CvSize{s.width, s.height};
}

// The region stays on the image and limits later calls such as cvCopy and cvResize until
// cvResetImageROI.
void cvSetImageROI(IplImage *image, CvRect r) {
    guarded("cvSetImageROI", [&] { ::cvSetImageROI(image, ::cvRect(r.x, r.y, r.width, r.height)); });
}
void cvResetImageROI(IplImage *image) {
    guarded("cvResetImageROI", [&] { ::cvResetImageROI(image); });
}
void cvCopy(const CvArr *src, CvArr *dst, const CvArr *mask) {
    guarded("cvCopy", [&] { ::cvCopy(src, dst, mask); });
}
// The scale follows from the sizes of the two images or their regions.
void cvResize(const CvArr *src, CvArr *dst, int interpolation) {
    guarded("cvResize", [&] { ::cvResize(src, dst, interpolation); });
}
void cvSetZero(CvArr *arr) {
    guarded("cvSetZero", [&] { ::cvSetZero(arr); });
}
// The two scalar types are distinct, so the four values are copied one by one. After an error they
// are all 0.
CvScalar cvAvg(const CvArr *arr, const CvArr *mask) {
    CvScalar r{};
    guarded("cvAvg", [&] {
        ::CvScalar s = ::cvAvg(arr, mask);
        for (int i = 0; i < 4; i++) r.val[i] = s.val[i];
    });
    return r;
}
void cvAbsDiff(const CvArr *a, const CvArr *b, CvArr *dst) {
    guarded("cvAbsDiff", [&] { ::cvAbsDiff(a, b, dst); });
}
// An error also returns 0, the same as an image of zeros; the log line tells them apart.
int cvCountNonZero(const CvArr *arr) {
    int n = 0;
    guarded("cvCountNonZero", [&] { n = ::cvCountNonZero(arr); });
    return n;
}

void cvCvtColor(const CvArr *src, CvArr *dst, int code) {
    guarded("cvCvtColor", [&] { ::cvCvtColor(src, dst, code); });
}

// No pixels are copied. OpenCV returns arr itself when it is already a matrix, so callers should
// use the returned pointer and not assume that header was filled.
CvMat *cvGetMat(const CvArr *arr, CvMat *header, int *coi, int allowND) {
    CvMat *m = nullptr;
    guarded("cvGetMat", [&] { m = reinterpret_cast<CvMat *>(::cvGetMat(arr, reinterpret_cast<::CvMat *>(header), coi, allowND)); });
    return m;
}

// This memory comes from OpenCV's allocator, unlike the images, and goes back through
// cvReleaseMemStorage. A block size of 0 selects OpenCV's default.
CvMemStorage *cvCreateMemStorage(int block_size) {
    ::CvMemStorage *s = nullptr;
    guarded("cvCreateMemStorage", [&] { s = ::cvCreateMemStorage(block_size); });
    return reinterpret_cast<CvMemStorage *>(s);
}
// Sequences created in the storage end with it. OpenCV clears only the local copy of the pointer,
// so the caller's is cleared separately, even after an error.
void cvReleaseMemStorage(CvMemStorage **storage) {
    if (!storage || !*storage) return;
    auto *s = reinterpret_cast<::CvMemStorage *>(*storage);
    guarded("cvReleaseMemStorage", [&] { ::cvReleaseMemStorage(&s); });
    *storage = nullptr;
}
// Keeps the storage for reuse, but sequences already made in it must not be used afterwards.
void cvClearMemStorage(CvMemStorage *storage) {
    if (storage) guarded("cvClearMemStorage", [&] { ::cvClearMemStorage(reinterpret_cast<::CvMemStorage *>(storage)); });
}
CvSeq *cvCreateSeq(int seq_flags, size_t header_size, size_t elem_size, CvMemStorage *storage) {
    ::CvSeq *q = nullptr;
    if (!storage) return nullptr;
    // OpenCV refuses a header smaller than its own sequence structure, so a smaller request is
    // raised to that size.
    if (header_size < sizeof(::CvSeq)) header_size = sizeof(::CvSeq);
    guarded("cvCreateSeq", [&] {
        q = ::cvCreateSeq(seq_flags, header_size, elem_size, reinterpret_cast<::CvMemStorage *>(storage));
    });
    return reinterpret_cast<CvSeq *>(q);
}
// Copies the element in and returns the address of that copy, or null for a null sequence or an
// error.
void *cvSeqPush(CvSeq *seq, const void *element) {
    schar *e = nullptr;
    if (seq) guarded("cvSeqPush", [&] { e = ::cvSeqPush(reinterpret_cast<::CvSeq *>(seq), element); });
    return e;
}
void *cvGetSeqElem(const CvSeq *seq, int index) {
    schar *e = nullptr;
    // OpenCV wraps an index past the end once; the library asks for what is there.
    const int total = cvSeqTotal(seq);
    // Negative indices count from the end: with 5 elements, -1 is the last and -5 the first, while
    // 5 and -6 give null.
    if (seq && index >= -total && index < total) guarded("cvGetSeqElem", [&] { e = ::cvGetSeqElem(reinterpret_cast<const ::CvSeq *>(seq), index); });
    return e;
}
void cvClearSeq(CvSeq *seq) {
    if (seq) guarded("cvClearSeq", [&] { ::cvClearSeq(reinterpret_cast<::CvSeq *>(seq)); });
}
int cvSeqTotal(const CvSeq *seq) { return seq ? reinterpret_cast<const ::CvSeq *>(seq)->total : 0; }
// Returns the number of groups, with each element's group index in a new sequence inside storage.
// A result of -1 marks failure; arguments refused by the first check leave *labels untouched.
int cvSeqPartition(const CvSeq *seq, CvMemStorage *storage, CvSeq **labels, CvCmpFunc is_equal, void *userdata) {
    int n = -1;
    if (!seq || !storage || !labels || !is_equal) return -1;
    ::CvSeq *l = nullptr;
    if (!guarded("cvSeqPartition", [&] {
            n = ::cvSeqPartition(reinterpret_cast<const ::CvSeq *>(seq), reinterpret_cast<::CvMemStorage *>(storage), &l,
                                 is_equal, userdata);
        }))
        n = -1;
    *labels = reinterpret_cast<CvSeq *>(l);
    return n;
}

// *corner_count is the capacity of corners on entry and the number found on return. OpenCV works
// on the copy n, so an error reports 0 corners instead of leaving the capacity there.
void cvGoodFeaturesToTrack(const CvArr *image, CvArr *eig_image, CvArr *temp_image, CvPoint2D32f *corners,
                           int *corner_count, double quality_level, double min_distance, const CvArr *mask,
                           int block_size, int use_harris, double k) {
    const int want = corner_count ? *corner_count : 0;
    int got = 0;
    guarded("cvGoodFeaturesToTrack", [&] {
        int n = want;
        ::cvGoodFeaturesToTrack(image, eig_image, temp_image, reinterpret_cast<::CvPoint2D32f *>(corners), &n,
                                quality_level, min_distance, mask, block_size, use_harris, k);
        got = n;
    });
    if (corner_count) *corner_count = got;
}

void cvCalcOpticalFlowPyrLK(const CvArr *prev, const CvArr *curr, CvArr *, CvArr *, const CvPoint2D32f *prev_features,
                            CvPoint2D32f *curr_features, int count, CvSize win_size, int level, char *status,
                            float *track_error, CvTermCriteria criteria, int flags) {
    // Also keeps a negative count from becoming a huge vector size below.
    if (count <= 0) return;
    // Marks every point lost at its previous position first, so the outputs are defined even if
    // OpenCV fails.
    for (int i = 0; i < count; i++) {
        if (status) status[i] = 0;
        if (track_error) track_error[i] = 0;
        curr_features[i] = prev_features[i];
    }
    guarded("cvCalcOpticalFlowPyrLK", [&] {
        const cv::Mat a = cv::cvarrToMat(prev), b = cv::cvarrToMat(curr);
        std::vector<cv::Point2f> p0(static_cast<size_t>(count)), p1;
        for (int i = 0; i < count; i++) p0[size_t(i)] = cv::Point2f(prev_features[i].x, prev_features[i].y);
        std::vector<uchar> st;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(a, b, p0, p1, st, err, cv::Size(win_size.width, win_size.height), level,
                                 cv::TermCriteria(criteria.type, criteria.max_iter, criteria.epsilon), flags);
        // Halves round down and the loops include both ends, so widths 10 and 11 both sample 11
        // columns.
        const int hw = win_size.width / 2, hh = win_size.height / 2;
        for (int i = 0; i < count; i++) {
            const size_t u = size_t(i);
            curr_features[i] = CvPoint2D32f{p1[u].x, p1[u].y};
            if (status) status[i] = st[u] ? 1 : 0;
            if (!track_error) continue;
            // The error is computed here and OpenCV's err is not used: the root of the summed
            // squared grey differences between the two windows, not divided by the sample count.
            // In an 11 by 11 window a uniform difference of 2 gives sqrt(121 * 4) = 22. Lost
            // points get a value too.
            double sum = 0;
            for (int dy = -hh; dy <= hh; dy++)
                for (int dx = -hw; dx <= hw; dx++) {
                    const double d = double(sample(a, p0[u].x + float(dx), p0[u].y + float(dy))) -
                                     double(sample(b, p1[u].x + float(dx), p1[u].y + float(dy)));
                    sum += d * d;
                }
            track_error[i] = float(std::sqrt(sum));
        }
    });
}

}  // namespace adascv
