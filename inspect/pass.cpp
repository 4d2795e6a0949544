#include "inspect/pass.h"

#include "common/threads.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Feed = std::function<void(std::uint64_t at, const std::uint8_t* bytes, std::size_t n)>;

// A second thread that feeds the pieces the reader has read, in order, from
// a ring of buffers that the reader fills ahead of it.
class Beside {
public:
    explicit Beside(Feed feed) : feed_(std::move(feed)), thread_(start_thread([this] { work(); })) {}
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    ~Beside() { stop(); }
    bool started() const { return thread_.joinable(); }

    // Where to read the next piece, once the thread is done with the piece
    // that was there before.
    std::uint8_t* buffer()
    {
        std::unique_lock lock(mutex_);
        fed_more_.wait(lock, [this] { return handed_ < ring_size || fed_ > handed_ - ring_size; });
        return ring_[handed_ % ring_size].bytes.data();
    }
    // Hands the piece just read into buffer() to the thread.
    void hand_over(std::uint64_t at, std::size_t n)
    {
        {
            const std::lock_guard lock(mutex_);
            Slot& slot = ring_[handed_ % ring_size];
            slot.at = at;
            slot.n = n;
            ++handed_;
        }
        handed_more_.notify_one();
    }
    // Waits until the thread has fed every piece handed over.
    void stop()
    {
        if (!thread_.joinable())
            return;
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        handed_more_.notify_one();
        thread_.join();
    }

private:
    static constexpr std::size_t ring_size = 4;
    struct Slot {
        std::array<std::uint8_t, Pass::piece_size> bytes;
        std::uint64_t at = 0;
        std::size_t n = 0;
    };

    void work()
    {
        for (std::uint64_t next = 0;; ++next) {
            Slot* slot;
            {
                std::unique_lock lock(mutex_);
                handed_more_.wait(lock, [&] { return handed_ > next || ended_; });
                if (handed_ == next)
                    return;
                slot = &ring_[next % ring_size];
            }
            feed_(slot->at, slot->bytes.data(), slot->n);
            {
                const std::lock_guard lock(mutex_);
                fed_ = next + 1;
            }
            fed_more_.notify_one();
        }
    }

    Feed feed_;
    std::array<Slot, ring_size> ring_;
    std::mutex mutex_;                    // over what follows
    std::uint64_t handed_ = 0;            // pieces handed over
    std::uint64_t fed_ = 0;               // pieces the thread has fed
    bool ended_ = false;                  // no piece is to come
    std::condition_variable handed_more_; // told when handed_ or ended_ changes
    std::condition_variable fed_more_;    // told when fed_ changes
    std::thread thread_;                  // last: it starts once the rest stands
};

} // namespace

Pass::Pass(std::uint64_t size, Threads threads)
    : threaded_(threads != Threads::none && (threads == Threads::any || size >= threaded_size) && second_core())
{
}

void Pass::add(std::uint64_t begin, std::uint64_t end, Consumer consumer, Lane lane)
{
    if (begin < end)
        runs_.push_back(Run{begin, end, std::move(consumer), lane});
}

void Pass::feed(const std::vector<Run*>& runs, std::uint64_t at, const std::uint8_t* bytes, std::size_t n)
{
    for (Run* r : runs) {
        const std::uint64_t begin = std::max(at, r->begin), end = std::min(at + n, r->end);
        if (begin < end && !r->done)
            r->done = !r->consumer(bytes + (begin - at), static_cast<std::size_t>(end - begin));
    }
}

bool Pass::run(const Source& src, bool whole)
{
    std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.begin < b.begin; });
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches; // merged runs, or the whole source
    if (whole) {
        stretches.emplace_back(0, src.size);
    } else {
        for (const Run& r : runs_)
            if (!stretches.empty() && r.begin <= stretches.back().second)
                stretches.back().second = std::max(stretches.back().second, r.end);
            else
                stretches.emplace_back(r.begin, r.end);
    }
    std::vector<std::uint64_t> bounds;
    for (const Run& r : runs_) {
        bounds.push_back(r.begin);
        bounds.push_back(r.end);
    }
    std::sort(bounds.begin(), bounds.end());

    std::vector<Run*> reader, beside;
    for (Run& r : runs_)
        (r.lane == Lane::beside ? beside : reader).push_back(&r);
    std::unique_ptr<Beside> thread; // stopped, once it has fed what it was handed, however the pass ends
    if (!beside.empty() && threaded())
        thread = std::make_unique<Beside>(
            [&beside](std::uint64_t at, const std::uint8_t* bytes, std::size_t n) { feed(beside, at, bytes, n); });
    if (thread && !thread->started())
        thread.reset();
    if (!thread) // the reader feeds both lanes
        reader.insert(reader.end(), beside.begin(), beside.end());

    std::vector<std::uint8_t> buf(thread ? 0 : piece_size);
    for (const auto& [from, to] : stretches) {
        for (std::uint64_t at = from; at < to;) {
            const auto bound = std::upper_bound(bounds.begin(), bounds.end(), at);
            const std::uint64_t stop = std::min(to, bound == bounds.end() ? to : *bound);
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, stop - at));
            std::uint8_t* bytes = thread ? thread->buffer() : buf.data();
            if (!src.read(at, bytes, n))
                return false;
            if (thread)
                thread->hand_over(at, n);
            feed(reader, at, bytes, n);
            at += n;
        }
    }
    return true;
}
