#pragma once

// Work on runs of an image's bytes, done in one pass over them: each run
// [begin, end) is handed to its consumer piece by piece, in order, while the
// piece is in the cache, so that the CRCs, the fill checks and the digests of
// one image cost one read of it. A consumer that returns false has seen
// enough.

#include "common/source.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Pass {
public:
    using Consumer = std::function<bool(const std::uint8_t* bytes, std::size_t n)>;
    // The thread that feeds a run: the one that reads, or a second one that
    // takes the same pieces while the reader goes on, so that two heavy runs
    // over the same bytes (two digests) take the time of one. Without a
    // second core the reader feeds both.
    enum class Lane { reader, beside };
    // When the beside lane has a thread of its own, where the process may run
    // on a second core: for a large pass only (starting and feeding a thread
    // costs more than it saves below threaded_size), for any (tests), or
    // never.
    enum class Threads { large, any, none };

    // A pass over a source of `size` bytes.
    Pass(std::uint64_t size, Threads threads = Threads::large);
    // Whether the beside lane is to have a thread of its own (unless the
    // system gives none when the pass runs).
    bool threaded() const { return threaded_; }
    // A consumer on the beside lane must not throw.
    void add(std::uint64_t begin, std::uint64_t end, Consumer consumer, Lane lane = Lane::reader);
    // Reads the runs' bytes (every byte of the source when `whole`), in pieces
    // of at most piece_size that start anew at each run's start and end, so
    // that words stay whole for a run that starts on a word boundary, and a
    // read that fails costs only the runs that hold its bytes. False when a
    // read fails; the runs fed before it keep what they got.
    bool run(const Source& src, bool whole);

    // Large enough that handing a piece to the second thread costs little
    // beside its hashing, small enough to stay in a core's cache.
    static constexpr std::size_t piece_size = 1 << 19;
    // Measured: with 16 MiB, the thread saves as much as it costs.
    static constexpr std::uint64_t threaded_size = std::uint64_t{32} << 20;

private:
    struct Run {
        std::uint64_t begin, end;
        Consumer consumer;
        Lane lane;
        bool done = false;
    };
    // Feeds the piece at `at` to those runs that hold its bytes.
    static void feed(const std::vector<Run*>& runs, std::uint64_t at, const std::uint8_t* bytes, std::size_t n);

    bool threaded_;
    std::vector<Run> runs_;
};
