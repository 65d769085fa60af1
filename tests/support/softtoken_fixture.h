#pragma once

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

// A fresh software-token state folder for one test, set as SOFTTOKEN_DIR for this process and
// removed again on destruction (the previous SOFTTOKEN_DIR comes back).
class SoftTokenDir {
public:
    SoftTokenDir();
    SoftTokenDir(const SoftTokenDir&) = delete;
    SoftTokenDir& operator=(const SoftTokenDir&) = delete;
    ~SoftTokenDir();

    const std::string& path() const { return path_; }

    // Runs ORVANE_BUILD_DIR/bin/orvane-softtoken init, the PINs on its standard input; fails the
    // test when it fails.
    void initToken(int slot, const std::string& label, const std::string& userPin,
                   const std::string& soPin, const std::string& serial16);
    // The slot stays, with no token present.
    void unplug(int slot);
    void plug(int slot);

    // ORVANE_BUILD_DIR "/lib/libsofttoken.so"
    static std::string modulePath();
    // ORVANE_BUILD_DIR "/bin/orvane-softtoken"
    static std::string toolPath();
    // Runs the admin tool with these arguments on the current SOFTTOKEN_DIR.
    static ProcessResult runTool(const std::vector<std::string>& args);

private:
    TempDir dir_;
    std::string path_;
    std::optional<std::string> previous_;
};

} // namespace orvane::test
