// Work on a picture split into pieces of rows, taken in turn by the calling thread and host
// threads kept from picture to picture (starting threads anew for every picture costs as much as
// a small picture's work; pieces taken as they come keep the threads equally busy whatever the
// picture holds).
#pragma once

#include <functional>

namespace soc::dspm {

inline constexpr unsigned WORKERS_MAX = 4;

// work(piece, worker) once for each piece 0 to pieces - 1, `worker` (below `workers`, at most
// WORKERS_MAX) the one working it: 0 the calling thread, the others the kept threads (each
// worker's own state goes by its number). `meanwhile`, when given, is done on the calling thread
// first, while the kept threads start on the pieces (it must not call run_pieces itself: one
// picture at a time). Returns once every piece is done.
void run_pieces(unsigned pieces, unsigned workers, const std::function<void(unsigned piece, unsigned worker)> &work,
                const std::function<void()> &meanwhile = nullptr);

}  // namespace soc::dspm
