#pragma once
// The one stand-in for the machine a module runs on.
#include <map>
#include <string>

#include "host_env/host_env.h"

namespace test_support {

// A host of the given platform whose environment holds exactly `vars`.
host_env::HostEnv fake_host(std::string platform, std::map<std::string, std::string> vars = {});

}  // namespace test_support
