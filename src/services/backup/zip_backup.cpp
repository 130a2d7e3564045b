/*
 * Opens a backup zip for reading and checks it against its own manifest in two stages.
 * Constructing a LeitorBackup settles the structure: the zip opens, the manifest parses and the
 * entry names agree with it. The contents are checked later, file by file, as lerConferindo reads
 * them. A failed check at either stage leaves through recusar as a BusinessException.
 */
#include <array>

#include "services/backup/backup_service.h"
#include "services/backup/mensagem_backup_p.h"
#include "services/backup/sha256.h"
#include "services/backup/zip_backup_p.h"

namespace quenora::backup_zip {

namespace {

std::optional<std::string> lerEntradaInteira(zip_t* zip, zip_uint64_t indice) {
    zip_stat_t info;
    // libzip marks which fields it filled in, so the size counts only with its bit set. The limit
    // of 16 MiB is tested before the string is allocated, because the size comes from the archive
    // itself.
    if (zip_stat_index(zip, indice, 0, &info) != 0 || (info.valid & ZIP_STAT_SIZE) == 0 ||
        info.size > (16u << 20)) {
        return std::nullopt;
    }
    EntradaPtr entrada(zip_fopen_index(zip, indice, 0));
    if (!entrada) {
        return std::nullopt;
    }
    std::string texto(info.size, '\0');
    // An error (-1) and a short read both differ from the size and give none.
    if (zip_fread(entrada.get(), texto.data(), info.size) != static_cast<zip_int64_t>(info.size)) {
        return std::nullopt;
    }
    return texto;
}

}  // namespace

std::optional<ManifestoBackup> lerManifesto(zip_t* zip) {
    const zip_int64_t indice = zip_name_locate(zip, ManifestoBackup::kNomeEntrada, 0);
    if (indice < 0) {
        return std::nullopt;
    }
    const auto texto = lerEntradaInteira(zip, static_cast<zip_uint64_t>(indice));
    return texto ? ManifestoBackup::deJson(*texto) : std::nullopt;
}

LeitorBackup::LeitorBackup(const std::filesystem::path& arquivo) : _arquivo(arquivo) {
    const auto danificado = [&] {
        recusar(BackupService::kMensagemDanificado, {{"arquivo", arquivo.string()}});
    };
    int erro = 0;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks, and an archive that fails them
    // does not open.
    _zip.reset(zip_open(arquivo.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &erro));
    if (!_zip) {
        danificado();
    }
    auto manifesto = lerManifesto(_zip.get());
    if (!manifesto) {
        // This throws, so the manifest below is dereferenced only when there is one.
        danificado();
    }
    _manifesto = std::move(*manifesto);
    const zip_int64_t total = zip_get_num_entries(_zip.get(), 0);
    for (zip_int64_t i = 0; i < total; ++i) {
        const char* nome = zip_get_name(_zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (nome == nullptr) {
            danificado();
        }
        // Folder entries, which other zip tools add, hold nothing to check or restore.
        if (!std::string_view(nome).ends_with('/')) {
            _indices.emplace(nome, static_cast<zip_uint64_t>(i));
        }
    }
    // Every entry is listed (an unlisted one would be restored unchecked) and every listed
    // file is there.
    if (_indices.size() != _manifesto.arquivos.size() + 1) {
        danificado();
    }
    for (const auto& entrada : _manifesto.arquivos) {
        if (!_indices.contains(entrada.caminho)) {
            recusar(BackupService::kMensagemHashDiferente,
                    {{"arquivo", arquivo.string()}, {"entrada", entrada.caminho}});
        }
    }
}

std::optional<zip_uint64_t> LeitorBackup::indice(const std::string& caminho) const {
    const auto it = _indices.find(caminho);
    if (it == _indices.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Blocks reach `bloco` before the size and hash are known, so the caller must not rely on what it
// received until this returns normally. An empty `bloco` makes it a pure check. For an empty file
// `bloco` is not called, but size and hash are still compared.
void LeitorBackup::lerConferindo(const EntradaManifesto& entrada,
                                 const std::function<void(std::string_view)>& bloco) const {
    const auto naoConfere = [&] {
        recusar(BackupService::kMensagemHashDiferente,
                {{"arquivo", _arquivo.string()}, {"entrada", entrada.caminho}});
    };
    const auto posicao = indice(entrada.caminho);
    if (!posicao) {
        naoConfere();
    }
    EntradaPtr arquivo(zip_fopen_index(_zip.get(), *posicao, 0));
    if (!arquivo) {
        recusar(BackupService::kMensagemDanificado, {{"arquivo", _arquivo.string()}});
    }
    Sha256 hash;
    std::uint64_t lidos = 0;
    std::array<char, 1 << 16> buffer{};
    while (true) {
        // libzip checks the entry's CRC when the last block is read: damage shows as -1 here.
        const zip_int64_t n = zip_fread(arquivo.get(), buffer.data(), buffer.size());
        if (n < 0) {
            naoConfere();
        }
        if (n == 0) {
            break;
        }
        const std::string_view dados(buffer.data(), static_cast<std::size_t>(n));
        hash.adicionar(dados);
        lidos += static_cast<std::uint64_t>(n);
        if (bloco) {
            bloco(dados);
        }
    }
    // Both can be judged only after the last block; hex() ends the digest, so it is called once,
    // here.
    if (lidos != entrada.tamanho || hash.hex() != entrada.sha256) {
        naoConfere();
    }
}

}  // namespace quenora::backup_zip
