// orvane-cli: the program's roads from a terminal, for scripts and operators.

#include "cli/console_interaction.h"
#include "cli/form_file.h"
#include "core/expected.h"
#include "core/form_fields.h"
#include "core/text.h"
#include "roads/check_road.h"
#include "roads/fill_roads.h"
#include "roads/generation_road.h"
#include "roads/install_road.h"
#include "roads/print_road.h"
#include "roads/token_library.h"
#include "roads/token_list.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using orvane::escapeControls;
using orvane::Expected;
using orvane::unexpected;
using orvane::cli::ConsoleInteraction;

// usageError returns 2 for bad arguments or an unreadable form. 1 means a road ran and stopped.
constexpr int exitOk = 0;
constexpr int exitStopped = 1;
constexpr int exitUsage = 2;

// Where fill takes the data from.
enum class FillSource { none, certificate, store, tokenCertificate, xml };

// Everything parseArguments gathers for one command. Fields whose options the command does not
// take keep these defaults.
struct Arguments {
    std::vector<std::string> positional;
    ConsoleInteraction::Answer questions = ConsoleInteraction::Answer::ask;
    bool pinFromStdin = false;
    bool help = false;
    std::optional<std::string> tokenLibrary;
    std::optional<std::string> trace;
    std::string
        token; // the serial number or label of the token to use; empty: the program's choice
    bool fromToken = false; // store --token: the token's certificates in place of the store's
    FillSource fillSource = FillSource::none;
    std::string fillFrom; // the file or the serial
    std::optional<std::string> formPath;
};

// The options beyond --help that a command takes.
struct OptionSet {
    bool answers = false;     // --yes, --no
    bool pin = false;         // --pin-stdin
    bool library = false;     // --token-library PATH, --trace FILE
    bool token = false;       // --token SERIAL|LABEL
    bool tokenSource = false; // --token [SERIAL|LABEL]: the token as the source, which one given
    bool fill =
        false; // --cert FILE, --store SERIAL, --token-cert SERIAL, --xml FILE, --form FORM.json
};

// How the help shows an option: in the usage line and in the list below the description.
struct OptionRow {
    // Pointer to a member of OptionSet: a row is shown for a command when that member is true in
    // the command's options.
    bool OptionSet::*group;      // the commands that take it
    std::string_view usage = {}; // empty where the row before stands for it too
    std::string_view names;
    std::string_view text; // lines after the first are indented under it
};

// Help shows the rows in this order. The three fill rows after --cert have no usage of their own,
// so the usage line shows the grouped alternative once, followed by the --form row.
constexpr std::array<OptionRow, 11> optionRows{{
    {.group = &OptionSet::answers,
     .usage = "[--yes|--no]",
     .names = "--yes, --no",
     .text = "answer questions about words mixing Latin and Cyrillic letters;\n"
             "without either they are asked when standard input is a terminal,\n"
             "and answered No otherwise."},
    {.group = &OptionSet::pin,
     .usage = "[--pin-stdin]",
     .names = "--pin-stdin",
     .text = "read the PIN from the first line of standard input;\n"
             "otherwise it is asked on the terminal without echo"},
    {.group = &OptionSet::library,
     .usage = "[--token-library PATH]",
     .names = "--token-library PATH",
     .text = "the PKCS#11 library, a path or a p11-kit module name (else\n"
             "ORVANE_TOKEN_LIBRARY, else every module registered with p11-kit)"},
    {.group = &OptionSet::library,
     .usage = "[--trace FILE]",
     .names = "--trace FILE",
     .text = "append a line for each PKCS#11 call to FILE (else ORVANE_TRACE): the\n"
             "function, handles and sizes, the return value and the time; never a\n"
             "PIN or a value"},
    {.group = &OptionSet::token,
     .usage = "[--token SERIAL|LABEL]",
     .names = "--token SERIAL|LABEL",
     .text = "the token with this serial number, else this label (as tokens lists\n"
             "them); without it the first token that can make a request"},
    {.group = &OptionSet::tokenSource,
     .usage = "[--token [SERIAL|LABEL]]",
     .names = "--token [SERIAL|LABEL]",
     .text = "the certificates on the token in place of the store: the token\n"
             "with this serial number, else this label (as tokens lists them);\n"
             "without one the first token that can make a request"},
    {.group = &OptionSet::fill,
     .usage = "(--cert FILE | --store SERIAL | --token-cert SERIAL | --xml FILE)",
     .names = "--cert FILE",
     .text = "an old certificate in DER, PEM, Base64 or PKCS#7"},
    {.group = &OptionSet::fill,
     .names = "--store SERIAL",
     .text = "the certificate of the personal store with this serial number, written as\n"
             "the store command shows it"},
    {.group = &OptionSet::fill,
     .names = "--token-cert SERIAL",
     .text = "the certificate on the token with this serial number, written as\n"
             "store --token shows it"},
    {.group = &OptionSet::fill, .names = "--xml FILE", .text = "an XML order"},
    {.group = &OptionSet::fill,
     .usage = "[--form FORM.json]",
     .names = "--form FORM.json",
     .text = "the form to fill (its mode decides as on the main form); a fresh form\n"
             "without it"},
}};

// One subcommand: its line in the main help, its own help, its options and what runs it.
struct Command {
    std::string_view synopsis;       // in the main help
    std::string_view arguments = {}; // after the name in its usage line
    std::string_view summary;
    std::string_view about; // its help between the usage line and the options
    OptionSet options = {};
    std::string_view afterOptions = {}; // straight after the options
    std::string_view details = {};      // a paragraph of its own after them
    bool readsForm = false;             // its help lists the keys of a form file
    // Called by main with the parsed arguments; its return value becomes the exit status.
    int (*run)(const Arguments&) = nullptr;

    // The command word is the synopsis up to its first blank. For "tokens", find gives npos and
    // substr returns the whole synopsis.
    std::string_view name() const { return synopsis.substr(0, synopsis.find(' ')); }
};

// Always returns exitUsage, so callers can return its result directly.
int usageError(const std::string& reason) {
    // Reasons quote the form file's keys and values: none of them may steer the terminal.
    std::fprintf(stderr, "orvane-cli: %s\n", escapeControls(reason).c_str());
    return exitUsage;
}

// Parses the options a command allows; a reason when one is unknown or incomplete. An option's
// value may follow it as the next argument or be attached with "=" (--token-library=PATH).
Expected<Arguments, std::string> parseArguments(int argc, char** argv, const OptionSet& allowed) {
    Arguments args;
    // Starts at argv[2], because argv[1] is the command name that main has already matched.
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string> attached;
        // Only long options may carry "=value". The split is at the first "=", so --trace=a=b
        // gives the value "a=b".
        if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
            attached = std::string(arg.substr(arg.find('=') + 1));
            arg = arg.substr(0, arg.find('='));
        }
        // The option's value; nothing when the arguments end before it.
        const auto value = [&]() -> std::optional<std::string> {
            if (attached) {
                return attached->empty() ? std::nullopt : attached;
            }
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        // Which options take a value depends on the command's set, so a command that does not take
        // --token refuses --token=X.
        const bool takesValue =
            (allowed.library && (arg == "--token-library" || arg == "--trace")) ||
            ((allowed.token || allowed.tokenSource) && arg == "--token") ||
            (allowed.fill && (arg == "--cert" || arg == "--store" || arg == "--token-cert" ||
                              arg == "--xml" || arg == "--form"));
        // A "=value" on an option that takes none is refused rather than ignored. The message
        // tells a known flag apart from an unknown option.
        if (attached && !takesValue) {
            const bool known = arg == "--help" ||
                               (allowed.answers && (arg == "--yes" || arg == "--no")) ||
                               (allowed.pin && arg == "--pin-stdin");
            return unexpected(known ? std::string(arg) + " takes no value"
                                    : "unknown option " + std::string(arg));
        }
        if (arg == "--help" || arg == "-h") {
            args.help = true;
        } else if (allowed.answers && (arg == "--yes" || arg == "--no")) {
            const auto answer =
                arg == "--yes" ? ConsoleInteraction::Answer::yes : ConsoleInteraction::Answer::no;
            // Repeating the same answer is allowed; only --yes together with --no is refused, in
            // either order.
            if (args.questions != ConsoleInteraction::Answer::ask && args.questions != answer) {
                return unexpected(std::string("--yes and --no exclude each other"));
            }
            args.questions = answer;
        } else if (allowed.pin && arg == "--pin-stdin") {
            args.pinFromStdin = true;
        } else if (allowed.library && arg == "--token-library") {
            args.tokenLibrary = value();
            if (!args.tokenLibrary) {
                return unexpected(std::string("--token-library needs a path"));
            }
        } else if (allowed.library && arg == "--trace") {
            args.trace = value();
            if (!args.trace || args.trace->empty()) {
                return unexpected(std::string("--trace needs a file"));
            }
        } else if (allowed.token && arg == "--token") {
            const std::optional<std::string> chosen = value();
            if (!chosen) {
                return unexpected(std::string("--token needs a serial number or a label"));
            }
            args.token = *chosen;
        } else if (allowed.tokenSource && arg == "--token") {
            // The token's serial or label is optional: the next argument is it unless it is an
            // option (the command takes no other arguments).
            args.fromToken = true;
            // An attached value is taken even when empty, which leaves the choice to the program.
            if (attached) {
                args.token = *attached;
            } else if (i + 1 < argc && argv[i + 1][0] != '-') {
                args.token = argv[++i];
            }
        } else if (allowed.fill && (arg == "--cert" || arg == "--store" || arg == "--token-cert" ||
                                    arg == "--xml")) {
            const std::optional<std::string> from = value();
            if (!from) {
                return unexpected(std::string(arg) + " needs a value");
            }
            // Only one of the four sources may be named. A second one, even the same option twice,
            // is refused after its value has been read.
            if (args.fillSource != FillSource::none) {
                return unexpected(
                    std::string("--cert, --store, --token-cert and --xml exclude each other"));
            }
            args.fillSource = arg == "--cert"         ? FillSource::certificate
                              : arg == "--store"      ? FillSource::store
                              : arg == "--token-cert" ? FillSource::tokenCertificate
                                                      : FillSource::xml;
            args.fillFrom = *from;
        } else if (allowed.fill && arg == "--form") {
            args.formPath = value();
            if (!args.formPath) {
                return unexpected(std::string("--form needs a path"));
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return unexpected("unknown option " + std::string(arg));
        } else {
            args.positional.emplace_back(arg);
        }
    }
    return args;
}

// Reads the one form file a command takes; prints the usage error itself.
std::optional<orvane::SubjectForm> loadForm(const Arguments& args) {
    // Prints its own usage error and returns nothing, so callers only map an empty result to
    // exitUsage.
    if (args.positional.size() != 1) {
        usageError("expected exactly one form file (see --help)");
        return std::nullopt;
    }
    auto result = orvane::cli::readFormFile(args.positional.front(), orvane::localNow());
    if (!result) {
        usageError(args.positional.front() + ": " + result.error().reason);
        return std::nullopt;
    }
    return std::move(result).value();
}

int runValidate(const Arguments& args) {
    std::optional<orvane::SubjectForm> form = loadForm(args);
    if (!form) {
        return exitUsage;
    }
    // Options are built in order: questions, pinFromStdin, then fileToOpen left empty.
    // certificateToPick and pickedFrom keep their defaults.
    ConsoleInteraction ui({args.questions, args.pinFromStdin, std::nullopt}, stdin, stderr);
    // The tidied form is not written anywhere. validate only reports through the interaction and
    // gives status 0 or 1.
    return orvane::tidyAndValidate(*form, ui) ? exitOk : exitStopped;
}

int runGenerate(const Arguments& args) {
    if (args.positional.empty()) {
        return usageError("expected one or more form files (see --help)");
    }
    // A path that only resolves to standard input counts too, because namesStandardInput compares
    // device and inode.
    if (args.pinFromStdin && std::any_of(args.positional.begin(), args.positional.end(),
                                         orvane::cli::namesStandardInput)) {
        return usageError("--pin-stdin cannot be used when the form comes from standard input: "
                          "the PIN would be read from the form; type it on the terminal instead");
    }
    // Every file is read first: a batch with an unreadable file does not start.
    const std::tm now = orvane::localNow();
    std::vector<orvane::SubjectForm> forms;
    for (const std::string& path : args.positional) {
        auto read = orvane::cli::readFormFile(path, now);
        if (!read) {
            return usageError(path + ": " + read.error().reason);
        }
        forms.push_back(std::move(read).value());
    }
    ConsoleInteraction ui({args.questions, args.pinFromStdin, std::nullopt}, stdin, stderr);
    // The checked forms go to the token together, with one PIN and one login; the token is
    // chosen after the forms are checked, as the window does.
    std::vector<std::size_t> checked;
    std::vector<orvane::SubjectForm> toToken;
    // A form that fails the checks, or whose key algorithm is not confirmed, is skipped. checked
    // keeps each passing form's index in forms so that results can be mapped back.
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (orvane::tidyAndValidate(forms[i], ui) && orvane::confirmKeyAlgorithm(forms[i], ui)) {
            checked.push_back(i);
            toToken.push_back(forms[i]);
        }
    }
    std::vector<std::optional<std::string>> paths(forms.size());
    // No token is chosen when every form failed, so no library or PIN is asked for then.
    const std::optional<orvane::TokenChoice> token =
        toToken.empty()
            ? std::nullopt
            : orvane::chooseToken(orvane::candidateLibraries(args.tokenLibrary), args.token, ui);
    if (token) {
        // made is indexed like toToken, and checked[k] maps its k-th entry back to the form's
        // position. With forms 0 and 2 passing, made[1] lands in paths[2]. The loop reads made[k]
        // for every k in checked.
        auto made = orvane::generateRequests(toToken, ui, *token, now);
        for (std::size_t k = 0; k < checked.size(); ++k) {
            paths[checked[k]] = std::move(made[k]);
        }
    }
    // One line per form: the request file alone for one form, the form file before it for
    // several.
    int status = exitOk;
    // A form without a path makes the status 1, whether it failed its checks, no token was chosen,
    // or it made no request.
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (!paths[i]) {
            status = exitStopped;
        }
        // For a single form a failure prints nothing on standard output. With several forms every
        // form gets a line, with "-" in place of a missing path.
        if (forms.size() == 1) {
            if (paths[i]) {
                std::printf("%s\n", paths[i]->c_str());
            }
        } else {
            std::printf("%s\t%s\n", escapeControls(args.positional[i]).c_str(),
                        paths[i] ? escapeControls(*paths[i]).c_str() : "-");
        }
    }
    return status;
}

int runTokens(const Arguments& args) {
    if (!args.positional.empty()) {
        return usageError("tokens takes no arguments (see --help)");
    }
    // Default Options: questions are asked, the PIN is not read from standard input, and no file
    // or serial is preset.
    ConsoleInteraction ui({}, stdin, stderr);
    const auto tokens =
        orvane::listCandidateTokens(orvane::candidateLibraries(args.tokenLibrary), ui);
    if (!tokens) {
        return exitStopped;
    }
    // Labels and the like come from the token: nothing in them may steer the terminal.
    const auto yesNo = [](bool offered) { return offered ? "yes" : "no"; };
    for (const auto& token : *tokens) {
        std::printf("%lu\t%s\t%s\t%s\textension=%s", token.slotId,
                    escapeControls(token.label).c_str(), escapeControls(token.serialNumber).c_str(),
                    escapeControls(token.model).c_str(), yesNo(token.vendorRequest));
        // One sign column per row of keyAlgorithmList, in its order, with token.signs indexed in
        // step with it. The tokens help lists the same columns.
        for (std::size_t i = 0; i < orvane::keyAlgorithmList.size(); ++i) {
            std::printf("\tsign-%s=%s", std::string(orvane::keyAlgorithmList[i].key).c_str(),
                        yesNo(token.signs[i]));
        }
        std::printf("\t%s\n", escapeControls(token.library).c_str());
    }
    return exitOk;
}

int runPrint(const Arguments& args) {
    if (args.positional.size() != 1) {
        return usageError("expected exactly one certificate file (see --help)");
    }
    ConsoleInteraction ui({}, stdin, stderr);
    return orvane::printCertificateFile(args.positional.front(), ui) ? exitOk : exitStopped;
}

// One row of the picker as one line, columns separated by tabs.
void printRow(const orvane::PickerRowTexts& texts) {
    // Names come from the certificates: nothing in them may steer the terminal.
    for (std::size_t column = 0; column < texts.size(); ++column) {
        // Tabs go only between columns, so a row of four texts prints three tabs.
        std::printf("%s%s", column == 0 ? "" : "\t", escapeControls(texts[column]).c_str());
    }
    std::printf("\n");
}

int runStore(const Arguments& args) {
    if (!args.positional.empty()) {
        return usageError("store takes no arguments (see --help)");
    }
    // The parser accepts --token-library for store, but only the token branch uses it.
    if (args.tokenLibrary && !args.fromToken) {
        return usageError("--token-library goes with --token (see --help)");
    }
    ConsoleInteraction ui({}, stdin, stderr);
    // The token branch gathers every row from readCertificatesOnToken before printing. The store
    // branch below prints each row as it is read.
    if (args.fromToken) {
        const auto token =
            orvane::chooseToken(orvane::candidateLibraries(args.tokenLibrary), args.token, ui);
        const auto certificates =
            token ? orvane::readCertificatesOnToken(*token, ui) : std::nullopt;
        if (!certificates) {
            return exitStopped;
        }
        for (const orvane::PickerRow& row : orvane::certificateRows(*certificates)) {
            printRow(row.texts);
        }
        return exitOk;
    }
    // Each row is printed as its certificate is read: a large store is never held whole.
    const auto store = orvane::visitPersonalStore([](const orvane::Certificate& certificate) {
        printRow(orvane::pickerRowTexts(orvane::pickerCertificateOf(certificate)));
        return true;
    });
    // On failure the rows already printed stay on standard output. The folder and the reason go to
    // standard error after the notice.
    if (!store) {
        ui.notice(std::string(orvane::pickerStoreUnreadableText));
        std::fprintf(stderr, "orvane-cli: %s: %s\n", store.error().folder.c_str(),
                     store.error().reason.c_str());
        return exitStopped;
    }
    return exitOk;
}

int runFill(const Arguments& args) {
    if (!args.positional.empty()) {
        return usageError("fill takes no arguments besides its options (see --help)");
    }
    if (args.fillSource == FillSource::none) {
        return usageError("fill needs --cert FILE, --store SERIAL, --token-cert SERIAL or --xml "
                          "FILE (see --help)");
    }
    // args.token is filled only by --token, so this refuses --token or --token-library with any
    // source other than --token-cert.
    if ((args.tokenLibrary || !args.token.empty()) &&
        args.fillSource != FillSource::tokenCertificate) {
        return usageError("--token and --token-library go with --token-cert (see --help)");
    }
    const std::tm now = orvane::localNow();
    std::optional<orvane::SubjectForm> form;
    // A form file given with --form keeps its values; the fill roads then work on it.
    if (args.formPath) {
        auto read = orvane::cli::readFormFile(*args.formPath, now);
        if (!read) {
            return usageError(*args.formPath + ": " + read.error().reason);
        }
        form = std::move(read).value();
    } else {
        std::error_code error;
        // current_path with an error_code reports failure through error instead of throwing.
        const std::string cwd = std::filesystem::current_path(error).string();
        if (error) {
            return usageError("cannot tell the current folder");
        }
        // Builds the same fresh form that a file with no keys would give. An empty object passes
        // every check in parseFormJson, so value() is taken directly.
        form = orvane::cli::parseFormJson("{}", now, cwd).value();
    }

    ConsoleInteraction::Options options;
    // --store and --token-cert answer the picker with the serial; --cert and --xml answer the file
    // dialog with the path.
    if (args.fillSource == FillSource::store || args.fillSource == FillSource::tokenCertificate) {
        options.certificateToPick = args.fillFrom;
        if (args.fillSource == FillSource::tokenCertificate) {
            options.pickedFrom = "the token";
        }
    } else {
        options.fileToOpen = args.fillFrom;
    }
    ConsoleInteraction ui(options, stdin, stderr);
    // The fill roads get the wall clock as a time_t, separate from the broken-down now used for
    // the form's derived key name.
    const std::time_t clock = std::time(nullptr);
    orvane::FillOutcome outcome;
    switch (args.fillSource) {
    case FillSource::certificate:
        outcome = orvane::fillFromCertificateFile(*form, ui, clock);
        break;
    case FillSource::store: {
        orvane::PickerSortState sortState;
        outcome =
            orvane::fillFromStore(*form, ui, {orvane::visitPersonalStore, sortState, {}}, clock);
        break;
    }
    case FillSource::tokenCertificate: {
        const auto token =
            orvane::chooseToken(orvane::candidateLibraries(args.tokenLibrary), args.token, ui);
        // Without a chosen token no fill runs and outcome keeps its default value.
        if (token) {
            orvane::PickerSortState sortState;
            outcome = orvane::fillFromToken(*form, ui, *token, sortState, {}, clock);
        }
        break;
    }
    case FillSource::xml:
        outcome = orvane::importXmlOrder(*form, ui, clock);
        break;
    case FillSource::none:
        break;
    }
    // Printed whatever filled says; filled alone decides the exit status.
    if (outcome.nothingInFile) {
        std::fprintf(stderr, "orvane-cli: %s holds no order with a field to fill\n",
                     escapeControls(args.fillFrom).c_str());
    }
    if (!outcome.filled) {
        return exitStopped;
    }
    // A line of its own, so that the terminal's prompt or a following message starts afresh.
    std::printf("%s\n", orvane::cli::formToJson(*form).c_str());
    return exitOk;
}

int runInstall(const Arguments& args) {
    if (args.positional.size() != 1) {
        return usageError("expected exactly one certificate file (see --help)");
    }
    // The certificate path is passed as fileToOpen, so the install road's open-file question is
    // answered with it. Questions are always asked, because install takes no --yes or --no.
    ConsoleInteraction ui(
        {ConsoleInteraction::Answer::ask, args.pinFromStdin, args.positional.front()}, stdin,
        stderr);
    const auto token =
        orvane::chooseToken(orvane::candidateLibraries(args.tokenLibrary), args.token, ui);
    // Even a run that finds no token ends with the closing notice, as the install help promises.
    if (!token) {
        ui.notice("Готово.");
        return exitStopped;
    }
    return orvane::installCertificateOnToken(ui, *token) ? exitOk : exitStopped;
}

// Main help lists commands in this order, and main searches them in the same order and runs the
// first whose name matches, so names must differ.
constexpr std::array<Command, 7> commands{{
    {.synopsis = "validate FORM.json",
     .arguments = "FORM.json",
     .summary = "tidy the form and run the checks",
     .about = R"(Tidies the form and runs the checks. Messages go to standard error.
FORM.json may also be a pipe, or - for standard input; at most 1 MiB is read.
)",
     .options = {.answers = true},
     .readsForm = true,
     .run = runValidate},
    {.synopsis = "generate FORM.json...",
     .arguments = "FORM.json...",
     .summary = "tidy, check, make the key pair and the request on the token",
     .about =
         R"(Tidies and checks the form, then has the token make the key pair and the request.
The request file goes into the form's outputDir; its full path is printed on standard output.
With several forms, one PIN and one login serve them all; each form gets a line "FORM<TAB>PATH",
or "FORM<TAB>-" when it made no request, and the exit status is the worst of them. A derived
key name that is taken on the token moves on to the next free one.
The form's keyAlgorithm chooses the key: gost2012-256 (the default), gost2012-512 or gost2001.
FORM.json may also be a pipe, or - for standard input (then the PIN is typed on the terminal);
at most 1 MiB is read.
)",
     .options = {.answers = true, .pin = true, .library = true, .token = true},
     .readsForm = true,
     .run = runGenerate},
    {.synopsis = "install FILE",
     .arguments = "FILE",
     .summary = "write an issued certificate onto the token beside its key",
     .about =
         R"(Writes the issued certificate in FILE onto the token, beside the key pair that its
request was made with. FILE may hold the certificate as DER, Base64 or PEM, or a PKCS#7
chain (the one of its certificates whose key is on the token is written). Messages go to standard error; every run ends with
"Готово.". Exit status 0 when the certificate was written.
)",
     .options = {.pin = true, .library = true, .token = true},
     .run = runInstall},
    {.synopsis = "tokens",
     .summary = "list the tokens of every token library",
     .about = R"(Lists the slots that hold a token, one line each, for every library looked through.
)",
     .options = {.library = true},
     .details =
         R"(The fields of a line are separated by tabs: slot id, label, serial number, model, then how
the token can make a request, each as yes or no:
  extension=          the token library's own request function
  sign-gost2001=      C_Sign with a GOST R 34.10-2001 key
  sign-gost2012-256=  C_Sign with a GOST R 34.10-2012 256-bit key
  sign-gost2012-512=  C_Sign with a GOST R 34.10-2012 512-bit key
and last the token library, as it was opened.
)",
     .run = runTokens},
    {.synopsis = "print FILE",
     .arguments = "FILE",
     .summary = "show the text of a certificate file",
     .about =
         R"(Writes the text of the certificate in FILE on standard output, as the printout window shows it:
holder, issuer, validity, version, serial number, algorithms, names, the public key and every
extension. FILE may be DER, PEM, Base64 or a PKCS#7 message (the holder's certificate is shown).
Only a regular file of at most 4 MiB is read. Messages go to standard error.
)",
     .run = runPrint},
    {.synopsis = "store",
     .summary = "list the certificates of the personal store or of the token",
     .about =
         R"(Lists the certificates of the personal store as the certificate picker shows them, one line
each in store order, columns separated by tabs: organisation, surname, validity period, serial
number (most significant byte first). The store is the folder ORVANE_CERT_STORE, else
${XDG_DATA_HOME:-$HOME/.local/share}/orvane/certificates. With --token the certificates on the
token are listed the same way, in the token's order; no PIN is asked for.
)",
     .options = {.library = true, .tokenSource = true},
     .run = runStore},
    {.synopsis = "fill SOURCE",
     .summary = "fill a form from an old certificate (file, store, token) or an order (--xml)",
     .about =
         R"(Fills the form as the buttons of the main form do and writes it to standard output as JSON in
the keys that generate reads, so that
  orvane-cli fill --cert old.cer > form.json && orvane-cli generate form.json
asks for a renewal. Messages go to standard error.
)",
     .options = {.library = true, .token = true, .fill = true},
     .afterOptions =
         R"(The subject fields are emptied first, the validity period is chosen from the old certificate's
end and the key name is derived anew. Nothing is written when nothing could be filled.
)",
     .readsForm = true,
     .run = runFill},
}};

// Greedy wrapping at blanks; a word longer than the width stands on a line of its own.
std::string wrapped(std::string_view text, std::size_t width) {
    // Splits only at single spaces: newlines stay inside words, and two spaces in a row make an
    // empty word. With width 10, "aaa bbb cccc" gives "aaa bbb" and then "cccc", because 7 + 1 + 4
    // > 10.
    std::string result;
    std::size_t lineLength = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t blank = std::min(text.find(' ', pos), text.size());
        const std::string_view word = text.substr(pos, blank - pos);
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            result += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            result += ' ';
            ++lineLength;
        }
        result += word;
        lineLength += word.size();
        // At the last word blank equals text.size(), so pos ends one past the end and the loop
        // stops.
        pos = blank + 1;
    }
    return result + '\n';
}

// The keys of a choice's rows: "a, b or c".
template <typename List> std::string choiceKeys(const List& list) {
    // For rows a, b, c: i = 1 adds ", " and i = 2, the last, adds " or ", giving "a, b or c". A
    // single row gives just "a".
    std::string names;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            names += i + 1 == list.size() ? " or " : ", ";
        }
        names += list[i].key;
    }
    return names;
}

// What a form file holds for a field of each kind.
std::string valuesOfKind(orvane::FieldKind kind) {
    switch (kind) {
    case orvane::FieldKind::text:
        return "texts";
    case orvane::FieldKind::region:
        return "the row text or its two-digit code";
    case orvane::FieldKind::validityMonths:
        return "1 to " + std::to_string(orvane::validityList.size());
    case orvane::FieldKind::flag:
        return "true or false";
    case orvane::FieldKind::keyAlgorithm:
        return choiceKeys(orvane::keyAlgorithmList);
    case orvane::FieldKind::profile:
        return choiceKeys(orvane::requestProfileList);
    case orvane::FieldKind::holderKind:
        return choiceKeys(orvane::holderKindList);
    }
    // Reached only for a kind outside the enumerators; such a field is described with empty
    // parentheses.
    return {};
}

// Every key of the field table, each run of keys of one kind followed by what their values are.
std::string formKeysText() {
    std::string text = "FORM.json is one JSON object with the keys ";
    const auto& fields = orvane::formFields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text += fields[i].key;
        // Consecutive fields of one kind share one parenthesis. A kind split into two runs by the
        // order of formFields is described twice.
        if (i + 1 == fields.size() || fields[i + 1].kind != fields[i].kind) {
            text += " (" + valuesOfKind(fields[i].kind) + ")";
        }
        text += i + 1 == fields.size() ? ". " : ", ";
    }
    text += "Keys left out take the values of a fresh form; keyName is derived from the time, the "
            "INN and the KPP; country is \"RU\"; outputDir is the current folder; holderKind is "
            "entrepreneur for a 12-digit INN, else organisation.";
    // Wrapped to 95 columns, since the keys form one long sentence.
    return wrapped(text, 95);
}

// The options a command takes, each row's names in one column and its text in the next.
std::string optionList(const OptionSet& options) {
    std::size_t widest = 0;
    // Only the rows this command shows count toward the width, so alignment can differ between
    // commands.
    for (const OptionRow& row : optionRows) {
        if (options.*row.group) {
            widest = std::max(widest, row.names.size());
        }
    }
    // Names are padded to widest + 3, and continuation lines of a row's text get the same 2 +
    // widest + 3 columns. With widest 20 the texts start at column 25.
    const std::string indent(2 + widest + 3, ' ');
    std::string text;
    for (const OptionRow& row : optionRows) {
        if (!(options.*row.group)) {
            continue;
        }
        std::string names(row.names);
        names.resize(widest + 3, ' ');
        text += "  " + names + orvane::replaceAll(row.text, "\n", "\n" + indent) + "\n";
    }
    return text;
}

std::string commandHelp(const Command& command) {
    std::string text = "Usage: orvane-cli " + std::string(command.name());
    if (!command.arguments.empty()) {
        text += " " + std::string(command.arguments);
    }
    for (const OptionRow& row : optionRows) {
        // Rows with an empty usage add nothing, so --store, --token-cert and --xml appear only
        // inside the --cert row's grouped usage.
        if (command.options.*row.group && !row.usage.empty()) {
            text += " " + std::string(row.usage);
        }
    }
    // Each about text ends in a newline, so the options start on the next line. details and the
    // form keys each get a blank line before them.
    text += "\n\n" + std::string(command.about) + optionList(command.options) +
            std::string(command.afterOptions);
    if (!command.details.empty()) {
        text += "\n" + std::string(command.details);
    }
    if (command.readsForm) {
        text += "\n" + formKeysText();
    }
    return text;
}

std::string mainHelp() {
    std::string text =
        "Usage: orvane-cli COMMAND [OPTIONS]\n\n"
        "Prepares certificate requests on a PKCS#11 token from a form file, and writes\n"
        "the issued certificates onto the token.\n\n"
        "Commands:\n";
    for (const Command& command : commands) {
        std::string synopsis(command.synopsis);
        // Pads to 21 characters, or to one blank past a longer synopsis, so the summaries line up
        // in one column.
        synopsis.resize(std::max<std::size_t>(synopsis.size() + 1, 21), ' ');
        text += "  " + synopsis + command.summary.data() + std::string("\n");
    }
    text += "\nOptions:\n"
            "  --help               show this text, or a command's text after the command\n"
            "  --version            show the version\n\n"
            "Exit status: 0 success, 1 the road stopped with a message, 2 usage error.\n";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // argv[1] holds the command or a global option; when it is absent it is treated as empty.
    const std::string_view name = argc > 1 ? argv[1] : "";
    if (name == "--help" || name == "-h") {
        std::fputs(mainHelp().c_str(), stdout);
        return exitOk;
    }
    if (name == "--version") {
        std::printf("orvane-cli %s\n", ORVANE_VERSION);
        return exitOk;
    }
    // Running with no command is a usage error: the help goes to standard error with status 2,
    // unlike --help.
    if (name.empty()) {
        std::fputs(mainHelp().c_str(), stderr);
        return exitUsage;
    }
    for (const Command& command : commands) {
        if (command.name() != name) {
            continue;
        }
        // Options are parsed against the matched command's set, so an option that belongs to
        // another command is reported as unknown.
        auto args = parseArguments(argc, argv, command.options);
        if (!args) {
            return usageError(args.error());
        }
        // Once parsing succeeds, --help wins over every other argument and runs nothing.
        if (args->help) {
            std::fputs(commandHelp(command).c_str(), stdout);
            return exitOk;
        }
        // The trace is started only for commands that take --trace, before the command runs.
        if (command.options.library) {
            if (const auto failure = orvane::startSupportTrace(args->trace)) {
                return usageError("cannot write the trace file " + failure->path + ": " +
                                  failure->reason);
            }
        }
        return command.run(*args);
    }
    // Reached only when no command's name equals argv[1].
    return usageError("unknown command " + std::string(name) + " (see --help)");
}
