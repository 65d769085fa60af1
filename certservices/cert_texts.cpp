#include "certservices/cert_texts.h"

#include "certservices/certificate.h"

#include <cstdio>
#include <vector>

namespace orvane {

std::string hexBytes(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
        out += ' ';
    }
    return out;
}

std::string reverseHexBytes(std::string_view pairText) {
    std::vector<std::string_view> pairs;
    std::size_t at = 0;
    while (at < pairText.size()) {
        const std::size_t start = pairText.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(pairText.find(' ', start), pairText.size());
        pairs.push_back(pairText.substr(start, end - start));
        at = end;
    }
    std::string out;
    out.reserve(pairText.size());
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        out += *it;
        out += ' ';
    }
    return out;
}

std::string serialText(const Certificate& certificate) {
    return hexBytes(certificate.serialNumber());
}

std::string formatCertTime(std::time_t time) {
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace orvane
