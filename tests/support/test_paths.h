#pragma once

// Where this build's programs and modules and the fixtures are. The paths are compiled into one
// generated file only: a test file's compile line carries no path of its clone, so another clone
// of the tree on the same machine builds it from the compiler cache.

namespace orvane::test {

// The path named by one of the names below; empty for any other name.
const char* testPath(const char* name);

} // namespace orvane::test

#define ORVANE_BUILD_DIR (::orvane::test::testPath("ORVANE_BUILD_DIR"))
#define ORVANE_TESTDATA_DIR (::orvane::test::testPath("ORVANE_TESTDATA_DIR"))
#define SOFTTOKEN_PROBE (::orvane::test::testPath("SOFTTOKEN_PROBE"))
#define RECORDING_TOKEN (::orvane::test::testPath("RECORDING_TOKEN"))
#define NO_EXTENSION_TOKEN (::orvane::test::testPath("NO_EXTENSION_TOKEN"))
#define BUILD_DEFAULT_TOKEN_LIBRARY (::orvane::test::testPath("BUILD_DEFAULT_TOKEN_LIBRARY"))
#define FAKE_TOKEN_NO_FUNCTION_LIST (::orvane::test::testPath("FAKE_TOKEN_NO_FUNCTION_LIST"))
#define FAKE_TOKEN_FUNCTION_LIST_FAILS (::orvane::test::testPath("FAKE_TOKEN_FUNCTION_LIST_FAILS"))
#define FAKE_TOKEN_NO_EXTENSION (::orvane::test::testPath("FAKE_TOKEN_NO_EXTENSION"))
#define FAKE_TOKEN_EXTENSION_FAILS (::orvane::test::testPath("FAKE_TOKEN_EXTENSION_FAILS"))
#define FAKE_TOKEN_EXTENSION_WITHOUT_CSR                                                           \
    (::orvane::test::testPath("FAKE_TOKEN_EXTENSION_WITHOUT_CSR"))
