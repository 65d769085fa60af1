#pragma once

#include "core/interaction.h"
#include "core/secret.h"

#include <QDialog>

class QLineEdit;

namespace orvane {

// Asks for the token's PIN, shown masked, saying which token it is for and warning when the
// token's tries run low. OK stays off until something is typed.
class CPinDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPinDlg(const PinPrompt& prompt = {}, QWidget* parent = nullptr);

    // The PIN as typed on "ОК", untrimmed; empty before that. Moves it out.
    SecretText takePin() { return std::move(pin_); }

    void accept() override;

private:
    QLineEdit* edit_;
    SecretText pin_;
};

} // namespace orvane
