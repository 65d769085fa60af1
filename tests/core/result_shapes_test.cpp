#include "core/expected.h"
#include "core/openssl_owners.h"
#include "core/secret.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace orvane {
namespace {

Expected<int, std::string> half(int n) {
    if (n % 2 != 0) {
        return unexpected(std::string("odd"));
    }
    return n / 2;
}

TEST(Expected, HoldsTheValueOrTheReason) {
    const auto good = half(8);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 4);
    const auto bad = half(3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "odd");

    // The same type on both sides stays unambiguous.
    const Expected<std::string, std::string> reason = unexpected(std::string("why"));
    EXPECT_FALSE(reason.has_value());
    EXPECT_EQ(reason.error(), "why");
}

TEST(OpenSslOwners, DerOfGivesTheEncodingAndNothingOnFailure) {
    const Asn1ObjectOwner oid(OBJ_txt2obj("1.2.643.2.2.19", 1));
    ASSERT_TRUE(oid);
    const auto der = derOf(i2d_ASN1_OBJECT, oid.get(), DerWipe::yes);
    ASSERT_TRUE(der);
    EXPECT_EQ(*der, (std::vector<unsigned char>{0x06, 0x06, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x13}));

    const Asn1ObjectOwner empty(ASN1_OBJECT_new());
    EXPECT_FALSE(derOf(i2d_ASN1_OBJECT, empty.get()));
}

rlim_t coreLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_CORE, &limit);
    return limit.rlim_cur;
}

TEST(SecretText, NoCoreDumpWhileAnySecretIsHeld) {
    const int dumpableBefore = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    const rlim_t coreBefore = coreLimit();
    {
        SecretText first("1234");
        EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
        EXPECT_EQ(coreLimit(), 0U);
        SecretText moved = std::move(first);
        { SecretText second("5678"); }
        EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0) << "released while one was still held";
        moved.wipe();
        EXPECT_TRUE(moved.empty());
    }
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), dumpableBefore);
    EXPECT_EQ(coreLimit(), coreBefore);
}

} // namespace
} // namespace orvane
