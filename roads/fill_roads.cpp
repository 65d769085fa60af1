/*
 * Fills the subject form from an old certificate, taken from the store, a token or a file, or from
 * an XML order. The store and token fills share fillFromPicked. The picker gets only row data, and
 * the chosen key is turned back into a certificate by a finder closure: for the store it reads the
 * store again, for the token it searches the list read once. Both fillFromCertificate and
 * applyXmlOrder empty the subject only after a source has been read, so a failed read leaves the
 * form as it was. A dropped file is sorted by its content, and every fill returns a FillOutcome
 * with the controls to enable again.
 */
#include "roads/fill_roads.h"

#include "certservices/cert_texts.h"
#include "certservices/certificate.h"
#include "certservices/certificate_file.h"
#include "certservices/name_text.h"
#include "core/bounded_file.h"
#include "renewal/expiry.h"
#include "renewal/subject_entry.h"
#include "roads/token_messages.h"
#include "token/token_certificates.h"

namespace orvane {

namespace {

const std::vector<FileFilter> certificateFileTypes = {{"Сертификаты (*.cer)", "*.cer"},
                                                      {"Все файлы (*.*)", "*.*"}};
const std::vector<FileFilter> orderFileTypes = {{"XML (*.xml)", "*.xml"},
                                                {"Все файлы (*.*)", "*.*"}};

// localtime_r writes into the caller's struct rather than a shared static one, so calls cannot
// overwrite each other's result.
std::tm localTime(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// What the issuer check gives back: the controls when the authority issued it, else none.
template <std::size_t N>
std::vector<FormField> enabledFor(const Certificate& certificate,
                                  const std::array<FormField, N>& controls) {
    // The issuer is written as text with quoted OIDs before isIssuedByRenewalCa tests it. An empty
    // list leaves the controls as the mode set them.
    if (!isIssuedByRenewalCa(nameToText(certificate.issuerName(), NameForm::oidQuoted))) {
        return {};
    }
    return {controls.begin(), controls.end()};
}

// The issuer as the certificate holds it: its DER, with no text to build for every listed row.
std::string issuerKey(const Certificate& certificate) {
    // Copies the DER bytes into a std::string, so the key may hold zero bytes and non-ASCII bytes.
    // It is compared byte for byte.
    const Bytes& der = certificate.issuerName();
    return {der.begin(), der.end()};
}

bool hasKey(const Certificate& certificate, const std::string& key) {
    const std::string_view serial = pickerKeySerial(key);
    // The serial is compared first, so the issuer key is built only for certificates whose serial
    // matches. Both parts must match, because a serial is unique only within one issuer.
    return serialText(certificate) == serial && pickerKey(issuerKey(certificate), serial) == key;
}

const Certificate* firstWithKey(std::span<const Certificate> certificates, const std::string& key) {
    // The first match wins, so a later certificate with the same key is never reached.
    for (const Certificate& certificate : certificates) {
        if (hasKey(certificate, key)) {
            return &certificate;
        }
    }
    return nullptr;
}

// What the picker lists of certificates, in their order.
std::vector<PickerCertificate> pickerCertificatesOf(std::span<const Certificate> certificates) {
    std::vector<PickerCertificate> listed;
    listed.reserve(certificates.size());
    for (const Certificate& certificate : certificates) {
        listed.push_back(pickerCertificateOf(certificate));
    }
    return listed;
}

// Hands the certificate with the picker's key to the visit; nothing when none has it. A source
// that cannot be read tells the person itself.
using CertificateVisit = std::function<void(const Certificate&)>;
using CertificateFinder =
    std::function<void(const std::string& key, const CertificateVisit& visit)>;

// The picker over the listed certificates, then the fill from the one chosen, found again
// through the source's finder.
FillOutcome fillFromPicked(SubjectForm& form, Interaction& interaction,
                           const std::vector<PickerCertificate>& listed, PickerSortState& sortState,
                           const CertificateViewer& viewCertificate, const CertificateFinder& find,
                           std::time_t now) {
    // The callback serves the picker's view button. With no selection the person gets a notice;
    // otherwise the certificate is found again and shown, but only when a viewer was supplied.
    PickerList list(listed, sortState, [&](const std::optional<std::string>& key) {
        if (!key) {
            interaction.notice(std::string(nothingSelectedText));
            return;
        }
        find(*key, [&](const Certificate& shown) {
            if (viewCertificate) {
                viewCertificate(shown);
            }
        });
    });
    const std::optional<std::string> chosen =
        interaction.pickCertificate(std::string(storePickerPrompt), list);
    // nullopt means the picker was cancelled, which is told. An empty key returns an empty outcome
    // without any message.
    if (!chosen) {
        interaction.notice(std::string(pickerCancelledText));
        return {};
    }
    if (chosen->empty()) {
        return {};
    }
    // Stays at its default (not filled, nothing to enable) when the finder no longer finds the
    // key, for example when the store changed between listing and choosing.
    FillOutcome outcome;
    find(*chosen, [&](const Certificate& certificate) {
        // The outcome is set and the fill runs only inside the visit, that is, only for a
        // certificate that was found.
        outcome = {enabledFor(certificate, storeRenewalControls), true};
        fillFromCertificate(form, certificate, now, interaction);
    });
    return outcome;
}

} // namespace

std::string xmlChildUnreadableText(std::string_view elementName) {
    return "Ошибка получения " + std::string(elementName) +
           ".\n\nВозможно неправильно сформирован XML-файл.";
}

bool setValidityFromExpiry(SubjectForm& form, std::time_t notAfter, std::time_t now,
                           Interaction& interaction) {
    const ExpiryOutcome outcome = expiryOutcome(notAfter, now);
    // The notice and the validity row come separately from expiryOutcome. The row is written only
    // when it is nonzero; otherwise the form keeps its period. The return value comes from usable,
    // not from the notice.
    switch (outcome.notice) {
    case ExpiryOutcome::Notice::expired:
        interaction.notice(std::string(expiredText));
        break;
    case ExpiryOutcome::Notice::unusablePeriod:
        interaction.notice(std::string(unusablePeriodText));
        break;
    case ExpiryOutcome::Notice::none:
        break;
    }
    if (outcome.validityRow) {
        form.validityMonths = outcome.validityRow;
    }
    return outcome.usable;
}

std::string xmlOrderFailureText(const XmlOrderFailure& failure) {
    switch (failure.kind) {
    case XmlOrderFailure::Kind::parserMissing:
        return std::string(xmlParserMissingText);
    case XmlOrderFailure::Kind::loadFailed:
        return std::string(xmlLoadFailedText);
    case XmlOrderFailure::Kind::parseError:
        return failure.parserMessage;
    }
    // Reached only by a kind outside the enum's listed values.
    return {};
}

bool applyXmlOrder(SubjectForm& form, const Expected<XmlOrder, XmlOrderFailure>& order,
                   Interaction& interaction) {
    if (!order) {
        interaction.notice(xmlOrderFailureText(order.error()));
        return false;
    }
    // Each unreadable child is told, whether or not the other entries go on to fill the form.
    for (const std::string& name : order->unreadableElements) {
        interaction.notice(xmlChildUnreadableText(name));
    }
    // An order with no entries returns false without a message of its own; importXmlOrderFile
    // reports this case through nothingInFile.
    if (order->entries.empty()) {
        return false;
    }
    // The subject is emptied first, so fields the order does not name come out blank instead of
    // keeping their old values.
    emptySubject(form);
    applySubjectEntries(form, order->entries);
    return true;
}

PickerCertificate pickerCertificateOf(const Certificate& certificate) {
    // The serial and the issuer's DER are the two values that hasKey later matches a picked row
    // against.
    return {rdnValueText(certificate.subjectName(), "2.5.4.10"),
            rdnValueText(certificate.subjectName(), "2.5.4.4"),
            formatCertTime(certificate.notBefore()),
            formatCertTime(certificate.notAfter()),
            serialText(certificate),
            issuerKey(certificate)};
}

std::vector<PickerRow> certificateRows(std::span<const Certificate> certificates) {
    return pickerRows(pickerCertificatesOf(certificates));
}

std::optional<std::vector<Certificate>> readCertificatesOnToken(const TokenChoice& token,
                                                                Interaction& interaction) {
    auto read = readTokenCertificates(token);
    if (!read) {
        // The error is a variant. A session failure is reported together with the token's library;
        // any other error is taken as a failed token call, with its function and return value.
        if (const auto* session = std::get_if<SessionFailure>(&read.error())) {
            reportSessionFailure(interaction, *session, token.library);
        } else {
            const auto& call = std::get<TokenCallFailure>(read.error());
            reportTokenError(interaction, call.function, call.rv);
        }
        return std::nullopt;
    }
    std::vector<Certificate> certificates;
    for (const auto& value : read->values) {
        // Values that do not parse as certificates are dropped without a message, so the list may
        // be shorter than the token's objects.
        if (auto certificate = Certificate::fromDer(value)) {
            certificates.push_back(std::move(*certificate));
        }
    }
    return certificates;
}

void fillFromCertificate(SubjectForm& form, const Certificate& certificate, std::time_t now,
                         Interaction& interaction) {
    emptySubject(form);
    // The result is ignored, so a certificate with an unusable period still fills the form after
    // its notice.
    setValidityFromExpiry(form, certificate.notAfter(), now, interaction);
    applyNameEntries(form, nameEntries(certificate.subjectName()));
    deriveKeyName(form, localTime(now));
}

FillOutcome fillFromStore(SubjectForm& form, Interaction& interaction,
                          const StoreFillContext& context, std::time_t now) {
    // Only what the rows show is kept of a store that may be large.
    std::vector<PickerCertificate> listed;
    // Each visit returns true to keep going, so every certificate in the store gets a row.
    const auto listing = context.readStore([&](const Certificate& certificate) {
        listed.push_back(pickerCertificateOf(certificate));
        return true;
    });
    if (!listing) {
        // Drops any rows gathered before the failure, so the picker opens empty rather than
        // half-filled.
        listed.clear();
        interaction.notice(std::string(pickerStoreUnreadableText));
    }
    // The picker keeps no certificate: the view button and the fill read the store again.
    const auto readAgain = [&](const std::string& key, const CertificateVisit& visit) {
        const auto read = context.readStore([&](const Certificate& certificate) {
            // The second read stops at the first certificate that matches the key, by returning
            // false. If the store cannot be opened this time, a separate message is shown.
            if (!hasKey(certificate, key)) {
                return true;
            }
            visit(certificate);
            return false;
        });
        if (!read) {
            interaction.notice(std::string(storeUnreadableText));
        }
    };
    return fillFromPicked(form, interaction, listed, context.sortState, context.viewCertificate,
                          readAgain, now);
}

FillOutcome fillFromToken(SubjectForm& form, Interaction& interaction, const TokenChoice& token,
                          PickerSortState& sortState, const CertificateViewer& viewCertificate,
                          std::time_t now) {
    const std::optional<std::vector<Certificate>> certificates =
        readCertificatesOnToken(token, interaction);
    if (!certificates) {
        return {};
    }
    const auto readBefore = [&](const std::string& key, const CertificateVisit& visit) {
        // Searches the list read once above, so the view button and the fill see exactly the
        // certificates the picker listed.
        if (const Certificate* found = firstWithKey(*certificates, key)) {
            visit(*found);
        }
    };
    return fillFromPicked(form, interaction, pickerCertificatesOf(*certificates), sortState,
                          viewCertificate, readBefore, now);
}

namespace {

FillOutcome
fillFromCertificateBytes(SubjectForm& form, Interaction& interaction,
                         const Expected<std::vector<unsigned char>, FileReadError>& bytes,
                         std::string_view notACertificate, std::time_t now) {
    // A file that is too large is not told as unreadable. It reaches the next step with no
    // certificate and is told with notACertificate.
    if (!bytes && bytes.error().kind != FileReadError::Kind::tooLarge) {
        interaction.notice(std::string(certificateFileUnreadableText));
        return {};
    }
    const std::optional<Certificate> certificate =
        bytes ? certificateFromFileBytes(*bytes) : std::nullopt;
    if (!certificate) {
        interaction.notice(std::string(notACertificate));
        return {};
    }
    // Uses the shorter list of controls for a file, not the store's.
    FillOutcome outcome{enabledFor(*certificate, fileRenewalControls), true};
    fillFromCertificate(form, *certificate, now, interaction);
    return outcome;
}

FillOutcome importXmlOrderFile(SubjectForm& form, Interaction& interaction, const std::string& path,
                               std::time_t now) {
    FillOutcome outcome;
    const auto order = readXmlOrderFile(path);
    // applyXmlOrder tells any failure itself. filled is true only when entries were written into
    // the form.
    outcome.filled = applyXmlOrder(form, order, interaction);
    // A file read whole that holds no order, or none with a field, fills nothing.
    outcome.nothingInFile = order && order->entries.empty();
    // The key name is derived only after a fill, so a refused order keeps the form's key name.
    if (outcome.filled) {
        deriveKeyName(form, localTime(now));
    }
    return outcome;
}

// An XML document by its first character, after a byte order mark and blanks; a certificate in
// any of its forms never starts so.
bool looksLikeXml(std::span<const unsigned char> bytes) {
    // A UTF-16 byte order mark in either byte order counts as XML at once. A UTF-8 mark is
    // skipped, then blanks, before the test for '<'. An empty or all-blank file is not XML.
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        return true;
    }
    std::size_t at = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        at = 3;
    }
    while (at < bytes.size() &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) {
        ++at;
    }
    return at < bytes.size() && bytes[at] == '<';
}

} // namespace

FillOutcome fillFromCertificateFile(SubjectForm& form, Interaction& interaction, std::time_t now) {
    const std::optional<std::string> path =
        interaction.chooseFileToOpen("cer", certificateFileTypes);
    // A cancelled dialog returns an empty outcome without any message.
    if (!path) {
        return {};
    }
    return fillFromCertificateBytes(form, interaction,
                                    readBoundedFile(*path, maxCertificateFileSize),
                                    noCertificateInFileText, now);
}

FillOutcome fillFromDroppedFile(SubjectForm& form, Interaction& interaction,
                                const std::string& path, std::time_t now) {
    // Checked before the file is read, so a drop outside renewal mode reads nothing.
    if (!form.isRenewal) {
        interaction.notice(std::string(dropNeedsRenewalText));
        return {};
    }
    // The read is capped at the certificate size limit. An XML file over that limit fails the
    // read, is not tested for XML and is told as a certificate-path failure. The XML path reads
    // the file again by its path.
    const auto bytes = readBoundedFile(path, maxCertificateFileSize);
    if (bytes && looksLikeXml(*bytes)) {
        return importXmlOrderFile(form, interaction, path, now);
    }
    return fillFromCertificateBytes(form, interaction, bytes, droppedFileUnknownText, now);
}

FillOutcome importXmlOrder(SubjectForm& form, Interaction& interaction, std::time_t now) {
    const std::optional<std::string> path = interaction.chooseFileToOpen("xml", orderFileTypes);
    if (!path) {
        return {};
    }
    return importXmlOrderFile(form, interaction, *path, now);
}

} // namespace orvane
