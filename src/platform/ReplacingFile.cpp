/*
 * Carries a replacement file from its stream to its final place, or gives it up. Commit runs
 * Prepare if the caller has not, then puts the result in place; a stream that writes through is
 * only closed. A failed step abandons the file before raising, and so does destruction without a
 * commit. Temporary names also sit in a fixed table shared with RemovePendingReplacements, which
 * deletes those still live.
 */
#include "platform/ReplacingFileParts.h"

#include <atomic>
#include <cstdio>

#include <RURirivuda/Exceptions.h>

#include "platform/Entropy.h"

namespace ruririvuda {

namespace detail {

namespace {

// Named temporary files not yet renamed or removed, for the interrupt handler. A fixed table of
// fixed-size names, so the handler needs nothing but loads and one call a file.
struct TPending {
    std::atomic<bool> live{false};
    TNativeChar path[4096 / sizeof(TNativeChar)] = {};
};
constexpr int kPendingSlots = 32;
TPending pending[kPendingSlots];
std::atomic_flag pendingClaim[kPendingSlots] = {};

// Answers -1 when the name and its terminator do not fit or all 32 slots are claimed; the file
// then works as usual but RemovePendingReplacements does not know it.
int RegisterPending(const TNativePath& path) noexcept {
    if (path.size() >= std::size(pending[0].path)) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        if (pendingClaim[i].test_and_set()) continue;
        path.copy(pending[i].path, path.size());
        pending[i].path[path.size()] = 0;
        // Set last, so the handler never reads a half-copied name.
        pending[i].live.store(true);
        return i;
    }
    return -1;
}

} // namespace

void TPendingName::Name(const TNativePath& path) {
    Forget();
    path_ = path;
    slot_ = RegisterPending(path_);
}

void TPendingName::Forget() noexcept {
    if (slot_ >= 0) {
        // Cleared before the claim is given back; the other way round could switch off the slot's
        // next holder.
        pending[slot_].live.store(false);
        pendingClaim[slot_].clear();
    }
    slot_ = -1;
    path_.clear();
}

void TPendingName::Remove() noexcept {
    if (!path_.empty()) RemoveNamedFile(path_.c_str());
    Forget();
}

Text TemporaryLeaf() {
    unsigned char bytes[8];
    OsRandomBytes(bytes, sizeof bytes);
    char hex[2 * sizeof bytes + 1];
    // Each byte gives two digits (10 becomes "0a") and a terminator that the next byte overwrites,
    // 16 digits in all.
    for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return Text(".ruririvuda-") + hex + ".tmp";
}

void CreateFailed(const Text& target, const Text& reason) {
    throw EFCreateError("Cannot create file \"" + target + "\". " + reason);
}

void CommitFailed(TReplacingFile& file, const Text& target, const Text& reason) {
    file.Abandon();
    throw EWriteError("Cannot write to file \"" + target + "\". " + reason);
}

} // namespace detail

TReplacingFile::~TReplacingFile() {
    Abandon();
}

TStream& TReplacingFile::Stream() {
    return *impl_->stream;
}

bool TReplacingFile::WritesThrough() const {
    return impl_->through;
}

void TReplacingFile::Prepare() {
    auto& s = *impl_;
    if (s.finished || s.through || s.prepared) return;
    if (const Text failure = s.Complete(); !failure.empty()) detail::CommitFailed(*this, s.target, failure);
    s.prepared = true;
}

void TReplacingFile::Commit() {
    auto& s = *impl_;
    if (s.finished) return;
    if (s.through) {
        if (!s.stream->Close()) detail::CommitFailed(*this, s.target, detail::LastSystemError());
    } else {
        Prepare();
        if (const Text failure = s.PutInPlace(); !failure.empty())
            detail::CommitFailed(*this, s.target, failure);
    }
    // Set only on success: Abandon returns at once when it is set, so a failure above must still
    // find it false to clean up.
    s.finished = true;
}

void TReplacingFile::Abandon() noexcept {
    auto& s = *impl_;
    if (s.finished) return;
    if (s.stream) s.stream->Close();
    s.RemoveTemporary();
    s.finished = true;
}

void RemovePendingReplacements() noexcept {
    for (auto& p : detail::pending)
        if (p.live.load()) detail::RemoveNamedFile(p.path);
}

} // namespace ruririvuda
