#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenora {

// One file of a backup as the manifest records it. `modificadoEm` (nanoseconds since the epoch)
// and `tamanho` let the next backup recognise an unchanged file without reading it.
struct EntradaManifesto {
    std::string caminho;
    std::uint64_t tamanho = 0;
    std::int64_t modificadoEm = 0;
    std::string sha256;

    bool operator==(const EntradaManifesto&) const = default;
};

// "manifesto.json" inside every backup: the schema version of its database and a SHA-256 per
// file, so that a backup can be checked on its own, years later, on another machine.
struct ManifestoBackup {
    static constexpr int kFormato = 1;
    static constexpr const char* kNomeEntrada = "manifesto.json";

    int formato = kFormato;
    int versaoEsquema = 0;
    std::string criadoEm;  // ISO-8601, UTC
    std::vector<EntradaManifesto> arquivos;

    std::string paraJson() const;
    // None for text that is not a manifest of a known format (bad JSON, missing fields, unsafe
    // paths).
    static std::optional<ManifestoBackup> deJson(const std::string& texto);
};

// Whether `caminho` may be restored: relative, "/"-separated, no "." or ".." parts, no empty
// part, and either the database or a file under "notas/".
bool caminhoDeBackupSeguro(const std::string& caminho);

}  // namespace quenora
