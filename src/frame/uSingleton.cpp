#include "frame/uSingleton.h"

#include <algorithm>
#include <new>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

constinit std::atomic<TSingletonList*> SingletonRegistry{nullptr};

namespace {
// Held while the registry pointer is used and while FreeRegistry destroys what it points to, so no
// thread can be inside a registry that is being freed. Re-entrant because constructors obtain other
// singletons and destructors may drop them. Made on first use in the module's own static storage and
// never destroyed, so it outlives every caller whatever the order of static initialisation and
// destruction, and nothing of it is left on the heap when the module is unloaded.
std::recursive_mutex& LifetimeLock() {
    alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
    static std::recursive_mutex* const lock = new (storage) std::recursive_mutex;
    return *lock;
}

// Class names compare with ASCII letters folded to lower case, byte by byte as unsigned values, so the
// order does not depend on the process's locale.
unsigned char Fold(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

int CompareNames(const Text& a, const Text& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}
} // namespace

std::size_t TSingletonList::Find(const Text& name, bool& found) const {
    std::size_t lo = 0, hi = NameIndex.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int c = CompareNames(NameIndex[mid].name, name);
        if (c == 0) {
            found = true;
            return mid;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    found = false;
    return lo;
}

void TSingletonList::RemoveEntry(std::size_t index) {
    TSingleton* instance = NameIndex[index].instance;
    NameIndex.erase(NameIndex.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto it = InstanceList.begin(); it != InstanceList.end(); ++it) {
        if (it->get() == instance) {
            InstanceList.erase(it); // destroys the instance
            break;
        }
    }
}

TSingleton* TSingletonList::Obtain(const TSingletonClass& cls) {
    std::lock_guard<std::recursive_mutex> hold(RegistryLock);
    bool found = false;
    const std::size_t at = Find(cls.name, found);
    if (found) return NameIndex[at].instance;
    std::unique_ptr<TSingleton> created(cls.create());
    TSingleton* instance = created.get();
    // The constructor may itself have obtained singletons, so the slot is looked up again.
    const std::size_t slot = Find(cls.name, found);
    NameIndex.insert(NameIndex.begin() + static_cast<std::ptrdiff_t>(slot), TEntry{cls.name, instance});
    InstanceList.push_back(std::move(created));
    // An instance whose InstanceRegistered raises stays registered; the error passes to the caller.
    instance->InstanceRegistered();
    return instance;
}

void TSingletonList::Drop(const TSingletonClass* cls) {
    std::lock_guard<std::recursive_mutex> hold(RegistryLock);
    if (!cls) return;
    bool found = false;
    const std::size_t at = Find(cls->name, found);
    if (found) RemoveEntry(at);
}

TSingletonList::~TSingletonList() {
    while (!InstanceList.empty() && !NameIndex.empty()) RemoveEntry(NameIndex.size() - 1);
}

void CreateRegistry() {
    if (SingletonRegistry.load(std::memory_order_acquire)) return;
    auto created = std::make_unique<TSingletonList>();
    TSingletonList* expected = nullptr;
    if (SingletonRegistry.compare_exchange_strong(expected, created.get(), std::memory_order_acq_rel))
        created.release();
}

TSingleton* ObtainSingleton(const TSingletonClass& cls) {
    std::lock_guard<std::recursive_mutex> hold(LifetimeLock());
    TSingletonList* registry = SingletonRegistry.load(std::memory_order_acquire);
    if (!registry) throw Exception("The singleton registry has been cleared");
    return registry->Obtain(cls);
}

void DropSingleton(const TSingletonClass* cls) {
    std::lock_guard<std::recursive_mutex> hold(LifetimeLock());
    if (TSingletonList* registry = SingletonRegistry.load(std::memory_order_acquire)) registry->Drop(cls);
}

void FreeRegistry() {
    // Whoever takes the registry out destroys it; a concurrent or later call finds null and does nothing.
    // The lock waits for obtains and drops under way, and keeps new ones out until the instances are gone.
    std::lock_guard<std::recursive_mutex> hold(LifetimeLock());
    delete SingletonRegistry.exchange(nullptr, std::memory_order_acq_rel);
}

} // namespace ruririvuda
