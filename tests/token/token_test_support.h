#pragma once

// Small pieces shared by the token tests.

#include "core/subject_form.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace orvane::test {

// An organisation with every field filled.
inline SubjectForm sampleOrganisation() {
    SubjectForm f;
    f.surname = "Иванов";
    f.givenNames = "Иван Иванович";
    f.organization = "ООО «Ромашка»";
    f.branch = "Филиал №1";
    f.title = "Генеральный директор";
    f.locality = "г. Москва";
    f.street = "ул. Гагарина, д. 5";
    f.email = "ivanov@example.ru";
    f.inn = "7707083893";
    f.snils = "11223344595";
    f.ogrn = "1027700132195";
    f.kpp = "773601001";
    f.region = 76;
    return f;
}

// A sole proprietor: 12-digit INN, OGRNIP, no KPP, no organisation fields.
inline SubjectForm sampleEntrepreneur() {
    SubjectForm f;
    f.surname = "Петрова";
    f.givenNames = "Анна Сергеевна";
    f.locality = "Казань";
    f.inn = "500100732259";
    f.snils = "11223344595";
    f.ogrn = "304500116000157";
    f.region = 15;
    return f;
}

inline std::tm localTime(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = 42;
    return t;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets (or, with nothing, clears) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

} // namespace orvane::test
