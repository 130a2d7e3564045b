#include "data/db/caminho_documento.h"

#include <algorithm>
#include <optional>

namespace quenora::caminho_documento {

namespace fs = std::filesystem;

namespace {

// The folder's components are a prefix of the path's, compared lexically: a stored path is
// not required to exist (the file may be gone) and symbolic links are left as written.
std::optional<fs::path> dentroDe(const fs::path& caminho, const fs::path& pasta) {
    const fs::path arquivo = caminho.lexically_normal();
    fs::path base = pasta.lexically_normal();
    if (!base.empty() && !base.has_filename()) {
        base = base.parent_path();  // "…/Documents/" and "…/Documents" are one folder
    }
    if (base.empty() || !base.is_absolute()) {
        return std::nullopt;
    }
    auto [fimBase, noArquivo] = std::mismatch(base.begin(), base.end(), arquivo.begin(), arquivo.end());
    if (fimBase != base.end() || noArquivo == arquivo.end()) {
        return std::nullopt;
    }
    fs::path relativo;
    for (; noArquivo != arquivo.end(); ++noArquivo) {
        if (*noArquivo == "..") {
            return std::nullopt;
        }
        relativo /= *noArquivo;
    }
    return relativo;
}

}  // namespace

std::string paraGravar(const std::string& caminho, const fs::path& pasta) {
    const fs::path arquivo(caminho);
    if (!arquivo.is_absolute()) {
        return caminho;
    }
    const auto relativo = dentroDe(arquivo, pasta);
    return relativo ? relativo->generic_string() : caminho;
}

fs::path resolver(const std::string& gravado, const fs::path& pasta) {
    const fs::path caminho(gravado);
    return caminho.is_absolute() ? caminho : pasta / caminho;
}

Nota comArquivosResolvidos(Nota nota, const fs::path& pasta) {
    for (auto* caminho : {&nota.xmlDpsPath, &nota.xmlNfsePath, &nota.danfsePdfPath}) {
        if (*caminho && !(*caminho)->empty()) {
            *caminho = resolver(**caminho, pasta).string();
        }
    }
    return nota;
}

}  // namespace quenora::caminho_documento
