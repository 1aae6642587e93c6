/*
 * Builds a HostEnv from plain values, its getenv answering from a map the closure owns, so a
 * lookup never touches the process environment.
 */
#include "tests/support/fake_host.h"

#include <utility>

namespace test_support {

host_env::HostEnv fake_host(std::string platform, std::map<std::string, std::string> vars) {
    host_env::HostEnv host;
    host.platform = std::move(platform);
    host.getenv = [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    return host;
}

}  // namespace test_support
