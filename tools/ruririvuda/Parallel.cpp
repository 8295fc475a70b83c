#include "Parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/PageBuffer.h"

namespace ruririvuda::tool {

// hardware_concurrency() may answer 0 when the count is unknown; that becomes 1.
unsigned DefaultJobs() {
    return std::max(1u, std::thread::hardware_concurrency());
}

void AddJobsOption(CLI::App& cmd, unsigned& jobs) {
    jobs = DefaultJobs();
    cmd.add_option("--jobs", jobs,
                   "threads for files of at least 4 MiB and for several files (default: the number of "
                   "cores; 1: one core, the plain path); the output is the same for every N")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u).description(""));
}

namespace {

struct TSlot {
    TPageBuffer data; // page-aligned: the workers read file bytes into it
    std::size_t bytes = 0;
    uint64 piece = 0;
    bool ready = false;
    std::exception_ptr error;
};

} // namespace

void RunInOrder(uint64 pieces, unsigned jobs, std::size_t bufferBytes, const TMakePiece& make,
                const TTakePiece& take) {
    if (pieces == 0) return;
    jobs = static_cast<unsigned>(std::min<uint64>(std::max(jobs, 1u), pieces));
    // Two slots per worker: a worker makes its next piece while its last one is being taken.
    const uint64 slotCount = 2 * static_cast<uint64>(jobs);
    std::vector<TSlot> slots(static_cast<std::size_t>(slotCount));
    std::mutex mutex;
    std::condition_variable changed;
    uint64 taken = 0;
    bool stop = false;

    const auto work = [&](unsigned worker) {
        for (uint64 piece = worker; piece < pieces; piece += jobs) {
            TSlot& slot = slots[static_cast<std::size_t>(piece % slotCount)];
            {
                std::unique_lock lock(mutex);
                // The slot is free once the piece that used it before was taken.
                changed.wait(lock, [&] { return stop || taken + slotCount > piece; });
                if (stop) return;
            }
            // Not zeroed: every byte taken is made first. Wiped when the slots go (a piece may be plain
            // text), all of it: a piece's maker may use any part.
            if (!slot.data) {
                slot.data = TPageBuffer(bufferBytes);
                slot.data.Wrote(bufferBytes);
            }
            std::exception_ptr error;
            std::size_t bytes = 0;
            try {
                bytes = make(worker, piece, slot.data.Data());
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                slot.bytes = bytes;
                slot.piece = piece;
                slot.error = error;
                slot.ready = true;
            }
            changed.notify_all();
            if (error) return; // nothing after a failed piece is taken
        }
    };

    std::vector<std::thread> threads;
    const auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (auto& thread : threads)
            if (thread.joinable()) thread.join();
    };
    try {
        threads.reserve(jobs);
        for (unsigned worker = 0; worker < jobs; ++worker) threads.emplace_back(work, worker);
        for (uint64 piece = 0; piece < pieces; ++piece) {
            TSlot& slot = slots[static_cast<std::size_t>(piece % slotCount)];
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return slot.ready && slot.piece == piece; });
            }
            if (slot.error) std::rethrow_exception(slot.error);
            take(piece, slot.data.Data(), slot.bytes);
            {
                std::lock_guard lock(mutex);
                slot.ready = false;
                taken = piece + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

} // namespace ruririvuda::tool
