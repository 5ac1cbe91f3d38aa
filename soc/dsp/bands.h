// Work on a picture split into bands side by side on host threads kept from picture to picture
// (starting threads anew for every picture costs as much as a small picture's work).
#pragma once

#include <functional>

namespace soc::dspm {

inline constexpr unsigned BANDS_MAX = 4;

// work(0) to work(n - 1) (n at most BANDS_MAX), work(0) on the calling thread and the others on
// the kept threads; returns once all are done.
void run_bands(unsigned n, const std::function<void(unsigned band)> &work);

}  // namespace soc::dspm
