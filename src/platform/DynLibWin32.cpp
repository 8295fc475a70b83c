#include "platform/DynLib.h"

#include <RURirivuda/Streams.h>

namespace ruririvuda {

namespace {
bool FullPath(const std::wstring& path) {
    // A drive letter and a separator, or a UNC name; anything else would be searched for.
    return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
           (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
}
} // namespace

bool FileExists(const Text& path) {
    std::wstring wide;
    if (!detail::WideFileName(path, wide)) return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

TLibHandle LoadLibraryAt(const Text& path) {
    std::wstring wide;
    if (!detail::WideFileName(path, wide) || !FullPath(wide)) return nullptr;
    // The library's own dependencies are looked for beside it, not in the current folder.
    return ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* LibraryEntry(TLibHandle library, const char* name) {
    return library ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

void FreeLibraryHandle(TLibHandle library) {
    if (library) ::FreeLibrary(static_cast<HMODULE>(library));
}

Text OwnModuleFolder() {
    HMODULE self = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&OwnModuleFolder), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    path.resize(path.find_last_of(L"\\/") + 1);
    // Back to the code page the other names travel in; a folder it cannot represent is no folder.
    Text folder;
    return detail::NameText(path, folder) ? folder : Text();
}

Text LibraryFileName(const Text& name) {
    return name + ".dll";
}

} // namespace ruririvuda
