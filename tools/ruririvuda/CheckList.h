// The digest lists: the lines md5 and sha1 write, and their reading by --check.
#pragma once

#include <string>
#include <string_view>

namespace ruririvuda::tool {

// "DIGEST  NAME", or with a tag "TAG (NAME) = DIGEST". A name with a backslash or a line break is
// escaped (backslash as \\, LF as \n, CR as \r) and its line starts with a backslash, so every line
// reads back.
std::string DigestLine(const std::string& digest, const std::string& name, const std::string& tag = {});

// The reading of one list: whether its plain lines put one blank between digest and name (the
// reversed BSD form), decided by the first line that tells.
enum class TSeparator { kUnknown, kTypeIndicator, kSingleBlank };

// One line of a digest list, CR and LF already taken off, in any of the forms checking tools read:
// "DIGEST  NAME", "DIGEST *NAME", "DIGEST NAME" and the tagged "TAG (NAME) = DIGEST", each after
// optional blanks and a backslash that marks an escaped name. False for a line in none of them.
bool ParseCheckLine(std::string_view line, const std::string& tag, size_t digestSize, TSeparator& separator,
                    std::string& digest, std::string& name);

// Whether two hex digests are the same, whatever the case of their letters.
bool SameDigest(const std::string& a, const std::string& b);

// A name in a message, quoted as shells read it when it holds anything but plain characters.
std::string Quoted(const std::string& name);

// "NAME: RESULT", the name as it is unless it holds a line break; then escaped, the line marked with
// a backslash, so the line stays one line.
std::string ResultLine(const std::string& name, const std::string& result);

} // namespace ruririvuda::tool
