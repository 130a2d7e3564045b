#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/logging/app_logger.h"
#include "data/db/rows.h"
#include "platform/relogio.h"
#include "platform/save_file_dialog.h"
#include "services/arquivos/arquivo_atomico.h"
#include "services/arquivos/danfse_pdf_builder.h"

namespace quenora {

// Keeps an issued note's files under the documents folder: "notas"/<id>/ "dps.xml", "nfse.xml"
// and "danfse.pdf". Writes replace the file atomically (temporary file, then rename). Returns
// paths only; callers store them on the note.
class NotaArquivoService {
  public:
    static constexpr const char* kArquivoDps = "dps.xml";
    static constexpr const char* kArquivoNfse = "nfse.xml";
    static constexpr const char* kArquivoDanfse = "danfse.pdf";
    static constexpr const char* kArquivoEventoCancelamento = "evento_cancelamento.xml";

    explicit NotaArquivoService(std::shared_ptr<SaveFileDialog> dialogo,
                                std::shared_ptr<AppLogger> logger = std::make_shared<AppLogger>(),
                                std::shared_ptr<const Relogio> relogio = Relogio::sistema(),
                                std::shared_ptr<const DanfsePdfBuilder> danfse = nullptr);

    // Write the file into the note's folder and return its full path; file-system errors
    // are thrown (std::filesystem::filesystem_error). The file is on disk when the call
    // returns; with `pendentes`, the folder entries are synced by its sincronizar(), which
    // the caller runs before recording the path.
    using Pendentes = arquivo_atomico::PastasPendentes;
    std::string salvarXmlDps(std::int64_t notaId, std::string_view xml, Pendentes* pendentes = nullptr) const;
    std::string salvarXmlNfse(std::int64_t notaId, std::string_view xml,
                              Pendentes* pendentes = nullptr) const;
    std::string salvarXmlEventoCancelamento(std::int64_t notaId, std::string_view xml) const;
    std::string salvarDanfsePdf(std::int64_t notaId, std::string_view pdf,
                                Pendentes* pendentes = nullptr) const;
    // "evento_<code>.xml": an event of the national system for the note (code 101101, ...).
    std::string salvarXmlEvento(std::int64_t notaId, int codigoEvento, std::string_view xml,
                                Pendentes* pendentes = nullptr) const;

    // The DANFSe of `xmlNfse`, rendered without storing it; none when rendering failed (logged).
    std::optional<std::string> gerarDanfse(std::string_view chaveAcesso, std::string_view xmlNfse,
                                           SituacaoNfse situacao = SituacaoNfse::gerada) const noexcept;

    // Renders the DANFSe from `xmlNfse` (read from the note's folder when not given) and stores
    // it. The PDF's path, or none when no XML is available or anything failed (logged).
    std::optional<std::string> baixarEPersistirDanfse(
        std::string_view chaveAcesso, std::int64_t notaId, std::optional<std::string> xmlNfse = std::nullopt,
        SituacaoNfse situacao = SituacaoNfse::gerada) const noexcept;

    // After a note's status changed (cancelled, substituted): its DANFSe rendered again from the
    // stored NFS-e with the new situation and stored in place of the old one, so the file never
    // shows a cancelled note as valid. The PDF's path, or none as for baixarEPersistirDanfse.
    std::optional<std::string> atualizarDanfseDaSituacao(std::string_view chaveAcesso, std::int64_t notaId,
                                                         int statusNota) const noexcept;

    // The note's DANFSe on disk; when missing (the sync leaves its notes' PDFs to the first request),
    // rendered from the note's NFS-e XML and stored, with `caminhoNovo` for the caller to record on
    // the note (NotaRepo::atualizarPaths). None when the note has no access key or no NFS-e XML, or
    // rendering failed (logged).
    struct DanfseDaNota {
        std::filesystem::path arquivo;
        std::optional<std::string> caminhoNovo;
    };
    std::optional<DanfseDaNota> garantirDanfse(const Nota& nota) const;

    // The file at `caminho` when the path is given, not empty and a regular file exists there.
    // A stored relative path is resolved against the documents folder of the moment.
    std::optional<std::filesystem::path> arquivo(const std::optional<std::string>& caminho) const;

    // The stored path's file, else the file of that name in the note's folder.
    std::optional<std::filesystem::path> arquivoDaNota(
        std::int64_t notaId, const std::string& nomeArquivo,
        const std::optional<std::string>& caminhoGravado) const;

    // The same lookup for readers that hold no file store (the export): creates no folder.
    static std::optional<std::filesystem::path> localizar(std::int64_t notaId, const std::string& nomeArquivo,
                                                          const std::optional<std::string>& caminhoGravado);

    // prefix (or "NFSe") + "_" + date as yyyy_MM_dd (or today) + "." + extension.
    std::string nomeArquivoNota(const std::optional<std::string>& prefixo, std::optional<DataHora> data,
                                const std::string& extensao) const;

    // Save as: asks the dialog for a destination and copies the file there (the dialog has
    // confirmed replacing an existing file); a cancelled dialog does nothing. Returns where the
    // copy went, none when cancelled. File-system errors are thrown.
    std::optional<std::filesystem::path> exportar(const std::filesystem::path& arquivo,
                                                  const std::optional<std::string>& prefixo,
                                                  std::optional<DataHora> data) const;
    // The same with the name the dialog proposes given whole ("NFSe_12_….pdf").
    std::optional<std::filesystem::path> salvarComo(const std::filesystem::path& arquivo,
                                                    const std::string& nomeSugerido) const;

    // Removes the note's folder with everything in it; failures are logged, never thrown.
    void excluirArquivosNota(std::int64_t notaId) const noexcept;

  private:
    std::filesystem::path _dirBase() const;
    std::filesystem::path _dirNota(std::int64_t notaId, Pendentes* pendentes = nullptr) const;
    std::optional<std::string> _lerXmlNfseDoDisco(std::int64_t notaId) const noexcept;
    std::string _salvar(std::int64_t notaId, const char* nome, std::string_view conteudo,
                        Pendentes* pendentes = nullptr) const;

    std::shared_ptr<SaveFileDialog> _dialogo;
    std::shared_ptr<AppLogger> _logger;
    std::shared_ptr<const Relogio> _relogio;
    std::shared_ptr<const DanfsePdfBuilder> _danfse;
};

}  // namespace quenora
