#pragma once

#include "core/interaction.h"
#include "core/subject_form.h"

#include <ctime>
#include <optional>
#include <string>

namespace orvane {

// Runs the token road for a tidied, validated form: key pair and request on the first token,
// the request file in form.outputDir, the result window. Tells the person every failure through
// ui. Returns the full path of the request file on success, nothing otherwise.
std::optional<std::string> generateRequest(const SubjectForm& form, Interaction& ui,
                                           const std::string& tokenLibrary, const std::tm& now);

// The first 8 characters of a token's 16-character serial number field, cut at a zero byte.
// It becomes part of a file name, so "/" and control characters become "_".
std::string tokenSerialPrefix(const unsigned char (&serialNumber)[16]);

} // namespace orvane
