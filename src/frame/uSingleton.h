// The singleton registry: at most one instance per singleton class, created on first request, found
// again by class name (without regard to case), destroyed when dropped or when the registry is cleared.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <RURirivuda/Types.h>

#include "platform/Component.h"

namespace ruririvuda {

class TSingleton {
public:
    TSingleton() = default;
    TSingleton(const TSingleton&) = delete;
    TSingleton& operator=(const TSingleton&) = delete;
    virtual ~TSingleton() = default;
    // Called once on a new instance right after it has been registered.
    virtual void InstanceRegistered() {}
};

// What the registry needs of a singleton class: its name and how to make an instance.
struct TSingletonClass {
    Text name;
    TSingleton* (*create)();
};

// The descriptor of T, which must derive from TSingleton and name itself with a static ClassName().
template <class T>
const TSingletonClass* SingletonClassOf() {
    static const TSingletonClass descriptor{T::ClassName(), []() -> TSingleton* { return new T(); }};
    return &descriptor;
}

class TSingletonList : public TComponent {
public:
    TSingletonList() : TComponent(nullptr) {}
    ~TSingletonList() override;

    TSingleton* Obtain(const TSingletonClass& cls);
    void Drop(const TSingletonClass* cls);
    std::size_t Count() const { return InstanceList.size(); }

private:
    struct TEntry {
        Text name;
        TSingleton* instance;
    };
    // Index of the entry named name, or where it would go.
    std::size_t Find(const Text& name, bool& found) const;
    void RemoveEntry(std::size_t index);

    std::vector<std::unique_ptr<TSingleton>> InstanceList; // registration order; owns the instances
    std::vector<TEntry> NameIndex;                         // sorted by name, case-insensitive
    std::recursive_mutex RegistryLock;
};

// The module's registry, created empty at start-up; null after FreeRegistry.
extern constinit std::atomic<TSingletonList*> SingletonRegistry;

void CreateRegistry();
// The registered instance of cls, created and registered first if there is none. Raises Exception
// once the registry has been cleared.
TSingleton* ObtainSingleton(const TSingletonClass& cls);
template <class T>
T* ObtainSingleton() {
    return static_cast<T*>(ObtainSingleton(*SingletonClassOf<T>()));
}
// Removes and destroys the class's instance; nothing when cls is null, not registered, or the registry
// is gone.
void DropSingleton(const TSingletonClass* cls);
// Takes the registry out in one atomic exchange and destroys it with all its instances, so concurrent
// calls destroy it once and a second call does nothing. It waits for obtains and drops under way on
// other threads, and those that come later find no registry, so it may be called at any moment.
void FreeRegistry();

} // namespace ruririvuda
