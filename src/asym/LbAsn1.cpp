#include "asym/LbAsn1.h"

#include <cstring>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

namespace {

[[noreturn]] void Invalid(const std::string& what) {
    throw EInputError("Invalid DER: " + what);
}

const char* TagName(uint8 tag) {
    switch (tag) {
    case kDerInteger:
        return "INTEGER";
    case kDerBitString:
        return "BIT STRING";
    case kDerOctetString:
        return "OCTET STRING";
    case kDerNull:
        return "NULL";
    case kDerObjectIdentifier:
        return "OBJECT IDENTIFIER";
    case kDerSequence:
        return "SEQUENCE";
    }
    return "element";
}

void AppendLength(TSecretBytes& out, std::size_t length) {
    uint8 field[1 + sizeof(std::size_t)];
    out.Append(field, PutLengthField(field, length));
}

// RFC 4648 alphabet; -1 for anything else.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void Damaged(const std::string& what) {
    throw EInputError("damaged PEM: " + what);
}

// Canonical Base64 only: groups of four, "=" only in the last group's last one or two places, and
// the bits a padded group leaves over all zero, so one byte string has one text.
void DecodeBase64(std::string_view text, TSecretBytes& out) {
    if (text.size() % 4 != 0) Damaged("the Base64 text is not whole groups of four characters");
    // Three bytes a group is the upper bound; padding in the last group makes the result one or
    // two shorter.
    out.Reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // Once a "=" was seen, any other character in the group counts as bad, so "AB=C" is
            // refused.
            v[k] = pad > 0 ? -1 : Base64Value(c);
            if (v[k] < 0) Damaged("a character that is not Base64 in the block");
        }
        const uint32 group = uint32(v[0]) << 18 | uint32(v[1]) << 12 | uint32(v[2]) << 6 | uint32(v[3]);
        uint8 bytes[3] = {uint8(group >> 16), uint8(group >> 8), uint8(group)};
        // Padded places count as 0, so these masks test the spare low bits of the last real
        // character. "QQ==" gives 0x410000 and the byte 0x41; "QR==" gives 0x411000, whose low 16
        // bits are not zero, and is refused.
        if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0))
            Damaged("the Base64 padding is not canonical");
        out.Append(bytes, static_cast<std::size_t>(3 - pad));
        // The bytes may belong to a private key, so the local copy is wiped once appended.
        SecureZero(bytes, sizeof bytes);
    }
}

// Dropping the '\r' makes CRLF and LF texts read alike. Leading blanks stay, so an indented BEGIN
// line is not taken as one.
std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The label of a "-----BEGIN label-----" (or END) line; false when the line is none.
bool ArmourLabel(std::string_view line, std::string_view kind, std::string_view& label) {
    const std::string_view open = kind == "BEGIN" ? "-----BEGIN " : "-----END ";
    // The size test keeps the subtraction below from wrapping. An empty label passes.
    if (!StartsWith(line, open) || !EndsWith(line, "-----") || line.size() < open.size() + 5) return false;
    label = line.substr(open.size(), line.size() - open.size() - 5);
    return true;
}

} // namespace

// ---- length fields ----

std::size_t LengthFieldSize(std::size_t length) {
    std::size_t size = 1;
    if (length >= 0x80)
        for (std::size_t v = length; v != 0; v >>= 8) ++size;
    return size;
}

std::size_t PutLengthField(uint8* out, std::size_t length) {
    const std::size_t size = LengthFieldSize(length);
    if (size == 1) {
        out[0] = static_cast<uint8>(length);
        return 1;
    }
    out[0] = static_cast<uint8>(0x80 | (size - 1));
    for (std::size_t k = size - 1; k >= 1; --k, length >>= 8) out[k] = static_cast<uint8>(length);
    return size;
}

TLbLengthField ReadLengthField(const uint8* p, std::size_t available) {
    TLbLengthField field;
    if (p[0] < 0x80) {
        field.size = 1;
        field.whole = field.shortest = true;
        field.value = p[0];
        return field;
    }
    field.longForm = true;
    field.count = p[0] & 0x7Fu;
    field.size = 1 + field.count;
    if (field.size > available) return field;
    field.whole = true;
    for (std::size_t k = 1; k <= field.count; ++k)
        field.value = field.value > (uint64(1) << 40) ? field.value : field.value << 8 | p[k];
    field.shortest = field.count > 0 && p[1] != 0 && field.value >= 0x80;
    return field;
}

// ---- reader ----

uint8 TLbDerReader::PeekTag() const {
    if (remaining_ == 0) Invalid("data ends where an element was expected");
    return cursor_[0];
}

void TLbDerReader::ExpectEnd(const char* what) const {
    if (remaining_ != 0) Invalid(std::string("trailing bytes after the ") + what);
}

TLbDerSpan TLbDerReader::Element(uint8 tag) {
    const uint8 found = PeekTag();
    if (found != tag)
        Invalid(std::string(TagName(tag)) + " expected, found tag 0x" + "0123456789ABCDEF"[found >> 4] +
                "0123456789ABCDEF"[found & 15]);
    if (remaining_ < 2) Invalid(std::string(TagName(tag)) + " cut short");
    const TLbLengthField field = ReadLengthField(cursor_ + 1, remaining_ - 1);
    if (field.longForm && field.count == 0) Invalid("an indefinite length");
    if (field.count > 4) Invalid("a length beyond any key or signature");
    if (!field.whole) Invalid(std::string(TagName(tag)) + " cut short");
    if (!field.shortest) Invalid("a length that is not in its shortest form");
    const std::size_t pos = 1 + field.size;
    const std::size_t length = static_cast<std::size_t>(field.value);
    if (remaining_ - pos < length) Invalid(std::string(TagName(tag)) + " cut short");
    const TLbDerSpan contents{cursor_ + pos, length};
    cursor_ += pos + length;
    remaining_ -= pos + length;
    return contents;
}

// The nested reader covers the contents alone while this one already stands behind the SEQUENCE,
// so ExpectEnd has to be asked of each separately.
TLbDerReader TLbDerReader::Sequence() {
    return TLbDerReader(Element(kDerSequence));
}

TLbDerSpan TLbDerReader::Integer() {
    TLbDerSpan c = Element(kDerInteger);
    if (c.size == 0) Invalid("an INTEGER without contents");
    if (c.data[0] & 0x80) Invalid("a negative INTEGER");
    // A leading zero is legal only where the next byte has its top bit set: 00 80 passes and
    // yields 80, 00 7F is refused.
    if (c.size >= 2 && c.data[0] == 0 && !(c.data[1] & 0x80))
        Invalid("an INTEGER that is not in its shortest form");
    // What still starts with zero is either a sign byte or the number zero itself, which becomes
    // an empty span.
    if (c.data[0] == 0) {
        ++c.data;
        --c.size;
    }
    return c;
}

TLbDerSpan TLbDerReader::ObjectIdentifier() {
    const TLbDerSpan c = Element(kDerObjectIdentifier);
    if (c.size == 0) Invalid("an OBJECT IDENTIFIER without contents");
    return c;
}

void TLbDerReader::Null() {
    if (Element(kDerNull).size != 0) Invalid("a NULL with contents");
}

TLbDerSpan TLbDerReader::BitString() {
    TLbDerSpan c = Element(kDerBitString);
    // The first contents byte counts the unused bits at the end; it is checked and then left out
    // of the span.
    if (c.size == 0 || c.data[0] != 0) Invalid("a BIT STRING that is not whole bytes");
    ++c.data;
    --c.size;
    return c;
}

TLbDerSpan TLbDerReader::OctetString() {
    return Element(kDerOctetString);
}

// ---- writer ----

void TLbDerWriter::Element(uint8 tag, const uint8* contents, std::size_t size) {
    out_.Append(&tag, 1);
    AppendLength(out_, size);
    // Null passes a null pointer with size 0, so an empty element appends no contents.
    if (size > 0) out_.Append(contents, size);
}

void TLbDerWriter::Integer(const uint8* bigEndian, std::size_t size) {
    while (size > 0 && bigEndian[0] == 0) {
        ++bigEndian;
        --size;
    }
    // Zero has no bytes left after the stripping and needs the extra byte as its contents, giving
    // 02 01 00. For 00 00 80 one zero comes back as the sign byte: 02 02 00 80.
    const bool sign = size == 0 || (bigEndian[0] & 0x80);
    const uint8 tag = kDerInteger, zero = 0;
    out_.Append(&tag, 1);
    AppendLength(out_, size + (sign ? 1 : 0));
    if (sign) out_.Append(&zero, 1);
    if (size > 0) out_.Append(bigEndian, size);
}

void TLbDerWriter::BitString(const uint8* bytes, std::size_t size) {
    const uint8 tag = kDerBitString, unused = 0;
    out_.Append(&tag, 1);
    AppendLength(out_, size + 1);
    out_.Append(&unused, 1);
    if (size > 0) out_.Append(bytes, size);
}

// ---- PEM ----

std::vector<TLbPemBlock> PemDecode(std::string_view text) {
    std::vector<TLbPemBlock> blocks;
    // Points into the vector, which stays valid because a block is pushed only while no other is
    // open.
    TLbPemBlock* open = nullptr;
    bool inHeaders = false;
    TSecretBytes base64;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = TrimLine(text.substr(start, end - start));
        // Steps over the newline; after a last line without one, start passes the text's size and
        // the loop ends.
        start = end + 1;
        std::string_view label;
        if (open == nullptr) {
            if (ArmourLabel(line, "BEGIN", label)) {
                blocks.push_back(TLbPemBlock{Text(label), false, {}});
                open = &blocks.back();
                open->encrypted = label == "ENCRYPTED PRIVATE KEY";
                inHeaders = true;
                base64.Clear();
            }
            continue;
        }
        if (ArmourLabel(line, "END", label)) {
            if (label != open->label)
                Damaged("END line of \"" + Text(label) + "\" closes \"" + open->label + "\"");
            DecodeBase64(base64.View(), open->der);
            if (open->der.Empty()) Damaged("the block \"" + open->label + "\" holds no bytes");
            open = nullptr;
            continue;
        }
        if (ArmourLabel(line, "BEGIN", label))
            Damaged("a BEGIN line inside the block \"" + open->label + "\"");
        // A colon is no Base64 character, so it tells headers from data. After the first data line
        // headers are no longer recognised, and a late one fails in DecodeBase64.
        if (inHeaders && line.find(':') != std::string_view::npos) {
            if (StartsWith(line, "Proc-Type:") && line.find("ENCRYPTED") != std::string_view::npos)
                open->encrypted = true;
            else if (!StartsWith(line, "DEK-Info:"))
                Damaged("a header line the block cannot have");
            continue;
        }
        if (inHeaders && line.empty()) continue; // the blank line after headers
        inHeaders = false;
        // Inner blanks are dropped and line lengths are free; the characters themselves are judged
        // only when the END line triggers the decoding.
        for (char c : line)
            if (c != ' ' && c != '\t') base64.Append(&c, 1);
    }
    if (open != nullptr) Damaged("the block \"" + open->label + "\" has no END line");
    if (blocks.empty()) throw EInputError("not a PEM file (no -----BEGIN line)");
    return blocks;
}

Text PemEncode(std::string_view label, const uint8* der, std::size_t size) {
    Text out = "-----BEGIN " + Text(label) + "-----\n";
    std::size_t column = 0;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = size - i < 3 ? size - i : 3;
        // Places past the end of the input count as zero bits, which gives the canonical padding
        // DecodeBase64 insists on.
        const uint32 group =
            uint32(der[i]) << 16 | uint32(n > 1 ? der[i + 1] : 0) << 8 | (n > 2 ? der[i + 2] : 0);
        const char chars[4] = {kBase64Alphabet[group >> 18], kBase64Alphabet[(group >> 12) & 63],
                               n > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=',
                               n > 2 ? kBase64Alphabet[group & 63] : '='};
        out.append(chars, 4);
        column += 4;
        // Sixteen groups, or 48 bytes, fill a line. With exactly 48 bytes column is back at 0, so
        // no empty line precedes the END line.
        if (column == 64) {
            out.push_back('\n');
            column = 0;
        }
    }
    if (column != 0) out.push_back('\n');
    out += "-----END " + Text(label) + "-----\n";
    return out;
}

} // namespace ruririvuda
