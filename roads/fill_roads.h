#pragma once

// The roads that fill the main form from an old certificate (the personal store or a file) or
// from an XML order. Each works on the form record and talks to the person through the
// interaction; what the window must do afterwards comes back as a result.

#include "certservices/cert_store.h"
#include "core/form_fields.h"
#include "core/interaction.h"
#include "core/subject_form.h"
#include "renewal/picker_list.h"
#include "renewal/xml_order.h"
#include "token/token_session.h"

#include <array>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvane {

class Certificate;

inline constexpr std::string_view storePickerPrompt = "Выберите сертификат и нажмите кнопку OK";
inline constexpr std::string_view pickerStoreUnreadableText = "The MY store could not be opened.";
inline constexpr std::string_view storeUnreadableText = "Ошибка при открытии хранилища Личные.";
inline constexpr std::string_view pickerCancelledText = "Сертификат не выбран.\nОперация отменена";
inline constexpr std::string_view noCertificateInFileText =
    "Не удалось получить контекст сертификата";
inline constexpr std::string_view certificateFileUnreadableText =
    "Ошибка открытия файла сертификата.";
inline constexpr std::string_view nothingSelectedText = "Сертификат не выбран.";
inline constexpr std::string_view expiredText = "Срок действия сертификата истёк";
inline constexpr std::string_view unusablePeriodText =
    "Возможно сертификат с неверным сроком действия";
inline constexpr std::string_view xmlParserMissingText =
    "Ошибка создания класса для работы с XML-файлами.\nВозможно требуется инсталляция "
    "XML-парсера.";
inline constexpr std::string_view xmlLoadFailedText = "Ошибка загрузки файла.";
inline constexpr std::string_view dropNeedsRenewalText =
    "Файл заполняет форму только в режиме «Обновление сертификата»: переключите режим и "
    "перетащите файл снова.";
inline constexpr std::string_view droppedFileUnknownText =
    "Файл не является ни сертификатом, ни XML-заявкой.";

// "Ошибка получения %s.\n\nВозможно неправильно сформирован XML-файл." with the element's name.
std::string xmlChildUnreadableText(std::string_view elementName);

// The subject controls a certificate of the renewal authority enables again in renewal mode.
inline constexpr std::array<FormField, 12> storeRenewalControls = {
    FormField::surname,  FormField::organization, FormField::branch,     FormField::country,
    FormField::locality, FormField::region,       FormField::email,      FormField::snils,
    FormField::title,    FormField::ogrn,         FormField::givenNames, FormField::kpp};
inline constexpr std::array<FormField, 7> fileRenewalControls = {
    FormField::surname,  FormField::organization, FormField::branch,    FormField::country,
    FormField::locality, FormField::email,        FormField::givenNames};

struct FillOutcome {
    // The subject controls to enable after the mode has enabled or disabled them all.
    std::vector<FormField> enableAgain;
    // Whether a certificate or an order was read into the form.
    bool filled = false;
    // The file was read, but held nothing to fill from; no message told it.
    bool nothingInFile = false;
};

// Reads the personal store, one certificate at a time; the window passes visitPersonalStore,
// tests a folder of their own.
using StoreReader =
    std::function<Expected<std::vector<SkippedStoreFile>, StoreOpenError>(const StoreVisitor&)>;
// Shows one certificate as its printout.
using CertificateViewer = std::function<void(const Certificate&)>;

// What the picker lists of a certificate.
PickerCertificate pickerCertificateOf(const Certificate& certificate);

// The picker's rows for certificates, in their order.
std::vector<PickerRow> certificateRows(std::span<const Certificate> certificates);

// The certificates on the chosen token, in the token's order, read without a PIN; objects that
// hold no readable certificate are left out, as the store leaves out such files. Nothing, after
// telling the person why, when the token cannot be read.
std::optional<std::vector<Certificate>> readCertificatesOnToken(const TokenChoice& token,
                                                                Interaction& interaction);

// Chooses the validity period from the certificate's end and shows the notice, if any. Returns
// false after the notice on an unusable period.
bool setValidityFromExpiry(SubjectForm& form, std::time_t notAfter, std::time_t now,
                           Interaction& interaction);

// What the person is told when an order file cannot be read at all.
std::string xmlOrderFailureText(const XmlOrderFailure& failure);

// Shows the message or the notices of a read order. Only an order that gives entries empties the
// subject and writes them into the form; true then.
bool applyXmlOrder(SubjectForm& form, const Expected<XmlOrder, XmlOrderFailure>& order,
                   Interaction& interaction);

// Empties the subject, then validity from the expiry, the subject entries in order and the key
// name, all at now.
void fillFromCertificate(SubjectForm& form, const Certificate& certificate, std::time_t now,
                         Interaction& interaction);

struct StoreFillContext {
    StoreReader readStore;
    PickerSortState& sortState;
    CertificateViewer viewCertificate;
};

// Each fill reads its source whole first: only a certificate or an order that was read empties
// the subject and fills it; anything short of that leaves the form as it was.

// Lets the person pick a certificate of the store and fills the form from the first
// certificate with the chosen serial.
FillOutcome fillFromStore(SubjectForm& form, Interaction& interaction,
                          const StoreFillContext& context, std::time_t now);

// Lets the person pick one of the certificates on the chosen token and fills the form from it
// as from the store. The token is read once: the picker and the fill see the same certificates.
FillOutcome fillFromToken(SubjectForm& form, Interaction& interaction, const TokenChoice& token,
                          PickerSortState& sortState, const CertificateViewer& viewCertificate,
                          std::time_t now);

// Asks for a certificate file and fills the form from it.
FillOutcome fillFromCertificateFile(SubjectForm& form, Interaction& interaction, std::time_t now);

// Asks for an order file and fills the form from it, the key name written anew.
FillOutcome importXmlOrder(SubjectForm& form, Interaction& interaction, std::time_t now);

// A file dropped on the form, in the renewal mode only: an XML order (known by its content, not
// its name) fills as importXmlOrder does, anything else as fillFromCertificateFile does; a file
// that is neither is told.
FillOutcome fillFromDroppedFile(SubjectForm& form, Interaction& interaction,
                                const std::string& path, std::time_t now);

} // namespace orvane
