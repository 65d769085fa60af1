#include "cli/form_file.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

namespace orvane::cli {

namespace {

using nlohmann::json;

const std::map<std::string, std::string SubjectForm::*, std::less<>>& textFields() {
    static const std::map<std::string, std::string SubjectForm::*, std::less<>> fields = {
        {"surname", &SubjectForm::surname},
        {"givenNames", &SubjectForm::givenNames},
        {"organization", &SubjectForm::organization},
        {"branch", &SubjectForm::branch},
        {"title", &SubjectForm::title},
        {"country", &SubjectForm::country},
        {"locality", &SubjectForm::locality},
        {"street", &SubjectForm::street},
        {"email", &SubjectForm::email},
        {"inn", &SubjectForm::inn},
        {"snils", &SubjectForm::snils},
        {"ogrn", &SubjectForm::ogrn},
        {"kpp", &SubjectForm::kpp},
        {"keyName", &SubjectForm::keyName},
        {"outputDir", &SubjectForm::outputDir},
    };
    return fields;
}

const std::map<std::string, bool SubjectForm::*, std::less<>>& flagFields() {
    static const std::map<std::string, bool SubjectForm::*, std::less<>> fields = {
        {"isLicensee", &SubjectForm::isLicensee},
        {"addSignTool", &SubjectForm::addSignTool},
        {"isRenewal", &SubjectForm::isRenewal},
    };
    return fields;
}

// The row whose whole text, or whose two-digit code, is the given text.
std::optional<std::size_t> regionRow(const std::string& text) {
    for (std::size_t row = 0; row < regionList.size(); ++row) {
        const std::string_view item = regionList[row];
        if (item == text || (text.size() == 2 && item.substr(0, 2) == text)) {
            return row;
        }
    }
    return std::nullopt;
}

FormError wrongType(const std::string& key, const char* expected) {
    return {"\"" + key + "\" must be " + expected};
}

} // namespace

std::variant<SubjectForm, FormError> parseFormJson(std::string_view text, const std::tm& now,
                                                   const std::string& currentDir) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        return FormError{std::string("the form is not valid JSON: ") + e.what()};
    }
    if (!doc.is_object()) {
        return FormError{"the form must be one JSON object"};
    }

    SubjectForm form;
    bool keyNameGiven = false;
    bool outputDirGiven = false;
    for (const auto& [key, value] : doc.items()) {
        if (auto field = textFields().find(key); field != textFields().end()) {
            if (!value.is_string()) {
                return wrongType(key, "a string");
            }
            form.*(field->second) = value.get<std::string>();
            keyNameGiven = keyNameGiven || key == "keyName";
            outputDirGiven = outputDirGiven || key == "outputDir";
        } else if (auto flag = flagFields().find(key); flag != flagFields().end()) {
            if (!value.is_boolean()) {
                return wrongType(key, "true or false");
            }
            form.*(flag->second) = value.get<bool>();
        } else if (key == "region") {
            if (!value.is_string()) {
                return wrongType(key, "a string");
            }
            form.region = regionRow(value.get<std::string>());
            if (!form.region) {
                return FormError{"\"region\" matches no region: " + value.get<std::string>()};
            }
        } else if (key == "validityMonths") {
            if (!value.is_number_integer() || value.get<long long>() < 1 ||
                value.get<long long>() > static_cast<long long>(validityList.size())) {
                return FormError{"\"validityMonths\" must be a whole number from 1 to 12"};
            }
            form.validityMonths = static_cast<std::size_t>(value.get<long long>() - 1);
        } else {
            return FormError{"unknown key \"" + key + "\""};
        }
    }
    if (!outputDirGiven) {
        form.outputDir = currentDir;
    }
    if (!keyNameGiven) {
        deriveKeyName(form, now);
    }
    return form;
}

std::variant<SubjectForm, FormError> readFormFile(const std::string& path, const std::tm& now) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return FormError{"cannot read the form file " + path};
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        return FormError{"cannot read the form file " + path};
    }
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) {
        return FormError{"cannot tell the current folder"};
    }
    cwd.resize(cwd.find('\0'));
    return parseFormJson(content.str(), now, cwd);
}

} // namespace orvane::cli
