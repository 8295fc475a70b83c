#include "frame/uSettings.h"

#include <memory>
#include <mutex>

#include <RURirivuda/Exceptions.h>

#include "platform/Environment.h"
#include "platform/StaticMutex.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

struct TSetting {
    const char* name;
    const char* variable;
    std::string_view fallback;
    TSecretBytes value;
    std::unique_ptr<Text> error; // set when the configured file could not be used
    bool loaded = false;
};

struct TChoice {
    bool emptyDigest = false;
    std::unique_ptr<Text> error; // set when the variable holds a value the setting does not take
    bool loaded = false;
};

constexpr const char* kSignatureDigestVariable = "RURIRIVUDA_SIGNATURE_DIGEST";

struct TSettings {
    TSetting passphrase{"Passphrase", "RURIRIVUDA_PASSPHRASE_FILE", kDefaultPassphrase, {}, {}, false};
    TSetting tokenKey{"TokenKey", "RURIRIVUDA_TOKEN_KEY_FILE", kDefaultTokenKey, {}, {}, false};
    TChoice signatureDigest;
};

// Both are constant-initialised and have nothing to destroy, so neither the load hook (which may run
// before any dynamic initialiser of this file) nor the unload hook (which runs after the module's
// static destructors) meets an object that is not there. The settings are made under the lock at
// first use and destroyed, wiped, by ReleaseSettings.
constinit TStaticMutex settingsLock;
constinit TSettings* settings = nullptr;

// The settings; the caller holds settingsLock.
TSettings& Settings() {
    if (settings == nullptr) settings = new TSettings();
    return *settings;
}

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

void LoadSignatureDigest(TChoice& choice) {
    choice.loaded = true;
    choice.error.reset();
    choice.emptyDigest = false;
    const auto value = EnvironmentVariable(kSignatureDigestVariable);
    if (!value || *value == "cipher-text") return;
    if (*value == "empty") {
        choice.emptyDigest = true;
        return;
    }
    choice.error = std::make_unique<Text>(Text(kSignatureDigestVariable) + " is \"" + *value +
                                          "\": it takes cipher-text (the default) or empty");
}

TSecretBytes Get(TSetting TSettings::*which) {
    std::lock_guard<TStaticMutex> hold(settingsLock);
    TSetting& setting = Settings().*which;
    if (!setting.loaded) Load(setting);
    if (setting.error) throw Exception(*setting.error);
    return TSecretBytes(setting.value.Data(), setting.value.Size());
}

void Set(TSetting TSettings::*which, TSecretBytes value) {
    std::lock_guard<TStaticMutex> hold(settingsLock);
    Assign(Settings().*which, std::move(value));
}

} // namespace

TSecretBytes ReadSecret(TStream& in, std::size_t limit, const Text& what) {
    // Read to the end rather than sized by a seek: devices, FIFOs and pipes have no size. One byte over
    // the bound tells a secret at the bound from a larger one.
    TSecretBytes bytes(limit + 1);
    std::size_t got = 0;
    for (int64 n; got < bytes.Size() &&
                  (n = ReadAtMost(in, bytes.Data() + got, static_cast<int64>(bytes.Size() - got))) > 0;)
        got += static_cast<std::size_t>(n);
    if (got > limit) throw Exception(what + " is larger than " + std::to_string(limit) + " bytes");
    if (got > 0 && bytes.Data()[got - 1] == '\n') {
        --got;
        if (got > 0 && bytes.Data()[got - 1] == '\r') --got;
    }
    if (got == 0) throw Exception(what + " holds no secret");
    bytes.Resize(got);
    return bytes;
}

TSecretBytes ReadSecretFile(const Text& fileName, std::string_view setting) {
    TFileStream file(fileName, kReadShared);
    return ReadSecret(file, kMaxSecretFileBytes, "The " + Text(setting) + " setting's file \"" + fileName + "\"");
}

void LoadSettings() {
    std::lock_guard<TStaticMutex> hold(settingsLock);
    Load(Settings().passphrase);
    Load(Settings().tokenKey);
    LoadSignatureDigest(Settings().signatureDigest);
}

void ReleaseSettings() {
    std::lock_guard<TStaticMutex> hold(settingsLock);
    delete settings; // the values wipe themselves
    settings = nullptr;
}

TSecretBytes PassphraseSetting() {
    return Get(&TSettings::passphrase);
}
TSecretBytes TokenKeySetting() {
    return Get(&TSettings::tokenKey);
}

bool EmptyDigestSignaturesSetting() {
    std::lock_guard<TStaticMutex> hold(settingsLock);
    TChoice& choice = Settings().signatureDigest;
    if (!choice.loaded) LoadSignatureDigest(choice);
    if (choice.error) throw Exception(*choice.error);
    return choice.emptyDigest;
}

void SetPassphrase(const Text& value) {
    Set(&TSettings::passphrase, TSecretBytes(value.data(), value.size()));
}
void SetTokenKey(const Text& value) {
    Set(&TSettings::tokenKey, TSecretBytes(value.data(), value.size()));
}
void SetPassphrase(TSecretBytes value) {
    Set(&TSettings::passphrase, std::move(value));
}
void SetTokenKey(TSecretBytes value) {
    Set(&TSettings::tokenKey, std::move(value));
}
void SetPassphraseFromFile(const Text& fileName) {
    Set(&TSettings::passphrase, ReadSecretFile(fileName, "Passphrase"));
}
void SetTokenKeyFromFile(const Text& fileName) {
    Set(&TSettings::tokenKey, ReadSecretFile(fileName, "TokenKey"));
}

} // namespace ruririvuda
