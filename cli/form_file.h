#pragma once

#include "core/expected.h"
#include "core/subject_form.h"

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace orvane::cli {

// Why a form file was refused: one line that names the offending key where there is one.
struct FormError {
    std::string reason;
};

// Form files are small; anything larger is refused before it is parsed.
inline constexpr std::size_t formFileLimit = 1024 * 1024;

// A form read from a JSON object whose keys are the field names of SubjectForm. Keys left out
// keep the values of a fresh form; a left-out keyName is derived from the INN, the KPP and now;
// a left-out outputDir is currentDir, and a relative one is taken from currentDir.
Expected<SubjectForm, FormError> parseFormJson(std::string_view json, const std::tm& now,
                                               const std::string& currentDir);

// The path that names standard input.
inline constexpr std::string_view standardInputName = "-";

// Whether the path names standard input: "-", or a path to what standard input is.
bool namesStandardInput(const std::string& path);

// Reads and parses FORM.json: a file, pipe or terminal, "-" for standard input, of at most
// formFileLimit bytes.
Expected<SubjectForm, FormError> readFormFile(const std::string& path, const std::tm& now);

// The form as a JSON object that parseFormJson reads back into the same form: the region as
// its row text, validityMonths in months; an unchosen region or validity is left out.
std::string formToJson(const SubjectForm& form);

} // namespace orvane::cli
