#pragma once

#include <optional>
#include <string>

namespace orvane {

// The OpenSSL this process runs with, as OpenSSL names itself.
std::string openSslVersion();

// The GOST engine's own name, or nothing when the engine cannot be loaded.
std::optional<std::string> gostEngineName();

} // namespace orvane
