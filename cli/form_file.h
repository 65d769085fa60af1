#pragma once

#include "core/subject_form.h"

#include <ctime>
#include <string>
#include <string_view>
#include <variant>

namespace orvane::cli {

// A form read from a JSON object whose keys are the field names of SubjectForm. Keys left out
// keep the values of a fresh form; a left-out keyName is derived from the INN, the KPP and now;
// a left-out outputDir is currentDir.
struct FormError {
    std::string reason; // one line, names the offending key where there is one
};
std::variant<SubjectForm, FormError> parseFormJson(std::string_view json, const std::tm& now,
                                                   const std::string& currentDir);

// Reads and parses FORM.json; an unreadable file is a FormError too.
std::variant<SubjectForm, FormError> readFormFile(const std::string& path, const std::tm& now);

} // namespace orvane::cli
