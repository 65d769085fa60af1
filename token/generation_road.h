#pragma once

#include "core/interaction.h"
#include "core/subject_form.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// "Генерация" as every front end runs it: the form tidied (and shown tidied through
// showTidied), checked, then the key pair and the request on the token. The request file's
// full path, or nothing after the person was told why.
std::optional<std::string> runGenerationRoad(SubjectForm& form, Interaction& ui,
                                             const std::string& tokenLibrary,
                                             const std::function<void()>& showTidied = {});

} // namespace orvane
