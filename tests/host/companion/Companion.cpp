// A stand-in companion library for the host test: the module only loads it and resolves two names.
extern "C" __attribute__((visibility("default"))) int DARevuVuziEncrypt() { return 1; }
extern "C" __attribute__((visibility("default"))) int DARevuVuziDecrypt() { return 2; }
