/*
 * Reads certificate files and shows them as printouts, wording every failure as a notice. Both
 * readers take the same first step, reading the file's bytes, then parse one certificate or all of
 * them. printCertificateFile chains the single reader to the renderer and the window.
 */
#include "roads/print_road.h"

#include "printout/certificate_text.h"

namespace orvane {

std::string certificateFileFailureText(CertificateFileFailure failure) {
    switch (failure) {
    case CertificateFileFailure::open:
        return "Ошибка открытия файла сертификата.";
    case CertificateFileFailure::read:
        return "Ошибка чтения файла сертификата.";
    }
    return {};
}

// With 12 lines left out, the count reads "не показано строк: 12." before the pointer to the
// command-line printout.
std::string printoutCutText(std::size_t linesLeftOut) {
    return "Распечатка длиннее, чем помещается в окне: не показано строк: " +
           std::to_string(linesLeftOut) + ". Всю распечатку выводит orvane-cli print.";
}

std::string pdfNotWrittenText(const std::string& path) {
    return "Не удалось записать файл " + path;
}

void showCertificatePrintout(const Certificate& certificate, Interaction& ui) {
    std::vector<std::string> elements;
    renderCertificateText(certificate, elements);
    ui.showCertificateText(elements);
}

std::optional<Certificate> readCertificateFromFile(const std::string& path, Interaction& ui) {
    const auto bytes = readCertificateFile(path);
    if (!bytes) {
        ui.notice(certificateFileFailureText(bytes.error()));
        return std::nullopt;
    }
    // A parse failure is told, but the empty result is still returned, so callers need only test
    // for nothing.
    std::optional<Certificate> certificate = certificateFromFileBytes(*bytes);
    if (!certificate) {
        ui.notice("Ошибка получения контекста сертификата.");
    }
    return certificate;
}

std::vector<Certificate> readCertificatesFromFile(const std::string& path, Interaction& ui) {
    const auto bytes = readCertificateFile(path);
    if (!bytes) {
        ui.notice(certificateFileFailureText(bytes.error()));
        return {};
    }
    std::vector<Certificate> certificates = certificatesFromFileBytes(*bytes);
    // An empty list means the person was already told, whether reading or parsing failed.
    if (certificates.empty()) {
        ui.notice("Ошибка получения контекста сертификата.");
    }
    return certificates;
}

bool printCertificateFile(const std::string& path, Interaction& ui) {
    const std::optional<Certificate> certificate = readCertificateFromFile(path, ui);
    if (!certificate) {
        return false;
    }
    showCertificatePrintout(*certificate, ui);
    return true;
}

} // namespace orvane
