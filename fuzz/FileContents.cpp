// The inspection over any bytes, with every kind of key given: no crash, and nothing reported that the
// library's own readers refuse. A compressed layout is whole exactly when the decompression step
// accepts the bytes, with as many bytes as it writes; a stored key is one the key reading takes; bill
// data is what its decoding accepts, to the same size; every decryption listed is one the cipher's own
// reading accepts, to the plain size given.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "asym/LbDSA.h"
#include "blowfish/Blowfish.h"
#include "engine/LbClass.h"
#include "inspect/uInspect.h"
#include "platform/Streams.h"
#include "layouts/BillData.h"
#include "layouts/ZLibLayout.h"

using namespace ruririvuda;
using namespace ruririvuda::fuzz;

namespace {

const TSecretBytes kPhrase("fuzz phrase", 11), kKey("fuzz key", 8), kIV("fuzz iv", 7), kProtection("protect", 7);

int64 AesPlainSize(const std::string& bytes, const TDecryption& d) {
    TLbRijndael aes;
    aes.SetKeySize(ks256);
    aes.SetCipherMode(d.mode == "cbc" ? cmCBC : cmECB);
    aes.SetKeyFromPassphrase(kPhrase.Data(), kPhrase.Size());
    if (d.form == "text") {
        std::string base64;
        for (char c : bytes)
            if (c != '\n' && c != '\r') base64.push_back(c);
        return static_cast<int64>(aes.DecryptText(base64).size());
    }
    const std::string cipher = d.form == "signed" ? bytes.substr(0, bytes.size() - 40) : bytes;
    TStringStream in(cipher);
    TMemoryStream out;
    aes.DecryptStreamTo(in, out);
    return out.Size();
}

int64 BlowfishPlainSize(const std::string& bytes, const TDecryption& d) {
    TBlowfish bf;
    bf.SetCipherMode(d.mode == "ecb" ? ECB : d.mode == "cbc" ? CBC : d.mode == "cfb" ? CFB : OFB);
    bf.SetStringMode(d.form == "text" ? smEncode : smNormal);
    bf.SetKeyFromBytes(kKey.Data(), static_cast<int32>(kKey.Size()) - 1, static_cast<int32>(kKey.Size()));
    bf.SetIVFromBytes(kIV.Data(), static_cast<int32>(kIV.Size()) - 1, static_cast<int32>(kIV.Size()));
    std::string text = bytes, plain;
    if (d.form == "text" && !text.empty() && text.back() == '\n') text.pop_back();
    if (d.form == "text" && !text.empty() && text.back() == '\r') text.pop_back();
    bf.DecryptText(text, plain);
    return static_cast<int64>(plain.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TInspectKeys keys;
    keys.passphrase = &kPhrase;
    keys.blowfishKey = &kKey;
    keys.blowfishIV = &kIV;
    keys.protection = &kProtection;
    // Short reads, as a pipe gives them.
    THostStream in(bytes, 7);
    const TInspectReport r = InspectStream(in, "f", keys);

    THostStream source(bytes), out;
    bool accepted = true;
    try {
        DecompressStep(source, out);
    } catch (const Exception&) {
        accepted = false;
    }
    const bool whole = r.format == TInspectFormat::Compressed && r.compressed.whole;
    Check(whole == accepted, "whole differs from what decompression accepts");
    if (whole) Check(r.compressed.inflated == static_cast<int64>(out.Bytes().size()), "inflated count differs");

    if (r.format == TInspectFormat::DsaKey) {
        TLbDSAPrivateKey key(aks1024);
        if (r.key.isProtected) key.SetProtectionPhrase(Text(kProtection.View()));
        TStringStream stored(bytes);
        try {
            key.ReadFromStream(stored);
        } catch (const Exception&) {
            Fail("a key the key reading refuses");
        }
    }
    if (r.format == TInspectFormat::BillData) {
        const Text plain = DecodeBillDataText(bytes);
        Check(plain != kBillDataFailure && static_cast<int64>(plain.size()) == r.billPlainSize,
              "bill data its decoding refuses");
    }
    for (const TDecryption& d : r.decrypts) {
        try {
            const int64 plain = d.cipher == "aes" ? AesPlainSize(bytes, d) : BlowfishPlainSize(bytes, d);
            Check(plain == d.plainSize, "a decryption's plain size differs");
        } catch (const Exception&) {
            Fail("a decryption the cipher refuses");
        }
    }
    return 0;
}
