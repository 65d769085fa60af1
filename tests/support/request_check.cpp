/*
 * Decodes the base64 text of a request file into DER, and has OpenSSL's gost engine verify a
 * request's signature from a temporary file.
 */
#include "tests/support/request_check.h"

#include <algorithm>
#include <fstream>
#include <openssl/evp.h>

namespace orvane::test {

std::vector<unsigned char> decodeRequestFile(const std::string& fileText) {
    std::string joined;
    std::copy_if(fileText.begin(), fileText.end(), std::back_inserter(joined),
                 [](char c) { return c != '\r' && c != '\n'; });
    // Input that is empty or not a whole number of 4-character groups gives an empty vector.
    if (joined.empty() || joined.size() % 4 != 0) {
        return {};
    }
    std::vector<unsigned char> der(joined.size() / 4 * 3);
    const int length =
        EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(joined.data()),
                        static_cast<int>(joined.size()));
    if (length < 0) {
        return {};
    }
    // EVP_DecodeBlock keeps the bytes that padding stands for.
    const auto padding = static_cast<std::size_t>(std::count(joined.end() - 2, joined.end(), '='));
    der.resize(static_cast<std::size_t>(length) - padding);
    return der;
}

ProcessResult verifyWithGostEngine(const std::vector<unsigned char>& der,
                                   const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "request-to-verify.der";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    ProcessResult result = runProcess({"openssl", "req", "-engine", "gost", "-inform", "DER",
                                       "-noout", "-verify", "-in", file.string()});
    // The temporary file is removed whatever the verification reported.
    std::filesystem::remove(file);
    return result;
}

} // namespace orvane::test
