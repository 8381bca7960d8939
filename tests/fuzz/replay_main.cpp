// Runs a fuzz target once over every file named on the command line (folders are walked), the
// way the fuzzer replays a corpus, for builds without the fuzzer's own runtime. Prints one line
// per input with -v; exits 0 when every input ran through within the fuzzer's memory limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {
// Inputs above this are passed over, as the fuzzer's own -max_len would.
constexpr std::uintmax_t kMaxInput = 4u << 20;
// The fuzzer's memory limit: an input that makes the process this large is a finding there, so
// it fails the replay too (the peak only grows, so the input that crossed it is named).
constexpr long kMaxResidentKiB = 2048L * 1024;

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Collect(const std::filesystem::path& p, std::vector<std::filesystem::path>& out)
{
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(p, ec))
            if (e.is_regular_file(ec))
                out.push_back(e.path());
    } else if (std::filesystem::is_regular_file(p, ec)) {
        out.push_back(p);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    bool verbose = false;
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0)
            verbose = true;
        else
            Collect(argv[i], inputs);
    }
    std::sort(inputs.begin(), inputs.end());
    size_t ran = 0;
    for (const auto& p : inputs) {
        std::error_code ec;
        if (std::filesystem::file_size(p, ec) > kMaxInput || ec)
            continue;
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (verbose)
            std::fprintf(stderr, "%s\n", p.c_str());
        static const uint8_t kEmpty = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &kEmpty : bytes.data(), bytes.size());
        ++ran;
        if (PeakResidentKiB() > kMaxResidentKiB) {
            std::fprintf(stderr, "%s: the process grew to %ld MB\n", p.c_str(), PeakResidentKiB() / 1024);
            return 1;
        }
    }
    std::printf("replayed %zu inputs\n", ran);
    return 0;
}
