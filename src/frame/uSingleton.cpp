#include "frame/uSingleton.h"

#include <strings.h>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

TSingletonList* SingletonRegistry = nullptr;

namespace {
int CompareNames(const Text& a, const Text& b) {
    return ::strcasecmp(a.c_str(), b.c_str());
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
    if (!SingletonRegistry) SingletonRegistry = new TSingletonList();
}

TSingleton* ObtainSingleton(const TSingletonClass& cls) {
    if (!SingletonRegistry) throw Exception("The singleton registry has been cleared");
    return SingletonRegistry->Obtain(cls);
}

void DropSingleton(const TSingletonClass* cls) {
    if (SingletonRegistry) SingletonRegistry->Drop(cls);
}

void FreeRegistry() {
    delete SingletonRegistry;
    SingletonRegistry = nullptr;
}

} // namespace ruririvuda
