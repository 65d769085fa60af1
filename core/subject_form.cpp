#include "core/subject_form.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace orvane {

const std::array<std::string_view, 86> regionList = {
    "01 Республика Адыгея (Адыгея)",
    "02 Республика Башкортостан",
    "03 Республика Бурятия",
    "04 Республика Алтай",
    "05 Республика Дагестан",
    "06 Республика Ингушетия",
    "07 Кабардино-Балкарская Республика",
    "08 Республика Калмыкия",
    "09 Карачаево-Черкесская Республика",
    "10 Республика Карелия",
    "11 Республика Коми",
    "12 Республика Марий Эл",
    "13 Республика Мордовия",
    "14 Республика Саха (Якутия)",
    "15 Республика Северная Осетия \u2013 Алания",
    "16 Республика Татарстан",
    "17 Республика Тыва",
    "18 Удмуртская Республика",
    "19 Республика Хакасия",
    "20 Чеченская Республика",
    "21 Чувашская Республика \u2013 Чувашия",
    "22 Алтайский край",
    "23 Краснодарский край",
    "24 Красноярский край",
    "25 Приморский край",
    "26 Ставропольский край",
    "27 Хабаровский край",
    "28 Амурская область",
    "29 Архангельская область",
    "30 Астраханская область",
    "31 Белгородская область",
    "32 Брянская область",
    "33 Владимирская область",
    "34 Волгоградская область",
    "35 Вологодская область",
    "36 Воронежская область",
    "37 Ивановская область",
    "38 Иркутская область",
    "39 Калининградская область",
    "40 Калужская область",
    "41 Камчатский край",
    "42 Кемеровская область",
    "43 Кировская область",
    "44 Костромская область",
    "45 Курганская область",
    "46 Курская область",
    "47 Ленинградская область",
    "48 Липецкая область",
    "49 Магаданская область",
    "50 Московская область",
    "51 Мурманская область",
    "52 Нижегородская область",
    "53 Новгородская область",
    "54 Новосибирская область",
    "55 Омская область",
    "56 Оренбургская область",
    "57 Орловская область",
    "58 Пензенская область",
    "59 Пермский край",
    "60 Псковская область",
    "61 Ростовская область",
    "62 Рязанская область",
    "63 Самарская область",
    "64 Саратовская область",
    "65 Сахалинская область",
    "66 Свердловская область",
    "67 Смоленская область",
    "68 Тамбовская область",
    "69 Тверская область",
    "70 Томская область",
    "71 Тульская область",
    "72 Тюменская область",
    "73 Ульяновская область",
    "74 Челябинская область",
    "75 Забайкальский край",
    "76 Ярославская область",
    "77 г. Москва",
    "78 г. Санкт-Петербург",
    "79 Еврейская автономная область",
    "83 Ненецкий автономный округ",
    "86 Ханты-Мансийский автономный округ \u2013 Югра",
    "87 Чукотский автономный округ",
    "89 Ямало-Ненецкий автономный округ",
    "91 Республика Крым",
    "92 г. Севастополь",
    "99 Иные территории, включая, г. Байконур",
};

const std::array<std::string_view, 12> validityList = {
    "1 месяц",   "2 месяца",  "3 месяца",  "4 месяца",   "5 месяцев",  "6 месяцев",
    "7 месяцев", "8 месяцев", "9 месяцев", "10 месяцев", "11 месяцев", "12 месяцев",
};

std::string regionText(const SubjectForm& form) {
    if (!form.region || *form.region >= regionList.size()) {
        return {};
    }
    return std::string(regionList[*form.region]);
}

std::string timeStamp(const std::tm& local) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d", (local.tm_year + 1900) % 100,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return buf;
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void deriveKeyName(SubjectForm& form, const std::tm& local) {
    std::string name = timeStamp(local) + "-" + form.inn;
    if (!form.kpp.empty()) {
        name += "-" + form.kpp;
    }
    form.keyName = std::move(name);
}

namespace {

std::string keyNameTail(const SubjectForm& form) {
    std::string tail = "-" + form.inn;
    if (!form.kpp.empty()) {
        tail += "-" + form.kpp;
    }
    return tail;
}

} // namespace

bool isDerivedKeyName(const SubjectForm& form) {
    const std::string tail = keyNameTail(form);
    const std::string_view name = form.keyName;
    if (form.inn.empty() || name.size() <= tail.size() ||
        name.substr(name.size() - tail.size()) != tail) {
        return false;
    }
    const std::string_view stamp = name.substr(0, name.size() - tail.size());
    // The first stamp, or one the program moved on: digits, then "_" and a counter.
    const std::size_t counter = stamp.find('_');
    const std::string_view digits = stamp.substr(0, counter);
    const auto allDigits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return (digits.size() == 10 || digits.size() == 12) && allDigits(digits) &&
           (counter == std::string_view::npos || allDigits(stamp.substr(counter + 1)));
}

std::string nextDerivedKeyName(const SubjectForm& form, const std::tm& local, unsigned attempt) {
    char seconds[8];
    std::snprintf(seconds, sizeof seconds, "%02d", local.tm_sec);
    std::string stamp = timeStamp(local) + seconds;
    if (attempt >= 2) {
        stamp += "_" + std::to_string(attempt);
    }
    return stamp + keyNameTail(form);
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/";
}

} // namespace orvane
