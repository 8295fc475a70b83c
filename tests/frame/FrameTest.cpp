#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include <RURirivuda/RURirivuda.h>

#include "TestSupport.h"
#include "frame/uDLLEntryBase.h"
#include "frame/uSecurityEntry.h"
#include "frame/uSettings.h"
#include "frame/uSingleton.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// A service that counts its destructions, to watch the factory rule and the last release. While a host
// variable is watched, it records whether that variable still held the dying object.
int destroyed = 0;
ICRC32** watched = nullptr;
bool diedWhileStored = false;
class TProbe final : public TScInterfacedObject<ICRC32> {
public:
    ~TProbe() override {
        ++destroyed;
        if (watched && *watched == this) diedWhileStored = true;
    }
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
    // The old object goes only once the variable holds the new one: a host's destructor callback
    // that looks at the variable never sees a dying object there.
    watched = &variable;
    diedWhileStored = false;
    DeliverService<TProbe>(&variable);
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(diedWhileStored);
    watched = nullptr;
    EXPECT_EQ(variable->Release(), 0);
    EXPECT_EQ(destroyed, 3);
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

// A nested creation inserts into the name index while the outer one is under way; every name must
// still be found afterwards, whichever side of the outer name the inner ones sort to.
struct TInnerA : TSingleton {
    static Text ClassName() { return "a-inner"; }
};
struct TInnerZ : TSingleton {
    static Text ClassName() { return "z-inner"; }
};
struct TOuter : TSingleton {
    static Text ClassName() { return "m-outer"; }
    TOuter() {
        ObtainSingleton<TInnerA>();
        ObtainSingleton<TInnerZ>();
    }
};

TEST_F(Registry, NameIndexAfterNestedCreation) {
    TOuter* outer = ObtainSingleton<TOuter>();
    TInnerA* a = ObtainSingleton<TInnerA>();
    TInnerZ* z = ObtainSingleton<TInnerZ>();
    EXPECT_EQ(SingletonRegistry.load()->Count(), 3u);
    EXPECT_EQ(ObtainSingleton<TOuter>(), outer);
    EXPECT_EQ(ObtainSingleton<TInnerA>(), a);
    EXPECT_EQ(ObtainSingleton<TInnerZ>(), z);
    EXPECT_EQ(SingletonRegistry.load()->Count(), 3u);
}

// Creation is slow, so every thread asks while the first is still constructing: without the
// registry's lock each would make its own instance, every time.
struct TSlow : TSingleton {
    static std::atomic<int> made;
    static Text ClassName() { return "TSlow"; }
    TSlow() {
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};
std::atomic<int> TSlow::made{0};

TEST_F(Registry, ThreadsObtainOneInstance) {
    TSlow::made = 0;
    std::vector<std::thread> threads;
    std::vector<TSingleton*> got(8);
    std::latch start(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&got, &start, t] {
            start.arrive_and_wait();
            got[t] = ObtainSingleton<TSlow>();
        });
    for (auto& t : threads) t.join();
    for (auto* p : got) EXPECT_EQ(p, got[0]);
    EXPECT_EQ(TSlow::made, 1);
    EXPECT_EQ(SingletonRegistry.load()->Count(), 1u);
}

// Clearing from several threads at once: one takes the registry out and destroys it, the others find
// nothing. The instance's destructor is slow so that the calls overlap.
struct TSlowToGo : TSingleton {
    static std::atomic<int> gone;
    static Text ClassName() { return "TSlowToGo"; }
    ~TSlowToGo() override {
        ++gone;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};
std::atomic<int> TSlowToGo::gone{0};

TEST_F(Registry, ConcurrentClearsDestroyItOnce) {
    TSlowToGo::gone = 0;
    ObtainSingleton<TSlowToGo>();
    std::latch start(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&start] {
            start.arrive_and_wait();
            FreeRegistry();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(TSlowToGo::gone, 1);
    EXPECT_EQ(SingletonRegistry.load(), nullptr);
    FreeRegistry();
    EXPECT_EQ(TSlowToGo::gone, 1);
}

// Threads obtain and drop while another clears and recreates the registry: each either finds a
// registry and gets an instance, or is told it was cleared; none may touch a registry or an instance
// being freed (the sanitizer builds see that).
struct TBusy : TSingleton {
    static std::atomic<int> alive;
    static Text ClassName() { return "TBusy"; }
    TBusy() { ++alive; }
    ~TBusy() override { --alive; }
};
std::atomic<int> TBusy::alive{0};

TEST_F(Registry, ObtainAndDropWhileClearing) {
    std::atomic<bool> stop{false};
    std::atomic<int> obtained{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (!stop) {
                try {
                    // The instance itself may go with the next clear: only the registry's answer counts.
                    if (ObtainSingleton(*SingletonClassOf<TBusy>()) != nullptr) ++obtained;
                } catch (const Exception&) {
                    ++refused;
                }
                if (t == 0) DropSingleton(SingletonClassOf<TBusy>());
                std::this_thread::yield(); // lets the clearing thread have the lock now and then
            }
        });
    // Each round clears while the workers call, then waits until they obtained from the new registry a
    // few times, so that every round overlaps their calls however busy the machine is.
    int stalledRound = -1;
    for (int round = 0; round < 200 && stalledRound < 0; ++round) {
        FreeRegistry();
        std::this_thread::yield();
        CreateRegistry();
        const int before = obtained;
        if (!WaitUntil([&] { return obtained >= before + 8; })) stalledRound = round;
    }
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(stalledRound, -1) << "the workers obtained nothing from a recreated registry for a minute";
    FreeRegistry();
    EXPECT_EQ(TBusy::alive, 0);
}

TEST(Startup, CreatesTheRegistryAndStopFreesIt) {
    StopModule();
    EXPECT_EQ(SingletonRegistry.load(), nullptr);
    StartModule();
    ASSERT_NE(SingletonRegistry.load(), nullptr);
    EXPECT_EQ(SingletonRegistry.load()->Count(), 0u);
    StartModule(); // a second start changes nothing
    EXPECT_NE(SingletonRegistry.load(), nullptr);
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

// A file over the bound and one that holds nothing are refused by name instead of giving a pass phrase
// nobody chose.
TEST(Settings, FilesOverTheBoundOrEmptyAreRefused) {
    TTempDir dir;
    const struct {
        std::string file, message;
    } refused[] = {
        {dir.Write("big", std::string(kMaxSecretFileBytes + 1, 'k')),
         "The Passphrase setting's file \"" + dir.File("big") + "\" is larger than 65536 bytes"},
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
    ExpectThrowMessage<Exception>([&] { SetTokenKeyFromFile(dir.File("empty")); },
                                  "The TokenKey setting's file \"" + dir.File("empty") +
                                      "\" holds no secret");
    EXPECT_EQ(Value(TokenKeySetting()), "before");
    SetTokenKey(Text(kDefaultTokenKey));
}

} // namespace
