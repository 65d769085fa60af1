#pragma once

// The printout of one certificate, shown through the interaction: the picker's view button.

namespace orvane {
class Certificate;
class Interaction;
void showCertificatePrintout(const Certificate&, Interaction&);
} // namespace orvane
