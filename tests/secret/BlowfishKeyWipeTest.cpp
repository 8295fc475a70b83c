// A Blowfish service object is never destroyed, so its key schedule must not outlive the module: seen
// in the block its core lives in, which scalar new remembers while a test asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <RURirivuda/RURirivuda.h>

#include "blowfish/Blowfish.h"
#include "frame/uSecurityEntry.h"

using namespace ruririvuda;

namespace {

// The last block of a core's size made on this thread while watching: the core, which its component
// allocates after itself.
thread_local bool watching = false;
thread_local const unsigned char* coreBlock = nullptr;

} // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    if (watching && size == sizeof(TBlowCore)) coreBlock = static_cast<const unsigned char*>(p);
    return p;
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// A service object with a key, an IV and a text through it, and where its core lives.
TBlowfish* Keyed(const Text& key) {
    IBlowfish* bf = nullptr;
    watching = true;
    LoadBlowFish(&bf);
    watching = false;
    auto* component = static_cast<TBlowfish*>(bf);
    component->SetCipherMode(CBC);
    component->SetKeyFromText(key);
    component->SetIVFromText("an IV");
    Text out;
    component->EncryptText("plain text through the chain", out);
    return component;
}

bool HoldsWord(const unsigned char* block, uint32 word) {
    for (std::size_t at = 0; at + 4 <= sizeof(TBlowCore); ++at)
        if (std::memcmp(block + at, &word, 4) == 0) return true;
    return false;
}

TEST(BlowfishKeyWipe, TheModulesStopWipesEveryLiveObject) {
    StartModule();
    TBlowfish* first = Keyed("the first object's key");
    const unsigned char* firstCore = coreBlock;
    TBlowfish* second = Keyed("the second object's key");
    const unsigned char* secondCore = coreBlock;
    ASSERT_NE(firstCore, nullptr);
    ASSERT_NE(firstCore, secondCore);
    StopModule();
    StartModule();
    for (const auto& [object, core] : {std::pair{first, firstCore}, std::pair{second, secondCore}}) {
        EXPECT_TRUE(std::all_of(core, core + sizeof(TBlowCore), [](unsigned char b) { return b == 0; }));
        EXPECT_TRUE(
            std::all_of(object->ChainBlock(), object->ChainBlock() + 8, [](uint8 b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(std::begin(object->WorkBuffer), std::end(object->WorkBuffer),
                                [](uint8 b) { return b == 0; }));
        Text out;
        try {
            object->EncryptText("after the stop", out);
            ADD_FAILURE() << "the key outlived the module's stop";
        } catch (const EKeyError& e) {
            EXPECT_STREQ(e.what(), kBlowfishKeyNotSet);
        }
    }
    // Keyed anew, an object works as before.
    second->SetKeyFromText("a key after the stop");
    second->SetIVFromText("an IV");
    Text cipher, plain;
    second->EncryptText("again", cipher);
    second->SetIVFromText("an IV");
    second->DecryptText(cipher, plain);
    EXPECT_EQ(plain, "again");
}

TEST(BlowfishKeyWipe, ANewKeyLeavesNothingOfTheOld) {
    StartModule();
    TBlowfishTables old{};
    const Text oldKey = "the key that goes";
    BlowfishExpandKey(old, reinterpret_cast<const uint8*>(oldKey.data()), oldKey.size());
    TBlowfish* object = Keyed(oldKey);
    object->SetKeyFromText("the key that stays");
    for (uint32 word : old.PArray) EXPECT_FALSE(HoldsWord(coreBlock, word)) << std::hex << word;
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(HoldsWord(coreBlock, old.SBox[0][i])) << std::hex << old.SBox[0][i];
}

} // namespace
