#include "token/token_discovery.h"

#include <cstdlib>
#include <memory>
#include <p11-kit/p11-kit.h>

namespace orvane {

namespace {

struct ReleaseModules {
    void operator()(CK_FUNCTION_LIST** modules) const { p11_kit_modules_release(modules); }
};
struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

std::string textOf(const OwnedText& text) {
    return text ? std::string(text.get()) : std::string();
}

} // namespace

std::vector<RegisteredModule> registeredModules() {
    // Unmanaged: p11-kit maps each module to read its name and file but initialises none; the
    // roads open the files themselves, each with its own dlopen.
    const std::unique_ptr<CK_FUNCTION_LIST*, ReleaseModules> modules(
        p11_kit_modules_load(nullptr, P11_KIT_MODULE_UNMANAGED));
    std::vector<RegisteredModule> found;
    if (!modules) {
        return found;
    }
    for (CK_FUNCTION_LIST** module = modules.get(); *module != nullptr; ++module) {
        const OwnedText trustPolicy(p11_kit_config_option(*module, "trust-policy"));
        if (trustPolicy && std::string(trustPolicy.get()) == "yes") {
            continue;
        }
        RegisteredModule entry{textOf(OwnedText(p11_kit_module_get_name(*module))),
                               textOf(OwnedText(p11_kit_module_get_filename(*module)))};
        if (entry.path.empty()) {
            continue;
        }
        found.push_back(std::move(entry));
    }
    return found;
}

} // namespace orvane
