/*
 * Draws a percentage line on standard error while a large input is read, and writes messages
 * without leaving that line in their way. WithProgress wraps an input; reads through the wrapper
 * redraw the line, and its destructor ends it. The line's text and the failure count are shared by
 * the whole file, so ReportError both clears the line and keeps a running display from ending in
 * "done".
 */
#include "Progress.h"

#include <algorithm>
#include <exception>

#include "Tool.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"

namespace ruririvuda::tool {

namespace {
// Reported failures so far: a progress line never says "done" after one.
int failuresReported = 0;
// The progress line now on the terminal, if any, cleared before a message is written.
std::string progressLine;

// Progress is worth showing from this size on.
constexpr int64 kProgressThreshold = 16 << 20;

class TProgressStream : public TStream {
public:
    TProgressStream(TStream& inner, std::string label)
        : inner_(inner), label_(std::move(label)), total_(inner.Size()),
          exceptions_(std::uncaught_exceptions()), failures_(failuresReported) {}
    ~TProgressStream() override {
        if (!shown_) return;
        // Both counts are compared with those taken at construction, so an exception now unwinding
        // past this object, or a failure caught and passed to ReportError meanwhile, suppresses
        // the closing message.
        if (std::uncaught_exceptions() > exceptions_ || failuresReported > failures_) {
            ClearProgressLine();
            return;
        }
        ClearProgressLine();
        WriteStdError(label_ + ": done\n");
    }
    // The report follows the read so that it sees the new position; a read of zero bytes reports
    // too, which ShowProgress relies on.
    int64 Read(void* buffer, int64 count) override {
        const int64 n = inner_.Read(buffer, count);
        Report();
        return n;
    }
    int64 Write(const void* buffer, int64 count) override { return inner_.Write(buffer, count); }
    int64 Seek(int64 offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
    void SetSize(int64 size) override { inner_.SetSize(size); }

private:
    void Report() {
        if (total_ <= 0) return;
        // At 64 MiB of 256 MiB this gives 25; the cap holds it at 100 if the input grows past the
        // size taken at construction.
        const int percent = static_cast<int>(std::min<int64>(inner_.Position() * 100 / total_, 100));
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        shown_ = true;
        progressLine = label_ + ": " + std::to_string(percent) + "%";
        MarkStdErrorLineOpen(true);
        WriteStdError("\r" + progressLine);
    }

    TStream& inner_;
    std::string label_;
    int64 total_;
    int exceptions_, failures_;
    int lastPercent_ = -1;
    bool shown_ = false;
};

} // namespace

void ClearProgressLine() {
    if (progressLine.empty()) return;
    // Blanks cover the old text, one for each of its bytes, and the second return leaves the
    // cursor at the start for the next message.
    WriteStdError("\r" + std::string(progressLine.size(), ' ') + "\r");
    progressLine.clear();
    MarkStdErrorLineOpen(false);
}

void ReportError(const std::string& message) {
    ++failuresReported;
    ClearProgressLine();
    WriteStdError("ruririvuda: " + message + "\n");
}

void Notice(const std::string& message) {
    if (Options().quiet) return;
    ClearProgressLine();
    WriteStdError("ruririvuda: " + message + "\n");
}

std::unique_ptr<TStream> WithProgress(TStream& inner, const std::string& label) {
    struct TPassThrough : TStream {
        explicit TPassThrough(TStream& s) : s_(s) {}
        int64 Read(void* b, int64 c) override { return s_.Read(b, c); }
        int64 Write(const void* b, int64 c) override { return s_.Write(b, c); }
        int64 Seek(int64 o, TSeekOrigin r) override { return s_.Seek(o, r); }
        void SetSize(int64 size) override { s_.SetSize(size); }
        TStream& s_;
    };
    if (Options().quiet || !StdErrorIsTerminal() || inner.Size() < kProgressThreshold)
        return std::make_unique<TPassThrough>(inner);
    return std::make_unique<TProgressStream>(inner, label);
}

} // namespace ruririvuda::tool
