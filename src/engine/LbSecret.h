// Wiping secrets: keys, key schedules and pass phrases are cleared through here, in a way the optimiser
// cannot drop.
#pragma once

#include <cstddef>
#include <string>

namespace ruririvuda {

inline void SecureZero(void* buffer, std::size_t count) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(buffer);
    while (count-- > 0) *p++ = 0;
}

inline void SecureZero(std::string& text) {
    if (!text.empty()) SecureZero(text.data(), text.size());
    text.clear();
}

// Wipes an object when it goes out of scope.
template <class T>
class TWipeOnExit {
public:
    explicit TWipeOnExit(T& object) : object_(object) {}
    TWipeOnExit(const TWipeOnExit&) = delete;
    TWipeOnExit& operator=(const TWipeOnExit&) = delete;
    ~TWipeOnExit() { SecureZero(&object_, sizeof object_); }

private:
    T& object_;
};

} // namespace ruririvuda
