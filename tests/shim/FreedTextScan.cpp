// Preloaded into a program under test: before a block goes back to the allocator (free, and every
// form of operator delete), it is searched for the text RURIRIVUDA_FREED_TEXT holds; each block that
// holds it writes "freed block holds the text" on a line of standard error. Every call is passed on.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Set while a call is on its way on, so a delete that ends in free is searched once.
thread_local bool passing = false;

void Search(void* p) {
    static const char* const text = std::getenv("RURIRIVUDA_FREED_TEXT");
    if (p == nullptr || text == nullptr || *text == '\0' || passing) return;
    if (::memmem(p, ::malloc_usable_size(p), text, std::strlen(text)) != nullptr) {
        static const char line[] = "freed block holds the text\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, sizeof line - 1);
    }
}

// The next definition of name; resolved once. A call made while resolving (dlsym may free) leaks.
template <class F>
void PassOn(F& next, const char* name, void* p) {
    static thread_local bool resolving = false;
    if (next == nullptr) {
        if (resolving) return;
        resolving = true;
        next = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
        resolving = false;
        if (next == nullptr) return;
    }
    Search(p);
    passing = true;
    next(p);
    passing = false;
}

using TRelease = void (*)(void*);
TRelease nextFree, nextDelete, nextDeleteArray;

} // namespace

extern "C" void free(void* p) {
    PassOn(nextFree, "free", p);
}

// The sized forms pass on as the plain ones: the size is only a hint.
void operator delete(void* p) noexcept {
    PassOn(nextDelete, "_ZdlPv", p);
}
void operator delete(void* p, std::size_t) noexcept {
    PassOn(nextDelete, "_ZdlPv", p);
}
void operator delete[](void* p) noexcept {
    PassOn(nextDeleteArray, "_ZdaPv", p);
}
void operator delete[](void* p, std::size_t) noexcept {
    PassOn(nextDeleteArray, "_ZdaPv", p);
}
