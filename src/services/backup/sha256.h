#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quenora {

// SHA-256 computed block by block (OpenSSL EVP), given as lowercase hex.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void adicionar(std::string_view dados);
    std::string hex();

    // The hash of a whole file. Throws std::filesystem::filesystem_error.
    static std::string deArquivo(const std::filesystem::path& arquivo);

  private:
    struct Estado;
    std::unique_ptr<Estado> _estado;
};

}  // namespace quenora
