#include "token/key_algorithm.h"

#include <array>
#include <openssl/obj_mac.h>

namespace orvane {

namespace {

// 1.2.643.2.2.35.1, CryptoPro A: the curve of GOST R 34.10-2001 keys, valid for 2012-256 too.
constexpr std::array<CK_BYTE, 9> cryptoProA = {0x06, 0x07, 0x2A, 0x85, 0x03,
                                               0x02, 0x02, 0x23, 0x01};
// 1.2.643.7.1.2.1.2.1, the TC26 512-bit parameter set A.
constexpr std::array<CK_BYTE, 11> tc26Set512A = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07,
                                                 0x01, 0x02, 0x01, 0x02, 0x01};
// 1.2.643.2.2.30.1, GOST R 34.11-94 with the CryptoPro parameters.
constexpr std::array<CK_BYTE, 9> gost94CryptoPro = {0x06, 0x07, 0x2A, 0x85, 0x03,
                                                    0x02, 0x02, 0x1E, 0x01};
// 1.2.643.7.1.1.2.2 and 1.2.643.7.1.1.2.3: Streebog-256 and Streebog-512.
constexpr std::array<CK_BYTE, 10> streebog256 = {0x06, 0x08, 0x2A, 0x85, 0x03,
                                                 0x07, 0x01, 0x01, 0x02, 0x02};
constexpr std::array<CK_BYTE, 10> streebog512 = {0x06, 0x08, 0x2A, 0x85, 0x03,
                                                 0x07, 0x01, 0x01, 0x02, 0x03};

const std::array<GostKeyKind, 3> kinds = {{
    {KeyAlgorithm::gost2001, CKK_GOSTR3410, CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410,
     CKM_GOSTR3410_WITH_GOSTR3411, CKM_GOSTR3411, cryptoProA, gost94CryptoPro, "1.2.643.2.2.19",
     "1.2.643.2.2.3", NID_id_GostR3411_94, 64, 64},
    {KeyAlgorithm::gost2012_256, CKK_GOSTR3410, CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410,
     CKM_GOSTR3410_WITH_GOSTR3411_2012_256, CKM_GOSTR3411_2012_256, cryptoProA, streebog256,
     "1.2.643.7.1.1.1.1", "1.2.643.7.1.1.3.2", NID_id_GostR3411_2012_256, 64, 64},
    {KeyAlgorithm::gost2012_512, CKK_GOSTR3410_512, CKM_GOSTR3410_512_KEY_PAIR_GEN,
     CKM_GOSTR3410_512, CKM_GOSTR3410_WITH_GOSTR3411_2012_512, CKM_GOSTR3411_2012_512, tc26Set512A,
     streebog512, "1.2.643.7.1.1.1.2", "1.2.643.7.1.1.3.3", NID_id_GostR3411_2012_512, 128, 128},
}};

} // namespace

const GostKeyKind& gostKeyKind(KeyAlgorithm algorithm) {
    for (const GostKeyKind& kind : kinds) {
        if (kind.algorithm == algorithm) {
            return kind;
        }
    }
    return kinds[0];
}

} // namespace orvane
