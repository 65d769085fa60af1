// store-floor FOLDER: the floor of `orvane-cli store`. Every file of the folder in the byte order
// of the names, read whole, d2i_X509, and the same four columns printed with printf: the
// organisation, the surname, the validity period as local times, the serial most significant
// byte first. No PEM, no chains, no checks beyond what OpenSSL does: what any listing must do.
#include "bench/floor_row.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/x509.h>
#include <string>
#include <unistd.h>
#include <vector>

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
        const auto columns = floor_row::columns(certificate);
        std::printf("%s\t%s\t%s\t%s\n", columns[0].c_str(), columns[1].c_str(), columns[2].c_str(),
                    columns[3].c_str());
        X509_free(certificate);
    }
    closedir(dir);
    return 0;
}
