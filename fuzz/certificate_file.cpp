// A certificate file: every form it may take, then everything the program makes of a
// certificate as text.

#include "certservices/cert_texts.h"
#include "certservices/certificate.h"
#include "certservices/extension_text.h"
#include "certservices/name_text.h"
#include "certservices/oid_names.h"
#include "fuzz/fuzz_support.h"
#include "printout/certificate_text.h"
#include "token/install_certificate.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const std::span<const unsigned char> bytes(data, size);
    (void)certificatesFromFileBytes(bytes);
    const auto certificate = certificateFromFileBytes(bytes);
    if (!certificate) {
        return 0;
    }
    for (const auto& name : {certificate->subjectName(), certificate->issuerName()}) {
        for (const NameForm form : {NameForm::oidQuoted, NameForm::oidUnquoted, NameForm::oidLines,
                                    NameForm::x500Lines}) {
            (void)nameToText(name, form);
        }
        (void)simpleDisplayName(name);
        for (const NameEntry& entry : nameEntries(name)) {
            // The form filling splits "OID=value" at the first "=".
            fuzz::require(entry.oid.find('=') == std::string::npos, "a name entry's OID holds '='");
        }
    }
    for (const CertificateExtension& extension : certificate->extensions()) {
        (void)oidDisplayName(extension.oid);
        (void)formatExtension(extension.oid, extension.value, TextLayout::singleLine);
        (void)formatExtension(extension.oid, extension.value, TextLayout::multiLine);
    }
    (void)serialText(*certificate);
    (void)keyLabelSuffix(*certificate);
    std::vector<std::string> elements;
    renderCertificateText(*certificate, elements);
    for (const std::string& element : elements) {
        fuzz::require(!element.empty() && element.back() == '\n',
                      "a printout element does not end its line");
    }
    return 0;
}
