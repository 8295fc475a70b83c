// Work on large files spread over the machine's cores, with the output of one core: pieces are made on
// worker threads and handed back in their order, so what is written and which failure is reported are
// those of the one-core path.
#pragma once

#include <cstddef>
#include <functional>

#include "Tool.h"

namespace ruririvuda::tool {

// Files below this size go the one-core way: starting threads would cost more than it gains.
inline constexpr int64 kParallelThreshold = 4 << 20;
// Bytes of one piece; each worker holds two, so memory is bounded per worker (2 MiB) whatever the
// file's size. Larger pieces measured no faster: their buffers only cost more first touches.
inline constexpr std::size_t kPieceBytes = 1 << 20;

// The number of cores, at least 1.
unsigned DefaultJobs();
// Adds --jobs N to a command; jobs starts at DefaultJobs().
void AddJobsOption(CLI::App& cmd, unsigned& jobs);

// Runs make(worker, piece, buffer) for each piece in [0, pieces) on jobs threads (make answers how many
// bytes of its buffer of bufferBytes it filled) and take(piece, buffer, bytes) on the calling thread,
// in the order of the pieces. The first piece that fails, in that order, raises its failure here after
// every piece before it was taken; no later piece is taken. Buffers are wiped before they are freed.
using TMakePiece = std::function<std::size_t(unsigned worker, uint64 piece, uint8* buffer)>;
using TTakePiece = std::function<void(uint64 piece, const uint8* buffer, std::size_t bytes)>;
void RunInOrder(uint64 pieces, unsigned jobs, std::size_t bufferBytes, const TMakePiece& make,
                const TTakePiece& take);

// Moves the input's position to where the pieces taken so far end, and reads nothing there, so that a
// progress display over it (WithProgress) shows how far the work is.
inline void ShowProgress(TStream& input, int64 position) {
    input.SetPosition(position);
    input.Read(nullptr, 0);
}

} // namespace ruririvuda::tool
