// The CRC-32 service as a host sees it: through the module's export and the interfaces only.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "HostModule.h"

using namespace ruririvuda;

namespace {

TInterfacePtr<ICRC32> NewCrc32() {
    TInterfacePtr<ICRC32> crc;
    host::Module().Resolve<TLoadCRC32Proc>("LoadCRC32")(crc.Out());
    return crc;
}

std::string TempFile(const std::string& name, const std::string& bytes) {
    const std::string path = testing::TempDir() + "host-" + name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a caller opens the path; binary mode keeps line ends unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(HostCrc32, DigestsOfTextStreamAndFile) {
    auto crc = NewCrc32();
    // The digest is the checksum as unsigned decimal text: 0xCBF43926, the well-known check value,
    // is above 2^31 and would print as -873187034 if taken as signed.
    EXPECT_EQ(crc->DigestOfText("123456789"), "3421780262");
    EXPECT_EQ(crc->DigestOfText(""), "0");
    TMemoryStream stream(std::string("x123456789"));
    // Skips the x: the digest covers bytes 1 to 9, from the current position to the end, and
    // leaves the position at 10, so the next digest covers nothing.
    stream.SetPosition(1);
    EXPECT_EQ(crc->DigestOfStream(stream), "3421780262");
    EXPECT_EQ(stream.Position(), 10);
    EXPECT_EQ(crc->DigestOfStream(stream), "0");
    const std::string file = TempFile("crc.txt", "abc");
    EXPECT_EQ(crc->DigestOfFile(file), "891568578");
    // Here the checksum comes as an integer, and both extreme seeds must give the digest's number.
    EXPECT_EQ(crc->SeededFileChecksum(file, 0), 891568578u);
    EXPECT_EQ(crc->SeededFileChecksum(file, 0xFFFFFFFFu), 891568578u);
    // A stream of the host's own: the module reads through the host's vtable.
    TFileStream hostFile(file, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(crc->DigestOfStream(hostFile), "891568578");
    std::remove(file.c_str());
}

TEST(HostCrc32, QueryByGuid) {
    auto crc = NewCrc32();
    auto asHash = crc.Query<IHash>(IID_IHash);
    auto asUnknown = crc.Query<IUnknown>(IID_IUnknown);
    auto again = crc.Query<ICRC32>(IID_ICRC32);
    ASSERT_TRUE(asHash && asUnknown && again);
    EXPECT_EQ(static_cast<void*>(asHash.Get()), static_cast<void*>(crc.Get()));
    EXPECT_EQ(static_cast<void*>(asUnknown.Get()), static_cast<void*>(crc.Get()));
    EXPECT_EQ(asHash->DigestOfText("abc"), "891568578");

    // Starts out non-null, so the nullptr check below shows that a refused query (E_NOINTERFACE)
    // overwrites the pointer.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(crc->QueryInterface(IID_ICrypto, &out), static_cast<int32>(0x80004002u));
    EXPECT_EQ(out, nullptr);
}

TEST(HostCrc32, ReferenceCounting) {
    auto load = host::Module().Resolve<TLoadCRC32Proc>("LoadCRC32");
    ICRC32* a = nullptr;
    ICRC32* b = nullptr;
    load(&a);
    load(&b);
    EXPECT_NE(a, b);
    // A new object starts with one reference, the caller's, so AddRef answers 2 and Release goes
    // back to 1.
    EXPECT_EQ(a->AddRef(), 2);
    EXPECT_EQ(a->Release(), 1);
    // The variable holds the only reference to a: the factory stores a new object, then releases a.
    ICRC32* old = a;
    load(&a);
    // Only the address in old is used, as its object is gone; storing before releasing keeps the
    // new object from reusing that address.
    EXPECT_NE(a, old);
    EXPECT_EQ(b->Release(), 0); // releasing one leaves the other working
    EXPECT_EQ(a->DigestOfText("abc"), "891568578");
    EXPECT_EQ(a->Release(), 0);
}

TEST(HostCrc32, MissingFileRaisesTheOpenErrorByType) {
    auto crc = NewCrc32();
    const std::string missing = testing::TempDir() + "host-no-such-file.bin";
    try {
        crc->DigestOfFile(missing);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
    }
    EXPECT_THROW(crc->SeededFileChecksum(missing, 1), EStreamError); // caught through its base too
    EXPECT_THROW(crc->DigestOfFile(missing), Exception);
    EXPECT_EQ(crc->DigestOfText("abc"), "891568578"); // still usable
}

TEST(HostModule, ClearSingletonsTwice) {
    auto clear = host::Module().Resolve<TClearSingletonsProc>("ClearSingletons");
    clear();
    // A repeated clear must do no harm, and the factory must still work after it.
    clear();
    EXPECT_EQ(NewCrc32()->DigestOfText("abc"), "891568578");
}

} // namespace
