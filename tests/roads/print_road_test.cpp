/*
 * Checks two closing steps of the roads. showCertificatePrintout must pass the rendered
 * certificate text to the interaction exactly once. requestResultTexts must build the closing
 * message from three parts: a leading part that ends with the request file path and "в Ваш ", a
 * highlighted authority name, and an empty trailing part.
 */
#include "certservices/certificate.h"
#include "printout/certificate_text.h"
#include "roads/generation_road.h"
#include "roads/print_road.h"
#include "tests/certservices/cert_test_support.h"
#include "tests/support/scripted_interaction.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Builds the expected printout with the same renderCertificateText the road uses, so the test
// checks that the road passes the elements through unchanged and does not depend on their wording.
std::vector<std::string> render(const Certificate& certificate) {
    std::vector<std::string> elements;
    renderCertificateText(certificate, elements);
    return elements;
}

TEST(PrintRoad, PrintoutGoesThroughTheInteraction) {
    const auto certificate = certificateFromFileBytes(test::fixture("rfc4491_2001.der"));
    ASSERT_TRUE(certificate);
    test::ScriptedInteraction ui;
    showCertificatePrintout(*certificate, ui);
    ASSERT_EQ(ui.printouts().size(), 1u);
    EXPECT_EQ(ui.printouts().front(), render(*certificate));
    // The call log must hold only the print entry, and the count it names must equal the number of
    // rendered elements.
    EXPECT_EQ(ui.calls(),
              std::vector<std::string>{"print: " + std::to_string(render(*certificate).size()) +
                                       " elements"});
}

TEST(RequestResultTexts, NameTheFileAndTheAuthority) {
    // The path is echoed word for word in the leading text, so a path with hex-like name parts
    // comes back unchanged.
    const ResultTexts texts = requestResultTexts("/home/user/1A2B3C4D-2612122130.req");
    EXPECT_EQ(texts.leading, "Генерация завершена.\n\nНе забудьте отправить файл запроса\n\n"
                             "/home/user/1A2B3C4D-2612122130.req\n\nв Ваш ");
    EXPECT_EQ(texts.highlighted, "Удостоверяющий центр");
    EXPECT_EQ(texts.trailing, "");
}

} // namespace
} // namespace orvane
