// Feeds each file of the given folders (or the given files) once to the fuzzing target, so that
// the corpora replay as a regression test in an ordinary build without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho);

namespace {

int reproduzir(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        std::cerr << "não foi possível ler " << arquivo << '\n';
        return 1;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int falhas = 0;
    int total = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path caminho(argv[i]);
        if (std::filesystem::is_directory(caminho)) {
            for (const auto& item : std::filesystem::directory_iterator(caminho)) {
                if (item.is_regular_file()) {
                    falhas += reproduzir(item.path());
                    ++total;
                }
            }
        } else {
            falhas += reproduzir(caminho);
            ++total;
        }
    }
    std::cout << total << " entradas reproduzidas\n";
    return falhas == 0 && total > 0 ? 0 : 1;
}
