#include "certservices/name_text.h"

#include "certservices/asn1_util.h"
#include "core/openssl_owners.h"

#include <algorithm>
#include <array>
#include <climits>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

namespace {

using Bytes = std::vector<unsigned char>;

X509NameOwner parseName(std::span<const unsigned char> der) {
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) {
        return nullptr;
    }
    const unsigned char* p = der.data();
    X509NameOwner name(d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size())));
    if (!name) {
        ERR_clear_error();
    }
    return name;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> shortKeys{{
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "S"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "T"},
    {"2.5.4.42", "G"},
    {"2.5.4.43", "I"},
    {"1.2.840.113549.1.9.1", "E"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"2.5.4.17", "PostalCode"},
    {"2.5.4.13", "Description"},
    {"2.5.4.18", "POBox"},
    {"2.5.4.20", "Phone"},
    {"2.5.4.46", "dnQualifier"},
}};

std::string keyOf(const std::string& oid, NameForm form) {
    if (form == NameForm::x500Lines) {
        for (const auto& [known, key] : shortKeys) {
            if (known == oid) {
                return std::string(key);
            }
        }
        return "OID." + oid;
    }
    return oid;
}

// A value that is not a string type (or not a valid one) shows as "#" and the hex of its
// encoding, rebuilt from its tag and content.
std::string valueText(const X509_NAME_ENTRY* entry) {
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    if (auto text = stringToUtf8(data)) {
        return *text;
    }
    if (data == nullptr) {
        return "#";
    }
    const int type = ASN1_STRING_type(data);
    const int length = ASN1_STRING_length(data);
    const unsigned char* content = ASN1_STRING_get0_data(data);
    // OpenSSL keeps a constructed or unusual value whole, tag and length included.
    if (type == V_ASN1_SEQUENCE || type == V_ASN1_SET || type == V_ASN1_OTHER || type < 0 ||
        type > 30) {
        return "#" + lowerHexPairs({content, static_cast<std::size_t>(std::max(length, 0))}, "");
    }
    Bytes der;
    der.push_back(static_cast<unsigned char>(type));
    if (length < 0x80) {
        der.push_back(static_cast<unsigned char>(length));
    } else {
        Bytes size;
        for (auto n = static_cast<unsigned>(length); n != 0; n >>= 8) {
            size.insert(size.begin(), static_cast<unsigned char>(n & 0xff));
        }
        der.push_back(static_cast<unsigned char>(0x80 | size.size()));
        der.insert(der.end(), size.begin(), size.end());
    }
    if (content != nullptr && length > 0) {
        der.insert(der.end(), content, content + length);
    }
    return "#" + lowerHexPairs(der, "");
}

bool needsQuotes(std::string_view value) {
    if (value.empty() || value.front() == ' ' || value.back() == ' ') {
        return true;
    }
    return value.find_first_of(",+=\"<>#;\r\n") != std::string_view::npos;
}

std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

std::string entryOid(const X509_NAME_ENTRY* entry) {
    return oidText(X509_NAME_ENTRY_get_object(entry));
}

} // namespace

std::string nameToText(std::span<const unsigned char> nameDer, NameForm form) {
    X509NameOwner name = parseName(nameDer);
    if (!name) {
        return {};
    }
    const bool quote = form == NameForm::oidQuoted || form == NameForm::x500Lines;
    const std::string_view separator =
        form == NameForm::oidLines || form == NameForm::x500Lines ? "\r\n" : ", ";
    std::string out;
    int previousSet = -1;
    const int count = X509_NAME_entry_count(name.get());
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name.get(), i);
        const int set = X509_NAME_ENTRY_set(entry);
        if (i > 0) {
            out += set == previousSet ? std::string_view(" + ") : separator;
        }
        previousSet = set;
        const std::string value = valueText(entry);
        out += keyOf(entryOid(entry), form);
        out += '=';
        out += quote && needsQuotes(value) ? quoted(value) : value;
    }
    return out;
}

std::string simpleDisplayName(std::span<const unsigned char> nameDer) {
    X509NameOwner name = parseName(nameDer);
    if (!name) {
        return {};
    }
    std::string found;
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                    NID_pkcs9_emailAddress}) {
        const int at = X509_NAME_get_index_by_NID(name.get(), nid, -1);
        if (at >= 0) {
            found = valueText(X509_NAME_get_entry(name.get(), at));
            break;
        }
    }
    // Cut after 127 code points, never inside one.
    std::size_t points = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if ((static_cast<unsigned char>(found[i]) & 0xC0) != 0x80 && ++points > 127) {
            found.resize(i);
            break;
        }
    }
    return found;
}

} // namespace orvane
