/*
 * Checks the TLbRijndael component from the outside: its defaults, key handling, size arithmetic,
 * and round trips over text, streams and files in ECB and CBC. Expected values come from calling
 * KeyFromPassphrase and RijndaelStreamECB directly, so the component is compared with the
 * functions beneath it and not just with itself. Each test builds its own component, and the order
 * of calls inside a test matters, because key bytes, key size and mode persist from one call to
 * the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "VectorFile.h"
#include "engine/LbCipher.h"
#include "engine/LbClass.h"
#include "engine/LbProc.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// Copies the whole 32-byte key buffer by default, whatever KeyLength is, so tests can also see the
// bytes beyond the key in use. The copy stays fixed when the component's key changes later.
std::string KeyBytes(const TLbRijndael& r, std::size_t n = 32) {
    return std::string(reinterpret_cast<const char*>(r.Key()), n);
}

std::string PhraseKey(const std::string& phrase, int32 n) {
    std::string key(static_cast<std::size_t>(n), '\0');
    KeyFromPassphrase(key.data(), n, phrase);
    return key;
}

TEST(LbRijndael, NewComponentAndKeySizes) {
    TLbRijndael r;
    EXPECT_EQ(r.CipherMode(), cmECB);
    EXPECT_EQ(r.KeySize(), ks128);
    EXPECT_EQ(r.KeyLength(), 16);
    EXPECT_EQ(KeyBytes(r), std::string(32, '\0'));
    EXPECT_EQ(r.Version(), "2.07");
    r.SetVersion("9.99");
    EXPECT_EQ(r.Version(), "2.07");

    const std::pair<TLbKeySizeRDL, int32> sizes[] = {{ks192, 24}, {ks256, 32}, {ks128, 16}};
    // Derived while the size is still ks128, so only the first 16 bytes are filled. The snapshot
    // covers all 32 bytes and must survive each size change.
    r.SetKeyFromPassphrase("first");
    const std::string before = KeyBytes(r);
    for (const auto& [size, length] : sizes) {
        r.SetKeySize(size);
        EXPECT_EQ(r.KeySize(), size);
        EXPECT_EQ(r.KeyLength(), length);
        EXPECT_EQ(KeyBytes(r), before); // a size change does not rederive the key
    }
}

// Only the first KeyLength bytes are set; the rest keep their values.
TEST(LbRijndael, KeysFromPassphrasesAndAtRandom) {
    TLbRijndael r;
    r.SetKeySize(ks256);
    r.SetKeyFromPassphrase("pass phrase");
    EXPECT_EQ(KeyBytes(r), PhraseKey("pass phrase", 32));
    r.SetKeySize(ks128);
    r.SetKeyFromPassphrase("other");
    // Bytes 0 to 15 come from the new 16-byte derivation, while bytes 16 to 31 are still the
    // second half of the earlier 32-byte one.
    EXPECT_EQ(KeyBytes(r), PhraseKey("other", 16) + PhraseKey("pass phrase", 32).substr(16));

    r.SetRandomKey();
    const std::string random = KeyBytes(r);
    EXPECT_NE(random.substr(0, 16), PhraseKey("other", 16));
    EXPECT_EQ(random.substr(16), PhraseKey("pass phrase", 32).substr(16));
    r.SetRandomKey();
    EXPECT_NE(KeyBytes(r).substr(0, 16), random.substr(0, 16));
}

TEST(LbRijndael, EncryptedSizeIsTheEcbSize) {
    TLbRijndael r;
    r.SetCipherMode(cmCBC);
    // Padding always adds 1 to 16 bytes, so the result is (size / 16 + 1) * 16: 15 gives 16, but
    // 16 gives 32. The largest uint32 gives 2^32, which needs the 64-bit result.
    const std::pair<uint32, int64> cases[] = {
        {0, 16}, {15, 16}, {16, 32}, {17, 32}, {0xFFFFFFFFu, 0x100000000LL}};
    for (const auto& [size, expected] : cases) EXPECT_EQ(r.EncryptedSize(size), expected) << size;
}

TEST(LbRijndael, TextsInBothModes) {
    TLbRijndael r;
    r.SetKeySize(ks256);
    r.SetKeyFromPassphrase("Ecnfejj Vzypcbb Atlynfw; Qhcvyp: Zofsjsk; "
                           "pzulqentavromxiwygekbolpqarnzetuvxo7mlykqebgwnpoftrc");
    const std::string ecb = r.EncryptText("");
    EXPECT_EQ(ecb.size(), 24u);
    EXPECT_EQ(r.DecryptText(ecb), "");
    EXPECT_EQ(r.EncryptText("same"), r.EncryptText("same"));
    r.SetCipherMode(cmCBC);
    const std::string cbc = r.EncryptText("");
    // 44 characters is the Base64 length of 32 bytes, against 24 for the 16 bytes of ECB: CBC
    // output carries one block more.
    EXPECT_EQ(cbc.size(), 44u);
    EXPECT_EQ(r.DecryptText(cbc), "");
    EXPECT_EQ(r.DecryptText(r.EncryptText("round trip")), "round trip");
    // The mode chooses the layout: a CBC text read as ECB is not the plain text.
    const std::string twenty(20, 'p');
    const std::string cbc20 = r.EncryptText(twenty);
    r.SetCipherMode(cmECB);
    std::string asEcb;
    // Wrong-mode decryption may throw or return garbage. Both pass, since asEcb stays empty after
    // a throw.
    try {
        asEcb = r.DecryptText(cbc20);
    } catch (const ECipherException&) {
    }
    EXPECT_NE(asEcb, twenty);
}

// Streams are used as the caller left them; the key in use is the first KeyLength bytes.
TEST(LbRijndael, StreamsAndFiles) {
    TLbRijndael r;
    r.SetKeySize(ks192);
    r.SetKeyFromPassphrase("k");
    TStringStream in("abcdefghijklmnopqrstuvwxyz");
    in.SetPosition(0);
    TMemoryStream cipher;
    r.EncryptStreamTo(in, cipher);
    EXPECT_EQ(in.Position(), 26);
    // 26 bytes are padded to 32.
    EXPECT_EQ(cipher.Position(), 32);
    TStringStream direct("abcdefghijklmnopqrstuvwxyz");
    TMemoryStream expected;
    RijndaelStreamECB(direct, expected, r.Key(), 24, true);
    EXPECT_EQ(cipher.DataString(), expected.DataString());
    // Decryption reads from the current position, which is at the end after writing; without the
    // rewind it would find no cipher text.
    cipher.SetPosition(0);
    TMemoryStream back;
    r.DecryptStreamTo(cipher, back);
    EXPECT_EQ(back.DataString(), "abcdefghijklmnopqrstuvwxyz");

    TTempDir dir;
    r.SetCipherMode(cmCBC);
    const std::string source = dir.Write("plain.txt", "file contents");
    r.EncryptFileTo(source, dir.File("cipher.bin"));
    // 13 bytes pad to 16, plus the extra CBC block.
    EXPECT_EQ(ReadFile(dir.File("cipher.bin")).size(), 32u);
    r.DecryptFileTo(dir.File("cipher.bin"), dir.File("back.txt"));
    EXPECT_EQ(ReadFile(dir.File("back.txt")), "file contents");
    EXPECT_THROW(r.DecryptFileTo(dir.File("none"), dir.File("x")), EFOpenError);
}

// Dispatch goes through the slots of the abstract classes.
TEST(LbRijndael, WorksThroughItsBasesAndItsOwner) {
    TComponent owner;
    auto* r = new TLbRijndael(&owner);
    EXPECT_EQ(r->Owner(), &owner);
    TLbSymmetricCipher& symmetric = *r;
    symmetric.SetKeyFromPassphrase("phrase");
    TLbCipher& cipher = *r;
    EXPECT_EQ(cipher.DecryptText(cipher.EncryptText("via base")), "via base");
    EXPECT_EQ(cipher.EncryptedSize(1), 16);
    // The owner destroys it.
}

} // namespace
