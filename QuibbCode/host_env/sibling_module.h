#pragma once
// Loading, on first use, a library that lies beside the library holding the
// caller: heavy dependencies (libcurl's TLS chain, the picture converter) are
// kept out of the start of the process this way.
#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace host_env {

// The folder of the loaded object (library or program) that holds `address`.
inline std::filesystem::path folder_of(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    std::error_code ec;
    std::filesystem::path file = std::filesystem::weakly_canonical(info.dli_fname, ec);
    if (ec) file = info.dli_fname;
    return file.parent_path();
}

struct LoadedModule {
    void* handle = nullptr;
    std::string error{};  // dlerror's text when loading failed
};

// Loads `file_name` from the folder of the object holding `anchor`; the
// module stays loaded for the rest of the process.
inline LoadedModule open_sibling_module(const void* anchor, const char* file_name) {
    LoadedModule out;
    const std::filesystem::path folder = folder_of(anchor);
    if (folder.empty()) {
        out.error = std::string("cannot tell where to find ") + file_name;
        return out;
    }
    const std::string path = (folder / file_name).string();
    out.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!out.handle) {
        const char* e = dlerror();
        out.error = e ? e : "cannot load " + path;
    }
    return out;
}

// The address of `symbol` in a loaded module, or nullptr.
inline void* module_symbol(const LoadedModule& module, const char* symbol) {
    return module.handle ? dlsym(module.handle, symbol) : nullptr;
}

}  // namespace host_env
