/*
 * Answers the command line from the console where it can. A parse error or an unwritable trace
 * file exits with 2. Help or version prints its text and exits with 0. Only then is the
 * application object built and run with the options, and its result becomes the exit code.
 */
#include "app/command_line.h"
#include "app/orvane_app.h"
#include "roads/token_library.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Before the application object: it would abort without a display.
    const auto options = orvane::parseProgramOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "orvane: %s\n", options.error().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(orvane::programHelp().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::fputs(orvane::programVersion().c_str(), stdout);
        return 0;
    }
    if (const auto failure = orvane::startSupportTrace(options->trace)) {
        std::fprintf(stderr, "orvane: cannot write the trace file %s: %s\n", failure->path.c_str(),
                     failure->reason.c_str());
        return 2;
    }
    orvane::COrvaneApp app(argc, argv);
    return app.run(*options);
}
