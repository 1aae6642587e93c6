/*
 * Forwards transfers to a separately loaded module and holds the small helpers that need no
 * libcurl. The first perform or global_init loads the module, resolves its two entry points by
 * name and runs its init; later calls reuse the stored pointer. A failed load is kept as well, and
 * each perform then returns its text as Failure::other.
 */
#include "services/http_fetch/http_fetch.h"

#include <atomic>
#include <string>

#include "host_env/sibling_module.h"

namespace http_fetch {
namespace {

constexpr const char* kTransferModule = "libhttp_fetch_curl.so";

using InitFn = void (*)();
using PerformFn = void (*)(const Request&, Response&);

// libcurl and its TLS chain come with the transfer module, loaded by the
// first transfer rather than with the program.
std::atomic<bool> module_loaded{false};

struct TransferModule {
    PerformFn perform = nullptr;
    std::string error{};
};

const TransferModule& transfer_module() {
    // A function-local static: concurrent first callers wait for one load, and a failure is not
    // retried while the process lives.
    static const TransferModule module = [] {
        TransferModule m;
        const host_env::LoadedModule loaded =
            host_env::open_sibling_module(reinterpret_cast<const void*>(&transfer_module), kTransferModule);
        auto init = reinterpret_cast<InitFn>(host_env::module_symbol(loaded, "tessaro_http_fetch_init"));
        m.perform = reinterpret_cast<PerformFn>(host_env::module_symbol(loaded, "tessaro_http_fetch_perform"));
        if (!init || !m.perform) {
            // Cleared even when only init is missing, because perform tests this one pointer.
            m.perform = nullptr;
            m.error = "cannot load the transfer library: " +
                      (loaded.error.empty() ? std::string(kTransferModule) + " has no transfer entry" : loaded.error);
            return m;
        }
        init();
        // Stored after init, so a thread that sees true in transfer_loaded also sees the finished
        // setup.
        module_loaded.store(true, std::memory_order_release);
        return m;
    }();
    return module;
}

}  // namespace

void global_init() { transfer_module(); }

bool transfer_loaded() { return module_loaded.load(std::memory_order_acquire); }

// Compares exactly, so the name must be passed in lower case, as on_header stores it.
std::string Response::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return {};
}

const char* failure_name(Failure failure) {
    switch (failure) {
        case Failure::none: return "none";
        case Failure::timeout: return "timeout";
        case Failure::connection: return "connection";
        case Failure::too_large: return "too_large";
        case Failure::cancelled: return "cancelled";
        case Failure::other: return "other";
    }
    return "other";
}

Response perform(const Request& request) {
    Response response;
    const TransferModule& module = transfer_module();
    if (!module.perform) {
        response.failure = Failure::other;
        response.error = module.error;
        return response;
    }
    module.perform(request, response);
    return response;
}

}  // namespace http_fetch
