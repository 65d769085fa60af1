#pragma once

// Owners for OpenSSL objects: each type freed by its own function on every path. Header only, so
// core/ itself stays free of OpenSSL; whoever includes it links OpenSSL::Crypto.

#include <memory>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/types.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <optional>
#include <vector>

namespace orvane {

// Calls Free on a non-null pointer; the return value of Free, where it has one, says nothing
// useful at that point.
template <auto Free> struct FreeWith {
    template <typename T> void operator()(T* p) const noexcept {
        if (p != nullptr) {
            Free(p);
        }
    }
};

// An OpenSSL object owned by a unique_ptr whose deleter is Free.
template <typename T, auto Free> using OsslOwner = std::unique_ptr<T, FreeWith<Free>>;

// One owner for each type, named after it: EVP_ and OSSL_ dropped, CTX written Context. ENGINE
// has none here: its API is deprecated, and the files that use it keep their own.
using Asn1ObjectOwner = OsslOwner<ASN1_OBJECT, ASN1_OBJECT_free>;
// ASN1_STRING is also the C type of ASN1_OCTET_STRING, ASN1_BIT_STRING, ASN1_INTEGER and the
// other string types, and ASN1_STRING_free frees each of them.
using Asn1StringOwner = OsslOwner<ASN1_STRING, ASN1_STRING_free>;
using Asn1TypeOwner = OsslOwner<ASN1_TYPE, ASN1_TYPE_free>;
using BasicConstraintsOwner = OsslOwner<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using BignumOwner = OsslOwner<BIGNUM, BN_free>;
using BioOwner = OsslOwner<BIO, BIO_free>;
using CipherOwner = OsslOwner<EVP_CIPHER, EVP_CIPHER_free>;
using CipherContextOwner = OsslOwner<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using ConfOwner = OsslOwner<CONF, NCONF_free>;
using ExtendedKeyUsageOwner = OsslOwner<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
using KdfOwner = OsslOwner<EVP_KDF, EVP_KDF_free>;
using KdfContextOwner = OsslOwner<EVP_KDF_CTX, EVP_KDF_CTX_free>;
using LibContextOwner = OsslOwner<OSSL_LIB_CTX, OSSL_LIB_CTX_free>;
using MdOwner = OsslOwner<EVP_MD, EVP_MD_free>;
using MdContextOwner = OsslOwner<EVP_MD_CTX, EVP_MD_CTX_free>;
using Pkcs7Owner = OsslOwner<PKCS7, PKCS7_free>;
using PkeyOwner = OsslOwner<EVP_PKEY, EVP_PKEY_free>;
using PkeyContextOwner = OsslOwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using ProviderOwner = OsslOwner<OSSL_PROVIDER, OSSL_PROVIDER_unload>;
using X509Owner = OsslOwner<X509, X509_free>;
using X509AlgorOwner = OsslOwner<X509_ALGOR, X509_ALGOR_free>;
using X509ExtensionOwner = OsslOwner<X509_EXTENSION, X509_EXTENSION_free>;
using X509NameOwner = OsslOwner<X509_NAME, X509_NAME_free>;
using X509PubkeyOwner = OsslOwner<X509_PUBKEY, X509_PUBKEY_free>;
using X509ReqOwner = OsslOwner<X509_REQ, X509_REQ_free>;

// A list of extensions together with the extensions in it.
inline void freeX509Extensions(STACK_OF(X509_EXTENSION) * list) {
    sk_X509_EXTENSION_pop_free(list, X509_EXTENSION_free);
}
using X509ExtensionsOwner = OsslOwner<STACK_OF(X509_EXTENSION), freeX509Extensions>;

enum class DerWipe { no, yes };

// The DER that an i2d function writes for object; nothing when it fails. OpenSSL's buffer is
// freed on every path, and cleared first when it held a secret (wipe yes).
template <typename Out = std::vector<unsigned char>, typename T, typename I2d>
std::optional<Out> derOf(I2d i2d, const T* object, DerWipe wipe = DerWipe::no) {
    unsigned char* buffer = nullptr;
    const int length = i2d(object, &buffer);
    struct Release {
        unsigned char*& buffer;
        int length;
        DerWipe wipe;
        ~Release() {
            if (wipe == DerWipe::yes && length > 0) {
                OPENSSL_clear_free(buffer, static_cast<std::size_t>(length));
            } else {
                OPENSSL_free(buffer);
            }
        }
    } release{buffer, length, wipe};
    if (length <= 0 || buffer == nullptr) {
        return std::nullopt;
    }
    return Out(buffer, buffer + length);
}

} // namespace orvane
