#include "app/command_line.h"

namespace orvane {

Expected<ProgramOptions, std::string>
parseProgramOptions(const std::vector<std::string_view>& args) {
    ProgramOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            if (options.certificateFile) {
                return unexpected(std::string("only one FILE can be shown"));
            }
            options.certificateFile = std::string(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const std::optional<std::string_view> attached =
            equals == std::string_view::npos ? std::nullopt : std::optional(arg.substr(equals + 1));
        if (name == "--help" || name == "-h" || name == "--version") {
            if (attached) {
                return unexpected(std::string(name) + " takes no value");
            }
            (name == "--version" ? options.version : options.help) = true;
        } else if (name == "--token-library" || name == "--trace") {
            std::string_view value;
            if (attached) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            const bool library = name == "--token-library";
            if (value.empty()) {
                return unexpected(std::string(name) +
                                  (library ? " needs a path" : " needs a file"));
            }
            (library ? options.tokenLibrary : options.trace) = std::string(value);
        } else {
            return unexpected("unknown option " + std::string(name) + " (see --help)");
        }
    }
    return options;
}

Expected<ProgramOptions, std::string> parseProgramOptions(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return parseProgramOptions(args);
}

std::string programHelp() {
    return "Usage: orvane [--token-library PATH] [--trace FILE] [FILE]\n\n"
           "Prepares requests for certificates on a PKCS#11 token in a window, and writes the\n"
           "issued certificates onto the token. With FILE, shows the printout of the\n"
           "certificate in FILE (DER, PEM, Base64 or PKCS#7) and nothing else.\n\n"
           "Options:\n"
           "  --token-library PATH the PKCS#11 library, a path or a p11-kit module name (else\n"
           "                       ORVANE_TOKEN_LIBRARY, else every module registered with\n"
           "                       p11-kit)\n"
           "  --trace FILE         append a line for each PKCS#11 call to FILE (else\n"
           "                       ORVANE_TRACE): the function, handles and sizes, the\n"
           "                       return value and the time; never a PIN or a value\n"
           "  --help               show this text\n"
           "  --version            show the version\n\n"
           "Exit status: 0 success, 1 the certificate in FILE could not be shown, 2 usage "
           "error.\n";
}

std::string programVersion() {
    return "orvane " ORVANE_VERSION "\n";
}

} // namespace orvane
