// What the fuzz targets share: a host's stream that is not one of the library's own in-memory
// streams (so the drivers go through Read and Write), the outcome of a run (bytes written and the
// error raised), and running one operation on the portable and on the fast paths.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <typeinfo>
#include <vector>

#include <RURirivuda/Exceptions.h>
#include <RURirivuda/Streams.h>

#include "platform/Cpu.h"

namespace ruririvuda::fuzz {

// Stops the run with a message; libFuzzer reports it as a crash and keeps the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// The bytes of text's hex digits by a plain reading: every other character passed over, two digits a
// byte, a lone last digit as its own value.
inline std::vector<uint8_t> PlainHexBytes(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) digits.push_back(c);
    const auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(
            i + 1 < digits.size() ? value(digits[i]) << 4 | value(digits[i + 1]) : value(digits[i])));
    return bytes;
}

// A host's stream over its own bytes. maxRead > 0 makes every read answer at most that many bytes
// (short reads before the end, as a pipe or a socket would); 0 answers as much as asked.
class THostStream : public TStream {
public:
    explicit THostStream(std::string bytes = {}, int64 maxRead = 0)
        : bytes_(std::move(bytes)), maxRead_(maxRead) {}
    int64 Read(void* buffer, int64 count) override {
        if (count <= 0 || position_ >= Length()) return 0;
        int64 n = std::min(count, Length() - position_);
        if (maxRead_ > 0) n = std::min(n, maxRead_);
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int64 Write(const void* buffer, int64 count) override {
        if (count <= 0) return 0;
        const auto at = static_cast<size_t>(position_);
        if (bytes_.size() < at + static_cast<size_t>(count)) bytes_.resize(at + static_cast<size_t>(count));
        std::memcpy(bytes_.data() + at, buffer, static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        const int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Length();
        if (base + offset < 0) throw EStreamError("Invalid stream position");
        position_ = base + offset;
        return position_;
    }
    void SetSize(int64 size) override {
        bytes_.resize(static_cast<size_t>(size));
        position_ = std::min(position_, size);
    }
    const std::string& Bytes() const { return bytes_; }

private:
    int64 Length() const { return static_cast<int64>(bytes_.size()); }
    std::string bytes_;
    int64 maxRead_;
    int64 position_ = 0;
};

// What a run left: the error's type and message (empty when none) and the bytes written.
struct TOutcome {
    std::string error;
    std::string bytes;
    bool operator==(const TOutcome&) const = default;
};

// Whether the run raised an E (the exact type), or nothing when none is given.
template <class... E>
bool RaisedOneOf(const TOutcome& outcome) {
    return ((outcome.error.rfind(std::string(typeid(E).name()) + ": ", 0) == 0) || ...);
}

inline std::string BytesOf(const TMemoryStream& s) {
    return s.DataString();
}
inline std::string BytesOf(const THostStream& s) {
    return s.Bytes();
}

// Runs f on a fresh output stream of type TOut (made from args) and takes what it wrote, also when f
// raises one of the library's exceptions. Any other exception escapes and ends the run as a finding.
template <class TOut, class F, class... TArgs>
TOutcome Run(F&& f, TArgs&... args) {
    TOutcome outcome;
    TOut out(args...);
    try {
        f(out);
    } catch (const Exception& e) {
        outcome.error = std::string(typeid(e).name()) + ": " + e.what();
    }
    outcome.bytes = BytesOf(out);
    return outcome;
}

// The same run on every path of a unit: the portable path; the fast paths with each feature of
// without switched off in turn (for a unit that has a fast path on it and one without); and the fast
// paths this processor has. All must give the same outcome.
template <class TOut, class F>
TOutcome RunOnEveryPath(F&& f, std::initializer_list<TCpuFeature> without = {}) {
    SetFastPathsAllowed(false);
    const TOutcome portable = Run<TOut>(f);
    SetFastPathsAllowed(true);
    for (TCpuFeature feature : without) {
        SetCpuFeatureAllowed(feature, false);
        const TOutcome reduced = Run<TOut>(f);
        SetCpuFeatureAllowed(feature, true);
        Check(portable == reduced, "portable and fast paths differ");
    }
    const TOutcome fast = Run<TOut>(f);
    Check(portable == fast, "portable and fast paths differ");
    return fast;
}

// The same run on the portable path and, where the processor has one, the fast path.
template <class TOut, class F>
TOutcome RunOnBothPaths(F&& f) {
    return RunOnEveryPath<TOut>(f);
}

} // namespace ruririvuda::fuzz
