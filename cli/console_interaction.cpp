#include "cli/console_interaction.h"

#include "core/text.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace orvane::cli {

namespace {

// Turns the terminal's echo off for as long as it lives.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (active_) {
            tcsetattr(fd_, TCSAFLUSH, &saved_);
        }
    }

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// Past this a line is no PIN; the rest of it is read and dropped.
constexpr std::size_t pinLineLimit = 256;

// One line straight from the descriptor, a byte at a time: nothing of it is left behind in a
// stdio buffer, and nothing after the line is taken away from the next reader.
std::optional<SecretText> readSecretLine(int fd) {
    std::string line;
    line.reserve(pinLineLimit); // never reallocated, so no unwiped copy is left on the heap
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() < pinLineLimit) {
            line.push_back(c);
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (!any) {
        secureWipe(line);
        return std::nullopt;
    }
    SecretText pin(line);
    secureWipe(line);
    return pin;
}

} // namespace

ConsoleInteraction::ConsoleInteraction(Options options, std::FILE* in, std::FILE* err,
                                       std::FILE* out)
    : options_(std::move(options)), in_(in), err_(err), out_(out) {}

bool ConsoleInteraction::inputIsTerminal() const {
    return isatty(fileno(in_)) == 1;
}

std::optional<std::string> ConsoleInteraction::readLine() {
    std::string line;
    line.reserve(256); // keeps a typed PIN from being copied around by reallocation
    bool any = false;
    for (int c = std::fgetc(in_); c != EOF; c = std::fgetc(in_)) {
        any = true;
        if (c == '\n') {
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!any) {
        secureWipe(line);
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

void ConsoleInteraction::notice(const std::string& text) {
    std::fprintf(err_, "%s\n\n", text.c_str());
    std::fflush(err_);
}

bool ConsoleInteraction::ask(const std::string& text) {
    std::fprintf(err_, "%s\n", text.c_str());
    bool yes = options_.questions == Answer::yes;
    if (options_.questions == Answer::ask && inputIsTerminal()) {
        std::fprintf(err_, "[да/нет]: ");
        std::fflush(err_);
        const std::string answer = upperCase(trimBlanks(readLine().value_or("")));
        yes = answer == "Д" || answer == "ДА" || answer == "Y" || answer == "YES";
    }
    std::fprintf(err_, "\n");
    std::fflush(err_);
    return yes;
}

std::optional<SecretText> ConsoleInteraction::askPin(const PinPrompt& prompt) {
    if (!options_.pinFromStdin && !inputIsTerminal()) {
        return std::nullopt;
    }
    // The warning matters however the PIN arrives; which token, only to a person at the prompt.
    if (!prompt.warning.empty()) {
        std::fprintf(err_, "%s\n", escapeControls(prompt.warning).c_str());
    }
    if (!options_.pinFromStdin && !prompt.token.empty()) {
        std::fprintf(err_, "%s\n", escapeControls(prompt.token).c_str());
    }
    // Echo goes off before the prompt shows, so nothing typed after it is flushed or shown.
    std::optional<EchoOff> quiet;
    if (inputIsTerminal()) {
        quiet.emplace(fileno(in_));
    }
    if (!options_.pinFromStdin) {
        std::fprintf(err_, "PIN: ");
        std::fflush(err_);
    }
    std::optional<SecretText> pin = readSecretLine(fileno(in_));
    if (quiet) {
        std::fputc('\n', err_);
    }
    return pin;
}

std::optional<std::string> ConsoleInteraction::chooseFolder(const std::string& /*title*/,
                                                            const std::string& current) {
    return current; // the folder comes from the form file
}

std::optional<std::string>
ConsoleInteraction::chooseFileToOpen(const std::string& /*defaultExtension*/,
                                     const std::vector<FileFilter>& /*filters*/) {
    return options_.fileToOpen;
}

namespace {

// A serial text as hexadecimal digits alone, in capitals.
std::string serialDigits(std::string_view text) {
    return upperCase(replaceAll(text, " ", ""));
}

} // namespace

std::optional<std::string> ConsoleInteraction::pickCertificate(const std::string& /*prompt*/,
                                                               CertificatePickerList& list) {
    if (!options_.certificateToPick) {
        return std::nullopt;
    }
    const std::string wanted = serialDigits(*options_.certificateToPick);
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < list.rowCount(); ++i) {
        if (serialDigits(list.row(i).texts[3]) == wanted) {
            matches.push_back(i);
        }
    }
    if (matches.size() == 1) {
        return list.chosenKey(matches.front());
    }
    // A serial is unique only per issuer: among several, taking one could fill another
    // holder's data.
    std::fprintf(err_,
                 matches.empty()
                     ? "orvane-cli: no certificate of %s has the serial %s\n\n"
                     : "orvane-cli: more than one certificate of %s has the serial %s, from "
                       "different issuers; fill from the certificate's file with --cert\n\n",
                 options_.pickedFrom.c_str(), escapeControls(*options_.certificateToPick).c_str());
    std::fflush(err_);
    return std::string();
}

void ConsoleInteraction::showCertificateText(const std::vector<std::string>& elements) {
    // Names and extension texts come from the certificate: only its own line breaks reach the
    // terminal, every other control character is written out.
    for (const std::string& element : elements) {
        std::string text;
        std::size_t at = 0;
        for (std::size_t end; (end = element.find('\n', at)) != std::string::npos; at = end + 1) {
            text += escapeControls(std::string_view(element).substr(at, end - at));
            text += '\n';
        }
        text += escapeControls(std::string_view(element).substr(at));
        std::fwrite(text.data(), 1, text.size(), out_);
    }
    std::fflush(out_);
}

void ConsoleInteraction::showResult(const std::string& leading, const std::string& highlighted,
                                    const std::string& trailing) {
    std::fprintf(err_, "%s%s%s\n\n", leading.c_str(), highlighted.c_str(), trailing.c_str());
    std::fflush(err_);
}

} // namespace orvane::cli
