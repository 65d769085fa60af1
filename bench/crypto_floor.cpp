// The crypto floor of the generation road, in a process of its own: the GOST engine's key
// generation and a PKCS#10 request signed with that key, written to a file. Nothing else.
#include "core/openssl_owners.h"
#include "token/gost_engine.h"

#include <cstdio>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

// Exit codes are 2 for a wrong argument count and 1 for any failed step; 0 comes only when the
// request is written and the file closes cleanly.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: crypto-floor REQUEST.der\n");
        return 2;
    }
    // Both the engine and the GOST R 34.11-94 digest must be found before any key is made, because
    // that digest signs the request below.
    ENGINE* engine = orvane::gostEngine();
    const EVP_MD* digest = orvane::gostDigest(NID_id_GostR3411_94);
    if (engine == nullptr || digest == nullptr) {
        std::fprintf(stderr, "crypto-floor: no GOST engine\n");
        return 1;
    }
    // The key context is bound to the engine, so key generation runs inside it. The paramset "A"
    // must be set after keygen_init and before keygen, and a failure at any of the four steps
    // gives the same message.
    orvane::PkeyContextOwner ctx(EVP_PKEY_CTX_new_id(NID_id_GostR3410_2001, engine));
    EVP_PKEY* raw = nullptr;
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", "A") <= 0 ||
        EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        std::fprintf(stderr, "crypto-floor: no key\n");
        return 1;
    }
    const orvane::PkeyOwner key(raw);
    const orvane::X509ReqOwner request(X509_REQ_new());
    X509_NAME* name = X509_REQ_get_subject_name(request.get());
    const unsigned char cn[] = "Bench floor";
    // The request gets a single CN, the generated public key and a signature by that same key.
    // X509_REQ_sign returns the signature length, so any positive value counts as success.
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0) != 1 ||
        X509_REQ_set_pubkey(request.get(), key.get()) != 1 ||
        X509_REQ_sign(request.get(), key.get(), digest) <= 0) {
        std::fprintf(stderr, "crypto-floor: not signed\n");
        return 1;
    }
    // der is tested with ! below, so a failed encoding, a file that cannot be opened and a short
    // write all end with exit code 1.
    const auto der = orvane::derOf(i2d_X509_REQ, request.get());
    FILE* out = std::fopen(argv[1], "wb");
    if (!der || out == nullptr || std::fwrite(der->data(), 1, der->size(), out) != der->size()) {
        std::fprintf(stderr, "crypto-floor: not written\n");
        return 1;
    }
    // A failing fclose can mean buffered bytes never reached the file, so it also gives 1.
    return std::fclose(out) == 0 ? 0 : 1;
}
