// The padded file and stream operations: one chunk loop per direction, in pieces of 4096 bytes
// through the working buffer, shared by the file and the stream forms.
//
// Files are written through the replacing file: the target changes only when the whole operation
// succeeded, and both files are closed on every path.
#include <algorithm>
#include <memory>

#include "blowfish/Blowfish.h"
#include "platform/ReplacingFile.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// The file form reports a short or failed write as its own error; the stream form as the stream
// layer's write error.
void WriteChunk(TStream& out, const uint8* bytes, int32 count, bool fileForm) {
    if (!fileForm) return out.WriteBuffer(bytes, count);
    int64 written = 0;
    try {
        written = out.Write(bytes, count);
    } catch (const EStreamError&) {
        throw EFileError(kBlowfishWriteError);
    }
    if (written != count) throw EFileError(kBlowfishWriteError);
}

std::unique_ptr<TBufferedFileReader> OpenInput(const Text& name) {
    try {
        return std::make_unique<TBufferedFileReader>(name, kReadDenyWriters);
    } catch (const EStreamError&) {
        throw EFileError(kBlowfishInputFile);
    }
}

std::unique_ptr<TReplacingFile> CreateOutput(const Text& name) {
    try {
        return std::make_unique<TReplacingFile>(name);
    } catch (const EStreamError&) {
        throw EFileError(kBlowfishOutputFile);
    }
}

void CommitOutput(TReplacingFile& output) {
    try {
        output.Commit();
    } catch (const EStreamError&) {
        throw EFileError(kBlowfishWriteError);
    }
}

} // namespace

// Chunks of 4096 bytes until one comes out shorter (perhaps empty): that one takes the padding. An
// input of a multiple of 4096 bytes thus ends with a chunk of padding alone, the same bytes as padding
// its last full chunk.
void TBlowfish::EncryptChunks(TStream& in, TStream& out, int64 size, bool fileForm) {
    for (int64 remaining = size;;) {
        const auto count = static_cast<int32>(std::min<int64>(remaining, kChunkSize));
        in.ReadBuffer(WorkBuffer, count);
        remaining -= count;
        int32 total = count;
        const bool last = count < kChunkSize;
        if (last) {
            const int32 pad = 8 - count % 8;
            std::fill_n(WorkBuffer + count, pad, static_cast<uint8>(pad));
            total += pad;
        }
        EncryptBufferBlocks(total);
        WriteChunk(out, WorkBuffer, total, fileForm);
        if (last) return;
    }
}

// size is a positive multiple of 8 (the callers check). The last chunk loses its padding; a last
// block that holds no padding a writer leaves is refused before any of that chunk is written.
void TBlowfish::DecryptChunks(TStream& in, TStream& out, int64 size, bool fileForm) {
    for (int64 remaining = size; remaining > 0;) {
        const auto count = static_cast<int32>(std::min<int64>(remaining, kChunkSize));
        in.ReadBuffer(WorkBuffer, count);
        remaining -= count;
        DecryptBufferBlocks(count);
        int32 keep = count;
        if (remaining == 0) {
            const int32 pad = BlowfishPadCount(WorkBuffer + count - 8);
            if (pad == 0) throw EInputError(kBlowfishBadPadding);
            keep -= pad;
        }
        WriteChunk(out, WorkBuffer, keep, fileForm);
    }
}

void TBlowfish::EncryptFileTo(const Text& inFile, const Text& outFile) {
    CheckReady();
    auto input = OpenInput(inFile);
    auto output = CreateOutput(outFile);
    EncryptChunks(*input, output->Stream(), input->Size(), true);
    CommitOutput(*output);
}

void TBlowfish::DecryptFileTo(const Text& inFile, const Text& outFile) {
    CheckReady();
    auto input = OpenInput(inFile);
    auto output = CreateOutput(outFile);
    const int64 size = input->Size();
    if (size == 0 || size % 8 != 0) throw EInputError(kBlowfishTooShort);
    DecryptChunks(*input, output->Stream(), size, true);
    CommitOutput(*output);
}

// The output is written from its start and not truncated. An empty input writes nothing and checks
// nothing, unless it stands for a file.
void TBlowfish::EncryptStream(TStream& in, TStream& out, bool emptyAsFile) {
    const int64 size = in.Size();
    in.SetPosition(0);
    out.SetPosition(0);
    if (size == 0 && !emptyAsFile) return;
    EncryptChunks(in, out, size, false);
}

void TBlowfish::DecryptStream(TStream& in, TStream& out, bool emptyAsFile) {
    const int64 size = in.Size();
    in.SetPosition(0);
    out.SetPosition(0);
    if (size == 0 && !emptyAsFile) return;
    CheckReady();
    if (size == 0 || size % 8 != 0) throw EInputError(kBlowfishTooShort);
    DecryptChunks(in, out, size, false);
}

void TBlowfish::EncryptStreamTo(TStream& in, TStream& out) {
    EncryptStream(in, out, false);
}

void TBlowfish::DecryptStreamTo(TStream& in, TStream& out) {
    DecryptStream(in, out, false);
}

void TBlowfish::EncryptStreamAsFile(TStream& in, TStream& out) {
    EncryptStream(in, out, true);
}

void TBlowfish::DecryptStreamAsFile(TStream& in, TStream& out) {
    DecryptStream(in, out, true);
}

} // namespace ruririvuda
