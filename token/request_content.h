#pragma once

#include "core/subject_form.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The value of the subjectSignTool extension (1.2.643.100.111) in the token library's notation.
extern const std::string_view signToolText;
extern const std::string_view keyUsageText;

// The one door through which form texts go to the token. Form texts are UTF-8 already.
std::string toTokenUtf8(std::string_view text);

// OID, value, OID, value ...: the request's subject in order, values with their type prefix.
std::vector<std::string> buildSubjectEntries(const SubjectForm& form);

// Extended key usages the certificate is asked for, as a comma-and-blank separated OID list.
std::string extendedKeyUsageList(const SubjectForm& form);

// Name, value, name, value ...: keyUsage, extendedKeyUsage and, when asked, subjectSignTool.
std::vector<std::string> buildExtensionEntries(const SubjectForm& form);

// YYMMDDhhmm, then "-" and the KPP when there is one: names the request file.
std::string creationStamp(const SubjectForm& form, const std::tm& local);

} // namespace orvane
