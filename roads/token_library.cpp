#include "roads/token_library.h"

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
    const auto binding = TokenBinding::load(libraryPath, TokenBinding::Tables::standard);
    if (!binding) {
        return false;
    }
    const CK_FUNCTION_LIST& functions = binding->functions();
    const CK_RV initialized = functions.C_Initialize(nullptr);
    // Someone else in this process may hold the library initialised; asking is still fine.
    if (initialized != CKR_OK && initialized != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        return false;
    }
    CK_INFO info{};
    const bool ours = functions.C_GetInfo(&info) == CKR_OK &&
                      paddedFieldText(info.libraryDescription, sizeof info.libraryDescription) ==
                          "Orvane software token";
    if (initialized == CKR_OK) {
        functions.C_Finalize(nullptr);
    }
    return ours;
}

} // namespace orvane
