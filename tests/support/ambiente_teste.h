#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quenora::teste {

// A fresh temporary folder, removed at the end of the test.
class PastaTemporaria {
  public:
    PastaTemporaria();
    ~PastaTemporaria();
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;

    const std::filesystem::path& caminho() const { return _caminho; }
    std::filesystem::path operator/(const std::string& nome) const { return _caminho / nome; }

  private:
    std::filesystem::path _caminho;
};

// Base fixture: every test gets its own documents folder (QUENORA_DOCUMENTS_DIR).
class TesteComDocumentos : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    const std::filesystem::path& documentos() const { return _pasta->caminho(); }

  private:
    std::unique_ptr<PastaTemporaria> _pasta;
};

struct ResultadoComando {
    int codigo = -1;
    std::string saida;  // stdout
    std::string erro;   // stderr
};

// Runs a shell command line, capturing its stdout and stderr.
ResultadoComando executar(const std::string& linhaDeComando);

std::string lerArquivo(const std::filesystem::path& arquivo);
void gravarArquivo(const std::filesystem::path& arquivo, const std::string& conteudo);

// Single-quotes a value for the shell.
std::string aspas(const std::string& valor);

}  // namespace quenora::teste
