#pragma once

// Showing a certificate as its printout, and reading the certificate file it comes from.

#include "certservices/certificate.h"
#include "certservices/certificate_file.h"
#include "core/interaction.h"
#include "printout/print_style.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// "Ошибка открытия файла сертификата." or "Ошибка чтения файла сертификата.".
std::string certificateFileFailureText(CertificateFileFailure failure);

// The printout window's last line when it shows only the start of a very long printout.
std::string printoutCutText(std::size_t linesLeftOut);

// The notice when the printout could not be saved as a PDF at path.
std::string pdfNotWrittenText(const std::string& path);

// Renders the certificate and shows its printout.
void showCertificatePrintout(const Certificate& certificate, Interaction& ui);

// The certificate of a file the person named: its bytes read and a certificate found in them.
// Nothing after the person was told why not.
std::optional<Certificate> readCertificateFromFile(const std::string& path, Interaction& ui);

// Every certificate of a file the person named, in file order; none after the person was told
// why.
std::vector<Certificate> readCertificatesFromFile(const std::string& path, Interaction& ui);

// The printout of the certificate in the file at path; false after the person was told why not.
bool printCertificateFile(const std::string& path, Interaction& ui);

} // namespace orvane
