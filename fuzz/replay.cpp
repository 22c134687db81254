// Runs the fuzz target over inputs given on the command line, for builds
// without libFuzzer: files (the kept corpus and crashes) and directories
// (the generated seeds), each directory's files in name order. A directory
// without inputs fails, so that seeds that were never written are noticed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replayFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int replayed = 0;
    for (int index = 1; index < argc; ++index) {
        const std::filesystem::path argument(argv[index]);
        std::error_code error;
        if (!std::filesystem::is_directory(argument, error)) {
            if (!replayFile(argument)) return 2;
            ++replayed;
            continue;
        }
        std::vector<std::filesystem::path> inputs;
        for (const auto& entry : std::filesystem::directory_iterator(argument, error))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        std::sort(inputs.begin(), inputs.end());
        if (error || inputs.empty()) {
            std::fprintf(stderr, "no inputs in %s\n", argument.string().c_str());
            return 2;
        }
        for (const auto& input : inputs) {
            if (!replayFile(input)) return 2;
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 2;
}
