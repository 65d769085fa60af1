#pragma once

#include <optional>
#include <string>

namespace orvane {

// The token library to load: the command-line option when given, else ORVANE_TOKEN_LIBRARY
// from the environment, else the build's default. An empty value counts as not given.
std::string resolveTokenLibrary(const std::optional<std::string>& commandLineOption);

// True when the library at path is the project's own software token (its C_GetInfo
// libraryDescription is "Orvane software token"); false when it is another or cannot be loaded.
bool isSoftwareToken(const std::string& libraryPath);

} // namespace orvane
