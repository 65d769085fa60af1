#include "token/token_settings.h"

#include "token/token_binding.h"

#include <cstdlib>

#ifndef ORVANE_DEFAULT_TOKEN_LIBRARY
#error "ORVANE_DEFAULT_TOKEN_LIBRARY must name the build's default token library"
#endif

namespace orvane {

std::string resolveTokenLibrary(const std::optional<std::string>& commandLineOption) {
    if (commandLineOption && !commandLineOption->empty()) {
        return *commandLineOption;
    }
    if (const char* fromEnvironment = std::getenv("ORVANE_TOKEN_LIBRARY");
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    return ORVANE_DEFAULT_TOKEN_LIBRARY;
}

bool isSoftwareToken(const std::string& libraryPath) {
    auto loaded = TokenBinding::load(libraryPath, TokenBinding::Tables::standard);
    const auto* binding = std::get_if<TokenBinding>(&loaded);
    if (binding == nullptr) {
        return false;
    }
    const CK_FUNCTION_LIST& functions = binding->functions();
    const InitializedModule module(functions);
    // Someone else in this process may hold the library initialised; asking is still fine.
    if (module.result() != CKR_OK && module.result() != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        return false;
    }
    CK_INFO info{};
    return functions.C_GetInfo(&info) == CKR_OK &&
           paddedFieldText(info.libraryDescription, sizeof info.libraryDescription) ==
               "Orvane software token";
}

} // namespace orvane
