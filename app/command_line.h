#pragma once

// The desktop program's own command line, read before the windowing system is touched so that
// --help and --version work without a display.

#include "core/expected.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct ProgramOptions {
    bool help = false;
    bool version = false;
    std::optional<std::string> tokenLibrary;
    // Where the support trace goes.
    std::optional<std::string> trace;
    // A certificate to show as its printout instead of the main form.
    std::optional<std::string> certificateFile;
};

// GNU style: "--opt value" and "--opt=value", "--" ends the options. A reason when an option
// is unknown, lacks its value or has one it does not take.
Expected<ProgramOptions, std::string>
parseProgramOptions(const std::vector<std::string_view>& args);
Expected<ProgramOptions, std::string> parseProgramOptions(int argc, char** argv);

std::string programHelp();
std::string programVersion();

} // namespace orvane
