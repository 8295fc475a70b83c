// The compression service: streams, files and texts in the size-prefixed zlib layout (layouts/ZLibLayout.h).
#pragma once

#include "layouts/ZLibLayout.h"
#include "objects/uScInterfacedObject.h"

namespace ruririvuda {

class TCompress final : public TScInterfacedObject<ICompress> {
public:
    void RURIRIVUDA_CALL CompressStream(TStream& src, TStream& dst, TCompressionLevel level) override;
    void RURIRIVUDA_CALL DecompressStream(TStream& src, TStream& dst) override;
    std::unique_ptr<TStream> RURIRIVUDA_CALL CompressTextToStream(const Text& text,
                                                                  TCompressionLevel level) override;
    Text RURIRIVUDA_CALL DecompressStreamToText(TStream& src) override;
    // The destination files are written through a replacing file: on any error they are as they were.
    void RURIRIVUDA_CALL CompressFile(const Text& src, const Text& dst, TCompressionLevel level) override;
    void RURIRIVUDA_CALL DecompressFile(const Text& src, const Text& dst) override;
    // The file is opened for reading and writing with everyone else shut out (a read-only file fails to
    // open) and held so while the new content is written beside it; only a complete result replaces
    // it, so on any error or kill the file is byte for byte what it was.
    void RURIRIVUDA_CALL CompressFileInPlace(const Text& fileName, TCompressionLevel level) override;
    void RURIRIVUDA_CALL DecompressFileInPlace(const Text& fileName) override;
    void RURIRIVUDA_CALL CompressTextToFile(const Text& text, const Text& dst,
                                            TCompressionLevel level) override;
    Text RURIRIVUDA_CALL DecompressFileToText(const Text& src) override;
};

} // namespace ruririvuda
