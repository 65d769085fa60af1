/*
 * Works out which PKCS#11 libraries to try and which of their tokens to use, and starts the
 * optional support trace. candidateLibraries prefers the command-line option, then
 * ORVANE_TOKEN_LIBRARY, then every registered module plus the build's software token when the
 * program runs from that build, each file once. chooseToken lists tokens only when there are
 * several candidates, then picks one by serial, label, ability to make a request, or position.
 * isSoftwareToken asks a library for its description.
 */
#include "roads/token_library.h"

#include "token/pkcs11_trace.h"
#include "token/token_binding.h"
#include "token/token_discovery.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#ifndef ORVANE_DEVELOPMENT_TOKEN_LIBRARY
#error                                                                                             \
    "ORVANE_DEVELOPMENT_TOKEN_LIBRARY must name the development build's software token, or be empty"
#endif

namespace orvane {

namespace {

// The same file reached by two names (a link, a registration and the build's path) counts once.
std::string fileIdentity(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    // A path that cannot be resolved is compared by its own text.
    return error ? path : canonical.string();
}

// The build's software token counts only for a program run from that build: an installed copy
// of the same program never looks into the build tree.
bool runFromBuildTree(const std::string& developmentLibrary) {
    std::error_code error;
    // Reads the running program's path from /proc; without it, the build token is not offered.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return false;
    }
    // Two levels above the library is the build tree: a library at /b/build/lib/x.so gives
    // /b/build.
    const std::filesystem::path tree =
        std::filesystem::path(developmentLibrary).parent_path().parent_path();
    // True when the tree's components start the program's path, each compared whole:
    // /b/build/bin/prog matches, /b/build2/bin/prog does not.
    return std::mismatch(tree.begin(), tree.end(), self.begin(), self.end()).first == tree.end();
}

} // namespace

std::optional<TraceStartFailure> startSupportTrace(const std::optional<std::string>& option) {
    // An empty option counts as none and leaves the choice to ORVANE_TRACE.
    std::string path = option.value_or(std::string());
    if (path.empty()) {
        const char* fromEnvironment = std::getenv("ORVANE_TRACE");
        path = fromEnvironment != nullptr ? fromEnvironment : "";
    }
    if (path.empty()) {
        return std::nullopt;
    }
    if (std::optional<std::string> reason = startTrace(path)) {
        return TraceStartFailure{path, std::move(*reason)};
    }
    return std::nullopt;
}

std::string libraryByName(const std::string& pathOrModuleName) {
    // A name without a slash is looked up among the registered modules; an unknown name is
    // returned unchanged and tried as a path.
    if (pathOrModuleName.find('/') == std::string::npos) {
        for (const RegisteredModule& module : registeredModules()) {
            if (module.name == pathOrModuleName) {
                return module.path;
            }
        }
    }
    return pathOrModuleName;
}

std::vector<std::string> candidateLibraries(const std::optional<std::string>& commandLineOption) {
    if (commandLineOption && !commandLineOption->empty()) {
        return {libraryByName(*commandLineOption)};
    }
    if (const char* fromEnvironment = std::getenv("ORVANE_TOKEN_LIBRARY");
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return {libraryByName(fromEnvironment)};
    }
    std::vector<std::string> libraries;
    std::vector<std::string> seen;
    // Keeps the first path seen for each file identity, so the order follows registration and the
    // build token comes last.
    const auto add = [&](const std::string& path) {
        std::string identity = fileIdentity(path);
        if (std::find(seen.begin(), seen.end(), identity) == seen.end()) {
            seen.push_back(std::move(identity));
            libraries.push_back(path);
        }
    };
    for (const RegisteredModule& module : registeredModules()) {
        add(module.path);
    }
    if (const std::string development = ORVANE_DEVELOPMENT_TOKEN_LIBRARY;
        !development.empty() && runFromBuildTree(development)) {
        add(development);
    }
    return libraries;
}

const TokenSlotInfo* findListedToken(const std::vector<TokenSlotInfo>& tokens,
                                     const std::string& wanted) {
    const auto first = [&](auto matches) -> const TokenSlotInfo* {
        const auto found = std::find_if(tokens.begin(), tokens.end(), matches);
        return found == tokens.end() ? nullptr : &*found;
    };
    // A wanted value matches a serial first, then a label; when neither matches, there is no
    // fallback to another token.
    if (!wanted.empty()) {
        if (const auto* bySerial =
                first([&](const TokenSlotInfo& t) { return t.serialNumber == wanted; })) {
            return bySerial;
        }
        return first([&](const TokenSlotInfo& t) { return t.label == wanted; });
    }
    // With nothing wanted, the first token able to make a request wins, then simply the first; an
    // empty list gives null.
    if (const auto* able = first([](const TokenSlotInfo& t) { return t.canMakeRequest(); })) {
        return able;
    }
    return tokens.empty() ? nullptr : &tokens.front();
}

std::optional<TokenChoice> chooseToken(const std::vector<std::string>& candidates,
                                       const std::string& wanted, Interaction& ui) {
    // A single candidate is not listed here; the choice carries wanted unchanged.
    if (candidates.size() == 1) {
        return TokenChoice(candidates.front(), wanted);
    }
    const auto tokens = listCandidateTokens(candidates, ui);
    const TokenSlotInfo* chosen = tokens ? findListedToken(*tokens, wanted) : nullptr;
    if (chosen == nullptr) {
        ui.notice("Не обнаружено ни одного токена");
        return std::nullopt;
    }
    // The road finds the token again by its serial number; one without a serial by its label.
    return TokenChoice(chosen->library,
                       chosen->serialNumber.empty() ? chosen->label : chosen->serialNumber);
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
    // The padded description field is turned into text before it is compared with the software
    // token's own description.
    const bool ours = functions.C_GetInfo(&info) == CKR_OK &&
                      paddedFieldText(info.libraryDescription, sizeof info.libraryDescription) ==
                          "Orvane software token";
    // Finalising only an initialisation made here leaves another holder's initialisation in place.
    if (initialized == CKR_OK) {
        functions.C_Finalize(nullptr);
    }
    return ours;
}

} // namespace orvane
