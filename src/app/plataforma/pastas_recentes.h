#pragma once

#include <QString>

#include <filesystem>

namespace quenora {

// The last folder a save-as wrote each kind of file to ("pdf", "xml", "zip"), kept between runs
// in a small JSON file of the application's documents folder. A folder that no longer exists
// is not offered. Reading or writing failures are logged and fall back to no memory.
class PastasRecentes {
  public:
    explicit PastasRecentes(std::filesystem::path arquivo) : _arquivo(std::move(arquivo)) {}

    // The file in the documents folder of the moment.
    static PastasRecentes doUsuario();

    // Empty when none is remembered or it is gone.
    QString pasta(const QString& tipo) const;
    void lembrar(const QString& tipo, const QString& pasta) const;

  private:
    std::filesystem::path _arquivo;
};

}  // namespace quenora
