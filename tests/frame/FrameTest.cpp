#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <RURirivuda/RURirivuda.h>

#include "TestSupport.h"
#include "frame/uDLLEntryBase.h"
#include "frame/uSettings.h"
#include "frame/uSingleton.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// A service that counts its destructions, to watch the factory rule and the last release.
int destroyed = 0;
class TProbe final : public TScInterfacedObject<ICRC32> {
public:
    ~TProbe() override { ++destroyed; }
    Text RURIRIVUDA_CALL DigestOfFile(const Text&) override { return {}; }
    Text RURIRIVUDA_CALL DigestOfStream(TStream&) override { return {}; }
    Text RURIRIVUDA_CALL DigestOfText(const Text&) override { return "probe"; }
    uint32 RURIRIVUDA_CALL SeededFileChecksum(const Text&, uint32) override { return 0; }
};

TEST(ServiceObject, FactoryStoresTheNewReferenceThenReleasesTheOld) {
    destroyed = 0;
    ICRC32* variable = nullptr;
    DeliverService<TProbe>(&variable);
    ICRC32* first = variable;
    ASSERT_NE(first, nullptr);
    DeliverService<TProbe>(&variable);
    EXPECT_NE(variable, first);
    EXPECT_EQ(destroyed, 1); // the only reference to the first object was in the variable
    EXPECT_EQ(variable->Release(), 0);
    EXPECT_EQ(destroyed, 2);
}

TEST(ServiceObject, QueryByGuid) {
    ICRC32* crc = nullptr;
    DeliverService<TProbe>(&crc);
    for (const TGUID* iid : {&IID_ICRC32, &IID_IHash, &IID_IUnknown}) {
        void* out = nullptr;
        EXPECT_EQ(crc->QueryInterface(*iid, &out), 0);
        EXPECT_EQ(out, static_cast<void*>(crc));
        EXPECT_EQ(crc->Release(), 1);
    }
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(crc->QueryInterface(IID_ICrypto, &out), static_cast<int32>(0x80004002u));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(crc->Release(), 0);
}

TEST(ServiceObject, CountIsAtomic) {
    ICRC32* crc = nullptr;
    DeliverService<TProbe>(&crc);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([crc] {
            for (int i = 0; i < 10000; ++i) {
                crc->AddRef();
                crc->Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(crc->AddRef(), 2);
    crc->Release();
    crc->Release();
}

// ---- singleton registry ----

struct TCounter : TSingleton {
    static int registered, alive;
    static Text ClassName() { return "TCounter"; }
    TCounter() { ++alive; }
    ~TCounter() override { --alive; }
    void InstanceRegistered() override { ++registered; }
};
int TCounter::registered = 0, TCounter::alive = 0;

// Obtains another singleton from its constructor: the lock is re-entrant.
struct TNested : TSingleton {
    static Text ClassName() { return "tnested"; }
    TNested() { ObtainSingleton<TCounter>(); }
};

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        FreeRegistry();
        CreateRegistry();
        TCounter::registered = TCounter::alive = 0;
    }
    void TearDown() override { CreateRegistry(); }
};

TEST_F(Registry, ObtainDropAndClear) {
    TCounter* a = ObtainSingleton<TCounter>();
    EXPECT_EQ(ObtainSingleton<TCounter>(), a);
    EXPECT_EQ(TCounter::registered, 1);
    DropSingleton(nullptr);
    DropSingleton(SingletonClassOf<TNested>()); // never obtained
    EXPECT_EQ(TCounter::alive, 1);
    DropSingleton(SingletonClassOf<TCounter>());
    EXPECT_EQ(TCounter::alive, 0);
    ObtainSingleton<TCounter>();
    EXPECT_EQ(TCounter::registered, 2);
    ObtainSingleton<TNested>(); // would deadlock with a plain lock
    EXPECT_EQ(SingletonRegistry.load()->Count(), 2u);
    FreeRegistry();
    EXPECT_EQ(TCounter::alive, 0);
    EXPECT_EQ(SingletonRegistry.load(), nullptr);
    FreeRegistry(); // a second clear does nothing
    ExpectThrowMessage<Exception>([] { ObtainSingleton<TCounter>(); },
                                  "The singleton registry has been cleared");
    DropSingleton(SingletonClassOf<TCounter>()); // nothing to drop
}

TEST_F(Registry, NamesAreComparedWithoutCase) {
    struct TUpper : TSingleton {
        static Text ClassName() { return "TCOUNTER"; }
    };
    TCounter* a = ObtainSingleton<TCounter>();
    EXPECT_EQ(ObtainSingleton(*SingletonClassOf<TUpper>()), a);
}

TEST_F(Registry, ThreadsObtainOneInstance) {
    std::vector<std::thread> threads;
    std::vector<TSingleton*> got(8);
    for (int t = 0; t < 8; ++t) threads.emplace_back([&got, t] { got[t] = ObtainSingleton<TCounter>(); });
    for (auto& t : threads) t.join();
    for (auto* p : got) EXPECT_EQ(p, got[0]);
    EXPECT_EQ(TCounter::registered, 1);
}

// ---- settings ----

std::string Value(const TSecretBytes& secret) {
    return std::string(secret.View());
}

std::string SecretFileText(const std::string& name) {
    return Value(ReadSecretFile(name, "Passphrase"));
}

TEST(Settings, FilesLoseOneTrailingNewlineOnly) {
    TTempDir dir;
    EXPECT_EQ(SecretFileText(dir.Write("a", "phrase\n")), "phrase");
    EXPECT_EQ(SecretFileText(dir.Write("b", "phrase\r\n")), "phrase");
    EXPECT_EQ(SecretFileText(dir.Write("c", "phrase\n\n")), "phrase\n");
    EXPECT_EQ(SecretFileText(dir.Write("d", std::string("p\0q ", 4))), std::string("p\0q ", 4));
    const std::string largest(kMaxSecretFileBytes, 'k');
    EXPECT_EQ(SecretFileText(dir.Write("e", largest)), largest);
    EXPECT_EQ(SecretFileText(dir.Write("f", largest.substr(1) + "\n")), largest.substr(1));
}

// Files without a size (devices, FIFOs, pipes) are read to their end; a file over the bound and one
// that holds nothing are refused by name instead of giving a pass phrase nobody chose.
TEST(Settings, AnyKindOfFileAndItsLimits) {
    TTempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "through a fifo\n"; });
    EXPECT_EQ(SecretFileText(fifo), "through a fifo");
    writer.join();

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::write(pipeEnds[1], "piped", 5), 5);
    ::close(pipeEnds[1]);
    EXPECT_EQ(SecretFileText("/dev/fd/" + std::to_string(pipeEnds[0])), "piped");
    ::close(pipeEnds[0]);

    const struct {
        std::string file, message;
    } refused[] = {
        {"/dev/zero", "The Passphrase setting's file \"/dev/zero\" is larger than 65536 bytes"},
        {"/dev/urandom", "The Passphrase setting's file \"/dev/urandom\" is larger than 65536 bytes"},
        {dir.Write("big", std::string(kMaxSecretFileBytes + 1, 'k')),
         "The Passphrase setting's file \"" + dir.File("big") + "\" is larger than 65536 bytes"},
        {"/dev/null", "The Passphrase setting's file \"/dev/null\" holds no secret"},
        {dir.Write("empty", ""),
         "The Passphrase setting's file \"" + dir.File("empty") + "\" holds no secret"},
        {dir.Write("lf", "\n"), "The Passphrase setting's file \"" + dir.File("lf") + "\" holds no secret"},
        {dir.Write("crlf", "\r\n"),
         "The Passphrase setting's file \"" + dir.File("crlf") + "\" holds no secret"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file);
        ExpectThrowMessage<Exception>([&] { ReadSecretFile(c.file, "Passphrase"); }, c.message);
    }
    // The setters name their own setting, and a refused file leaves the value as it was.
    SetTokenKey("before");
    ExpectThrowMessage<Exception>([] { SetTokenKeyFromFile("/dev/null"); },
                                  "The TokenKey setting's file \"/dev/null\" holds no secret");
    EXPECT_EQ(Value(TokenKeySetting()), "before");
    SetTokenKey(Text(kDefaultTokenKey));
}

TEST(Settings, DefaultsAndAnUnusableFileAtFirstUse) {
    ::unsetenv("RURIRIVUDA_PASSPHRASE_FILE");
    LoadSettings();
    EXPECT_EQ(Value(PassphraseSetting()), kDefaultPassphrase);
    EXPECT_EQ(PassphraseSetting().Size(), 94u);
    EXPECT_EQ(Value(TokenKeySetting()), "kepo71tz");

    TTempDir dir;
    ::setenv("RURIRIVUDA_PASSPHRASE_FILE", dir.File("missing").c_str(), 1);
    LoadSettings(); // no error yet
    EXPECT_THROW(PassphraseSetting(), Exception);
    ::setenv("RURIRIVUDA_PASSPHRASE_FILE", "/dev/null", 1);
    LoadSettings();
    ExpectThrowMessage<Exception>([] { PassphraseSetting(); },
                                  "The setting file named by RURIRIVUDA_PASSPHRASE_FILE cannot be used: The "
                                  "Passphrase setting's file \"/dev/null\" holds no secret");
    SetPassphrase("set by code");
    EXPECT_EQ(Value(PassphraseSetting()), "set by code");
    ::setenv("RURIRIVUDA_PASSPHRASE_FILE", dir.Write("p", "from file\n").c_str(), 1);
    LoadSettings();
    EXPECT_EQ(Value(PassphraseSetting()), "from file");
    ::unsetenv("RURIRIVUDA_PASSPHRASE_FILE");
    LoadSettings();
}

} // namespace
