#pragma once

// Serial numbers and certificate times as the picker and the printout show them.

#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

class Certificate;

// Each byte as two upper-case hexadecimal digits and one blank: n bytes give 3n characters.
std::string hexBytes(std::span<const unsigned char> bytes);

// The pairs of a pair text in the opposite order, each again followed by one blank.
std::string reverseHexBytes(std::string_view pairText);

// hexBytes of the serial number, least significant byte first: the key by which a chosen
// certificate is found again.
std::string serialText(const Certificate& certificate);

// The local date and time of a certificate time, "dd.mm.yyyy hh:mm:ss".
std::string formatCertTime(std::time_t time);

} // namespace orvane
