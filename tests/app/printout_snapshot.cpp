// Saves a picture of the printout window of a certificate file, for the documentation:
//   orvane-printout-snapshot CERTIFICATE OUTPUT.png
#include "app/cert_print.h"
#include "certservices/certificate.h"
#include "printout/certificate_text.h"

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvane-printout-snapshot CERTIFICATE OUTPUT.png\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto certificate = orvane::certificateFromFileBytes(bytes);
    if (!certificate) {
        std::fprintf(stderr, "no certificate in %s\n", argv[1]);
        return 1;
    }
    std::vector<std::string> elements;
    orvane::renderCertificateText(*certificate, elements);
    orvane::CCertPrint window(elements);
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
