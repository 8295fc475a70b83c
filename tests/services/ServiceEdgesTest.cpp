// Inputs at the edge of the services' layouts: a signed stream that is nothing but its trailer.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "asym/DsaSupport.h"
#include "asym/LbDSA.h"
#include "platform/Streams.h"
#include "services/uScSignature.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// The FIPS 186 example key as the service's hex texts (least significant byte first).
Text Number(const char* name) {
    return EngineHex(Fips()[name]);
}

TEST(Signature, AStreamOfTheTrailerAloneIsNotVerified) {
    TSecretBytes passphrase("the pass phrase", 15);
    auto* service = new TSignature(passphrase);
    service->AddRef();
    service->SetP(Number("p"));
    service->SetQ(Number("q"));
    service->SetG(Number("g"));
    service->SetX(Number("x"));
    service->SetY(Number("y"));
    // The trailer of a signed text, cut from its cipher text: r and s in range, over other bytes.
    const Text signedX = HexTextToBytes(service->SignTextToHex("x"));
    for (const Text& trailer : {Text(40, '\0'), signedX.substr(signedX.size() - 40)}) {
        TMemoryStream stream(trailer);
        EXPECT_FALSE(service->VerifyStreamInPlace(stream));
        EXPECT_EQ(stream.DataString(), trailer);
        Text hex;
        for (const unsigned char b : trailer)
            hex += "0123456789ABCDEF"[b >> 4], hex += "0123456789ABCDEF"[b & 15];
        EXPECT_FALSE(service->VerifyHexText(hex));
        EXPECT_EQ(hex, trailer);
    }
    // A trailer that does verify, made over the empty cipher text with this key: no cipher text a
    // signed file holds, refused as such.
    TMemoryStream empty;
    TLbDSA& dsa = service->Signer();
    dsa.SignFromStream(empty);
    Text signedEmpty(40, '\0');
    dsa.RValue.ExportBytes(signedEmpty.data(), 20);
    dsa.SValue.ExportBytes(signedEmpty.data() + 20, 20);
    TMemoryStream stream(signedEmpty);
    ExpectThrowMessage<ECipherException>([&] { service->VerifyStreamInPlace(stream); },
                                         "Invalid file format");
    EXPECT_EQ(stream.DataString(), signedEmpty);
    service->Release();
}

} // namespace
