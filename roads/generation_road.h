#pragma once

#include "core/form_fields.h"
#include "core/interaction.h"
#include "core/subject_form.h"
#include "token/request_check.h"
#include "token/token_session.h"

#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// Runs the token road for a tidied, validated form: key pair and request on the chosen token,
// the request file in form.outputDir, the result window. Tells the person every failure through
// ui. Returns the full path of the request file on success, nothing otherwise.
std::optional<std::string> generateRequest(const SubjectForm& form, Interaction& ui,
                                           const TokenChoice& token, const std::tm& now);

// Asked before the token is touched when a current-profile form wants a 2001 key; No stops.
extern const std::string_view gost2001Question;

// True unless the form wants a key that CAs no longer accept and the person said No.
bool confirmKeyAlgorithm(const SubjectForm& form, Interaction& ui);

// Several forms on one token with one PIN and one login: a key pair and a request for each, in
// order; each failure is told and the rest go on. The request file of each form, or nothing.
// A derived key name that is taken on the token moves on to the next free one.
std::vector<std::optional<std::string>> generateRequests(std::span<const SubjectForm> forms,
                                                         Interaction& ui, const TokenChoice& token,
                                                         const std::tm& now);

// What the generation road leaves for the window: the request file, or, when the check stopped
// it, the field the person should correct.
struct GenerationOutcome {
    std::optional<std::string> requestPath;
    std::optional<FormField> fieldToCorrect;
};

// Which token a road is to use, asked only when the road gets that far; nothing stops the road
// (the chooser has told the person why).
using TokenChooser = std::function<std::optional<TokenChoice>()>;

// "Генерация" as every front end runs it: the form tidied (and shown tidied through
// showTidied), checked, the 2001 key confirmed, the token chosen, then the key pair and the
// request on the token, stamped with now. The request file's full path or the field to correct,
// after the person was told why.
GenerationOutcome runGenerationRoad(SubjectForm& form, Interaction& ui,
                                    const TokenChooser& chooseToken, const std::tm& now,
                                    const std::function<void()>& showTidied = {});

// How a request differs from what was asked, in the words that follow "Запрос не прошёл
// проверку: ".
std::string requestDifferenceText(const RequestDifference& difference);

// The result window's leading, highlighted and trailing texts for a written request.
struct ResultTexts {
    std::string leading, highlighted, trailing;
};
ResultTexts requestResultTexts(std::string_view path);

} // namespace orvane
