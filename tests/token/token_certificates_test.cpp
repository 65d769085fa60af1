// The certificate objects of the software token as a road reads them: without a login, in the
// token's order, nothing believed past the limits, every failure typed.
#include "tests/support/softtoken_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/token_certificate_objects.h"
#include "tests/token/token_test_support.h"
#include "token/token_certificates.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {
namespace {

using Value = std::vector<unsigned char>;

// Used only by putCertificateObjects; the read under test never logs in, so it never needs the
// PIN.
constexpr const char* pin = "12345678";
// Given to initToken and to the default TokenChoice, so a plain read() names the token that the
// constructor makes in slot 0.
constexpr const char* serial = "0123456789ABCDEF";

Value valueOf(const std::string& text) {
    return Value(text.begin(), text.end());
}

class TokenCertificates : public ::testing::Test {
protected:
    // Every test starts from one initialised token in slot 0; putCertificateObjects then stores
    // objects on it, found by serial.
    TokenCertificates() { token.initToken(0, "Orvane test", pin, "87654321", serial); }

    // The read, with the calls the module saw.
    Expected<TokenCertificateValues, TokenCertificatesFailure>
    read(const std::string& faults = "", const TokenChoice& choice = {modulePath(), serial}) {
        // Both settings hold only for this call. An empty faults string makes no call fail;
        // "C_OpenSession=0x30" makes that call return 0x30.
        const test::ScopedEnv trace("SOFTTOKEN_TRACE", traceFile);
        const test::ScopedEnv fault("SOFTTOKEN_FAULTS", faults);
        return readTokenCertificates(choice);
    }
    static std::string modulePath() { return test::SoftTokenDir::modulePath(); }
    std::vector<std::string> calls() const { return test::tracedCalls(traceFile); }

    test::SoftTokenDir token;
    test::TempDir files;
    const std::string traceFile = (files.path() / "trace").string();
};

TEST_F(TokenCertificates, ValuesComeInTheTokensOrderWithoutALoginAndOversizedOnesArePassedOver) {
    // big is one byte over the size limit and atLimit is exactly at it: the first must be passed
    // over and the second kept, so the limit is inclusive.
    const Value big(maxTokenCertificateSize + 1, 0x30);
    const Value atLimit(maxTokenCertificateSize, 0x31);
    test::putCertificateObjects(serial, pin, {valueOf("first"), big, valueOf("second"), atLimit});

    const auto read = this->read();
    ASSERT_TRUE(read);
    // The values kept stay in the order they were stored, and dropping big leaves "second" right
    // after "first".
    EXPECT_EQ(read->values, (std::vector<Value>{valueOf("first"), valueOf("second"), atLimit}));
    // Only the oversized value is counted here; passing it over does not set cutAtLimit.
    EXPECT_EQ(read->passedOver, 1u);
    EXPECT_FALSE(read->cutAtLimit);
    const auto seen = calls();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "C_Login"), 0);
    // The session is closed and the library finalised after the read.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], "C_CloseSession");
    EXPECT_EQ(seen.back(), "C_Finalize");
}

TEST_F(TokenCertificates, NoMoreThanTheLimitAreRead) {
    std::vector<Value> many;
    for (std::size_t i = 0; i < maxTokenCertificates + 5; ++i) {
        many.push_back(valueOf("certificate " + std::to_string(i)));
    }
    test::putCertificateObjects(serial, pin, many);

    const auto read = this->read();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->values.size(), maxTokenCertificates);
    // The last value kept is the one stored at index maxTokenCertificates - 1: the first values in
    // token order are kept and the five after them are dropped.
    EXPECT_EQ(read->values.back(), many[maxTokenCertificates - 1]);
    EXPECT_TRUE(read->cutAtLimit);
}

TEST_F(TokenCertificates, FailuresAreTypedAndTheSearchIsAlwaysEnded) {
    test::putCertificateObjects(serial, pin, {valueOf("one")});

    // A failed search call, ended all the same.
    for (const char* function : {"C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal"}) {
        SCOPED_TRACE(function);
        // Each search call in turn returns 0x30, which the expected failure names
        // CKR_DEVICE_ERROR, under that call's own name.
        const auto read = this->read(std::string(function) + "=0x30");
        ASSERT_FALSE(read);
        const auto* call = std::get_if<TokenCallFailure>(&read.error());
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(*call, (TokenCallFailure{function, CKR_DEVICE_ERROR}));
        const auto seen = calls();
        const bool ended = std::find(seen.begin(), seen.end(), "C_FindObjectsFinal") != seen.end();
        // A failed C_FindObjectsInit leaves no search to end, so C_FindObjectsFinal must be
        // absent. After either of the other two calls fails, C_FindObjectsFinal must still be in
        // the trace.
        EXPECT_EQ(ended, std::string(function) != "C_FindObjectsInit");
    }

    // The steps before the search, each as the session's own failure.
    const auto sessionStep = [](const auto& read) -> std::optional<SessionFailure::Step> {
        const auto* failure = std::get_if<SessionFailure>(&read.error());
        // get_if yields null for any other kind of failure, so a wrong kind makes the comparison
        // fail instead of throwing.
        return failure != nullptr ? std::optional(failure->step) : std::nullopt;
    };
    const auto openFailed = read("C_OpenSession=0x30");
    ASSERT_FALSE(openFailed);
    EXPECT_EQ(sessionStep(openFailed), SessionFailure::Step::openSession);
    EXPECT_EQ(std::get<SessionFailure>(openFailed.error()).rv, CKR_DEVICE_ERROR);

    // A serial that no slot carries is told as the session's noToken step, not as a failed call.
    const auto otherToken = read("", {modulePath(), "no such token"});
    ASSERT_FALSE(otherToken);
    EXPECT_EQ(sessionStep(otherToken), SessionFailure::Step::noToken);

    // A library path that does not exist stops the read at the bind step.
    const auto noLibrary = read("", {(files.path() / "missing.so").string()});
    ASSERT_FALSE(noLibrary);
    EXPECT_EQ(sessionStep(noLibrary), SessionFailure::Step::bind);

    token.unplug(0);
    const auto pulledOut = read();
    ASSERT_FALSE(pulledOut);
    EXPECT_EQ(sessionStep(pulledOut), SessionFailure::Step::noToken);
}

} // namespace
} // namespace orvane
