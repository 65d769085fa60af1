/*
 * Turns a JSON form file into a SubjectForm and turns a form back into JSON. readFormFile reads at
 * most formFileLimit bytes from a path or from standard input, refuses NUL bytes and text that is
 * not UTF-8, and learns the current folder. It then hands the text to parseFormJson. parseFormJson
 * sends each top-level key through fieldByKey to readField, and afterwards fills in the holder
 * kind, output folder and key name that the file left out. formToJson walks formFields the other
 * way, writing each field under its key. Every refusal is a FormError that carries one line of
 * reason.
 */
#include "cli/form_file.h"

#include "core/bounded_file.h"
#include "core/form_fields.h"
#include "core/holder_kind.h"
#include "core/text.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::cli {

namespace {

using nlohmann::json;

// The row whose whole text, or whose two-digit code, is the given text.
std::optional<std::size_t> regionRow(const std::string& text) {
    // Rows are tried in table order and the first match wins. A two-character text matches the
    // first row whose first two characters are that text, so "77" picks the first row starting
    // with "77". A text of any other length must equal the whole row.
    for (std::size_t row = 0; row < regionList.size(); ++row) {
        const std::string_view item = regionList[row];
        if (item == text || (text.size() == 2 && item.substr(0, 2) == text)) {
            return row;
        }
    }
    return std::nullopt;
}

// Wraps a reason as the error side of an Expected, so the parsers can return it directly.
Unexpected<FormError> refused(std::string reason) {
    return unexpected(FormError{std::move(reason)});
}

// Builds the wrong-type message. For example, key inn with "a string" gives: "inn" must be a
// string.
FormError wrongType(std::string_view key, const char* expected) {
    return {"\"" + std::string(key) + "\" must be " + expected};
}

// Where the folder does not start at the root, it is taken from the current folder.
std::string absoluteFolder(const std::string& folder, const std::string& currentDir) {
    // An empty folder is returned as it stands, so an explicitly empty outputDir stays empty.
    // Otherwise "reports" with currentDir "/home/u" becomes "/home/u/reports", and with currentDir
    // "/" it becomes "/reports", because no second slash is added.
    if (folder.empty() || folder.front() == '/') {
        return folder;
    }
    std::string full = currentDir;
    if (full.empty() || full.back() != '/') {
        full += '/';
    }
    return full + folder;
}

// Fills one field from its value; nothing when the value fits the field.
std::optional<FormError> readField(const FieldInfo& info, const json& value, SubjectForm& form) {
    // Each kind checks the JSON type before calling get<>(). Calling get on a value of the wrong
    // type throws from nlohmann::json instead of returning an error.
    switch (info.kind) {
    case FieldKind::text:
        if (!value.is_string()) {
            return wrongType(info.key, "a string");
        }
        // info.text points to a string member of SubjectForm, so this writes the field that the
        // table row names.
        form.*info.text = value.get<std::string>();
        return std::nullopt;
    case FieldKind::flag:
        if (!value.is_boolean()) {
            return wrongType(info.key, "true or false");
        }
        form.*info.flag = value.get<bool>();
        return std::nullopt;
    case FieldKind::region:
        if (!value.is_string()) {
            return wrongType(info.key, "a string");
        }
        // The region is stored as a row index, not as its text; formToJson turns the index back
        // into the row text.
        form.region = regionRow(value.get<std::string>());
        if (!form.region) {
            return FormError{"\"region\" matches no region: " + value.get<std::string>()};
        }
        return std::nullopt;
    case FieldKind::validityMonths:
        // The file holds months from 1 to validityList.size(), while the form stores a zero-based
        // row, so 3 becomes row 2. A number written with a fraction, such as 3.0, is refused
        // because it parses as a float.
        if (!value.is_number_integer() || value.get<long long>() < 1 ||
            value.get<long long>() > static_cast<long long>(validityList.size())) {
            return FormError{"\"validityMonths\" must be a whole number from 1 to 12"};
        }
        form.validityMonths = static_cast<std::size_t>(value.get<long long>() - 1);
        return std::nullopt;
    case FieldKind::keyAlgorithm:
        // Only an exact match with a table key is accepted. A non-string value falls through to
        // the same message as an unknown name.
        if (value.is_string()) {
            for (const KeyAlgorithmName& name : keyAlgorithmList) {
                if (value.get<std::string>() == name.key) {
                    form.keyAlgorithm = name.algorithm;
                    return std::nullopt;
                }
            }
        }
        return FormError{"\"keyAlgorithm\" must be one of \"gost2001\", \"gost2012-256\", "
                         "\"gost2012-512\""};
    case FieldKind::profile:
        if (value.is_string()) {
            for (const RequestProfileName& name : requestProfileList) {
                if (value.get<std::string>() == name.key) {
                    form.profile = name.profile;
                    return std::nullopt;
                }
            }
        }
        return FormError{"\"profile\" must be \"current\" or \"original\""};
    case FieldKind::holderKind:
        if (value.is_string()) {
            for (const HolderKindName& name : holderKindList) {
                if (value.get<std::string>() == name.key) {
                    form.holderKind = name.kind;
                    return std::nullopt;
                }
            }
        }
        return FormError{
            "\"holderKind\" must be one of \"organisation\", \"entrepreneur\", \"person\""};
    }
    // Reached only when info.kind holds a value outside its enumerators; the form is then left
    // unchanged.
    return std::nullopt;
}

} // namespace

Expected<SubjectForm, FormError> parseFormJson(std::string_view text, const std::tm& now,
                                               const std::string& currentDir) {
    // The key whose value is being read, so that a failure inside the parser can name it.
    std::string currentKey;
    // The parser calls this for every event. A key event at depth 1 is a top-level key, so
    // currentKey holds the last top-level key seen before any failure. Returning true keeps every
    // value in the result.
    const json::parser_callback_t noteKey = [&currentKey](int depth, json::parse_event_t event,
                                                          json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key && parsed.is_string()) {
            currentKey = parsed.get<std::string>();
        }
        return true;
    };
    json doc;
    try {
        // parse_error must be caught before its base json::exception; otherwise the general
        // handler below would also take syntax errors.
        doc = json::parse(text, noteKey);
    } catch (const json::parse_error& e) {
        return refused(std::string("the form is not valid JSON: ") + e.what());
    } catch (const json::exception& e) {
        // A number beyond what a double holds, for one.
        std::string reason =
            currentKey.empty() ? std::string("the form") : "\"" + currentKey + "\"";
        return refused(reason + " holds a value that cannot be read: " + e.what());
    }
    // An array or a bare value is refused here, before the loop that reads object members.
    if (!doc.is_object()) {
        return refused("the form must be one JSON object");
    }

    SubjectForm form;
    bool keyNameGiven = false;
    bool outputDirGiven = false;
    bool holderKindGiven = false;
    // Every key must be known. The first unknown key or bad value stops the parse, so a partly
    // filled form is never returned.
    for (const auto& [key, value] : doc.items()) {
        const FieldInfo* info = fieldByKey(key);
        if (info == nullptr) {
            return refused("unknown key \"" + key + "\"");
        }
        if (auto error = readField(*info, value, form)) {
            return unexpected(std::move(*error));
        }
        // Only whether a key appeared is recorded. An explicitly empty keyName still counts as
        // given, so no name is derived for it.
        keyNameGiven = keyNameGiven || info->field == FormField::keyName;
        outputDirGiven = outputDirGiven || info->field == FormField::outputDir;
        holderKindGiven = holderKindGiven || info->field == FormField::holderKind;
    }
    // Form files written before the holder kind existed keep meaning what they meant.
    if (!holderKindGiven) {
        // Runs after the loop, so the INN is read as parsed wherever its key stood in the object.
        form.holderKind = holderKindByInn(form.inn);
    }
    form.outputDir = outputDirGiven ? absoluteFolder(form.outputDir, currentDir) : currentDir;
    if (!keyNameGiven) {
        // Runs last, after every other key has been read, so the derived name sees the final INN
        // and KPP whatever the key order.
        deriveKeyName(form, now);
    }
    return form;
}

// Compares device and inode numbers, so a link to standard input, or the named pipe it was
// redirected from, also counts. A missing path or a failed fstat gives false.
bool namesStandardInput(const std::string& path) {
    if (path == standardInputName) {
        return true;
    }
    struct stat named {};
    struct stat input {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
           named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}

Expected<SubjectForm, FormError> readFormFile(const std::string& path, const std::tm& now) {
    const std::string cannotRead = "cannot read the form file " + path;
    // Only the exact name "-" reads the already open standard input. Any other path is opened by
    // name, even one that namesStandardInput would accept.
    const auto bytes = path == standardInputName ? readBoundedStandardInput(formFileLimit)
                                                 : readBoundedInput(path, formFileLimit);
    if (!bytes) {
        // Open and read failures share one message, which names only the path.
        switch (bytes.error().kind) {
        case FileReadError::Kind::isFolder:
            return refused("the form file " + path + " is a folder");
        case FileReadError::Kind::notRegular:
            return refused("the form file " + path + " is not a regular file");
        case FileReadError::Kind::tooLarge:
            // The text says 1 MiB because formFileLimit is 1024 * 1024 bytes.
            return refused("the form file " + path + " is larger than 1 MiB");
        case FileReadError::Kind::cannotOpen:
        case FileReadError::Kind::cannotRead:
            break;
        }
        return refused(cannotRead);
    }
    const std::string content(bytes->begin(), bytes->end());
    // Checked before UTF-8 validity, so a NUL byte gets its own message even though it is valid
    // UTF-8.
    if (content.find('\0') != std::string::npos) {
        return refused("the form file " + path + " holds a NUL byte");
    }
    if (!isValidUtf8(content)) {
        return refused("the form file " + path + " is not valid UTF-8 text");
    }
    // getcwd fills a fixed buffer of 4096 bytes. A longer path fails here once and is not retried
    // with a larger buffer.
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) {
        return refused("cannot tell the current folder");
    }
    // The buffer started as all NULs, so the first NUL marks where getcwd's path ends.
    cwd.resize(cwd.find('\0'));
    return parseFormJson(content, now, cwd);
}

std::string formToJson(const SubjectForm& form) {
    // nlohmann's default object keeps its keys sorted, so the output is in key order, not in
    // formFields order.
    json doc = json::object();
    for (const FieldInfo& info : formFields) {
        const std::string key(info.key);
        switch (info.kind) {
        case FieldKind::text:
            doc[key] = form.*info.text;
            break;
        case FieldKind::flag:
            doc[key] = form.*info.flag;
            break;
        case FieldKind::region:
            // An unchosen region, or an index past the table, writes no key; parseFormJson then
            // leaves the fresh form's value.
            if (form.region && *form.region < regionList.size()) {
                doc[key] = std::string(regionList[*form.region]);
            }
            break;
        case FieldKind::validityMonths:
            if (form.validityMonths && *form.validityMonths < validityList.size()) {
                // Stored zero-based and written one-based, the inverse of readField: row 2 is
                // written as 3.
                doc[key] = *form.validityMonths + 1;
            }
            break;
        case FieldKind::keyAlgorithm:
            // When no row matches form.keyAlgorithm the key is left out; if several rows matched,
            // the last one would win.
            for (const KeyAlgorithmName& name : keyAlgorithmList) {
                if (name.algorithm == form.keyAlgorithm) {
                    doc[key] = std::string(name.key);
                }
            }
            break;
        case FieldKind::profile:
            for (const RequestProfileName& name : requestProfileList) {
                if (name.profile == form.profile) {
                    doc[key] = std::string(name.key);
                }
            }
            break;
        case FieldKind::holderKind:
            for (const HolderKindName& name : holderKindList) {
                if (name.kind == form.holderKind) {
                    doc[key] = std::string(name.key);
                }
            }
            break;
        }
    }
    // Texts that are not UTF-8 cannot stand in JSON; they are written with U+FFFD instead.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace orvane::cli
