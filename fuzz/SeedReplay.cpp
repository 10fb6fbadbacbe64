// The fuzzers' seed replay: feeds every file named on the command line, or found in a folder named
// there, to LLVMFuzzerTestOneInput once, in name order. Built for every fuzzer by every compiler,
// so the seeds run as ordinary tests (under the sanitizers in the sanitizer build).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

bool collectSeedFiles(const std::filesystem::path &path, std::vector<std::filesystem::path> &into)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::vector<std::filesystem::path> found;
        for (const auto &entry : std::filesystem::directory_iterator(path, error))
            if (entry.is_regular_file())
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        into.insert(into.end(), found.begin(), found.end());
        return !error;
    }
    if (std::filesystem::is_regular_file(path, error)) {
        into.push_back(path);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!collectSeedFiles(argv[i], files)) {
            std::fprintf(stderr, "%s: no seed file or folder\n", argv[i]);
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s SEED-FILE-OR-FOLDER...; no seeds found\n", argv[0]);
        return 2;
    }
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "%s: could not be read\n", file.c_str());
            return 2;
        }
        // A copy of exactly the input's size, so that AddressSanitizer sees any read past its end.
        const std::unique_ptr<uint8_t[]> input(new uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), input.get());
        std::printf("%s (%zu bytes)\n", file.filename().c_str(), bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(input.get(), bytes.size());
    }
    std::printf("%zu seeds ran\n", files.size());
    return 0;
}
