#pragma once

#include "tests/support/test_ca.h"
#include "tests/support/test_helpers.h"
#include "tests/support/test_paths.h"

#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace orvane::test {

inline std::vector<unsigned char> fixture(const std::string& name) {
    const std::string text = readFile(std::string(ORVANE_TESTDATA_DIR) + "/certservices/" + name);
    return {text.begin(), text.end()};
}

inline std::vector<unsigned char> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Sets TZ for one scope; the C library reads it again on every conversion after tzset.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : env_("TZ", std::string(zone)) { tzset(); }
    ~ScopedTimeZone() { tzset(); }

private:
    ScopedEnv env_;
};

// One test CA for the whole test program: GOST key generation is not free.
inline const TestCa& sharedCa() {
    static const TestCa ca;
    return ca;
}

} // namespace orvane::test
