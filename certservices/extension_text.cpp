/*
 * Turns the DER value of a certificate extension into display text, either on one line or as one
 * indented item per line. formatExtension looks the dotted OID up in a fixed table and passes the
 * value to the matching formatter. Each formatter decodes the whole value with OpenSSL and adds
 * labelled items to an ItemText; OIDs not in the table fall back to plain hex. A formatter gives
 * nothing when its value does not decode, so an undecodable value can be told apart from an empty
 * text. The public functions at the end reuse the same decoders to give structured results: a key
 * usage mask, one text per CRL point, access method OIDs and alternative name entries.
 */
#include "certservices/extension_text.h"

#include "certservices/asn1_util.h"
#include "certservices/cert_texts.h"
#include "certservices/name_text.h"
#include "certservices/oid_names.h"
#include "core/openssl_owners.h"

#include <arpa/inet.h>
#include <array>
#include <climits>
#include <ctime>
#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace orvane {

namespace {

// Items of a formatted text: in one line they are joined by ", " (by " " after an item that
// opens a group, one ending in ':'); in lines each stands on its own, indented five blanks a level.
class ItemText {
public:
    explicit ItemText(TextLayout layout) : layout_(layout) {}

    // In multiLine the level sets the indent, so level 2 puts ten blanks before the text, and CR
    // LF ends each item. In singleLine the level is ignored; only the separator depends on the
    // previous item.
    void add(int level, const std::string& text) {
        if (layout_ == TextLayout::multiLine) {
            text_.append(static_cast<std::size_t>(level) * 5, ' ');
            text_ += text;
            text_ += "\r\n";
        } else {
            if (!text_.empty()) {
                text_ += opened_ ? " " : ", ";
            }
            text_ += text;
        }
        // Kept for the next add, so on one line a heading such as the full-name label is followed
        // by a blank rather than a comma, e.g. "…: URL=x".
        opened_ = !text.empty() && text.back() == ':';
    }
    // Moves the text out, so each ItemText yields its text once; crlPointTexts builds a fresh one
    // for each point.
    std::string take() { return std::move(text_); }

private:
    TextLayout layout_;
    std::string text_;
    // Whether the last item ended in ':', which makes the next single-line separator a blank.
    bool opened_ = false;
};

// d2i of the whole value: trailing bytes make it undecodable, as a strict decoder would say.
template <auto Free, typename T>
OsslOwner<T, Free> decodeWhole(T* (*d2i)(T**, const unsigned char**, long),
                               std::span<const unsigned char> value) {
    // Starts empty, so an empty value, one longer than the long length d2i accepts, or a failed
    // decode all return an owner holding nothing.
    OsslOwner<T, Free> decoded;
    if (value.empty() || value.size() > static_cast<std::size_t>(LONG_MAX)) {
        return decoded;
    }
    const unsigned char* cursor = value.data();
    decoded.reset(d2i(nullptr, &cursor, static_cast<long>(value.size())));
    // d2i moves cursor past the bytes it consumed. Any byte left over, e.g. a 5-byte value whose
    // first 4 bytes form a complete BIT STRING, discards the decoded object.
    if (decoded && cursor != value.data() + value.size()) {
        decoded.reset();
    }
    // Cleared on success as well, so no error from this decode stays in this thread's OpenSSL
    // error queue.
    ERR_clear_error();
    return decoded;
}

// Gives decodeWhole a one-argument free function for a decoded stack of algorithms; it frees each
// element and then the stack.
void freeAlgorithms(X509_ALGORS* algorithms) {
    sk_X509_ALGOR_pop_free(algorithms, X509_ALGOR_free);
}

// The same for a decoded SEQUENCE OF ANY: each ASN1_TYPE is freed, then the stack.
void freeSequence(ASN1_SEQUENCE_ANY* sequence) {
    sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
}

// A null string, or a length of zero or less, gives an empty span, so optional fields can be
// passed in directly.
std::span<const unsigned char> bytesOf(const ASN1_STRING* value) {
    if (value == nullptr || ASN1_STRING_length(value) <= 0) {
        return {};
    }
    return {ASN1_STRING_get0_data(value), static_cast<std::size_t>(ASN1_STRING_length(value))};
}

// An OID with a display name reads as that name followed by the dotted OID in parentheses; one
// without a display name reads as the bare dotted OID.
std::string namedOid(const std::string& oid) {
    const std::string_view name = oidDisplayName(oid);
    return name.empty() ? oid : std::string(name) + " (" + oid + ")";
}

// Four bytes read as dotted IPv4 text and sixteen as IPv6 text. Any other length, or a failed
// conversion, falls back to hex pairs.
std::string ipText(std::span<const unsigned char> address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.size() == 4 && inet_ntop(AF_INET, address.data(), text, sizeof text) != nullptr) {
        return text;
    }
    if (address.size() == 16 && inet_ntop(AF_INET6, address.data(), text, sizeof text) != nullptr) {
        return text;
    }
    return lowerHexPairs(address);
}

// When the string cannot be turned into UTF-8, the hex of its raw content stands in its place.
std::string stringText(const ASN1_STRING* value) {
    return stringToUtf8(value).value_or(lowerHexPairs(bytesOf(value)));
}

// One item an RDN, in the X.500 form; the entries of a multi-valued RDN joined by " + ".
void nameItems(ItemText& items, int level, const X509_NAME* name) {
    // Re-encoded to DER so nameEntries can split it into entries; a name that does not encode adds
    // no items.
    auto der = derOf(i2d_X509_NAME, name);
    if (!der) {
        return;
    }
    std::vector<std::string> rdns;
    for (const NameEntry& entry : nameEntries(*der)) {
        // An entry joined to the previous one belongs to the same multi-valued RDN. The emptiness
        // check keeps a first entry that claims a join from touching an empty vector.
        if (entry.joinedToPrevious && !rdns.empty()) {
            rdns.back() += " + " + entryText(entry, NameForm::x500Lines);
        } else {
            rdns.push_back(entryText(entry, NameForm::x500Lines));
        }
    }
    for (const std::string& rdn : rdns) {
        // A CR LF inside a value ends an item there, and an empty piece makes none, as these
        // texts have always read.
        std::size_t at = 0;
        // Using at <= size still cuts a final piece; at moves 2 past each CR LF and ends beyond
        // size after the last piece. E.g. "CN=a\r\nb" (7 chars) gives items "CN=a" and "b", then
        // at becomes 9 and the loop stops.
        while (at <= rdn.size()) {
            const std::size_t end = std::min(rdn.find("\r\n", at), rdn.size());
            if (end > at) {
                items.add(level, rdn.substr(at, end - at));
            }
            at = end + 2;
        }
    }
}

// Adds one item per GeneralName choice. Strings go through stringText and an IP address through
// ipText; a directory name adds a heading and puts its RDNs one level deeper.
void generalNameItems(ItemText& items, int level, const GENERAL_NAME* name) {
    int type = 0;
    void* value = GENERAL_NAME_get0_value(name, &type);
    switch (type) {
    case GEN_URI:
        items.add(level, "URL=" + stringText(static_cast<ASN1_STRING*>(value)));
        break;
    case GEN_EMAIL:
        items.add(level, "Имя RFC822=" + stringText(static_cast<ASN1_STRING*>(value)));
        break;
    case GEN_DNS:
        items.add(level, "DNS-имя=" + stringText(static_cast<ASN1_STRING*>(value)));
        break;
    case GEN_IPADD:
        items.add(level, "IP-адрес=" + ipText(bytesOf(static_cast<ASN1_STRING*>(value))));
        break;
    case GEN_RID:
        items.add(level, "Зарегистрированный ИД=" + oidText(static_cast<ASN1_OBJECT*>(value)));
        break;
    case GEN_DIRNAME:
        items.add(level, "Адрес каталога:");
        nameItems(items, level + 1, static_cast<X509_NAME*>(value));
        break;
    // The other-name value is shown as the hex of its whole DER, tag and length included; if it
    // does not encode, the label ends with '=' and nothing after it.
    case GEN_OTHERNAME: {
        const auto* other = static_cast<OTHERNAME*>(value);
        std::string text = "Другое имя:" + namedOid(oidText(other->type_id)) + "=";
        if (auto der = derOf(i2d_ASN1_TYPE, other->value)) {
            text += lowerHexPairs(*der);
        }
        items.add(level, text);
        break;
    }
    // Any other choice shows the hex DER of the whole GeneralName, labelled as an X400 address
    // when it is one and as an EDI party name otherwise. A name that does not encode adds nothing.
    default:
        if (auto der = derOf(i2d_GENERAL_NAME, name)) {
            items.add(level, (type == GEN_X400 ? "Адрес X400=" : "Имя EDI-участника=") +
                                 lowerHexPairs(*der));
        }
        break;
    }
}

void generalNamesItems(ItemText& items, int level, const GENERAL_NAMES* names) {
    // Each name is added at the same level, in stack order.
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        generalNameItems(items, level, sk_GENERAL_NAME_value(names, i));
    }
}

using Format = std::optional<std::string> (*)(std::span<const unsigned char>, TextLayout);

// Each access description gets a heading numbered from 1, its method one level below, and its
// location two levels below under the alternative-name heading.
std::optional<std::string> accessInformation(std::span<const unsigned char> value,
                                             TextLayout layout) {
    auto aia = decodeWhole<AUTHORITY_INFO_ACCESS_free>(d2i_AUTHORITY_INFO_ACCESS, value);
    if (!aia) {
        return std::nullopt;
    }
    ItemText items(layout);
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(aia.get()); ++i) {
        const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(aia.get(), i);
        items.add(0, "[" + std::to_string(i + 1) + "]Доступ к сведениям центра сертификации:");
        items.add(1, "Метод доступа=" + namedOid(oidText(description->method)));
        items.add(1, "Дополнительное имя:");
        generalNameItems(items, 2, description->location);
    }
    return items.take();
}

// The names of the revocation reasons set in a ReasonFlags bit string, bit 0 first, and the
// bits in hexadecimal after them, as key usages read.
std::string reasonNames(const ASN1_BIT_STRING* reasons) {
    // Indexed by bit number, so bit 0 is the unused reason and bit 8 the last named one. Bits past
    // 8 appear only in the hex.
    static constexpr std::array<std::string_view, 9> names = {
        "Не используется",
        "Компрометация ключа",
        "Компрометация ЦС",
        "Изменение принадлежности",
        "Сертификат заменен",
        "Прекращение работы",
        "Приостановка действия сертификата",
        "Отзыв привилегии",
        "Компрометация центра атрибутов",
    };
    std::string text;
    for (std::size_t bit = 0; bit < names.size(); ++bit) {
        if (ASN1_BIT_STRING_get_bit(reasons, static_cast<int>(bit)) != 0) {
            text += text.empty() ? "" : ", ";
            text += names[bit];
        }
    }
    // E.g. bits 1 and 2 set give the content byte 0x60, so the two names joined by ", " are
    // followed by "(60)". When no named bit is set, only the hex is returned.
    const std::string bits = lowerHexPairs(bytesOf(reasons));
    return text.empty() ? bits : text + " (" + bits + ")";
}

// Writes one DistributionPoint under a numbered heading. Each optional part (name, reasons, CRL
// issuer) adds items only when it is present.
void crlPointItems(ItemText& items, int number, const DIST_POINT* point) {
    items.add(0, "[" + std::to_string(number) + "]Точка распространения списка отзыва (CRL):");
    if (point->distpoint != nullptr) {
        items.add(1, "Имя точки распространения:");
        // Type 0 is the fullName choice, a list of GeneralNames; otherwise the point holds a name
        // relative to the CRL issuer, given as a set of name entries.
        if (point->distpoint->type == 0) {
            items.add(2, "Полное имя:");
            generalNamesItems(items, 3, point->distpoint->name.fullname);
        } else {
            items.add(2, "Имя относительно издателя CRL:");
            // The relative name's entries are added to a fresh X509_NAME so nameItems can print
            // them. Every entry after the first passes set -1, which joins the previous entry's
            // RDN and keeps them one multi-valued RDN. If X509_NAME_new fails, only the heading
            // remains.
            X509NameOwner rdn(X509_NAME_new());
            for (int j = 0; rdn && j < sk_X509_NAME_ENTRY_num(point->distpoint->name.relativename);
                 ++j) {
                X509_NAME_add_entry(
                    rdn.get(), sk_X509_NAME_ENTRY_value(point->distpoint->name.relativename, j), -1,
                    j == 0 ? 0 : -1);
            }
            if (rdn) {
                nameItems(items, 3, rdn.get());
            }
        }
    }
    if (point->reasons != nullptr) {
        items.add(1, "Причины отзыва=" + reasonNames(point->reasons));
    }
    if (point->CRLissuer != nullptr) {
        items.add(1, "Издатель списка отзыва:");
        generalNamesItems(items, 2, point->CRLissuer);
    }
}

// All points share one ItemText and are numbered from 1, so they come back as a single text,
// unlike crlPointTexts.
std::optional<std::string> crlPoints(std::span<const unsigned char> value, TextLayout layout) {
    auto points = decodeWhole<CRL_DIST_POINTS_free>(d2i_CRL_DIST_POINTS, value);
    if (!points) {
        return std::nullopt;
    }
    ItemText items(layout);
    for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
        crlPointItems(items, i + 1, sk_DIST_POINT_value(points.get(), i));
    }
    return items.take();
}

// Each of the three optional fields adds an item only when present, in the order key identifier,
// issuer names, serial number.
std::optional<std::string> authorityKey(std::span<const unsigned char> value, TextLayout layout) {
    auto aki = decodeWhole<AUTHORITY_KEYID_free>(d2i_AUTHORITY_KEYID, value);
    if (!aki) {
        return std::nullopt;
    }
    ItemText items(layout);
    if (aki->keyid != nullptr) {
        items.add(0, "Идентификатор ключа=" + lowerHexPairs(bytesOf(aki->keyid)));
    }
    if (aki->issuer != nullptr) {
        items.add(0, "Поставщик сертификата:");
        generalNamesItems(items, 1, aki->issuer);
    }
    // The serial is re-encoded and passed through asn1Content. When either step gives nothing, the
    // label stays with an empty value.
    if (aki->serial != nullptr) {
        auto der = derOf(i2d_ASN1_INTEGER, aki->serial);
        auto content = der ? asn1Content(*der) : std::nullopt;
        items.add(0, "Серийный номер сертификата=" +
                         (content ? lowerHexPairs(*content) : std::string()));
    }
    return items.take();
}

// The value is an OCTET STRING whose content is shown as a single item of hex pairs.
std::optional<std::string> subjectKey(std::span<const unsigned char> value, TextLayout layout) {
    auto id = decodeWhole<ASN1_OCTET_STRING_free>(d2i_ASN1_OCTET_STRING, value);
    if (!id) {
        return std::nullopt;
    }
    ItemText items(layout);
    items.add(0, lowerHexPairs(bytesOf(id.get())));
    return items.take();
}

// The named bits, decipherOnly the last: bit n of the mask is bit n of the BIT STRING.
constexpr int namedKeyUsageBits = 9;

// Bits past decipherOnly are left out. E.g. a BIT STRING with digitalSignature and keyEncipherment
// set (first byte 0xa0) gives mask 0b101, which is 5.
unsigned keyUsageMask(const ASN1_BIT_STRING* bits) {
    unsigned mask = 0;
    for (int bit = 0; bit < namedKeyUsageBits; ++bit) {
        if (ASN1_BIT_STRING_get_bit(bits, bit) == 1) {
            mask |= 1u << bit;
        }
    }
    return mask;
}

// Shows the names of the set bits followed by the content bytes in hex in parentheses; e.g. 0xa0
// gives two names then "(a0)". An empty bit string gives "(00)".
std::optional<std::string> keyUsage(std::span<const unsigned char> value, TextLayout layout) {
    auto bits = decodeWhole<ASN1_BIT_STRING_free>(d2i_ASN1_BIT_STRING, value);
    if (!bits) {
        return std::nullopt;
    }
    std::string text = keyUsageBitNames(keyUsageMask(bits.get()), ", ");
    const auto content = bytesOf(bits.get());
    text += (text.empty() ? "(" : " (") + (content.empty() ? "00" : lowerHexPairs(content)) + ")";
    ItemText items(layout);
    items.add(0, text);
    return items.take();
}

// A ca flag that is false or absent reads as an end entity. An absent path length gets its own
// label, and one that does not fit int64 reads as "?".
std::optional<std::string> basicConstraints(std::span<const unsigned char> value,
                                            TextLayout layout) {
    auto constraints = decodeWhole<BASIC_CONSTRAINTS_free>(d2i_BASIC_CONSTRAINTS, value);
    if (!constraints) {
        return std::nullopt;
    }
    ItemText items(layout);
    items.add(0, std::string("Тип субъекта=") + (constraints->ca ? "ЦС" : "Конечный субъект"));
    std::string limit = "Отсутствует";
    if (constraints->pathlen != nullptr) {
        int64_t pathLength = 0;
        limit = ASN1_INTEGER_get_int64(&pathLength, constraints->pathlen) == 1
                    ? std::to_string(pathLength)
                    : "?";
        // Clears any error a failed int64 conversion queued.
        ERR_clear_error();
    }
    items.add(0, "Ограничение на длину пути=" + limit);
    return items.take();
}

// Each purpose OID is one item, named when a display name is known.
std::optional<std::string> extendedKeyUsage(std::span<const unsigned char> value,
                                            TextLayout layout) {
    auto eku = decodeWhole<EXTENDED_KEY_USAGE_free>(d2i_EXTENDED_KEY_USAGE, value);
    if (!eku) {
        return std::nullopt;
    }
    ItemText items(layout);
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i) {
        items.add(0, namedOid(oidText(sk_ASN1_OBJECT_value(eku.get(), i))));
    }
    return items.take();
}

// Policies are numbered from 1 and qualifiers within their policy, so the second qualifier of the
// first policy reads [1,2].
std::optional<std::string> policies(std::span<const unsigned char> value, TextLayout layout) {
    auto policySet = decodeWhole<CERTIFICATEPOLICIES_free>(d2i_CERTIFICATEPOLICIES, value);
    if (!policySet) {
        return std::nullopt;
    }
    ItemText items(layout);
    for (int i = 0; i < sk_POLICYINFO_num(policySet.get()); ++i) {
        const POLICYINFO* info = sk_POLICYINFO_value(policySet.get(), i);
        const std::string number = std::to_string(i + 1);
        items.add(0, "[" + number + "]Политика сертификата:");
        items.add(1, "Идентификатор политики=" + namedOid(oidText(info->policyid)));
        for (int j = 0; j < sk_POLICYQUALINFO_num(info->qualifiers); ++j) {
            const POLICYQUALINFO* qualifier = sk_POLICYQUALINFO_value(info->qualifiers, j);
            items.add(1, "[" + number + "," + std::to_string(j + 1) +
                             "]Сведения о квалификаторе политики:");
            const int kind = OBJ_obj2nid(qualifier->pqualid);
            items.add(2, "Идентификатор квалификатора политики=" +
                             (kind == NID_id_qt_cps ? std::string("CPS")
                              : kind == NID_id_qt_unotice ? std::string("Уведомление пользователя")
                                                          : oidText(qualifier->pqualid)));
            // For CPS, the d union holds the URI string. A user notice shows the organization of
            // its notice reference and its explicit text when present; notice numbers are not
            // shown.
            if (kind == NID_id_qt_cps) {
                items.add(2, "Квалификатор=" + stringText(qualifier->d.cpsuri));
            } else if (kind == NID_id_qt_unotice && qualifier->d.usernotice != nullptr) {
                const USERNOTICE* notice = qualifier->d.usernotice;
                if (notice->noticeref != nullptr) {
                    items.add(2, "Организация=" + stringText(notice->noticeref->organization));
                }
                if (notice->exptext != nullptr) {
                    items.add(2, "Текст уведомления=" + stringText(notice->exptext));
                }
            } else if (auto der = derOf(i2d_ASN1_TYPE, qualifier->d.other)) {
                items.add(2, "Квалификатор=" + lowerHexPairs(*der));
            }
        }
    }
    return items.take();
}

// Decoded as a SEQUENCE OF AlgorithmIdentifier. Each capability gets a numbered heading and its
// OID, and its parameters only when present.
std::optional<std::string> smimeCapabilities(std::span<const unsigned char> value,
                                             TextLayout layout) {
    auto caps = decodeWhole<freeAlgorithms>(d2i_X509_ALGORS, value);
    if (!caps) {
        return std::nullopt;
    }
    ItemText items(layout);
    for (int i = 0; i < sk_X509_ALGOR_num(caps.get()); ++i) {
        const X509_ALGOR* cap = sk_X509_ALGOR_value(caps.get(), i);
        const ASN1_OBJECT* oid = nullptr;
        int type = V_ASN1_UNDEF;
        const void* parameter = nullptr;
        X509_ALGOR_get0(&oid, &type, &parameter, cap);
        items.add(0, "[" + std::to_string(i + 1) + "]Возможность SMIME:");
        items.add(1, "Идентификатор объекта=" + oidText(oid));
        // V_ASN1_UNDEF means the parameters field is missing. Parameters are shown as the hex of
        // the whole encoded ASN1_TYPE.
        if (type != V_ASN1_UNDEF && cap->parameter != nullptr) {
            if (auto der = derOf(i2d_ASN1_TYPE, cap->parameter)) {
                items.add(1, "Параметры=" + lowerHexPairs(*der));
            }
        }
    }
    return items.take();
}

// Rejects SEQUENCE, SET, OID, BOOLEAN and NULL values. For any other type, the value union is read
// as an ASN1_STRING, and stringToUtf8 decides whether it gives text.
std::optional<std::string> anyString(std::span<const unsigned char> value) {
    auto any = decodeWhole<ASN1_TYPE_free>(d2i_ASN1_TYPE, value);
    if (!any || any->type == V_ASN1_SEQUENCE || any->type == V_ASN1_SET ||
        any->type == V_ASN1_OBJECT || any->type == V_ASN1_BOOLEAN || any->type == V_ASN1_NULL) {
        return std::nullopt;
    }
    return stringToUtf8(any->value.asn1_string);
}

// The value is a single string shown as one item; a value anyString rejects gives nothing.
std::optional<std::string> subjectSignTool(std::span<const unsigned char> value,
                                           TextLayout layout) {
    auto text = anyString(value);
    if (!text) {
        return std::nullopt;
    }
    ItemText items(layout);
    items.add(0, *text);
    return items.take();
}

// Requires exactly four elements, labelled in order. Any other count, or any element anyString
// rejects, makes the whole value undecodable rather than partly shown.
std::optional<std::string> issuerSignTools(std::span<const unsigned char> value,
                                           TextLayout layout) {
    auto tools = decodeWhole<freeSequence>(d2i_ASN1_SEQUENCE_ANY, value);
    if (!tools || sk_ASN1_TYPE_num(tools.get()) != 4) {
        return std::nullopt;
    }
    static constexpr const char* labels[] = {
        "Средство электронной подписи издателя=",
        "Средство удостоверяющего центра=",
        "Заключение на средство электронной подписи=",
        "Заключение на средство удостоверяющего центра=",
    };
    ItemText items(layout);
    for (int i = 0; i < 4; ++i) {
        const ASN1_TYPE* item = sk_ASN1_TYPE_value(tools.get(), i);
        // Each element is re-encoded so anyString can decode it whole with the same type checks.
        auto der = derOf(i2d_ASN1_TYPE, item);
        auto text = der ? anyString(*der) : std::nullopt;
        if (!text) {
            return std::nullopt;
        }
        items.add(0, labels[i] + *text);
    }
    return items.take();
}

// An INTEGER from 0 to 3 shows its name followed by the number in parentheses, e.g. "(1)" after
// the second name. Any other value, negative values included, shows the bare number; one beyond
// int64 gives nothing.
std::optional<std::string> identificationKind(std::span<const unsigned char> value,
                                              TextLayout layout) {
    auto decoded = decodeWhole<ASN1_INTEGER_free>(d2i_ASN1_INTEGER, value);
    int64_t kind = 0;
    if (!decoded || ASN1_INTEGER_get_int64(&kind, decoded.get()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    static constexpr const char* kinds[] = {
        "Лично",
        "Дистанционно, по квалифицированной электронной подписи",
        "Дистанционно, по паспорту с электронным носителем",
        "Дистанционно, по единой биометрической системе",
    };
    ItemText items(layout);
    items.add(0, kind >= 0 && kind < 4
                     ? std::string(kinds[kind]) + " (" + std::to_string(kind) + ")"
                     : std::to_string(kind));
    return items.take();
}

// Either bound may be absent. A bound that ASN1_TIME_to_tm cannot convert keeps its label with an
// empty time; timegm reads the converted time as UTC.
std::optional<std::string> privateKeyPeriod(std::span<const unsigned char> value,
                                            TextLayout layout) {
    auto period = decodeWhole<PKEY_USAGE_PERIOD_free>(d2i_PKEY_USAGE_PERIOD, value);
    if (!period) {
        return std::nullopt;
    }
    ItemText items(layout);
    auto when = [](const ASN1_GENERALIZEDTIME* stamp) {
        std::tm broken{};
        return ASN1_TIME_to_tm(stamp, &broken) == 1 ? formatCertTime(timegm(&broken))
                                                    : std::string();
    };
    if (period->notBefore != nullptr) {
        items.add(0, "Действителен с=" + when(period->notBefore));
    }
    if (period->notAfter != nullptr) {
        items.add(0, "Действителен по=" + when(period->notAfter));
    }
    // Clears any errors a failed time conversion left queued.
    ERR_clear_error();
    return items.take();
}

std::optional<std::string> altNames(std::span<const unsigned char> value, TextLayout layout) {
    auto names = decodeWhole<GENERAL_NAMES_free>(d2i_GENERAL_NAMES, value);
    if (!names) {
        return std::nullopt;
    }
    ItemText items(layout);
    generalNamesItems(items, 0, names.get());
    return items.take();
}

// In single-line layout the whole value is one run of hex. Otherwise each line holds 16 bytes and
// ends in CR LF, so 40 bytes give lines of 16, 16 and 8. An empty value gives an empty text, never
// nothing.
std::string hexText(std::span<const unsigned char> value, TextLayout layout) {
    if (layout == TextLayout::singleLine) {
        return lowerHexPairs(value);
    }
    std::string lines;
    for (std::size_t at = 0; at < value.size(); at += 16) {
        lines += lowerHexPairs(value.subspan(at, std::min<std::size_t>(16, value.size() - at)));
        lines += "\r\n";
    }
    return lines;
}

// Pairs a dotted OID with the formatter for its value.
struct Formatter {
    std::string_view oid;
    Format format;
};

// Searched front to back for an exact match on the dotted OID text; an OID not listed here falls
// back to hexText.
constexpr Formatter formatters[] = {
    {"1.2.643.100.111", subjectSignTool},
    {"1.2.643.100.112", issuerSignTools},
    {"1.2.643.100.114", identificationKind},
    {"1.2.840.113549.1.9.15", smimeCapabilities},
    {"1.3.6.1.5.5.7.1.1", accessInformation},
    {"2.5.29.14", subjectKey},
    {"2.5.29.15", keyUsage},
    {"2.5.29.16", privateKeyPeriod},
    {"2.5.29.17", altNames},
    {"2.5.29.18", altNames},
    {"2.5.29.19", basicConstraints},
    {"2.5.29.31", crlPoints},
    {"2.5.29.32", policies},
    {"2.5.29.35", authorityKey},
    {"2.5.29.37", extendedKeyUsage},
};

} // namespace

// Gives nothing only when a listed extension's value fails its decoder; an unlisted OID always
// yields hex text.
std::optional<std::string>
formatExtension(std::string_view oid, std::span<const unsigned char> value, TextLayout layout) {
    for (const Formatter& formatter : formatters) {
        if (formatter.oid == oid) {
            return formatter.format(value, layout);
        }
    }
    return hexText(value, layout);
}

// Uses the same whole-value decode as the key usage text, but returns the mask of the nine named
// bits so callers can test them.
std::optional<unsigned> decodeKeyUsage(std::span<const unsigned char> value) {
    auto bits = decodeWhole<ASN1_BIT_STRING_free>(d2i_ASN1_BIT_STRING, value);
    if (!bits) {
        return std::nullopt;
    }
    return keyUsageMask(bits.get());
}

// Names are added in bit order and joined by separator. For the CRL signing bit both names are
// added, joined by separator, with afterCrlSign after the second. E.g. mask 0x41 gives the digital
// signature name, then both CRL names.
std::string keyUsageBitNames(unsigned mask, std::string_view separator,
                             std::string_view afterCrlSign) {
    // The CRL signing bit goes by two names.
    static constexpr std::array<std::string_view, 2> names[namedKeyUsageBits] = {
        {"Цифровая подпись"},
        {"Неотрекаемость"},
        {"Шифрование ключей"},
        {"Шифрование данных"},
        {"Согласование ключей"},
        {"Подпись сертификатов"},
        {"Автономное подписывание списков отзыва (CRL)", "Подписывание списков отзыва (CRL)"},
        {"Только шифрование"},
        {"Только расшифровка"},
    };
    std::string text;
    for (int bit = 0; bit < namedKeyUsageBits; ++bit) {
        if ((mask & (1u << bit)) == 0) {
            continue;
        }
        const auto& [name, secondName] = names[bit];
        if (!text.empty()) {
            text += separator;
        }
        text += name;
        if (!secondName.empty()) {
            text += separator;
            text += secondName;
            text += afterCrlSign;
        }
    }
    return text;
}

// Like crlPoints, but each point gets its own ItemText, so the caller gets one text per point,
// numbered as in the combined text.
std::optional<std::vector<std::string>> crlPointTexts(std::span<const unsigned char> value,
                                                      TextLayout layout) {
    auto points = decodeWhole<CRL_DIST_POINTS_free>(d2i_CRL_DIST_POINTS, value);
    if (!points) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
        ItemText items(layout);
        crlPointItems(items, i + 1, sk_DIST_POINT_value(points.get(), i));
        texts.push_back(items.take());
    }
    return texts;
}

// Gives only the dotted method OIDs, in extension order; the locations are not read.
std::optional<std::vector<std::string>> accessMethods(std::span<const unsigned char> value) {
    auto aia = decodeWhole<AUTHORITY_INFO_ACCESS_free>(d2i_AUTHORITY_INFO_ACCESS, value);
    if (!aia) {
        return std::nullopt;
    }
    std::vector<std::string> methods;
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(aia.get()); ++i) {
        methods.push_back(oidText(sk_ACCESS_DESCRIPTION_value(aia.get(), i)->method));
    }
    return methods;
}

// Structured counterpart of altNames: each GeneralName becomes an AltNameEntry holding its kind
// and, depending on the kind, text, typeOid or bytes.
std::optional<std::vector<AltNameEntry>> decodeAltNames(std::span<const unsigned char> value) {
    auto names = decodeWhole<GENERAL_NAMES_free>(d2i_GENERAL_NAMES, value);
    if (!names) {
        return std::nullopt;
    }
    std::vector<AltNameEntry> entries;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        int type = 0;
        void* choice = GENERAL_NAME_get0_value(name, &type);
        AltNameEntry entry;
        using Kind = AltNameEntry::Kind;
        switch (type) {
        case GEN_OTHERNAME: {
            const auto* other = static_cast<OTHERNAME*>(choice);
            entry.kind = Kind::otherName;
            entry.typeOid = oidText(other->type_id);
            // An other name keeps the type OID and the DER of its value, or empty bytes if the
            // value does not encode.
            entry.value = derOf(i2d_ASN1_TYPE, other->value).value_or(std::vector<unsigned char>{});
            break;
        }
        case GEN_EMAIL:
        case GEN_DNS:
        case GEN_URI: {
            entry.kind = type == GEN_EMAIL ? Kind::rfc822 : type == GEN_DNS ? Kind::dns : Kind::url;
            const auto bytes = bytesOf(static_cast<ASN1_STRING*>(choice));
            // Email, DNS and URI names keep the raw string bytes as text, without the UTF-8
            // conversion that stringText applies.
            entry.text.assign(bytes.begin(), bytes.end());
            break;
        }
        case GEN_DIRNAME:
            entry.kind = Kind::directory;
            entry.value = derOf(i2d_X509_NAME, static_cast<X509_NAME*>(choice))
                              .value_or(std::vector<unsigned char>{});
            break;
        case GEN_IPADD: {
            entry.kind = Kind::ipAddress;
            const auto bytes = bytesOf(static_cast<ASN1_STRING*>(choice));
            // An IP address keeps its raw octets whatever their length; ipText's formatting is not
            // applied here.
            entry.value.assign(bytes.begin(), bytes.end());
            break;
        }
        case GEN_RID:
            entry.kind = Kind::registeredId;
            entry.typeOid = oidText(static_cast<ASN1_OBJECT*>(choice));
            break;
        default:
            // As in generalNameItems, any choice not handled above counts as an EDI party name
            // unless it is X400, and keeps the whole GeneralName's DER.
            entry.kind = type == GEN_X400 ? Kind::x400 : Kind::ediParty;
            entry.value = derOf(i2d_GENERAL_NAME, name).value_or(std::vector<unsigned char>{});
            break;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace orvane
