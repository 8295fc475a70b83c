#include "frame/uSettings.h"

#include <mutex>

#include <RURirivuda/Exceptions.h>

#include "platform/Secret.h"
#include "platform/Environment.h"
#include "platform/Streams.h"

namespace ruririvuda {

const char* const kDefaultPassphrase =
    "Ecnfejj Vzypcbb Atlynfw; Qhcvyp: Zofsjsk; pzulqentavromxiwygekbolpqarnzetuvxo7mlykqebgwnpoftrc";
const char* const kDefaultTokenKey = "kepo71tz";

namespace {

struct TSetting {
    const char* variable;
    const char* fallback;
    Text value;
    Text error; // set when the configured file could not be read
    bool loaded = false;
};

std::mutex settingsLock;
TSetting passphrase{"RURIRIVUDA_PASSPHRASE_FILE", kDefaultPassphrase, {}, {}, false};
TSetting tokenKey{"RURIRIVUDA_TOKEN_KEY_FILE", kDefaultTokenKey, {}, {}, false};

void Assign(TSetting& setting, const Text& value) {
    SecureZero(setting.value);
    setting.value = value;
    setting.error.clear();
    setting.loaded = true;
}

void Load(TSetting& setting) {
    const auto file = EnvironmentVariable(setting.variable);
    if (!file) {
        Assign(setting, setting.fallback);
        return;
    }
    try {
        Assign(setting, ReadSecretFile(*file));
    } catch (const Exception& e) {
        SecureZero(setting.value);
        setting.error =
            Text("The setting file named by ") + setting.variable + " cannot be read: " + e.Message();
        setting.loaded = true;
    }
}

Text Get(TSetting& setting) {
    std::lock_guard<std::mutex> hold(settingsLock);
    if (!setting.loaded) Load(setting);
    if (!setting.error.empty()) throw Exception(setting.error);
    return setting.value;
}

} // namespace

Text ReadSecretFile(const Text& fileName) {
    TFileStream file(fileName, kReadShared);
    Text bytes(static_cast<size_t>(file.Size()), '\0');
    bytes.resize(static_cast<size_t>(file.Read(bytes.data(), static_cast<int64>(bytes.size()))));
    if (!bytes.empty() && bytes.back() == '\n') {
        bytes.pop_back();
        if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    }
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
        SecureZero(s->value);
        s->loaded = false;
    }
}

Text PassphraseSetting() {
    return Get(passphrase);
}
Text TokenKeySetting() {
    return Get(tokenKey);
}

void SetPassphrase(const Text& value) {
    std::lock_guard<std::mutex> hold(settingsLock);
    Assign(passphrase, value);
}
void SetTokenKey(const Text& value) {
    std::lock_guard<std::mutex> hold(settingsLock);
    Assign(tokenKey, value);
}
void SetPassphraseFromFile(const Text& fileName) {
    Text value = ReadSecretFile(fileName);
    SetPassphrase(value);
    SecureZero(value);
}
void SetTokenKeyFromFile(const Text& fileName) {
    Text value = ReadSecretFile(fileName);
    SetTokenKey(value);
    SecureZero(value);
}

} // namespace ruririvuda
