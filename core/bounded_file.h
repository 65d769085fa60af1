#pragma once

#include "core/expected.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orvane {

// Why a file from outside was not read.
struct FileReadError {
    enum class Kind { cannotOpen, isFolder, notRegular, tooLarge, cannotRead };
    Kind kind;
    int errorNumber = 0; // errno where a call failed
};

// The whole of a regular file of at most limit bytes. The open never waits on a fifo, a folder
// or device is refused before anything is read, and no more than limit + 1 bytes are ever held,
// even when the file grows while it is read.
Expected<std::vector<unsigned char>, FileReadError> readBoundedFile(const std::string& path,
                                                                    std::size_t limit);
// The same for a name inside an open folder.
Expected<std::vector<unsigned char>, FileReadError>
readBoundedFileAt(int folder, const std::string& name, std::size_t limit);

// The same for what a person or a script hands over: a pipe, a terminal or a device is read as
// well, up to limit + 1 bytes at most, so that one that never ends is refused as too large.
Expected<std::vector<unsigned char>, FileReadError> readBoundedInput(const std::string& path,
                                                                     std::size_t limit);
// The same for standard input, which stays open.
Expected<std::vector<unsigned char>, FileReadError> readBoundedStandardInput(std::size_t limit);

} // namespace orvane
