// Runs a fuzz target's LLVMFuzzerTestOneInput over every file of the folders (or files) named on
// the command line, so that the corpus and the kept crash inputs replay in the ordinary suite.
// A folder that does not exist holds nothing; nothing at all to replay is a failure.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // The fuzzer never hands over a null pointer; an empty input still points somewhere.
    std::vector<std::uint8_t> bytes(error ? 0 : size + 1);
    if (!in || error ||
        !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        std::cerr << "cannot read " << file << "\n";
        return false;
    }
    LLVMFuzzerTestOneInput(bytes.data(), size);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    if (!replay(entry.path())) {
                        return 1;
                    }
                    ++count;
                }
            }
        } else if (std::filesystem::exists(path, error)) {
            if (!replay(path)) {
                return 1;
            }
            ++count;
        }
    }
    std::cout << "replayed " << count << " inputs\n";
    return count > 0 ? 0 : 1;
}
