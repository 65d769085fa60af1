#pragma once

// Subject entries written as OID, "=" and value, as a certificate's subject or an XML order
// gives them, copied into the form record.

#include "certservices/name_text.h"
#include "core/subject_form.h"

#include <span>
#include <string>
#include <string_view>

namespace orvane {

// The issuer's common name that marks a certificate of the renewal authority.
inline constexpr std::string_view renewalCaName = "Kestov-App CA";

// One entry into the form. The first "=" splits key and value; a key that no field knows, or a
// text without "=", changes nothing. Each entry replaces what its field held.
void applySubjectEntry(SubjectForm& form, std::string_view entry);

// The entries one after another, so later ones win. The subject as a whole then sets the
// layout: a 12-digit INN beside INNLE is the holder's own; INNLE, OGRN or a "00" INN make an
// organisation, OGRNIP a sole proprietor, none of them with a 12-digit INN a private person; the
// profile is the current one unless the
// INN is written as "00" and an organisation's INN without INNLE. Entries without any INN
// leave both as they were.
void applySubjectEntries(SubjectForm& form, std::span<const std::string> entries);

// A certificate name's entries one after another, each by its OID and value, so that whatever a
// value holds stays in its own field; the layout as applySubjectEntries sets it.
void applyNameEntries(SubjectForm& form, std::span<const NameEntry> entries);

// A subject written one entry per line, lines joined by CR LF, values unquoted: every line in
// order, the text after the last CR LF included; the layout as applySubjectEntries sets it.
void applySubjectLines(SubjectForm& form, std::string_view subjectText);

// Whether the issuer, given as its OID-keyed name text with entries joined by ", " (values that
// need it in double quotes), names the renewal authority: the text after the first "2.5.4.3"
// and its "=", up to the next ",", must equal renewalCaName exactly.
bool isIssuedByRenewalCa(std::string_view issuerNameText);

} // namespace orvane
