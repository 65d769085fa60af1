// The work done on every press of "Генерация" before the token is touched.

#include "core/form_tidy.h"
#include "core/unattended_interaction.h"
#include "roads/check_road.h"
#include "token/request_content.h"

#include <benchmark/benchmark.h>

namespace orvane {
namespace {

// The texts carry edge and doubled blanks and angle brackets, so tidying and validation have real
// work to do on them.
SubjectForm filledForm() {
    SubjectForm f;
    f.surname = "  Иванов-Петров ";
    f.givenNames = "Иван  Иванович";
    f.organization = "ПАО <Сбербанк России>";
    f.branch = "Среднерусский банк";
    f.title = "Генеральный директор";
    f.locality = "г. Москва";
    f.street = "ул. Вавилова, д. 19";
    f.email = "ivanov@example.ru";
    f.inn = "7707083893";
    f.kpp = "773601001";
    f.snils = "11223344595";
    f.ogrn = "1027700132195";
    f.keyName = "2612080507-7707083893-773601001";
    f.outputDir = "/home/user";
    f.region = 76;
    f.validityMonths = 11;
    return f;
}

// Each round starts from a fresh copy of the untidy form, so every round times the same tidying
// and validation rather than work on an already tidied form.
void BM_TidyAndValidate(benchmark::State& state) {
    UnattendedInteraction ui(true); // Yes to every question
    const SubjectForm original = filledForm();
    for (auto _ : state) {
        SubjectForm form = original;
        normaliseFormText(form);
        benchmark::DoNotOptimize(validateForm(form, ui));
    }
}
BENCHMARK(BM_TidyAndValidate);

// Tidying runs once, outside the loop, so only the building of the subject and extension entries
// is timed; DoNotOptimize keeps both results from being optimised away.
void BM_RequestContent(benchmark::State& state) {
    SubjectForm form = filledForm();
    normaliseFormText(form);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildSubjectEntries(form));
        benchmark::DoNotOptimize(buildExtensionEntries(form));
    }
}
BENCHMARK(BM_RequestContent);

} // namespace
} // namespace orvane
