#include "certservices/extension_text.h"

#include "certservices/asn1_util.h"
#include "certservices/cert_texts.h"
#include "certservices/name_text.h"
#include "certservices/oid_names.h"
#include "core/openssl_owners.h"

#include <arpa/inet.h>
#include <climits>
#include <ctime>
#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace orvane {

namespace {

// Items of a formatted text: in one line they are joined by ", " (by " " after an item that
// opens a group, one ending in ':'); in lines each stands on its own, indented five blanks a level.
class Out {
public:
    explicit Out(TextLayout layout) : layout_(layout) {}

    void item(int level, const std::string& text) {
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
        opened_ = !text.empty() && text.back() == ':';
    }
    std::string take() { return std::move(text_); }

private:
    TextLayout layout_;
    std::string text_;
    bool opened_ = false;
};

// d2i of the whole value: trailing bytes make it undecodable, as a strict decoder would say.
template <auto Free, typename T>
OsslOwner<T, Free> decodeWhole(T* (*d2i)(T**, const unsigned char**, long),
                               std::span<const unsigned char> value) {
    OsslOwner<T, Free> out;
    if (value.empty() || value.size() > static_cast<std::size_t>(LONG_MAX)) {
        return out;
    }
    const unsigned char* p = value.data();
    out.reset(d2i(nullptr, &p, static_cast<long>(value.size())));
    if (out && p != value.data() + value.size()) {
        out.reset();
    }
    ERR_clear_error();
    return out;
}

void freeAlgorithms(X509_ALGORS* algorithms) {
    sk_X509_ALGOR_pop_free(algorithms, X509_ALGOR_free);
}

void freeSequence(ASN1_SEQUENCE_ANY* sequence) {
    sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
}

std::span<const unsigned char> bytesOf(const ASN1_STRING* s) {
    if (s == nullptr || ASN1_STRING_length(s) <= 0) {
        return {};
    }
    return {ASN1_STRING_get0_data(s), static_cast<std::size_t>(ASN1_STRING_length(s))};
}

std::string namedOid(const std::string& oid) {
    const std::string_view name = oidDisplayName(oid);
    return name.empty() ? oid : std::string(name) + " (" + oid + ")";
}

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

std::string stringText(const ASN1_STRING* s) {
    return stringToUtf8(s).value_or(lowerHexPairs(bytesOf(s)));
}

void nameItems(Out& out, int level, const X509_NAME* name) {
    auto der = derOf(i2d_X509_NAME, name);
    if (!der) {
        return;
    }
    const std::string text = nameToText(*der, NameForm::x500Lines);
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find("\r\n", at), text.size());
        if (end > at) {
            out.item(level, text.substr(at, end - at));
        }
        at = end + 2;
    }
}

void generalNameItems(Out& out, int level, const GENERAL_NAME* name) {
    int type = 0;
    void* value = GENERAL_NAME_get0_value(name, &type);
    switch (type) {
    case GEN_URI:
        out.item(level, "URL=" + stringText(static_cast<ASN1_STRING*>(value)));
        break;
    case GEN_EMAIL:
        out.item(level, "Имя RFC822=" + stringText(static_cast<ASN1_STRING*>(value)));
        break;
    case GEN_DNS:
        out.item(level, "DNS-имя=" + stringText(static_cast<ASN1_STRING*>(value)));
        break;
    case GEN_IPADD:
        out.item(level, "IP-адрес=" + ipText(bytesOf(static_cast<ASN1_STRING*>(value))));
        break;
    case GEN_RID:
        out.item(level, "Зарегистрированный ИД=" + oidText(static_cast<ASN1_OBJECT*>(value)));
        break;
    case GEN_DIRNAME:
        out.item(level, "Адрес каталога:");
        nameItems(out, level + 1, static_cast<X509_NAME*>(value));
        break;
    case GEN_OTHERNAME: {
        const auto* other = static_cast<OTHERNAME*>(value);
        std::string text = "Другое имя:" + namedOid(oidText(other->type_id)) + "=";
        if (auto der = derOf(i2d_ASN1_TYPE, other->value)) {
            text += lowerHexPairs(*der);
        }
        out.item(level, text);
        break;
    }
    default:
        if (auto der = derOf(i2d_GENERAL_NAME, name)) {
            out.item(level, (type == GEN_X400 ? "Адрес X400=" : "Имя EDI-участника=") +
                                lowerHexPairs(*der));
        }
        break;
    }
}

void generalNamesItems(Out& out, int level, const GENERAL_NAMES* names) {
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        generalNameItems(out, level, sk_GENERAL_NAME_value(names, i));
    }
}

using Format = std::optional<std::string> (*)(std::span<const unsigned char>, TextLayout);

std::optional<std::string> accessInformation(std::span<const unsigned char> v, TextLayout l) {
    auto aia = decodeWhole<AUTHORITY_INFO_ACCESS_free>(d2i_AUTHORITY_INFO_ACCESS, v);
    if (!aia) {
        return std::nullopt;
    }
    Out out(l);
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(aia.get()); ++i) {
        const ACCESS_DESCRIPTION* d = sk_ACCESS_DESCRIPTION_value(aia.get(), i);
        out.item(0, "[" + std::to_string(i + 1) + "]Доступ к сведениям центра сертификации:");
        out.item(1, "Метод доступа=" + namedOid(oidText(d->method)));
        out.item(1, "Дополнительное имя:");
        generalNameItems(out, 2, d->location);
    }
    return out.take();
}

std::optional<std::string> crlPoints(std::span<const unsigned char> v, TextLayout l) {
    auto points = decodeWhole<CRL_DIST_POINTS_free>(d2i_CRL_DIST_POINTS, v);
    if (!points) {
        return std::nullopt;
    }
    Out out(l);
    for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
        const DIST_POINT* p = sk_DIST_POINT_value(points.get(), i);
        out.item(0, "[" + std::to_string(i + 1) + "]Точка распространения списка отзыва (CRL):");
        if (p->distpoint != nullptr) {
            out.item(1, "Имя точки распространения:");
            if (p->distpoint->type == 0) {
                out.item(2, "Полное имя:");
                generalNamesItems(out, 3, p->distpoint->name.fullname);
            } else {
                out.item(2, "Имя относительно издателя CRL:");
                X509NameOwner rdn(X509_NAME_new());
                for (int j = 0; rdn && j < sk_X509_NAME_ENTRY_num(p->distpoint->name.relativename);
                     ++j) {
                    X509_NAME_add_entry(
                        rdn.get(), sk_X509_NAME_ENTRY_value(p->distpoint->name.relativename, j), -1,
                        j == 0 ? 0 : -1);
                }
                if (rdn) {
                    nameItems(out, 3, rdn.get());
                }
            }
        }
        if (p->reasons != nullptr) {
            out.item(1, "Причины отзыва=" + lowerHexPairs(bytesOf(p->reasons)));
        }
        if (p->CRLissuer != nullptr) {
            out.item(1, "Издатель списка отзыва:");
            generalNamesItems(out, 2, p->CRLissuer);
        }
    }
    return out.take();
}

std::optional<std::string> authorityKey(std::span<const unsigned char> v, TextLayout l) {
    auto aki = decodeWhole<AUTHORITY_KEYID_free>(d2i_AUTHORITY_KEYID, v);
    if (!aki) {
        return std::nullopt;
    }
    Out out(l);
    if (aki->keyid != nullptr) {
        out.item(0, "Идентификатор ключа=" + lowerHexPairs(bytesOf(aki->keyid)));
    }
    if (aki->issuer != nullptr) {
        out.item(0, "Поставщик сертификата:");
        generalNamesItems(out, 1, aki->issuer);
    }
    if (aki->serial != nullptr) {
        auto der = derOf(i2d_ASN1_INTEGER, aki->serial);
        auto content = der ? asn1Content(*der) : std::nullopt;
        out.item(0, "Серийный номер сертификата=" +
                        (content ? lowerHexPairs(*content) : std::string()));
    }
    return out.take();
}

std::optional<std::string> subjectKey(std::span<const unsigned char> v, TextLayout l) {
    auto id = decodeWhole<ASN1_OCTET_STRING_free>(d2i_ASN1_OCTET_STRING, v);
    if (!id) {
        return std::nullopt;
    }
    Out out(l);
    out.item(0, lowerHexPairs(bytesOf(id.get())));
    return out.take();
}

std::optional<std::string> keyUsage(std::span<const unsigned char> v, TextLayout l) {
    auto bits = decodeWhole<ASN1_BIT_STRING_free>(d2i_ASN1_BIT_STRING, v);
    if (!bits) {
        return std::nullopt;
    }
    static constexpr const char* names[] = {
        "Цифровая подпись",
        "Неотрекаемость",
        "Шифрование ключей",
        "Шифрование данных",
        "Согласование ключей",
        "Подпись сертификатов",
        "Автономное подписывание списков отзыва (CRL), Подписывание списков отзыва (CRL)",
        "Только шифрование",
        "Только расшифровка",
    };
    std::string text;
    for (int bit = 0; bit < 9; ++bit) {
        if (ASN1_BIT_STRING_get_bit(bits.get(), bit) == 1) {
            text += text.empty() ? "" : ", ";
            text += names[bit];
        }
    }
    const auto content = bytesOf(bits.get());
    text += (text.empty() ? "(" : " (") + (content.empty() ? "00" : lowerHexPairs(content)) + ")";
    Out out(l);
    out.item(0, text);
    return out.take();
}

std::optional<std::string> basicConstraints(std::span<const unsigned char> v, TextLayout l) {
    auto bc = decodeWhole<BASIC_CONSTRAINTS_free>(d2i_BASIC_CONSTRAINTS, v);
    if (!bc) {
        return std::nullopt;
    }
    Out out(l);
    out.item(0, std::string("Тип субъекта=") + (bc->ca ? "ЦС" : "Конечный субъект"));
    std::string limit = "Отсутствует";
    if (bc->pathlen != nullptr) {
        int64_t n = 0;
        limit = ASN1_INTEGER_get_int64(&n, bc->pathlen) == 1 ? std::to_string(n) : "?";
        ERR_clear_error();
    }
    out.item(0, "Ограничение на длину пути=" + limit);
    return out.take();
}

std::optional<std::string> extendedKeyUsage(std::span<const unsigned char> v, TextLayout l) {
    auto eku = decodeWhole<EXTENDED_KEY_USAGE_free>(d2i_EXTENDED_KEY_USAGE, v);
    if (!eku) {
        return std::nullopt;
    }
    Out out(l);
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i) {
        out.item(0, namedOid(oidText(sk_ASN1_OBJECT_value(eku.get(), i))));
    }
    return out.take();
}

std::optional<std::string> policies(std::span<const unsigned char> v, TextLayout l) {
    auto cp = decodeWhole<CERTIFICATEPOLICIES_free>(d2i_CERTIFICATEPOLICIES, v);
    if (!cp) {
        return std::nullopt;
    }
    Out out(l);
    for (int i = 0; i < sk_POLICYINFO_num(cp.get()); ++i) {
        const POLICYINFO* info = sk_POLICYINFO_value(cp.get(), i);
        const std::string n = std::to_string(i + 1);
        out.item(0, "[" + n + "]Политика сертификата:");
        out.item(1, "Идентификатор политики=" + namedOid(oidText(info->policyid)));
        for (int j = 0; j < sk_POLICYQUALINFO_num(info->qualifiers); ++j) {
            const POLICYQUALINFO* q = sk_POLICYQUALINFO_value(info->qualifiers, j);
            out.item(1,
                     "[" + n + "," + std::to_string(j + 1) + "]Сведения о квалификаторе политики:");
            const int kind = OBJ_obj2nid(q->pqualid);
            out.item(2, "Идентификатор квалификатора политики=" +
                            (kind == NID_id_qt_cps ? std::string("CPS")
                             : kind == NID_id_qt_unotice ? std::string("Уведомление пользователя")
                                                         : oidText(q->pqualid)));
            if (kind == NID_id_qt_cps) {
                out.item(2, "Квалификатор=" + stringText(q->d.cpsuri));
            } else if (kind == NID_id_qt_unotice && q->d.usernotice != nullptr) {
                const USERNOTICE* notice = q->d.usernotice;
                if (notice->noticeref != nullptr) {
                    out.item(2, "Организация=" + stringText(notice->noticeref->organization));
                }
                if (notice->exptext != nullptr) {
                    out.item(2, "Текст уведомления=" + stringText(notice->exptext));
                }
            } else if (auto der = derOf(i2d_ASN1_TYPE, q->d.other)) {
                out.item(2, "Квалификатор=" + lowerHexPairs(*der));
            }
        }
    }
    return out.take();
}

std::optional<std::string> smimeCapabilities(std::span<const unsigned char> v, TextLayout l) {
    auto caps = decodeWhole<freeAlgorithms>(d2i_X509_ALGORS, v);
    if (!caps) {
        return std::nullopt;
    }
    Out out(l);
    for (int i = 0; i < sk_X509_ALGOR_num(caps.get()); ++i) {
        const X509_ALGOR* cap = sk_X509_ALGOR_value(caps.get(), i);
        const ASN1_OBJECT* oid = nullptr;
        int type = V_ASN1_UNDEF;
        const void* parameter = nullptr;
        X509_ALGOR_get0(&oid, &type, &parameter, cap);
        out.item(0, "[" + std::to_string(i + 1) + "]Возможность SMIME:");
        out.item(1, "Идентификатор объекта=" + oidText(oid));
        if (type != V_ASN1_UNDEF && cap->parameter != nullptr) {
            if (auto der = derOf(i2d_ASN1_TYPE, cap->parameter)) {
                out.item(1, "Параметры=" + lowerHexPairs(*der));
            }
        }
    }
    return out.take();
}

std::optional<std::string> anyString(std::span<const unsigned char> v) {
    auto value = decodeWhole<ASN1_TYPE_free>(d2i_ASN1_TYPE, v);
    if (!value || value->type == V_ASN1_SEQUENCE || value->type == V_ASN1_SET ||
        value->type == V_ASN1_OBJECT || value->type == V_ASN1_BOOLEAN ||
        value->type == V_ASN1_NULL) {
        return std::nullopt;
    }
    return stringToUtf8(value->value.asn1_string);
}

std::optional<std::string> subjectSignTool(std::span<const unsigned char> v, TextLayout l) {
    auto text = anyString(v);
    if (!text) {
        return std::nullopt;
    }
    Out out(l);
    out.item(0, *text);
    return out.take();
}

std::optional<std::string> issuerSignTools(std::span<const unsigned char> v, TextLayout l) {
    auto seq = decodeWhole<freeSequence>(d2i_ASN1_SEQUENCE_ANY, v);
    if (!seq || sk_ASN1_TYPE_num(seq.get()) != 4) {
        return std::nullopt;
    }
    static constexpr const char* labels[] = {
        "Средство электронной подписи издателя=",
        "Средство удостоверяющего центра=",
        "Заключение на средство электронной подписи=",
        "Заключение на средство удостоверяющего центра=",
    };
    Out out(l);
    for (int i = 0; i < 4; ++i) {
        const ASN1_TYPE* item = sk_ASN1_TYPE_value(seq.get(), i);
        auto der = derOf(i2d_ASN1_TYPE, item);
        auto text = der ? anyString(*der) : std::nullopt;
        if (!text) {
            return std::nullopt;
        }
        out.item(0, labels[i] + *text);
    }
    return out.take();
}

std::optional<std::string> identificationKind(std::span<const unsigned char> v, TextLayout l) {
    auto kind = decodeWhole<ASN1_INTEGER_free>(d2i_ASN1_INTEGER, v);
    int64_t n = 0;
    if (!kind || ASN1_INTEGER_get_int64(&n, kind.get()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    static constexpr const char* kinds[] = {
        "Лично",
        "Дистанционно, по квалифицированной электронной подписи",
        "Дистанционно, по паспорту с электронным носителем",
        "Дистанционно, по единой биометрической системе",
    };
    Out out(l);
    out.item(0, n >= 0 && n < 4 ? std::string(kinds[n]) + " (" + std::to_string(n) + ")"
                                : std::to_string(n));
    return out.take();
}

std::optional<std::string> privateKeyPeriod(std::span<const unsigned char> v, TextLayout l) {
    auto period = decodeWhole<PKEY_USAGE_PERIOD_free>(d2i_PKEY_USAGE_PERIOD, v);
    if (!period) {
        return std::nullopt;
    }
    Out out(l);
    auto when = [](const ASN1_GENERALIZEDTIME* t) {
        std::tm tm{};
        return ASN1_TIME_to_tm(t, &tm) == 1 ? formatCertTime(timegm(&tm)) : std::string();
    };
    if (period->notBefore != nullptr) {
        out.item(0, "Действителен с=" + when(period->notBefore));
    }
    if (period->notAfter != nullptr) {
        out.item(0, "Действителен по=" + when(period->notAfter));
    }
    ERR_clear_error();
    return out.take();
}

std::optional<std::string> altNames(std::span<const unsigned char> v, TextLayout l) {
    auto names = decodeWhole<GENERAL_NAMES_free>(d2i_GENERAL_NAMES, v);
    if (!names) {
        return std::nullopt;
    }
    Out out(l);
    generalNamesItems(out, 0, names.get());
    return out.take();
}

std::string hexText(std::span<const unsigned char> v, TextLayout l) {
    if (l == TextLayout::singleLine) {
        return lowerHexPairs(v);
    }
    std::string out;
    for (std::size_t at = 0; at < v.size(); at += 16) {
        out += lowerHexPairs(v.subspan(at, std::min<std::size_t>(16, v.size() - at)));
        out += "\r\n";
    }
    return out;
}

struct Formatter {
    std::string_view oid;
    Format format;
};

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

std::optional<std::string>
formatExtension(std::string_view oid, std::span<const unsigned char> value, TextLayout layout) {
    for (const Formatter& f : formatters) {
        if (f.oid == oid) {
            return f.format(value, layout);
        }
    }
    return hexText(value, layout);
}

std::optional<unsigned> decodeKeyUsage(std::span<const unsigned char> value) {
    auto bits = decodeWhole<ASN1_BIT_STRING_free>(d2i_ASN1_BIT_STRING, value);
    if (!bits) {
        return std::nullopt;
    }
    unsigned mask = 0;
    for (int bit = 0; bit < 9; ++bit) {
        if (ASN1_BIT_STRING_get_bit(bits.get(), bit) == 1) {
            mask |= 1u << bit;
        }
    }
    return mask;
}

std::optional<std::vector<AltNameEntry>> decodeAltNames(std::span<const unsigned char> value) {
    auto names = decodeWhole<GENERAL_NAMES_free>(d2i_GENERAL_NAMES, value);
    if (!names) {
        return std::nullopt;
    }
    std::vector<AltNameEntry> out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        int type = 0;
        void* v = GENERAL_NAME_get0_value(name, &type);
        AltNameEntry e;
        using K = AltNameEntry::Kind;
        switch (type) {
        case GEN_OTHERNAME: {
            const auto* other = static_cast<OTHERNAME*>(v);
            e.kind = K::otherName;
            e.typeOid = oidText(other->type_id);
            e.value = derOf(i2d_ASN1_TYPE, other->value).value_or(std::vector<unsigned char>{});
            break;
        }
        case GEN_EMAIL:
        case GEN_DNS:
        case GEN_URI: {
            e.kind = type == GEN_EMAIL ? K::rfc822 : type == GEN_DNS ? K::dns : K::url;
            const auto bytes = bytesOf(static_cast<ASN1_STRING*>(v));
            e.text.assign(bytes.begin(), bytes.end());
            break;
        }
        case GEN_DIRNAME:
            e.kind = K::directory;
            e.value = derOf(i2d_X509_NAME, static_cast<X509_NAME*>(v))
                          .value_or(std::vector<unsigned char>{});
            break;
        case GEN_IPADD: {
            e.kind = K::ipAddress;
            const auto bytes = bytesOf(static_cast<ASN1_STRING*>(v));
            e.value.assign(bytes.begin(), bytes.end());
            break;
        }
        case GEN_RID:
            e.kind = K::registeredId;
            e.typeOid = oidText(static_cast<ASN1_OBJECT*>(v));
            break;
        default:
            e.kind = type == GEN_X400 ? K::x400 : K::ediParty;
            e.value = derOf(i2d_GENERAL_NAME, name).value_or(std::vector<unsigned char>{});
            break;
        }
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace orvane
