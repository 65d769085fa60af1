// store-floor FOLDER: the floor of `orvane-cli store`. Every file of the folder in the byte order
// of the names, read whole, d2i_X509, and the same four columns printed with printf: the
// organisation, the surname, the validity period as local times, the serial most significant
// byte first. No PEM, no chains, no checks beyond what OpenSSL does: what any listing must do.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string entry(const X509_NAME* name, int nid) {
    int at = -1;
    for (int next = -1; (next = X509_NAME_get_index_by_NID(name, nid, next)) >= 0;) {
        at = next;
    }
    if (at < 0) {
        return {};
    }
    unsigned char* text = nullptr;
    const int length =
        ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    std::string value =
        length > 0 ? std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length))
                   : "";
    OPENSSL_free(text);
    return value;
}

std::string local(const ASN1_TIME* time) {
    std::tm parsed{};
    if (ASN1_TIME_to_tm(time, &parsed) != 1) {
        return {};
    }
    const std::time_t seconds = timegm(&parsed);
    std::tm shown{};
    localtime_r(&seconds, &shown);
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%d %02d:%02d:%02d", shown.tm_mday, shown.tm_mon + 1,
                  shown.tm_year + 1900, shown.tm_hour, shown.tm_min, shown.tm_sec);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: store-floor FOLDER\n");
        return 2;
    }
    DIR* dir = opendir(argv[1]);
    if (dir == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::string> names;
    while (const dirent* found = readdir(dir)) {
        if (found->d_name[0] != '.') {
            names.emplace_back(found->d_name);
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<unsigned char> bytes;
    for (const std::string& name : names) {
        const int file = openat(dirfd(dir), name.c_str(), O_RDONLY);
        if (file < 0) {
            continue;
        }
        bytes.resize(1 << 16);
        std::size_t size = 0;
        for (ssize_t got; (got = read(file, bytes.data() + size, bytes.size() - size)) > 0;) {
            size += static_cast<std::size_t>(got);
            if (size == bytes.size()) {
                bytes.resize(bytes.size() * 2);
            }
        }
        close(file);
        const unsigned char* at = bytes.data();
        X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(size));
        if (certificate == nullptr) {
            continue;
        }
        const X509_NAME* subject = X509_get_subject_name(certificate);
        const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
        std::printf("%s\t%s\tс %s по %s\t", entry(subject, NID_organizationName).c_str(),
                    entry(subject, NID_surname).c_str(),
                    local(X509_get0_notBefore(certificate)).c_str(),
                    local(X509_get0_notAfter(certificate)).c_str());
        const unsigned char* digits = ASN1_STRING_get0_data(serial);
        for (int i = 0; i < ASN1_STRING_length(serial); ++i) {
            std::printf("%02X ", digits[i]);
        }
        std::printf("\n");
        X509_free(certificate);
    }
    closedir(dir);
    return 0;
}
