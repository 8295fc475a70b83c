/*
 * Writes and reads the lines of digest lists, either plain (digest, separator, name) or tagged
 * (tag, name in parentheses, equals sign, digest). Names pass through one pair of escape helpers,
 * so a name holding line breaks survives the way out and back. The parser takes one line at a
 * time, and the caller must pass the same separator variable for a whole list, since an earlier
 * line settles how later ones are read. Comparing digests and showing names and results are
 * separate helpers that keep no state.
 */
#include "CheckList.h"

#include <cctype>
#include <cstring>

#include "engine/LbUtils.h"

namespace ruririvuda::tool {

namespace {

// A name as the digest lines carry it: a name with a backslash or a line break is escaped (backslash
// as \\, LF as \n, CR as \r) and its line starts with a backslash, so every line reads back.
bool Escape(const std::string& name, std::string& escaped) {
    escaped.clear();
    bool any = false;
    for (char c : name) {
        if (c == '\\' || c == '\n' || c == '\r') {
            escaped += '\\';
            escaped += c == '\\' ? '\\' : c == '\n' ? 'n' : 'r';
            any = true;
        } else {
            escaped += c;
        }
    }
    return any;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The escapes of an escaped name: \\, \n and \r; false for any other (or a trailing backslash).
bool Unescape(std::string_view text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        if (text[i] == '\\')
            name += '\\';
        else if (text[i] == 'n')
            name += '\n';
        else if (text[i] == 'r')
            name += '\r';
        else
            return false;
    }
    return true;
}

bool AllHex(std::string_view text) {
    for (char c : text)
        if (HexDigitValue(c) < 0) return false;
    return true;
}

} // namespace

std::string DigestLine(const std::string& digest, const std::string& name, const std::string& tag) {
    std::string escaped;
    const bool marked = Escape(name, escaped);
    if (!tag.empty()) return (marked ? "\\" : "") + tag + " (" + escaped + ") = " + digest;
    return (marked ? "\\" : "") + digest + "  " + escaped;
}

// On false, digest, name and even separator may already have been changed, so the caller should
// use digest and name only after true.
bool ParseCheckLine(std::string_view line, const std::string& tag, size_t digestSize, TSeparator& separator,
                    std::string& digest, std::string& name) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    const bool escaped = i < line.size() && line[i] == '\\';
    if (escaped) ++i;
    // The tag must not be empty: an empty one matches every line, and plain lines would then be
    // refused for lacking a parenthesis.
    if (line.substr(i, tag.size()) == tag) {
        i += tag.size();
        if (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size() || line[i] != '(') return false;
        // The last closing parenthesis ends the name, so "(a(1).txt) = ..." gives a(1).txt.
        const size_t close = line.rfind(')');
        if (close == std::string_view::npos || close <= i) return false;
        std::string_view rawName = line.substr(i + 1, close - i - 1);
        size_t at = close + 1;
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at == line.size() || line[at] != '=') return false;
        ++at;
        while (at < line.size() && IsBlank(line[at])) ++at;
        digest = line.substr(at);
        if (digest.size() != digestSize || !AllHex(digest)) return false;
        if (!escaped) {
            name = rawName;
            return true;
        }
        return Unescape(rawName, name);
    }
    // Room for the digest, one blank and at least one character of name: 34 characters for a
    // digest of 32.
    if (line.size() - i < digestSize + 2) return false;
    digest = line.substr(i, digestSize);
    i += digestSize;
    if (!AllHex(digest) || !IsBlank(line[i])) return false;
    ++i;
    // A single remaining character must be the name, even a blank or an asterisk. Otherwise a
    // missing second separator character means the single-blank form, refused once the list has
    // shown the other one.
    if (line.size() - i == 1 || (line[i] != ' ' && line[i] != '*')) {
        if (separator == TSeparator::kTypeIndicator) return false;
        separator = TSeparator::kSingleBlank;
    } else if (separator != TSeparator::kSingleBlank) {
        separator = TSeparator::kTypeIndicator;
        ++i;
    }
    const std::string_view rawName = line.substr(i);
    if (!escaped) {
        name = rawName;
        return true;
    }
    return Unescape(rawName, name);
}

bool SameDigest(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

std::string Quoted(const std::string& name) {
    bool plain = !name.empty();
    for (unsigned char c : name)
        if (!std::isalnum(c) && !std::strchr("._/+-:,@%^=", c)) plain = false;
    if (plain) return name;
    std::string quoted = "'";
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'. An empty name becomes ''.
    for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ResultLine(const std::string& name, const std::string& result) {
    // Only a line feed brings in the escaped form here, unlike in DigestLine: a name with just a
    // backslash is shown as it is.
    if (name.find('\n') == std::string::npos) return name + ": " + result;
    std::string escaped;
    Escape(name, escaped);
    return "\\" + escaped + ": " + result;
}

} // namespace ruririvuda::tool
