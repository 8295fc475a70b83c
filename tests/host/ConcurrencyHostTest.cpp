// Every service on sixteen threads at once, as a host may use them: the stateless services (CRC-32,
// Base64, compression) one object shared by all threads, the others one object per thread, the token
// export called freely, and ClearSingletons thrown in at random moments. Every answer is compared with
// the one the same call gave on one thread before the threads start; randomised layouts (AES-CBC,
// signatures) are checked by decrypting and verifying instead. RURIRIVUDA_CONCURRENCY_SECONDS sets how
// long the threads run (default 1; the ThreadSanitizer stage runs longer); every thread makes at least
// one full round whatever the time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HostModule.h"

using namespace ruririvuda;

namespace {

template <class I, class Proc>
TInterfacePtr<I> Load(const char* name) {
    TInterfacePtr<I> service;
    host::Module().Resolve<Proc>(name)(service.Out());
    return service;
}

// LoadBlowFish objects live until the process ends: each thread obtains its own once, and they are
// kept where the leak check sees them.
IBlowfish* LoadBlowfish() {
    static std::mutex keptLock;
    static auto* kept = new std::vector<IBlowfish*>; // never destroyed: the objects stay reachable
    IBlowfish* bf = nullptr;
    host::Module().Resolve<TLoadBlowFishProc>("LoadBlowFish")(&bf);
    std::lock_guard<std::mutex> hold(keptLock);
    kept->push_back(bf);
    return bf;
}

double Seconds() {
    const char* value = std::getenv("RURIRIVUDA_CONCURRENCY_SECONDS");
    const double seconds = value ? std::atof(value) : 1.0;
    return seconds > 0 ? seconds : 1.0;
}

// A hand-made LZO1X stream: the literals "abcd", a 32-byte match four back, the end-of-stream marker;
// in Base64 with '-' padding it is bill data for "abcd" nine times.
const std::string kLzo{'\x15', 'a', 'b', 'c', 'd', '\x3E', '\x0C', '\0', '\x11', '\0', '\0'};

// The inputs every thread works on, and what each call gave on one thread.
struct TExpected {
    std::vector<std::string> texts;
    std::vector<std::string> crc, md5, sha1, aesEcb, aesCbc, base64, compressed, blowfish, token;
    std::string billText, billBytes;
    std::string p, q, g, x, y, signedHex;
};

std::string Compress(ICompress& c, const std::string& text) {
    std::unique_ptr<TStream> s = c.CompressTextToStream(text, clDefault);
    s->SetPosition(0);
    std::string bytes(static_cast<std::size_t>(s->Size()), '\0');
    s->ReadBuffer(bytes.data(), static_cast<int64>(bytes.size()));
    return bytes;
}

std::string Decompress(ICompress& c, const std::string& bytes) {
    TMemoryStream s(bytes);
    return c.DecompressStreamToText(s);
}

class ConcurrencyHost : public ::testing::Test {
protected:
    static constexpr int kThreads = 16;

    void SetUp() override {
        std::mt19937 random(1234);
        for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 100u, 1000u, 70000u}) {
            std::string text(size, '\0');
            for (auto& c : text) c = static_cast<char>(random());
            e.texts.push_back(text);
        }
        e.texts.push_back(std::string(50000, 'a')); // compresses well
        auto crc = Load<ICRC32, TLoadCRC32Proc>("LoadCRC32");
        auto md5 = Load<IHash, TLoadHashProc>("LoadMD5");
        auto sha1 = Load<IHash, TLoadHashProc>("LoadSHA1");
        auto ecb = Load<ICrypto, TLoadAESProc>("LoadAESECB");
        auto cbc = Load<ICrypto, TLoadAESProc>("LoadAES");
        auto base64 = Load<IBase64, TLoadBase64Proc>("LoadBase64");
        auto compress = Load<ICompress, TLoadCompressProc>("LoadCompress");
        IBlowfish* bf = LoadBlowfish();
        bf->SetKeyFromText("concurrency key");
        const auto token = host::Module().Resolve<TTAVRENEncryptProc>("TAVRENEncrypt");
        for (const auto& t : e.texts) {
            e.crc.push_back(crc->DigestOfText(t));
            e.md5.push_back(md5->DigestOfText(t));
            e.sha1.push_back(sha1->DigestOfText(t));
            e.aesEcb.push_back(ecb->TextEncrypt(t));
            e.aesCbc.push_back(cbc->TextEncrypt(t));
            e.base64.push_back(base64->EncodeText(t));
            e.compressed.push_back(Compress(*compress.Get(), t));
            std::string out;
            bf->EncryptText(t, out);
            e.blowfish.push_back(out);
            e.token.push_back(token(t.substr(0, 200)));
        }
        e.billText = base64->EncodeText(kLzo);
        for (auto& c : e.billText)
            if (c == '=') c = '-';
        e.billBytes = base64->DecodeBillData(e.billText);
        std::string nine;
        for (int i = 0; i < 9; ++i) nine += "abcd";
        ASSERT_EQ(e.billBytes, nine);

        auto dsa = Load<ISignature, TLoadDSAProc>("LoadDSA");
        ASSERT_TRUE(dsa->CreateDomainParameters());
        dsa->CreateKeys();
        e.p = dsa->GetP();
        e.q = dsa->GetQ();
        e.g = dsa->GetG();
        e.x = dsa->GetX();
        e.y = dsa->GetY();
        e.signedHex = dsa->SignTextToHex(e.texts[5]);
    }

    TExpected e;
};

TEST_F(ConcurrencyHost, EveryServiceOnSixteenThreads) {
    // Shared by all threads: the services that hold no state.
    auto crc = Load<ICRC32, TLoadCRC32Proc>("LoadCRC32");
    auto base64 = Load<IBase64, TLoadBase64Proc>("LoadBase64");
    auto compress = Load<ICompress, TLoadCompressProc>("LoadCompress");
    const auto token = host::Module().Resolve<TTAVRENEncryptProc>("TAVRENEncrypt");
    const auto clear = host::Module().Resolve<TClearSingletonsProc>("ClearSingletons");

    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds());
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::atomic<long> calls{0};

    auto worker = [&](int id) {
        auto fail = [&](const std::string& what, std::size_t i) {
            std::lock_guard<std::mutex> hold(failuresLock);
            if (failures.size() < 20)
                failures.push_back("thread " + std::to_string(id) + ": " + what + " of text " +
                                   std::to_string(i));
        };
        try {
            // One object per thread for the services that keep per-object state.
            auto md5 = Load<IHash, TLoadHashProc>("LoadMD5");
            auto sha1 = Load<IHash, TLoadHashProc>("LoadSHA1");
            auto ecb = Load<ICrypto, TLoadAESProc>("LoadAESECB");
            auto cbc = Load<ICrypto, TLoadAESProc>("LoadAES");
            auto dsa = Load<ISignature, TLoadDSAProc>("LoadDSA");
            dsa->SetP(e.p);
            dsa->SetQ(e.q);
            dsa->SetG(e.g);
            dsa->SetX(e.x);
            dsa->SetY(e.y);
            IBlowfish* bf = LoadBlowfish();
            bf->SetKeyFromText("concurrency key");
            std::mt19937 random(static_cast<unsigned>(id));
            long round = 0;
            do {
                for (std::size_t i = 0; i < e.texts.size(); ++i) {
                    const std::string& t = e.texts[i];
                    if (crc->DigestOfText(t) != e.crc[i]) fail("CRC-32", i);
                    if (md5->DigestOfText(t) != e.md5[i]) fail("MD5", i);
                    if (sha1->DigestOfText(t) != e.sha1[i]) fail("SHA-1", i);
                    if (ecb->TextEncrypt(t) != e.aesEcb[i]) fail("AES-ECB encryption", i);
                    if (ecb->TextDecrypt(e.aesEcb[i]) != t) fail("AES-ECB decryption", i);
                    if (cbc->TextDecrypt(e.aesCbc[i]) != t) fail("AES-CBC decryption", i);
                    if (cbc->TextDecrypt(cbc->TextEncrypt(t)) != t) fail("AES-CBC round trip", i);
                    if (base64->EncodeText(t) != e.base64[i]) fail("Base64 encoding", i);
                    if (base64->DecodeText(e.base64[i]) != t) fail("Base64 decoding", i);
                    if (Compress(*compress.Get(), t) != e.compressed[i]) fail("compression", i);
                    if (Decompress(*compress.Get(), e.compressed[i]) != t) fail("decompression", i);
                    std::string out;
                    bf->EncryptText(t, out);
                    if (out != e.blowfish[i]) fail("Blowfish encryption", i);
                    bf->DecryptText(e.blowfish[i], out);
                    if (out != t) fail("Blowfish decryption", i);
                    if (token(t.substr(0, 200)) != e.token[i]) fail("token", i);
                    calls += 15;
                    // Now and then, at a moment no thread can foresee, the registry goes.
                    if (random() % 64 == 0) clear();
                }
                if (base64->DecodeBillData(e.billText) != e.billBytes) fail("bill data", 0);
                Text signedHex = e.signedHex;
                if (!dsa->VerifyHexText(signedHex) || signedHex != e.texts[5]) fail("verification", 5);
                // Signatures draw fresh randomness: this thread's own is checked by verifying it.
                if (round % 4 == 0) {
                    Text own = dsa->SignTextToHex(e.texts[3]);
                    if (!dsa->VerifyHexText(own) || own != e.texts[3]) fail("signing", 3);
                }
                calls += 3;
                ++round;
            } while (std::chrono::steady_clock::now() < until);
        } catch (const Exception& x) {
            fail("exception " + x.Message(), 0);
        } catch (const std::exception& x) {
            fail(std::string("exception ") + x.what(), 0);
        }
    };

    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) threads.emplace_back(worker, id);
    for (auto& t : threads) t.join();
    for (const auto& f : failures) ADD_FAILURE() << f;
    EXPECT_GT(calls.load(), 0);
    clear(); // once more after the threads: still harmless
}

} // namespace
