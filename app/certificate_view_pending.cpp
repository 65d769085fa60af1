#include "app/certificate_view.h"
#include "core/interaction.h"

namespace orvane {

// Replaced when the printout lands.
void showCertificatePrintout(const Certificate&, Interaction& ui) {
    ui.showCertificateText({});
}

} // namespace orvane
