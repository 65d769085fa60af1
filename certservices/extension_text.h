#pragma once

// Extensions as readable Russian text, and alternative names as their entries. Values come as
// the encoded bytes that a certificate holds, so any bytes can be handed in.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class TextLayout {
    singleLine, // items joined by ", "
    multiLine,  // one item per line, each line ended by CR LF, inner items indented
};

// The text of an extension's encoded value, chosen by the extension's dotted OID. Known kinds
// (access information, CRL points, key identifiers, key usages, basic constraints, policies,
// S/MIME capabilities, the sign-tool extensions, the private key usage period, alternative
// names) are written out in words; nothing when their value does not decode. Any other OID,
// a public key algorithm's among them with the key bits as value, gives lower-case hexadecimal
// pairs of the bytes.
std::optional<std::string> formatExtension(std::string_view oid,
                                           std::span<const unsigned char> value, TextLayout layout);

// The named bits of a key usage value as a mask: bit n of the mask is named bit n of the BIT
// STRING (0 digitalSignature ... 8 decipherOnly); bits past the named ones are left out. Nothing
// when the value is not one BIT STRING.
std::optional<unsigned> decodeKeyUsage(std::span<const unsigned char> value);

// The Russian names of the set bits of such a mask, bit 0 first, joined by separator. The CRL
// signing bit goes by two names, offline and online CRL signing: they are joined by the same
// separator, and afterCrlSign follows them. Empty when no named bit is set.
std::string keyUsageBitNames(unsigned mask, std::string_view separator,
                             std::string_view afterCrlSign = {});

// The text of each CRL distribution point on its own, numbered "[n]" as in formatExtension;
// nothing when the value does not decode.
std::optional<std::vector<std::string>> crlPointTexts(std::span<const unsigned char> value,
                                                      TextLayout layout);

// The dotted OIDs of the access methods of an authority information access value, in order.
std::optional<std::vector<std::string>> accessMethods(std::span<const unsigned char> value);

struct AltNameEntry {
    enum class Kind {
        otherName,
        rfc822,
        dns,
        x400,
        directory,
        ediParty,
        url,
        ipAddress,
        registeredId
    };
    Kind kind = Kind::otherName;
    std::string typeOid;              // otherName: the type; registeredId: the OID itself
    std::string text;                 // rfc822, dns, url: the name as it is encoded
    std::vector<unsigned char> value; // otherName: DER of its value; directory: DER of the name;
                                      // ipAddress: the address bytes; x400, ediParty: their DER
};

// The entries of a subject or issuer alternative name in order; nothing when the value is not
// a GeneralNames sequence.
std::optional<std::vector<AltNameEntry>> decodeAltNames(std::span<const unsigned char> value);

} // namespace orvane
