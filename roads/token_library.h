#pragma once

#include "core/interaction.h"
#include "roads/token_list.h"
#include "token/token_session.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The token libraries to look through: the command-line option when given, else
// ORVANE_TOKEN_LIBRARY from the environment (a path, or the name of a module registered with
// p11-kit); else every module that p11-kit registers for this program and, in a development
// build, the software token. An empty value counts as not given; a file found twice counts once.
std::vector<std::string> candidateLibraries(const std::optional<std::string>& commandLineOption);

// A library given by hand: a registered p11-kit module's file when the text is its module name,
// else the text itself.
std::string libraryByName(const std::string& pathOrModuleName);

// The token a road is to use among the candidates. One library is used as it is, the named
// token found by the road (or its first token); among several the tokens are listed and the one
// whose serial number, else label, is wanted is taken, or with nothing wanted the first that can
// make a request (else the first). No token: "Не обнаружено ни одного токена", told through ui.
std::optional<TokenChoice> chooseToken(const std::vector<std::string>& candidates,
                                       const std::string& wanted, Interaction& ui);

// Among listed tokens, the one with this serial number, else this label; with nothing wanted
// the first that can make a request, else the first.
const TokenSlotInfo* findListedToken(const std::vector<TokenSlotInfo>& tokens,
                                     const std::string& wanted);

// Why the support trace could not be started: the file and the system's reason.
struct TraceStartFailure {
    std::string path;
    std::string reason;
};

// Starts the support trace into the file the option names, else ORVANE_TRACE; with neither (or
// an empty one) there is no trace.
std::optional<TraceStartFailure> startSupportTrace(const std::optional<std::string>& option);

// True when the library at path is the project's own software token (its C_GetInfo
// libraryDescription is "Orvane software token"); false when it is another or cannot be loaded.
bool isSoftwareToken(const std::string& libraryPath);

} // namespace orvane
