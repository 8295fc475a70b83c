// Signed streams and hex texts from any bytes, verified under a fixed key: an answer or the layout's
// error, never a fault; an input that does not verify is left exactly as it was; the stream, the hex
// text and the service's own steps answer alike. Then the input is signed (over the cipher text and
// over the empty digest) and must verify on every path, and fail once a byte of it is changed. An
// input that is not a CBC cipher text of whole blocks and a 40-byte trailer never verifies.
#include <cstdint>
#include <cstdlib>

#include <RURirivuda/Exceptions.h>

#include "FuzzSupport.h"
#include "engine/LbUtils.h"
#include "services/uScSignature.h"

using namespace ruririvuda;
using namespace ruririvuda::fuzz;

namespace {

TSignature* MakeService(TSignedDigest digest) {
    const TSecretBytes phrase("fuzz", 4);
    auto* s = new TSignature(phrase, digest);
    s->AddRef();
    // The FIPS 186 example key (least significant byte first).
    s->SetP("9102C831EE3607ECC22437F8FB3D6949AC7AAB32ACADE9C2AF0E21B7C52F76D0E582780D4F32B8CBF70C8DFB3AD8"
            "C0EACB"
            "6968B09B75253DAA76224994A4F28D");
    s->SetQ("5F91CEDA8EF430ED2D4F3B99EEC87E738C2173C7");
    s->SetG("0288D7E653AF72C58C084B466F9F2EC49C5C922195B7E558BFBA24FAE59DCB712E2CCE99F310FF3BCBEF6C952255"
            "9D2900B5"
            "4C5BA5633141130AEA3978026D62");
    s->SetY("33E30E036BA7309669064CF433BA8F8574ECC05C257C8C0B66EF7216EF363A2D219DDA75566CFD9B852AB67BA77A"
            "6F34D7B0"
            "D1789DF219A812165BD771181319");
    s->SetX("1406268B493B2E7BFC0F1CDE2F37BA3D22B37020");
    return s;
}

TSignature& Service(TSignedDigest digest) {
    static TSignature* cipherText = MakeService(TSignedDigest::CipherText);
    static TSignature* empty = MakeService(TSignedDigest::Empty);
    return digest == TSignedDigest::Empty ? *empty : *cipherText;
}

struct TAnswer {
    std::string error; // empty when none
    TVerifyOutcome outcome = TVerifyOutcome::NotVerified;
    std::string bytes; // what the input holds afterwards
    bool operator==(const TAnswer&) const = default;
};

TAnswer ViaStream(TSignature& service, const std::string& bytes, bool legacy) {
    TAnswer answer;
    TMemoryStream stream(bytes);
    try {
        answer.outcome = service.VerifyStream(stream, legacy);
    } catch (const Exception& e) {
        answer.error = e.what();
    }
    answer.bytes = stream.DataString();
    if (answer.outcome == TVerifyOutcome::NotVerified)
        Check(answer.bytes == bytes, "a stream that did not verify changed");
    return answer;
}

// The same bytes as hex digits: the answer and the plain bytes must be the stream's. withHost: also
// through a host's stream (each verification costs modular powers: the target runs it where it
// matters).
TAnswer ViaHex(TSignature& service, const std::string& bytes, bool legacy, bool withHost) {
    TAnswer answer;
    const Text hex = BytesToHex(bytes.data(), static_cast<int32>(bytes.size()));
    Text text = hex;
    try {
        answer.outcome = service.VerifyHex(text, legacy);
    } catch (const Exception& e) {
        answer.error = e.what();
        Check(text == hex, "a text changed by a failed verification");
        text = bytes;
    }
    answer.bytes = text;
    if (!withHost) return answer;
    // The host's stream takes the same path as the library's.
    THostStream host(bytes);
    try {
        const TVerifyOutcome outcome = service.VerifyStream(host, legacy);
        Check(outcome == answer.outcome, "a host's stream answers differently");
        Check(host.Bytes() == answer.bytes, "a host's stream holds other bytes");
    } catch (const Exception& e) {
        Check(answer.error == e.what(), "a host's stream fails differently");
        Check(host.Bytes() == bytes, "a host's stream changed by a failed verification");
    }
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text bytes(reinterpret_cast<const char*>(data), size);
    // The setting's empty digest accepts what the request does, so three ways cover all.
    const struct {
        TSignedDigest digest;
        bool legacy;
    } ways[] = {
        {TSignedDigest::CipherText, false}, {TSignedDigest::CipherText, true}, {TSignedDigest::Empty, false}};
    // Only a CBC cipher text of whole blocks (two at least) and the 40-byte trailer can verify.
    const bool layout = bytes.size() >= 72 && (bytes.size() - 40) % 16 == 0;
    for (const auto& way : ways) {
        TSignature& service = Service(way.digest);
        const TAnswer answer = ViaStream(service, bytes, way.legacy);
        Check(answer == ViaHex(service, bytes, way.legacy, !way.legacy), "stream and hex differ");
        Check(layout || answer.outcome == TVerifyOutcome::NotVerified,
              "an input of no signed layout verifies");
    }
    // The input as a hex text of its own.
    Text text = bytes;
    try {
        if (!Service(TSignedDigest::CipherText).VerifyHexText(text))
            Check(text == HexTextToBytes(bytes), "not the decoded signed bytes");
    } catch (const Exception&) {
        Check(text == bytes, "a text changed by a failed verification");
    }

    // Signed here: verifies on every path and gives the input back; one changed byte does not verify
    // (over the cipher text) or, over the empty digest, changes only what is decrypted.
    for (const TSignedDigest digest : {TSignedDigest::CipherText, TSignedDigest::Empty}) {
        TSignature& service = Service(digest);
        TMemoryStream stream(bytes);
        service.SignStreamInPlace(stream);
        const std::string signedBytes = stream.DataString();
        Check(signedBytes.size() == (size / 16 + 2) * 16 + 40, "not the signed layout's size");
        const Text hex = service.SignTextToHex(bytes);
        Check(hex.size() == 2 * signedBytes.size(), "the signed text has another size");
        const TAnswer fromStream = ViaStream(service, signedBytes, false),
                      fromText =
                          ViaHex(service, HexTextToBytes(hex), false, digest == TSignedDigest::CipherText);
        for (const TAnswer& answer : {fromStream, fromText})
            Check(answer.error.empty() && answer.outcome != TVerifyOutcome::NotVerified &&
                      answer.bytes == bytes,
                  "a signed input does not verify");
        if (digest == TSignedDigest::CipherText && size > 0) {
            std::string changed = signedBytes;
            const size_t at = data[0] % changed.size();
            changed[at] = static_cast<char>(changed[at] ^ (1 + data[size - 1] % 255));
            Check(ViaStream(service, changed, true).outcome == TVerifyOutcome::NotVerified,
                  "a changed signed input verifies");
        }
    }
    return 0;
}
