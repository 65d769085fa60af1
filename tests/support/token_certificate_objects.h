#pragma once

// Certificate objects written straight onto the software token, as another program would leave
// them there: the tests of the roads that read certificates from a token start from these.

#include <string>
#include <vector>

namespace orvane::test {

// Writes each value as a public X.509 certificate object onto the software token with this
// serial number, after a login with pin. The token checks nothing of the value, so a value that
// is no certificate lands as well. Fails the test when the token refuses one.
void putCertificateObjects(const std::string& tokenSerial, const std::string& pin,
                           const std::vector<std::vector<unsigned char>>& values);

} // namespace orvane::test
