#pragma once

#include "core/expected.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Standard Base64 in lines of 76 characters joined by CR LF; the last line ends with CR LF only
// when every line is full (the input a whole multiple of 57 bytes).
std::string encodeRequestBase64(std::span<const unsigned char> der);

// The output folder with "/" appended when it does not end with one.
std::string requestFolder(std::string_view outputDir);

// folder + serial prefix + "-" + stamp, then "_N" for the N-th try (N >= 2), then ".req".
std::string requestFileName(std::string_view folder, std::string_view serialPrefix,
                            std::string_view stamp, unsigned attempt = 1);

// Which step of writing the request file failed.
enum class RequestFileFailure { create, write };
// The outcome of writing the request file: its full path, or the step that failed.
using RequestFileResult = Expected<std::string, RequestFileFailure>;

// Writes content into a new request file in outputDir, readable by its owner only. An existing
// file is never replaced: the name takes "_2", "_3", ... until it is free. The text goes to an
// unnamed file in the same folder first and gets its name only when complete.
RequestFileResult writeRequestFile(std::string_view outputDir, std::string_view serialPrefix,
                                   std::string_view stamp, std::string_view content);

} // namespace orvane
