#pragma once

// The picker's four columns of a certificate as a floor makes them: plain OpenSSL, nothing of
// the program's own. Shared by the floors of `orvane-cli store` and of the picker window.

#include <array>
#include <cstdio>
#include <ctime>
#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <string>

namespace floor_row {

// The value of the last entry of that kind, quoted as the picker's name text quotes it.
inline std::string nameEntry(const X509_NAME* name, int nid) {
    int at = -1;
    for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(name, nid, i)) {
        at = i;
    }
    if (at < 0) {
        return {};
    }
    unsigned char* utf8 = nullptr;
    const int length =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (length < 0) {
        return {};
    }
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    if (!text.empty() && text.front() != ' ' && text.back() != ' ' &&
        text.find_first_of(",+=\"<>#;\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

inline std::string localTime(const ASN1_TIME* time) {
    std::tm utc{};
    if (ASN1_TIME_to_tm(time, &utc) != 1) {
        return {};
    }
    const std::time_t seconds = timegm(&utc);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Most significant byte first, each pair followed by a blank, with the sign byte a high first
// bit needs.
inline std::string serialPairs(const ASN1_INTEGER* serial) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const unsigned char* data = ASN1_STRING_get0_data(serial);
    const int length = ASN1_STRING_length(serial);
    std::string text = length > 0 && (data[0] & 0x80) != 0 ? "00 " : "";
    for (int i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0f];
        text += ' ';
    }
    return text;
}

// Organisation, surname, validity period, serial.
inline std::array<std::string, 4> columns(const X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    return {nameEntry(subject, NID_organizationName), nameEntry(subject, NID_surname),
            "с " + localTime(X509_get0_notBefore(certificate)) + " по " +
                localTime(X509_get0_notAfter(certificate)),
            serialPairs(X509_get0_serialNumber(certificate))};
}

} // namespace floor_row
