#include "token/token_discovery.h"

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <p11-kit/p11-kit.h>

namespace orvane {

namespace {

// p11-kit is opened at run time and kept local: linked into the program, its exported C_*
// functions would sit in the global scope and win every module's own lookups of its functions.
struct Close {
    void operator()(void* handle) const { dlclose(handle); }
};

struct P11Kit {
    using Load = CK_FUNCTION_LIST** (*)(const char*, int);
    using Release = void (*)(CK_FUNCTION_LIST**);
    using Text = char* (*)(CK_FUNCTION_LIST*);
    using Option = char* (*)(CK_FUNCTION_LIST*, const char*);

    std::unique_ptr<void, Close> handle{dlopen("libp11-kit.so.0", RTLD_NOW | RTLD_LOCAL)};
    Load load = nullptr;
    Release release = nullptr;
    Text name = nullptr;
    Text filename = nullptr;
    Option option = nullptr;

    P11Kit() {
        if (!handle) {
            return;
        }
        load = reinterpret_cast<Load>(dlsym(handle.get(), "p11_kit_modules_load"));
        release = reinterpret_cast<Release>(dlsym(handle.get(), "p11_kit_modules_release"));
        name = reinterpret_cast<Text>(dlsym(handle.get(), "p11_kit_module_get_name"));
        filename = reinterpret_cast<Text>(dlsym(handle.get(), "p11_kit_module_get_filename"));
        option = reinterpret_cast<Option>(dlsym(handle.get(), "p11_kit_config_option"));
    }
    bool usable() const {
        return load != nullptr && release != nullptr && name != nullptr && filename != nullptr &&
               option != nullptr;
    }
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
    std::vector<RegisteredModule> found;
    const P11Kit p11kit;
    if (!p11kit.usable()) {
        return found;
    }
    // Unmanaged: p11-kit maps each module to read its name and file but initialises none; the
    // roads open the files themselves, each with its own dlopen.
    const auto release = [&p11kit](CK_FUNCTION_LIST** list) { p11kit.release(list); };
    const std::unique_ptr<CK_FUNCTION_LIST*, decltype(release)> modules(
        p11kit.load(nullptr, P11_KIT_MODULE_UNMANAGED), release);
    if (!modules) {
        return found;
    }
    for (CK_FUNCTION_LIST** module = modules.get(); *module != nullptr; ++module) {
        const OwnedText trustPolicy(p11kit.option(*module, "trust-policy"));
        if (trustPolicy && std::string(trustPolicy.get()) == "yes") {
            continue;
        }
        RegisteredModule entry{textOf(OwnedText(p11kit.name(*module))),
                               textOf(OwnedText(p11kit.filename(*module)))};
        if (entry.path.empty()) {
            continue;
        }
        found.push_back(std::move(entry));
    }
    return found;
}

} // namespace orvane
