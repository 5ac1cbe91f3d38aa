// The Kaiser-Bessel-derived window: the running sum of a Kaiser kernel, normalised and rooted.
#include "aucodec/kbd_window.h"

#include <math.h>

namespace {

constexpr double k_pi = 3.14159265358979323846;

// The zeroth-order modified Bessel function of the first kind, by its power series.
double bessel_i0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; k++) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

}  // namespace

void aucodec_kbd_half(double *w, int32_t n, double alpha)
{
    double kernel[1025], total = 0;
    for (int32_t i = 0; i <= n; i++) {
        const double t = 2.0 * i / n - 1.0;
        kernel[i] = bessel_i0(k_pi * alpha * sqrt(1.0 - t * t));
        total += kernel[i];
    }
    double acc = 0;
    for (int32_t i = 0; i < n; i++) {
        acc += kernel[i];
        w[i] = sqrt(acc / total);
    }
}
