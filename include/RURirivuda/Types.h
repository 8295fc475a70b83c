// Basic types shared by hosts and the module.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Text is std::string, so host and module must agree on its layout. The module is built with the
// C++11 std::string of libstdc++; a host built with the old one would pass strings the module misreads.
#if defined(_GLIBCXX_USE_CXX11_ABI) && !_GLIBCXX_USE_CXX11_ABI
#error "RURirivuda: host built with the old std::string ABI (_GLIBCXX_USE_CXX11_ABI=0), unlike the module"
#endif

#if defined(_WIN32)
#define RURIRIVUDA_CALL __stdcall
#define RURIRIVUDA_EXPORT __declspec(dllexport)
#else
#define RURIRIVUDA_CALL
#define RURIRIVUDA_EXPORT __attribute__((visibility("default")))
#endif

namespace ruririvuda {

// A counted string of 8-bit characters; may hold zero bytes. Pass phrases, hexadecimal and Base64
// texts, plain and cipher texts all travel as Text.
using Text = std::string;

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

// A 16-byte interface identifier in the usual registry layout.
struct TGUID {
    uint32 D1;
    uint16 D2;
    uint16 D3;
    uint8 D4[8];

    friend bool operator==(const TGUID& a, const TGUID& b) {
        return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, 8) == 0;
    }
};

// Result codes of QueryInterface.
constexpr int32 S_OK_RESULT = 0;
constexpr int32 E_NOINTERFACE_RESULT = static_cast<int32>(0x80004002u);

enum TCompressionLevel : uint8 { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

} // namespace ruririvuda
