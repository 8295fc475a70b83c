// The Base64 service as a host sees it.
#include <gtest/gtest.h>

#include "HostModule.h"

using namespace ruririvuda;

namespace {

TInterfacePtr<IBase64> New() {
    TInterfacePtr<IBase64> b;
    host::Module().Resolve<TLoadBase64Proc>("LoadBase64")(b.Out());
    return b;
}

const std::string kFailure =
    "\xD5\xCA\xB5\xA5\xCA\xFD\xBE\xDD\xD0\xC5\xCF\xA2\xBD\xE2\xD1\xB9\xCB\xF5\xCA\xA7\xB0\xDC\xA3\xA1";

TEST(HostBase64, TextsStreamsAndQuery) {
    auto b = New();
    EXPECT_EQ(b->EncodeText("abc"), "YWJj");
    EXPECT_EQ(b->EncodeText(""), "");
    EXPECT_EQ(b->DecodeText("YWI="), "ab");
    EXPECT_EQ(b->DecodeText(""), "");
    try {
        b->DecodeText("YWJj\n");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid Base64 Character");
    }
    TMemoryStream in(std::string("xabc")), out(std::string("12"));
    in.SetPosition(1);
    out.SetPosition(2);
    b->EncodeStream(in, out); // the host's streams, read and written where they stand
    EXPECT_EQ(out.DataString(), "12YWJj");
    EXPECT_EQ(in.Position(), 4);
    out.SetPosition(2);
    TMemoryStream back;
    b->DecodeStream(out, back);
    EXPECT_EQ(back.DataString(), "abc");
    EXPECT_TRUE(b.Query<IUnknown>(IID_IUnknown));
    EXPECT_FALSE(b.Query<ICompress>(IID_ICompress));
}

TEST(HostBase64, BillData) {
    auto b = New();
    // A hand-made LZO1X stream: the literal "ab", then the end-of-stream marker; then bytes after it.
    // 0x13 = a run of two literals. Table Base64 of 13 61 62 11 00 00 with '-' padding.
    EXPECT_EQ(b->DecodeBillData("E2FiEQAA"), "ab");
    EXPECT_EQ(b->DecodeBillData("E2Fi\r\nEQAA"), "ab");
    EXPECT_EQ(b->DecodeBillData("E2FiEQAAeHl6"), "ab"); // "xyz" after the marker is ignored
    for (const char* bad : {"", "QQ", "YWJj", "E2FiEQ--"}) EXPECT_EQ(b->DecodeBillData(bad), kFailure) << bad;
}

} // namespace
