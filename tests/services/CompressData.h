// Inputs for the compression tests: the layout's size field, and bytes that compress only in part.
#pragma once

#include <random>
#include <string>

#include <RURirivuda/Types.h>

namespace ruririvuda::test {

inline std::string SizeField(int64 n) {
    std::string f(8, '\0');
    for (int i = 0; i < 8; ++i) f[i] = static_cast<char>(static_cast<uint64>(n) >> (8 * i));
    return f;
}

inline std::string Mixed(size_t n) {
    std::mt19937 random(1950);
    std::string s;
    while (s.size() < n) {
        s += "record " + std::to_string(random() % 1000) + ": ";
        for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(random()));
        s += "\n";
    }
    s.resize(n);
    return s;
}

} // namespace ruririvuda::test
