#include "frame/uSettings.h"

#include <memory>
#include <mutex>

#include <RURirivuda/Exceptions.h>

#include "platform/Environment.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// Constant-initialised, so the module's load hook may run before any dynamic initialiser of this
// file: start-up never depends on the order in which static initialisers run.
struct TSetting {
    const char* name;
    const char* variable;
    std::string_view fallback;
    TSecretBytes value;
    std::unique_ptr<Text> error; // set when the configured file could not be used
    bool loaded = false;
};

constinit std::mutex settingsLock;
constinit TSetting passphrase{"Passphrase", "RURIRIVUDA_PASSPHRASE_FILE", kDefaultPassphrase, {}, {}, false};
constinit TSetting tokenKey{"TokenKey", "RURIRIVUDA_TOKEN_KEY_FILE", kDefaultTokenKey, {}, {}, false};

void Assign(TSetting& setting, TSecretBytes value) {
    setting.value = std::move(value);
    setting.error.reset();
    setting.loaded = true;
}

void Load(TSetting& setting) {
    const auto file = EnvironmentVariable(setting.variable);
    if (!file) {
        Assign(setting, TSecretBytes(setting.fallback.data(), setting.fallback.size()));
        return;
    }
    try {
        Assign(setting, ReadSecretFile(*file, setting.name));
    } catch (const Exception& e) {
        setting.value.Clear();
        setting.error = std::make_unique<Text>(Text("The setting file named by ") + setting.variable +
                                               " cannot be used: " + e.Message());
        setting.loaded = true;
    }
}

TSecretBytes Get(TSetting& setting) {
    std::lock_guard<std::mutex> hold(settingsLock);
    if (!setting.loaded) Load(setting);
    if (setting.error) throw Exception(*setting.error);
    return TSecretBytes(setting.value.Data(), setting.value.Size());
}

void Set(TSetting& setting, TSecretBytes value) {
    std::lock_guard<std::mutex> hold(settingsLock);
    Assign(setting, std::move(value));
}

} // namespace

TSecretBytes ReadSecretFile(const Text& fileName, std::string_view setting) {
    TFileStream file(fileName, kReadShared);
    // Read to the end rather than sized by a seek: devices, FIFOs and pipes have no size. One byte over
    // the bound tells a file at the bound from a larger one.
    TSecretBytes bytes(kMaxSecretFileBytes + 1);
    const int64 got = file.Read(bytes.Data(), static_cast<int64>(bytes.Size()));
    if (got > static_cast<int64>(kMaxSecretFileBytes))
        throw Exception("The " + Text(setting) + " setting's file \"" + fileName + "\" is larger than " +
                        std::to_string(kMaxSecretFileBytes) + " bytes");
    std::size_t size = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (size > 0 && bytes.Data()[size - 1] == '\n') {
        --size;
        if (size > 0 && bytes.Data()[size - 1] == '\r') --size;
    }
    if (size == 0)
        throw Exception("The " + Text(setting) + " setting's file \"" + fileName + "\" holds no secret");
    bytes.Resize(size);
    return bytes;
}

void LoadSettings() {
    std::lock_guard<std::mutex> hold(settingsLock);
    Load(passphrase);
    Load(tokenKey);
}

void ReleaseSettings() {
    std::lock_guard<std::mutex> hold(settingsLock);
    for (TSetting* s : {&passphrase, &tokenKey}) {
        s->value.Clear();
        s->error.reset();
        s->loaded = false;
    }
}

TSecretBytes PassphraseSetting() {
    return Get(passphrase);
}
TSecretBytes TokenKeySetting() {
    return Get(tokenKey);
}

void SetPassphrase(const Text& value) {
    Set(passphrase, TSecretBytes(value.data(), value.size()));
}
void SetTokenKey(const Text& value) {
    Set(tokenKey, TSecretBytes(value.data(), value.size()));
}
void SetPassphrase(TSecretBytes value) {
    Set(passphrase, std::move(value));
}
void SetTokenKey(TSecretBytes value) {
    Set(tokenKey, std::move(value));
}
void SetPassphraseFromFile(const Text& fileName) {
    Set(passphrase, ReadSecretFile(fileName, passphrase.name));
}
void SetTokenKeyFromFile(const Text& fileName) {
    Set(tokenKey, ReadSecretFile(fileName, tokenKey.name));
}

} // namespace ruririvuda
