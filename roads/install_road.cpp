#include "roads/install_road.h"

#include "core/wait_window.h"
#include "roads/print_road.h"
#include "roads/token_messages.h"
#include "token/install_certificate.h"
#include "token/key_search.h"

#include <optional>
#include <vector>

namespace orvane {

namespace {

// The run up to the clean-up. What it holds goes in reverse order of taking: the certificate,
// the wait window, the PIN, then the session, the library's initialisation and the library
// itself.
bool runInstallation(Interaction& ui, const TokenChoice& token) {
    TokenSession session(SessionCleanup::whateverWasTried);
    if (const auto failure = session.open(token, TokenBinding::Tables::standard)) {
        reportSessionFailure(ui, *failure, token.library);
        return false;
    }

    const std::optional<PinPrompt> prompt = pinPromptFor(ui, session);
    if (!prompt) {
        return false;
    }
    std::optional<SecretText> pin = ui.askPin(*prompt);
    if (!pin) {
        ui.notice("Отмена ввода PIN.");
        return false;
    }
    const std::optional<std::string> path =
        ui.chooseFileToOpen("cer", {{"Сертификаты (*.cer)", "*.cer"}, {"Все файлы (*.*)", "*.*"}});
    if (!path) {
        ui.notice("Отмена выбора сертификата.");
        return false;
    }

    ScopedWait wait(ui, 1, 3);
    if (const CK_RV rv = session.login(*pin); rv != CKR_OK) {
        reportTokenError(ui, "C_Login", rv);
        return false;
    }
    wait.step();

    // Without a certificate there is nothing to pair a key with.
    const std::vector<Certificate> certificates = readCertificatesFromFile(*path, ui);
    if (certificates.empty()) {
        return false;
    }
    // A chain file holds the authorities' certificates too: the one to write is the one whose
    // key is on this token, looked for from the holder's on.
    const std::size_t holder = holderIndex(certificates);
    std::vector<std::size_t> order{holder};
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        if (i != holder) {
            order.push_back(i);
        }
    }
    const Certificate* certificate = nullptr;
    std::optional<std::string> keyLabel;
    for (const std::size_t i : order) {
        const KeySearch key = findKeyByPublicValue(session.functions(), session.handle(),
                                                   keyLabelSuffix(certificates[i]),
                                                   certificatePublicValue(certificates[i]));
        reportTokenErrors(ui, key.failedCalls);
        if (key.label) {
            certificate = &certificates[i];
            keyLabel = key.label;
            break;
        }
        if (!key.failedCalls.empty()) {
            break;
        }
    }
    if (certificate == nullptr) {
        ui.notice("На носителе отсутствует ключ выбранного сертификата.");
        return false;
    }

    const CK_RV rv = createCertificateObject(session, *keyLabel, *certificate);
    wait.step();
    if (rv != CKR_OK) {
        reportTokenError(ui, "C_CreateObject", rv);
        return false;
    }
    return true;
}

} // namespace

bool installCertificateOnToken(Interaction& ui, const TokenChoice& token) {
    const bool written = runInstallation(ui, token);
    ui.notice("Готово.");
    return written;
}

} // namespace orvane
