#pragma once

// What the About window tells of the libraries the program runs with.

#include <optional>
#include <string>

namespace orvane {

struct CryptoLibraries {
    std::string openssl;
    // Nothing when the GOST engine cannot be loaded.
    std::optional<std::string> gostEngine;
};

CryptoLibraries cryptoLibraries();

} // namespace orvane
