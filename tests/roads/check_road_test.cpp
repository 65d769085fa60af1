/*
 * Checks validateForm, the pass that walks a SubjectForm field by field and stops at its first
 * fault. It reports that fault through the interaction either as a notice or, for a word mixing
 * Cyrillic and Latin letters, as a yes/no question; the file also checks runGenerationRoad's
 * confirmation of a 2001 key. ScriptedInteraction records each call as text ("notice: …" or "ask:
 * … -> yes/no"), so each case compares an exact dialog transcript. expectStepsInOrder spoils a
 * valid sample form to prove both each check's message and the order of the checks. The original
 * and current profiles and the organisation, entrepreneur and person holder kinds each get their
 * own step lists.
 */
#include "roads/check_road.h"
#include "roads/generation_road.h"
#include "tests/support/sample_forms.h"
#include "tests/support/scripted_interaction.h"
#include "validation/identifier_checks.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::sampleEntrepreneurForm;
using test::sampleOrganisationForm;
using test::ScriptedInteraction;
using Calls = std::vector<std::string>;

// Shared ending of the text-field messages; each use puts the field's caption in front.
const std::string tail = " не должно быть пустым\nи может содержать только цифры, буквы\n"
                         "и символы \" - \", \" . \", \" @ \", \"   \",\"_\"";
// In the original profile a wrong INN and a wrong KPP give this same message, since the two are
// judged together.
const std::string innMessage =
    "Поле \"ИНН организации\" не должно быть пустым\nи должно быть корректным\n"
    "и содержать только 10 или 12 цифр\nЕсли ИНН 10 цифр, то КПП 9 цифр\n"
    "Если ИНН 12 цифр, то КПП 0 цифр";
const std::string surnameMessage =
    "Поле \"Фамилия\" не должно быть пустым\nи может содержать только буквы\n"
    "и символы \" - \", \" _ \"";
const std::string givenNamesMessage =
    "Поле \"Имя Отчество\" не должно быть пустым\nи может содержать только буквы\n"
    "и символы \" - \", \"   \", \" _ \"";

// marked: the word with its Latin runs in brackets.
std::string mixedQuestion(const std::string& caption, const std::string& word,
                          const std::string& marked) {
    // Builds the exact transcript entry a mixed-script question leaves, up to the arrow; callers
    // append the scripted answer "yes" or "no".
    return "ask: Поле \"" + caption + "\" содержит и русские и английские символы в слове \"" +
           word + "\"\nЛатинские буквы: " + marked + "\n\nПродолжить? -> ";
}

// what names the step in the trace, spoil breaks one field of a valid form, and message is the
// only notice that break may produce.
struct Step {
    const char* what;
    std::function<void(SubjectForm&)> spoil;
    std::string message;
};

// One fault per step, in the order of the pass. Each fault alone gives its message, and so does
// each fault together with every later one: the first failing step wins.
void expectStepsInOrder(const SubjectForm& valid, const std::vector<Step>& steps) {
    // first is the step whose message must win.
    for (std::size_t first = 0; first < steps.size(); ++first) {
        // Runs each step once alone and once with every later step spoiled as well.
        for (const bool withLaterFaults : {false, true}) {
            SCOPED_TRACE(std::string(steps[first].what) + (withLaterFaults ? " and later" : ""));
            SubjectForm form = valid;
            // Worked bound: with three steps and first at 1, the lone run spoils step 1, and the
            // other run spoils steps 1 and 2.
            for (std::size_t i = first; i < (withLaterFaults ? steps.size() : first + 1); ++i) {
                steps[i].spoil(form);
            }
            ScriptedInteraction ui;
            // The outcome must fail, name a field, and show exactly one notice, so no later fault
            // adds a second one.
            const CheckOutcome outcome = validateForm(form, ui);
            EXPECT_FALSE(outcome);
            EXPECT_TRUE(outcome.field.has_value());
            EXPECT_EQ(ui.calls(), Calls{"notice: " + steps[first].message});
        }
    }
}

// All four complete forms pass, including an INN written with two leading zeros and a filled
// branch, both accepted in the original profile.
TEST(ValidateForm, CompleteFormsPassWithoutAWord) {
    SubjectForm zeroPadded = sampleOrganisationForm();
    zeroPadded.inn = "007707083893";
    SubjectForm withBranch = sampleOrganisationForm();
    withBranch.branch = "Московский банк";
    for (const SubjectForm& form :
         {sampleOrganisationForm(), zeroPadded, withBranch, sampleEntrepreneurForm()}) {
        ScriptedInteraction ui;
        EXPECT_TRUE(validateForm(form, ui)) << form.inn;
        // A valid form must cause no interaction at all.
        EXPECT_TRUE(ui.calls().empty());
    }
}

// Check order for an original-profile organisation. Both an empty region and an index equal to
// regionList's size fail with the same message, as do both validity cases. The street message has
// no clause about being non-empty.
TEST(ValidateForm, OrganisationStepsStopAtTheFirstFault) {
    expectStepsInOrder(
        sampleOrganisationForm(),
        {
            {"output folder", [](SubjectForm& f) { f.outputDir.clear(); },
             "Не указан каталог для сохранения запроса."},
            {"key name", [](SubjectForm& f) { f.keyName.clear(); }, "Не указано имя ключа."},
            {"surname", [](SubjectForm& f) { f.surname = "Иванов-"; }, surnameMessage},
            {"given names", [](SubjectForm& f) { f.givenNames.clear(); }, givenNamesMessage},
            {"organisation", [](SubjectForm& f) { f.organization = "ООО Ромашка!"; },
             "Поле \"Организация\"" + tail},
            {"branch", [](SubjectForm& f) { f.branch = "Филиал *1"; }, "Поле \"Филиал\"" + tail},
            {"title", [](SubjectForm& f) { f.title.clear(); }, "Поле \"Должность\"" + tail},
            {"country", [](SubjectForm& f) { f.country = "ru"; },
             "Поле \"Страна\" не должно быть пустым\nи может содержать только 2 буквы"},
            {"locality", [](SubjectForm& f) { f.locality.clear(); },
             "Поле \"Населённый пункт\"" + tail},
            {"region", [](SubjectForm& f) { f.region.reset(); },
             "В поле \"Регион\" необходимо указать значение"},
            {"region past the list", [](SubjectForm& f) { f.region = regionList.size(); },
             "В поле \"Регион\" необходимо указать значение"},
            {"street", [](SubjectForm& f) { f.street = "ул. Ленина #5"; },
             "Поле \"Улица, дом\" может содержать только цифры, буквы\n"
             "и символы \" - \", \" . \", \" @ \", \"   \",\"_\""},
            {"e-mail", [](SubjectForm& f) { f.email.clear(); },
             "Поле \"E-Mail\" должно соответствовать формату.\nНапример " +
                 std::string(exampleEmail)},
            {"KPP", [](SubjectForm& f) { f.kpp = "77360100"; }, innMessage},
            {"INN", [](SubjectForm& f) { f.inn = "7707083894"; }, innMessage},
            {"SNILS", [](SubjectForm& f) { f.snils = "11223344596"; },
             "Поле \"СНИЛС\" не должно быть пустым\nи должно быть корректным\n"
             "и содержать только 11 цифр"},
            {"OGRN", [](SubjectForm& f) { f.ogrn = "1027700132196"; },
             "Поле \"ОГРН\" не должно быть пустым\nи должно быть корректным\n"
             "и содержать только 13 или 15 цифр"},
            {"validity", [](SubjectForm& f) { f.validityMonths.reset(); },
             "Не выбран срок действия."},
            {"validity past the list",
             [](SubjectForm& f) { f.validityMonths = validityList.size(); },
             "Не выбран срок действия."},
        });
}

// For an original-profile entrepreneur, organisation, branch and title must stay empty. A KPP
// brings the INN message, and a 13-digit organisation OGRN fails.
TEST(ValidateForm, SoleProprietorHolderFieldsMustStayEmpty) {
    expectStepsInOrder(
        sampleEntrepreneurForm(),
        {
            {"organisation", [](SubjectForm& f) { f.organization = "ИП Иванов"; },
             "Поле \"Организация\" для ИП должно быть пустым"},
            {"branch", [](SubjectForm& f) { f.branch = "Филиал"; },
             "Поле \"Филиал\" для ИП должно быть пустым"},
            {"title", [](SubjectForm& f) { f.title = "!"; },
             "Поле \"Должность\" для ИП должно быть пустым"},
            {"KPP", [](SubjectForm& f) { f.kpp = "773601001"; }, innMessage},
            {"OGRN of an organisation", [](SubjectForm& f) { f.ogrn = "1027700132195"; },
             "Поле \"ОГРН\" не должно быть пустым\nи должно быть корректным\n"
             "и содержать только 13 или 15 цифр"},
        });
}

// Used in both profiles, ahead of any other e-mail check.
const std::string latinEmailMessage =
    "Поле \"E-Mail\" может содержать только латинские буквы:\nадрес с другими буквами нельзя "
    "записать в запрос на сертификат";
// Current-profile organisation: a 10-digit INN, and a KPP of 9 digits or none.
const std::string organisationInnMessage =
    "Поле \"ИНН организации\" не должно быть пустым\nи должно быть корректным\n"
    "и содержать только 10 цифр\nКПП 9 цифр или пусто";
// Current-profile entrepreneur or person: a 12-digit INN and no KPP.
const std::string holderInnMessage =
    "Поле \"ИНН организации\" не должно быть пустым\nи должно быть корректным\n"
    "и содержать только 12 цифр\nКПП 0 цифр";
// The holder's own INN is optional, but if given it needs 12 digits and correct control digits.
const std::string personInnMessage =
    "Поле \"ИНН владельца\" может быть пустым\nили содержать 12 цифр\nс верными контрольными "
    "цифрами";
const std::string ogrnMessage = "Поле \"ОГРН\" не должно быть пустым\nи должно быть корректным\n"
                                "и содержать только 13 или 15 цифр";

// Valid current-profile forms of all three kinds pass silently. An organisation may also carry the
// holder's INN, or leave branch, street and KPP empty.
TEST(ValidateForm, CurrentProfileFormsOfEveryKindPass) {
    SubjectForm withHolderInn = test::currentOrganisationForm();
    withHolderInn.personInn = "500100732259";
    SubjectForm bare = test::currentOrganisationForm();
    bare.branch.clear();
    bare.street.clear();
    bare.kpp.clear();
    for (const SubjectForm& form : {test::currentOrganisationForm(), withHolderInn, bare,
                                    test::currentEntrepreneurForm(), test::currentPersonForm()}) {
        ScriptedInteraction ui;
        // The holder kind is cast to an int so a failure shows which form it was.
        EXPECT_TRUE(validateForm(form, ui)) << static_cast<int>(form.holderKind);
        EXPECT_TRUE(ui.calls().empty());
    }
}

// A non-Latin address cannot stand in the request's IA5String: it is refused by name in both
// profiles, before anything else about the address.
TEST(ValidateForm, AnEmailBeyondLatinIsRefusedInBothProfiles) {
    for (SubjectForm form : {sampleOrganisationForm(), test::currentPersonForm()}) {
        // A single non-Latin letter in an otherwise Latin address is enough to be refused.
        for (const char* email : {"иван@пример.рф", "ivanov@пример.рф", "ivanоv@example.ru"}) {
            form.email = email;
            ScriptedInteraction ui;
            EXPECT_FALSE(validateForm(form, ui)) << email;
            EXPECT_EQ(ui.calls(), Calls{"notice: " + latinEmailMessage}) << email;
        }
    }
}

// A spoiled holder's INN still fails when the INN is written with two leading zeros, since the
// current profile checks it as 12 digits.
TEST(ValidateForm, CurrentOrganisationStepsStopAtTheFirstFault) {
    SubjectForm valid = test::currentOrganisationForm();
    valid.personInn = "500100732259";
    expectStepsInOrder(
        valid, {
                   {"Cyrillic e-mail", [](SubjectForm& f) { f.email = "иванов@почта.рф"; },
                    latinEmailMessage},
                   {"12-digit INN", [](SubjectForm& f) { f.inn = "500100732259"; },
                    organisationInnMessage},
                   {"INN written with zeros", [](SubjectForm& f) { f.inn = "007707083893"; },
                    organisationInnMessage},
                   {"KPP", [](SubjectForm& f) { f.kpp = "77360100"; }, organisationInnMessage},
                   {"holder's INN, second control digit",
                    [](SubjectForm& f) { f.personInn = "500100732258"; }, personInnMessage},
                   {"holder's INN of an organisation",
                    [](SubjectForm& f) { f.personInn = "007707083893"; }, personInnMessage},
                   {"SNILS", [](SubjectForm& f) { f.snils = "11223344596"; },
                    "Поле \"СНИЛС\" не должно быть пустым\nи должно быть корректным\n"
                    "и содержать только 11 цифр"},
                   {"OGRN", [](SubjectForm& f) { f.ogrn = "1027700132196"; }, ogrnMessage},
               });
    // More holder's INN faults, each checked alone: a wrong first control digit, 11 digits and 13
    // digits.
    for (const char* spoilt : {"500100732249", "50010073225", "5001007322590"}) {
        SubjectForm form = valid;
        form.personInn = spoilt;
        ScriptedInteraction ui;
        EXPECT_FALSE(validateForm(form, ui)) << spoilt;
        EXPECT_EQ(ui.calls(), Calls{"notice: " + personInnMessage}) << spoilt;
    }
}

TEST(ValidateForm, CurrentProprietorAndPersonHaveNoOrganisationFields) {
    // For a current-profile entrepreneur, a 10-digit INN or any KPP brings the holder INN message,
    // and the holder's own INN must stay empty.
    expectStepsInOrder(
        test::currentEntrepreneurForm(),
        {
            {"organisation", [](SubjectForm& f) { f.organization = "ИП Петрова"; },
             "Поле \"Организация\" для ИП должно быть пустым"},
            {"10-digit INN", [](SubjectForm& f) { f.inn = "7707083893"; }, holderInnMessage},
            {"KPP", [](SubjectForm& f) { f.kpp = "773601001"; }, holderInnMessage},
            {"holder's INN", [](SubjectForm& f) { f.personInn = "500100732259"; },
             "Поле \"ИНН владельца\" для ИП должно быть пустым"},
            {"OGRN of an organisation", [](SubjectForm& f) { f.ogrn = "1027700132195"; },
             ogrnMessage},
        });
    // For a person, every organisation field, the KPP, the holder's INN and an OGRNIP must stay
    // empty, each with its own message. A bad INN control digit still brings the shared INN
    // message.
    expectStepsInOrder(
        test::currentPersonForm(),
        {
            {"organisation", [](SubjectForm& f) { f.organization = "ООО Ромашка"; },
             "Поле \"Организация\" для физического лица должно быть пустым"},
            {"branch", [](SubjectForm& f) { f.branch = "Филиал"; },
             "Поле \"Филиал\" для физического лица должно быть пустым"},
            {"title", [](SubjectForm& f) { f.title = "Бухгалтер"; },
             "Поле \"Должность\" для физического лица должно быть пустым"},
            {"INN control digit", [](SubjectForm& f) { f.inn = "500100732258"; }, holderInnMessage},
            {"KPP", [](SubjectForm& f) { f.kpp = "773601001"; },
             "Поле \"КПП\" для физического лица должно быть пустым"},
            {"holder's INN", [](SubjectForm& f) { f.personInn = "500100732259"; },
             "Поле \"ИНН владельца\" для физического лица должно быть пустым"},
            {"OGRNIP", [](SubjectForm& f) { f.ogrn = "304500116000157"; },
             "Поле \"ОГРН\" для физического лица должно быть пустым"},
        });
}

// A 2001 key in the current profile is confirmed after the checks and before the token: No ends
// the road there, Yes goes on to the token (here a library that is not there).
TEST(GenerationRoad, A2001KeyInTheCurrentProfileIsConfirmedBeforeTheToken) {
    // Transcript prefix of the 2001-key confirmation, before the answer.
    const std::string question = "ask: " + std::string(gost2001Question) + " -> ";
    // The chooser names a library path that is not there, so a road that gets past the question
    // fails at the token and writes no request.
    const TokenChooser missing = [] { return TokenChoice("/nonexistent/orvane-token.so"); };
    SubjectForm form = test::currentOrganisationForm();
    form.keyAlgorithm = KeyAlgorithm::gost2001;
    {
        ScriptedInteraction ui;
        // Answering no ends the road with the question as its only call.
        ui.answerQuestion(false);
        EXPECT_FALSE(runGenerationRoad(form, ui, missing, localNow()).requestPath);
        EXPECT_EQ(ui.calls(), Calls{question + "no"});
    }
    {
        ScriptedInteraction ui;
        // Answering yes goes on, and the token failure adds at least one further call after the
        // question.
        ui.answerQuestion(true);
        EXPECT_FALSE(runGenerationRoad(form, ui, missing, localNow()).requestPath);
        ASSERT_GE(ui.calls().size(), 2U);
        EXPECT_EQ(ui.calls().front(), question + "yes");
    }
    // Neither a 2012 key nor the original profile is asked about.
    SubjectForm original = sampleOrganisationForm();
    SubjectForm current2012 = test::currentOrganisationForm();
    // std::ref lets the loop visit both forms by reference without copying them.
    for (SubjectForm& quiet : {std::ref(original), std::ref(current2012)}) {
        ScriptedInteraction ui;
        EXPECT_FALSE(runGenerationRoad(quiet, ui, missing, localNow()).requestPath);
        ASSERT_FALSE(ui.calls().empty());
        // Without the question, the first call is a notice instead.
        EXPECT_EQ(ui.calls().front().rfind("notice: ", 0), 0U) << ui.calls().front();
    }
}

TEST(ValidateForm, ExampleEmailIsValid) {
    // The example address quoted in the e-mail message must itself pass checkEmail.
    EXPECT_TRUE(checkEmail(exampleEmail, false));
}

// A fresh form first lacks a key name. Once deriveKeyName has filled it from the form and the
// time, the next fault is the empty surname.
TEST(ValidateForm, FreshFormAsksForTheKeyNameThenTheSurname) {
    SubjectForm form;
    form.outputDir = homeDirectory();
    {
        ScriptedInteraction ui;
        EXPECT_FALSE(validateForm(form, ui));
        EXPECT_EQ(ui.calls(), Calls{"notice: Не указано имя ключа."});
    }
    form.inn = "7707083893";
    deriveKeyName(form, localNow());
    ScriptedInteraction ui;
    EXPECT_FALSE(validateForm(form, ui));
    EXPECT_EQ(ui.calls(), Calls{"notice: " + surnameMessage});
}

// An 11-digit INN is neither 10 nor 12 digits, so no kind-specific step runs. The empty title and
// the filled branch go unreported, the organisation's "!" is not reported either, and the only
// notice is the INN message. The mixed-script question still comes first.
TEST(ValidateForm, InnOfNeitherKindSkipsTheHolderStepsAndStopsAtTheInn) {
    SubjectForm form = sampleOrganisationForm();
    form.inn = "12345678904";
    form.kpp.clear();
    form.organization = "ООО Pомашка!"; // fails the general rule and is not empty
    form.title.clear();                 // would fail an organisation
    form.branch = "Филиал";             // would fail a sole proprietor
    ScriptedInteraction ui;
    ui.answerQuestion(true);
    EXPECT_FALSE(validateForm(form, ui));
    // The mixed-script question is asked for every kind.
    EXPECT_EQ(ui.calls(), (Calls{mixedQuestion("Организация", "Pомашка!", "[P]омашка!") + "yes",
                                 "notice: " + innMessage}));
}

// Answering no stops the pass without a notice; the outcome points at the surname.
TEST(ValidateForm, MixedWordNoStopsSilently) {
    SubjectForm form = sampleOrganisationForm();
    form.surname = "Ивaнов";
    ScriptedInteraction ui;
    ui.answerQuestion(false);
    const CheckOutcome outcome = validateForm(form, ui);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.field, FormField::surname);
    EXPECT_EQ(ui.calls(), Calls{mixedQuestion("Фамилия", "Ивaнов", "Ив[a]нов") + "no"});
}

// Answering yes lets the pass continue to its next fault, the empty given names.
TEST(ValidateForm, MixedWordYesGoesOnToTheNextStep) {
    SubjectForm form = sampleOrganisationForm();
    form.surname = "Ивaнов";
    form.givenNames.clear();
    ScriptedInteraction ui;
    ui.answerQuestion(true);
    EXPECT_FALSE(validateForm(form, ui));
    EXPECT_EQ(ui.calls(), (Calls{mixedQuestion("Фамилия", "Ивaнов", "Ив[a]нов") + "yes",
                                 "notice: " + givenNamesMessage}));
}

// Five answers are queued, one for each asking field. Each field asks only about its first mixed
// word, so "Ивaнович" and "Лютuк" are never asked about. Locality and street never ask.
TEST(ValidateForm, EachOfTheFiveFieldsAsksOnceForItsFirstMixedWord) {
    SubjectForm form = sampleOrganisationForm();
    form.surname = "Pетров-Ивaнов";
    form.givenNames = "Ивaн Ивaнович";
    form.organization = "ООО «Pомашка» Лютuк";
    form.branch = "Филиaл";
    form.title = "Дирeктор";
    form.locality = "Mосква"; // only the five fields ask
    form.street = "ул. Ленинa";
    ScriptedInteraction ui;
    ui.answerQuestion(true)
        .answerQuestion(true)
        .answerQuestion(true)
        .answerQuestion(true)
        .answerQuestion(true);
    EXPECT_TRUE(validateForm(form, ui));
    EXPECT_EQ(ui.calls(),
              (Calls{mixedQuestion("Фамилия", "Pетров-Ивaнов", "[P]етров-Ив[a]нов") + "yes",
                     mixedQuestion("Имя Отчество", "Ивaн", "Ив[a]н") + "yes",
                     mixedQuestion("Организация", "«Pомашка»", "«[P]омашка»") + "yes",
                     mixedQuestion("Филиал", "Филиaл", "Фили[a]л") + "yes",
                     mixedQuestion("Должность", "Дирeктор", "Дир[e]ктор") + "yes"}));
}

// Each maximal run of Latin letters gets one pair of brackets, so "OOO" is bracketed whole;
// digits, Cyrillic letters and hyphens stay outside.
TEST(ValidateForm, LatinLettersLineBracketsEachLatinRun) {
    const struct {
        const char* word;
        const char* line;
    } cases[] = {
        {"Ивaнов", "Латинские буквы: Ив[a]нов"},
        {"Pомашкa", "Латинские буквы: [P]омашк[a]"},
        {"OOO-Ромашка", "Латинские буквы: [OOO]-Ромашка"},
        {"ТеxТ", "Латинские буквы: Те[x]Т"},
        {"Ёлкa1", "Латинские буквы: Ёлк[a]1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latinLettersLine(c.word), c.line);
    }
}

// Words made only of Latin letters are not mixed, so nothing is asked.
TEST(ValidateForm, LatinOnlySurnameAsksNothing) {
    SubjectForm form = sampleOrganisationForm();
    form.surname = "Smith";
    form.givenNames = "John Smith";
    ScriptedInteraction ui;
    EXPECT_TRUE(validateForm(form, ui));
    EXPECT_TRUE(ui.calls().empty());
}

} // namespace
} // namespace orvane
