// Reads a known-answer vector file of tests/data: cases of "name = value" lines separated by blank
// lines, "#" lines as comments (the comment before a case names its source). Every field of every case
// must be one of the allowed names and every required name must be present, so a typo cannot skip a
// case silently.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ruririvuda::test {

struct TVectorCase {
    std::string source; // the comment line(s) before the case
    int line = 0;       // line of the case's first field
    std::map<std::string, std::string> fields;

    // Throws std::out_of_range for a field the case lacks, so ask Has() first for an optional one.
    const std::string& operator[](const std::string& name) const { return fields.at(name); }
    bool Has(const std::string& name) const { return fields.count(name) != 0; }
};

inline std::string TestDataPath(const std::string& relative) {
    return std::string(RURIRIVUDA_TEST_DATA) + "/" + relative;
}

inline std::vector<TVectorCase> ReadVectorFile(const std::string& relative,
                                               const std::set<std::string>& required,
                                               const std::set<std::string>& optional = {}) {
    const std::string path = TestDataPath(relative);
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open vector file " + path);
    std::vector<TVectorCase> cases;
    TVectorCase current;
    std::string comment;
    // The "\r" lets a file with CRLF line ends parse the same; a line of blanks alone becomes
    // empty and so ends a case.
    auto trim = [](std::string s) {
        const auto b = s.find_first_not_of(" \t\r");
        if (b == std::string::npos) return std::string();
        const auto e = s.find_last_not_of(" \t\r");
        return s.substr(b, e - b + 1);
    };
    // Closes the case being read. With no fields yet it returns early and keeps the comment, so
    // repeated blank lines add no empty cases and a comment set apart by a blank line still
    // reaches the next case.
    auto finish = [&] {
        if (current.fields.empty()) return;
        for (const auto& name : required)
            if (!current.Has(name))
                throw std::runtime_error(path + ":" + std::to_string(current.line) + ": missing field " +
                                         name);
        cases.push_back(current);
        current = TVectorCase();
        comment.clear();
    };
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string t = trim(line);
        if (t.empty()) {
            finish();
            continue;
        }
        if (t[0] == '#') {
            // Successive comment lines join with one space: "# A" then "# B" gives "A B". A
            // comment between the fields of a case is dropped.
            if (current.fields.empty()) comment += (comment.empty() ? "" : " ") + trim(t.substr(1));
            continue;
        }
        // The first '=' splits the line, so "msg = a=b" gives the value "a=b". An empty value, as
        // in "key =", still counts as present.
        const auto eq = t.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(path + ":" + std::to_string(number) + ": no '='");
        const std::string name = trim(t.substr(0, eq));
        if (!required.count(name) && !optional.count(name))
            throw std::runtime_error(path + ":" + std::to_string(number) + ": unknown field " + name);
        if (current.fields.empty()) {
            current.line = number;
            current.source = comment;
        }
        current.fields[name] = trim(t.substr(eq + 1));
    }
    // The last case may end at the end of the file with no blank line after it.
    finish();
    // An empty result would let a test that loops over the cases pass without checking anything.
    if (cases.empty()) throw std::runtime_error("no cases in " + path);
    return cases;
}

// Takes digits of either case, two per byte: "4f" gives 4 * 16 + 15 = 79. Empty input gives an
// empty string; separators such as spaces throw.
inline std::string HexDecode(const std::string& hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::runtime_error(std::string("bad hex digit ") + c);
    };
    if (hex.size() % 2 != 0) throw std::runtime_error("odd hex length");
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return out;
}

inline std::string HexEncode(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes: 0xA5 gives
    // digits[10] and digits[5], "A5". Output is upper case, so lower-case expected text won't
    // compare equal.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

} // namespace ruririvuda::test
