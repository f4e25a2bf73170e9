// Runs a fuzz harness over stored inputs, so that `make test` keeps every seed and
// every crash ever found passing without a fuzzing engine. Arguments are files or
// folders of files; a missing folder, or no input at all, is a failure, so the test
// cannot pass by running nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        fs::path p(argv[i]);
        if (fs::is_regular_file(p, ec)) {
            inputs.push_back(p);
        } else if (fs::is_directory(p, ec)) {
            for (const auto& e : fs::directory_iterator(p)) {
                // Dot files (.gitkeep) hold a folder in place; they are no inputs.
                if (e.is_regular_file() && !e.path().filename().string().starts_with(".")) {
                    inputs.push_back(e.path());
                }
            }
        } else {
            std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& p : inputs) {
        std::ifstream f(p, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // A crash names the input last printed.
        std::fprintf(stderr, "%s\n", p.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    std::printf("%zu inputs ran\n", inputs.size());
    return 0;
}
