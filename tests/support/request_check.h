#pragma once

#include "tests/support/process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {

// The DER bytes of a request file's Base64 text (line breaks skipped); empty when it is not
// Base64.
std::vector<unsigned char> decodeRequestFile(const std::string& fileText);

// Has `openssl req -engine gost -verify` check the request's signature, as a certification
// authority would; the DER goes through a file in folder.
ProcessResult verifyWithGostEngine(const std::vector<unsigned char>& der,
                                   const std::filesystem::path& folder);

} // namespace orvane::test
