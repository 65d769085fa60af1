#pragma once

#include <string>
#include <vector>

namespace orvane {

// A token library that p11-kit's configuration registers: its module name and its file.
struct RegisteredModule {
    std::string name;
    std::string path;
};

// The modules that p11-kit's configuration registers for this program, in p11-kit's order
// (enable-in, disable-in and the user's configuration respected), without the trust module,
// which holds no keys. Empty when p11-kit has nothing or cannot read its configuration.
std::vector<RegisteredModule> registeredModules();

} // namespace orvane
