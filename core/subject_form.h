#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The kind of key pair the request is made for.
enum class KeyAlgorithm { gost2001, gost2012_256, gost2012_512 };

struct KeyAlgorithmName {
    KeyAlgorithm algorithm;
    std::string_view key;  // in form files
    std::string_view text; // on the main form
};

// In the order the main form lists them.
inline constexpr std::array<KeyAlgorithmName, 3> keyAlgorithmList = {{
    {KeyAlgorithm::gost2001, "gost2001", "ГОСТ Р 34.10-2001"},
    {KeyAlgorithm::gost2012_256, "gost2012-256", "ГОСТ Р 34.10-2012, 256 бит"},
    {KeyAlgorithm::gost2012_512, "gost2012-512", "ГОСТ Р 34.10-2012, 512 бит"},
}};

// Which rules the request's subject follows: those in force today, or the layout requests had
// before them (a 10-digit INN as "00" and the INN under INN, "0" for an empty street or branch).
enum class RequestProfile { current, original };

struct RequestProfileName {
    RequestProfile profile;
    std::string_view key;  // in form files
    std::string_view text; // on the main form
};

inline constexpr std::array<RequestProfileName, 2> requestProfileList = {{
    {RequestProfile::current, "current", "Действующие"},
    {RequestProfile::original, "original", "Прежние"},
}};

// Whom the certificate is issued to. The original profile ignores it: there the INN's length
// decides.
enum class HolderKind { organisation, entrepreneur, person };

struct HolderKindName {
    HolderKind kind;
    std::string_view key;  // in form files
    std::string_view text; // on the main form
};

inline constexpr std::array<HolderKindName, 3> holderKindList = {{
    {HolderKind::organisation, "organisation", "Организация"},
    {HolderKind::entrepreneur, "entrepreneur", "Индивидуальный предприниматель"},
    {HolderKind::person, "person", "Физическое лицо"},
}};

// Everything the person enters on the main form. Texts are UTF-8 and are held whole: texts the
// program writes itself (fills from certificates, the derived key name) are never cut to the
// typing limits below.
struct SubjectForm {
    std::string surname;
    std::string givenNames;
    std::string organization;
    std::string branch;
    std::string title;
    std::string country = "RU";
    std::string locality;
    std::string street;
    std::string email;
    std::string inn;
    std::string snils;
    std::string ogrn;
    std::string kpp;
    std::string keyName;
    std::string outputDir;

    // Chosen row of regionList, or none.
    std::optional<std::size_t> region;
    // Chosen row of validityList, or none; row i means i + 1 months.
    std::optional<std::size_t> validityMonths;

    bool isLicensee = true;
    bool addSignTool = false;
    bool isRenewal = false;

    KeyAlgorithm keyAlgorithm = KeyAlgorithm::gost2012_256;

    // The holder's own 12-digit INN beside an organisation's INN; may stay empty.
    std::string personInn;
    RequestProfile profile = RequestProfile::current;
    HolderKind holderKind = HolderKind::organisation;

    bool operator==(const SubjectForm&) const = default;
};

// How many characters the person can type into each field.
namespace typingLimit {
inline constexpr int surname = 128;
inline constexpr int givenNames = 128;
inline constexpr int organization = 64;
inline constexpr int branch = 64;
inline constexpr int title = 64;
inline constexpr int country = 2;
inline constexpr int locality = 128;
inline constexpr int street = 128;
inline constexpr int email = 128;
inline constexpr int inn = 12;
inline constexpr int snils = 11;
inline constexpr int ogrn = 15;
inline constexpr int kpp = 9;
inline constexpr int keyName = 32;
inline constexpr int personInn = 12;
} // namespace typingLimit

extern const std::array<std::string_view, 86> regionList;
extern const std::array<std::string_view, 12> validityList;

// The text of the chosen region row, empty when none is chosen.
std::string regionText(const SubjectForm& form);

// YYMMDDhhmm of a local time; seconds are not used.
std::string timeStamp(const std::tm& local);

// The current local time, read once.
std::tm localNow();

// keyName becomes the stamp, "-" and the INN, then "-" and the KPP when there is one.
void deriveKeyName(SubjectForm& form, const std::tm& local);

// Whether keyName has the derived form for the form's INN and KPP (a stamp of digits before
// them), so that the program may move it on when the name is taken.
bool isDerivedKeyName(const SubjectForm& form);

// The attempt-th derived key name after the first was taken: the stamp to the second, then the
// stamp to the second followed by "_N" (N >= 2).
std::string nextDerivedKeyName(const SubjectForm& form, const std::tm& local, unsigned attempt);

// The person's home folder: where requests go until another folder is chosen.
std::string homeDirectory();

} // namespace orvane
