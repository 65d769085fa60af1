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

// A value that is not a string type (or not a valid one) stands as its encoding, rebuilt from
// its tag and content.
Bytes valueEncoding(const ASN1_STRING* data) {
    const int type = ASN1_STRING_type(data);
    const int length = ASN1_STRING_length(data);
    const unsigned char* content = ASN1_STRING_get0_data(data);
    // OpenSSL keeps a constructed or unusual value whole, tag and length included.
    if (type == V_ASN1_SEQUENCE || type == V_ASN1_SET || type == V_ASN1_OTHER || type < 0 ||
        type > 30) {
        return content == nullptr ? Bytes{} : Bytes(content, content + std::max(length, 0));
    }
    Bytes der;
    der.push_back(static_cast<unsigned char>(type));
    if (length < 0x80) {
        der.push_back(static_cast<unsigned char>(length));
    } else {
        Bytes size;
        for (auto rest = static_cast<unsigned>(length); rest != 0; rest >>= 8) {
            size.insert(size.begin(), static_cast<unsigned char>(rest & 0xff));
        }
        der.push_back(static_cast<unsigned char>(0x80 | size.size()));
        der.insert(der.end(), size.begin(), size.end());
    }
    if (content != nullptr && length > 0) {
        der.insert(der.end(), content, content + length);
    }
    return der;
}

NameEntry entryOf(const X509_NAME_ENTRY* entry) {
    NameEntry read;
    read.oid = oidText(X509_NAME_ENTRY_get_object(entry));
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    if (data == nullptr) {
        read.value = "#";
        return read;
    }
    if (auto text = stringToUtf8(data)) {
        read.value = std::move(*text);
        read.tag = static_cast<unsigned char>(ASN1_STRING_type(data));
        return read;
    }
    const Bytes der = valueEncoding(data);
    read.value = "#" + lowerHexPairs(der, "");
    read.tag = der.empty() ? 0 : der.front();
    return read;
}

// The front TLV of a name's parts: universal and of definite length, as DER has it.
std::optional<Asn1Front> derFront(std::span<const unsigned char> bytes) {
    auto front = asn1Front(bytes);
    if (!front || front->indefinite || front->tagClass != V_ASN1_UNIVERSAL) {
        return std::nullopt;
    }
    return front;
}

// One entry of an RDN appended to its text as the oidQuoted form writes it after the RDN's
// first key.
void appendRdnEntry(std::string& text, const NameEntry& entry, bool first) {
    text += first ? quotedValue(entry.value) : " + " + entryText(entry, NameForm::oidQuoted);
}

// rdnValueText through every entry of the name: for names the walk does not take.
std::string rdnValueTextOfEntries(std::span<const unsigned char> nameDer, std::string_view oid) {
    std::string found;
    std::string rdn;
    bool matches = false;
    for (const NameEntry& entry : nameEntries(nameDer)) {
        if (!entry.joinedToPrevious) {
            if (matches) {
                found = std::move(rdn);
            }
            matches = entry.oid == oid;
            rdn.clear();
        }
        appendRdnEntry(rdn, entry, !entry.joinedToPrevious);
    }
    return matches ? rdn : found;
}

} // namespace

std::string rdnValueText(std::span<const unsigned char> nameDer, std::string_view oid) {
    // A name is a SEQUENCE of SETs, each of SEQUENCEs that begin with the OID: the RDNs are
    // found by walking the bytes, and only the one that is wanted is decoded.
    const Asn1ObjectOwner wanted(OBJ_txt2obj(std::string(oid).c_str(), 1));
    const auto name = derFront(nameDer);
    if (!wanted || !name || name->tag != V_ASN1_SEQUENCE || !name->rest.empty()) {
        ERR_clear_error();
        return rdnValueTextOfEntries(nameDer, oid);
    }
    const std::span<const unsigned char> wantedContent(
        OBJ_get0_data(wanted.get()), static_cast<std::size_t>(OBJ_length(wanted.get())));
    std::span<const unsigned char> found;
    for (auto rdns = name->content; !rdns.empty();) {
        const auto rdn = derFront(rdns);
        if (!rdn || rdn->tag != V_ASN1_SET) {
            return rdnValueTextOfEntries(nameDer, oid);
        }
        rdns = rdn->rest;
        if (rdn->content.empty()) {
            continue;
        }
        const auto attribute = derFront(rdn->content);
        const auto type = attribute ? derFront(attribute->content) : std::nullopt;
        if (!type || type->tag != V_ASN1_OBJECT) {
            return rdnValueTextOfEntries(nameDer, oid);
        }
        if (std::ranges::equal(type->content, wantedContent)) {
            found = rdn->content;
        }
    }
    // Each entry of the RDN on its own: no whole name to build for it.
    std::string text;
    bool first = true;
    for (auto entries = found; !entries.empty();) {
        const auto attribute = derFront(entries);
        const unsigned char* cursor = attribute ? attribute->whole.data() : nullptr;
        const OsslOwner<X509_NAME_ENTRY, X509_NAME_ENTRY_free> entry(
            attribute
                ? d2i_X509_NAME_ENTRY(nullptr, &cursor, static_cast<long>(attribute->whole.size()))
                : nullptr);
        if (!entry) {
            ERR_clear_error();
            return rdnValueTextOfEntries(nameDer, oid);
        }
        appendRdnEntry(text, entryOf(entry.get()), first);
        first = false;
        entries = attribute->rest;
    }
    return text;
}

std::vector<NameEntry> nameEntries(std::span<const unsigned char> nameDer) {
    std::vector<NameEntry> entries;
    X509NameOwner name = parseName(nameDer);
    if (!name) {
        return entries;
    }
    const int count = X509_NAME_entry_count(name.get());
    entries.reserve(static_cast<std::size_t>(std::max(count, 0)));
    int previousSet = -1;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name.get(), i);
        const int set = X509_NAME_ENTRY_set(entry);
        NameEntry& read = entries.emplace_back(entryOf(entry));
        read.joinedToPrevious = i > 0 && set == previousSet;
        previousSet = set;
    }
    return entries;
}

std::string_view x500ShortKey(std::string_view oid) {
    for (const auto& [known, key] : shortKeys) {
        if (known == oid) {
            return key;
        }
    }
    return {};
}

std::string quotedValue(std::string_view value) {
    const bool needsQuotes = value.empty() || value.front() == ' ' || value.back() == ' ' ||
                             value.find_first_of(",+=\"<>#;\r\n") != std::string_view::npos;
    if (!needsQuotes) {
        return std::string(value);
    }
    std::string quoted = "\"";
    for (char c : value) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

std::string entryText(const NameEntry& entry, NameForm form) {
    std::string text;
    if (form == NameForm::x500Lines) {
        const std::string_view shortKey = x500ShortKey(entry.oid);
        text = shortKey.empty() ? "OID." + entry.oid : std::string(shortKey);
    } else {
        text = entry.oid;
    }
    text += '=';
    const bool quote = form == NameForm::oidQuoted || form == NameForm::x500Lines;
    text += quote ? quotedValue(entry.value) : entry.value;
    return text;
}

std::string nameToText(std::span<const unsigned char> nameDer, NameForm form) {
    const std::string_view separator =
        form == NameForm::oidLines || form == NameForm::x500Lines ? "\r\n" : ", ";
    std::string text;
    bool first = true;
    for (const NameEntry& entry : nameEntries(nameDer)) {
        if (!first) {
            text += entry.joinedToPrevious ? std::string_view(" + ") : separator;
        }
        first = false;
        text += entryText(entry, form);
    }
    return text;
}

std::string simpleDisplayName(std::span<const unsigned char> nameDer) {
    const std::vector<NameEntry> entries = nameEntries(nameDer);
    std::string found;
    for (std::string_view oid : {"2.5.4.3", "2.5.4.11", "2.5.4.10", "1.2.840.113549.1.9.1"}) {
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [oid](const NameEntry& entry) { return entry.oid == oid; });
        if (at != entries.end()) {
            found = at->value;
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
