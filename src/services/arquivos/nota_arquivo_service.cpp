/*
 * Stores each note's XML and PDF files in a folder of its own under "notas", finds them again
 * later and copies them out where the user chooses. Saving goes through _salvar, which gets the
 * folder from _dirNota and hands the bytes to arquivo_atomico. Reading goes through
 * arquivoRegular, which turns a recorded path into an existing file or none; localizar adds a
 * fallback to the note's folder of today. A DANFSe is rendered from the stored or given NFS-e XML
 * and saved the same way. Saves throw on failure, while the noexcept methods log and return none,
 * so callers of those must check the result.
 */
#include "services/arquivos/nota_arquivo_service.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/errors/app_exception.h"
#include "core/utils/texto.h"
#include "data/db/caminho_documento.h"
#include "platform/arquivos_privados.h"
#include "platform/configuracoes.h"
#include "services/arquivos/arquivo_atomico.h"

namespace quenora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "[NotaArquivoService] ";

std::string lerTextoUtf8(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw fs::filesystem_error("open", arquivo, std::error_code(errno, std::generic_category()));
    }
    std::ostringstream conteudo;
    // An empty file gives an empty string, not an error: inserting no characters sets only the
    // failbit of conteudo, which is not tested. baixarEPersistirDanfse then treats the empty text
    // as no XML.
    conteudo << entrada.rdbuf();
    if (entrada.bad()) {
        throw fs::filesystem_error("read", arquivo, std::make_error_code(std::errc::io_error));
    }
    return conteudo.str();
}

// A suggested name is only a suggestion, but it must not point the dialog elsewhere.
std::string semSeparadores(std::string nome) {
    // Replacing byte by byte leaves accented UTF-8 letters whole, since the bytes of a multi-byte
    // sequence are all above the ASCII range. "12/2024" becomes "12_2024".
    for (char& c : nome) {
        if (c == '/' || c == '\\') {
            c = '_';
        }
    }
    return nome;
}

}  // namespace

// A null logger, clock or builder is replaced by a default, so the methods use these three without
// a check. The dialog has no default: it may stay null, and only salvarComo needs it.
NotaArquivoService::NotaArquivoService(std::shared_ptr<SaveFileDialog> dialogo,
                                       std::shared_ptr<AppLogger> logger,
                                       std::shared_ptr<const Relogio> relogio,
                                       std::shared_ptr<const DanfsePdfBuilder> danfse)
    : _dialogo(std::move(dialogo)),
      _logger(logger ? std::move(logger) : std::make_shared<AppLogger>()),
      _relogio(relogio ? std::move(relogio) : Relogio::sistema()),
      _danfse(danfse ? std::move(danfse) : std::make_shared<const DanfsePdfBuilder>()) {}

fs::path NotaArquivoService::_dirBase() const {
    const fs::path base = configuracoes::pastaDocumentos() / "notas";
    arquivos_privados::criarPastas(base);
    return base;
}

fs::path NotaArquivoService::_dirNota(std::int64_t notaId, Pendentes* pendentes) const {
    const fs::path base = configuracoes::pastaDocumentos() / "notas";
    const fs::path pasta = base / std::to_string(notaId);
    // With the error_code overload a missing or unreadable folder gives false instead of throwing,
    // and control goes on to the creation below, whose own errors do throw.
    std::error_code erro;
    // The usual case, an existing folder, costs one system call.
    if (fs::is_directory(pasta, erro)) {
        return pasta;
    }
    arquivos_privados::criarPastas(base);
    // False means the folder already exists, for instance because another writer made it after the
    // check above; its mode and the parent's entry are then left alone.
    if (fs::create_directory(pasta)) {
        // Replacing sets exactly this mode, whatever the process umask took away when the folder
        // was created.
        fs::permissions(pasta, arquivos_privados::kModoPasta, fs::perm_options::replace);
        // A new folder is reachable after a crash only once its parent's entry is synced.
        arquivo_atomico::sincronizarPasta(base, pendentes);
    }
    return pasta;
}

// The path is returned only after gravar has come back without throwing, so a caller never gets a
// path to record for a write that failed.
std::string NotaArquivoService::_salvar(std::int64_t notaId, const char* nome, std::string_view conteudo,
                                        Pendentes* pendentes) const {
    const fs::path arquivo = _dirNota(notaId, pendentes) / nome;
    arquivo_atomico::gravar(arquivo, conteudo, pendentes);
    return arquivo.string();
}

std::string NotaArquivoService::salvarXmlDps(std::int64_t notaId, std::string_view xml,
                                             Pendentes* pendentes) const {
    return _salvar(notaId, kArquivoDps, xml, pendentes);
}

std::string NotaArquivoService::salvarXmlNfse(std::int64_t notaId, std::string_view xml,
                                              Pendentes* pendentes) const {
    return _salvar(notaId, kArquivoNfse, xml, pendentes);
}

std::string NotaArquivoService::salvarXmlEventoCancelamento(std::int64_t notaId, std::string_view xml) const {
    return _salvar(notaId, kArquivoEventoCancelamento, xml);
}

std::string NotaArquivoService::salvarDanfsePdf(std::int64_t notaId, std::string_view pdf,
                                                Pendentes* pendentes) const {
    return _salvar(notaId, kArquivoDanfse, pdf, pendentes);
}

std::string NotaArquivoService::salvarXmlEvento(std::int64_t notaId, int codigoEvento, std::string_view xml,
                                                Pendentes* pendentes) const {
    // Code 101101 gives "evento_101101.xml". The name depends on the code alone, so a second event
    // with the same code replaces the first one's file for that note.
    const std::string nome = "evento_" + std::to_string(codigoEvento) + ".xml";
    return _salvar(notaId, nome.c_str(), xml, pendentes);
}

std::optional<std::string> NotaArquivoService::gerarDanfse(std::string_view chaveAcesso,
                                                           std::string_view xmlNfse,
                                                           SituacaoNfse situacao) const noexcept {
    // The method is noexcept, so an exception leaving it would end the process; the second handler
    // covers types not derived from std::exception.
    try {
        return _danfse->gerar(chaveAcesso, xmlNfse, situacao);
    } catch (const std::exception& erro) {
        _logger->error(std::string(kTag) + "falha ao gerar danfse:", erro);
    } catch (...) {
        _logger->error(std::string(kTag) + "falha ao gerar danfse: erro desconhecido");
    }
    return std::nullopt;
}

// A missing file gives none without a log entry, while a failed read is logged first. Going
// through _dirNota means that even this lookup creates the note's folder when it is absent.
std::optional<std::string> NotaArquivoService::_lerXmlNfseDoDisco(std::int64_t notaId) const noexcept {
    try {
        const fs::path arquivo = _dirNota(notaId) / kArquivoNfse;
        if (!fs::is_regular_file(arquivo)) {
            return std::nullopt;
        }
        return lerTextoUtf8(arquivo);
    } catch (const std::exception& erro) {
        _logger->error(std::string(kTag) + "falha ao ler XML da nota #" + std::to_string(notaId) + ":", erro);
        return std::nullopt;
    }
}

std::optional<std::string> NotaArquivoService::baixarEPersistirDanfse(std::string_view chaveAcesso,
                                                                      std::int64_t notaId,
                                                                      std::optional<std::string> xmlNfse,
                                                                      SituacaoNfse situacao) const noexcept {
    try {
        // Only an absent value leads to the disk. An empty string passed by the caller is not
        // replaced by the stored XML and ends in the return below.
        if (!xmlNfse) {
            xmlNfse = _lerXmlNfseDoDisco(notaId);
        }
        if (!xmlNfse || xmlNfse->empty()) {
            _logger->info(std::string(kTag) + "XML da nota #" + std::to_string(notaId) + " indisponível");
            return std::nullopt;
        }
        const std::string pdf = _danfse->gerar(chaveAcesso, *xmlNfse, situacao);
        std::string caminho = salvarDanfsePdf(notaId, pdf);
        _logger->info(std::string(kTag) + "danfse gerado: nota #" + std::to_string(notaId) + ", " +
                      std::to_string(pdf.size()) + " bytes");
        return caminho;
    } catch (const std::exception& erro) {
        // No portable stack trace is available for a caught C++ exception.
        _logger->error(std::string(kTag) + "falha ao gerar danfse:", erro);
        return std::nullopt;
    } catch (...) {
        _logger->error(std::string(kTag) + "falha ao gerar danfse: erro desconhecido");
        return std::nullopt;
    }
}

std::optional<std::string> NotaArquivoService::atualizarDanfseDaSituacao(std::string_view chaveAcesso,
                                                                         std::int64_t notaId,
                                                                         int statusNota) const noexcept {
    // Passing no XML forces the read from the note's folder, so the new PDF differs from the old
    // in situation, not in source document.
    return baixarEPersistirDanfse(chaveAcesso, notaId, std::nullopt, situacaoDoStatus(statusNota));
}

namespace {

std::optional<fs::path> arquivoRegular(const std::optional<std::string>& caminho) {
    if (!caminho || caminho->empty()) {
        return std::nullopt;
    }
    // The documents folder is looked up only for a relative path: a note read from its row
    // carries absolute ones already, and an export asks for thousands.
    const fs::path gravado(*caminho);
    const fs::path resolvido = gravado.is_absolute()
                                   ? gravado
                                   : caminho_documento::resolver(*caminho, configuracoes::pastaDocumentos());
    // The error is dropped, so a path that cannot be queried counts as a missing file instead of
    // throwing.
    std::error_code erro;
    if (!fs::is_regular_file(resolvido, erro)) {
        return std::nullopt;
    }
    return resolvido;
}

}  // namespace

std::optional<NotaArquivoService::DanfseDaNota> NotaArquivoService::garantirDanfse(const Nota& nota) const {
    // A PDF already on disk is returned even for a note without an access key, which only
    // rendering needs. caminhoNovo stays empty here, also when the file was found by the fallback
    // and not at the recorded path.
    if (auto arquivo = arquivoDaNota(nota.id, kArquivoDanfse, nota.danfsePdfPath)) {
        return DanfseDaNota{std::move(*arquivo), std::nullopt};
    }
    if (!nota.chaveAcesso) {
        return std::nullopt;
    }
    // Left empty when no XML file is found; baixarEPersistirDanfse then looks in the note's folder
    // itself and logs the XML as unavailable.
    std::optional<std::string> xml;
    if (const auto nfse = arquivoDaNota(nota.id, kArquivoNfse, nota.xmlNfsePath)) {
        try {
            xml = lerTextoUtf8(*nfse);
        } catch (const std::exception& erro) {
            _logger->error(std::string(kTag) + "falha ao ler XML da nota #" + std::to_string(nota.id) + ":",
                           erro);
            return std::nullopt;
        }
    }
    auto caminho =
        baixarEPersistirDanfse(*nota.chaveAcesso, nota.id, std::move(xml), situacaoDoStatus(nota.status));
    if (!caminho) {
        return std::nullopt;
    }
    auto arquivo = arquivoRegular(caminho);
    if (!arquivo) {
        return std::nullopt;
    }
    return DanfseDaNota{std::move(*arquivo), std::move(caminho)};
}

std::optional<fs::path> NotaArquivoService::arquivo(const std::optional<std::string>& caminho) const {
    return arquivoRegular(caminho);
}

std::optional<fs::path> NotaArquivoService::arquivoDaNota(
    std::int64_t notaId, const std::string& nomeArquivo,
    const std::optional<std::string>& caminhoGravado) const {
    _dirBase();  // a lookup creates the base folder, as every operation of the store does
    return localizar(notaId, nomeArquivo, caminhoGravado);
}

// The recorded path wins whenever a regular file is there, whatever its name. If
// "/antigo/notas/12/nfse.xml" is gone, note 12 falls back to "notas/12/nfse.xml", which
// arquivoRegular resolves against the current documents folder.
std::optional<fs::path> NotaArquivoService::localizar(std::int64_t notaId, const std::string& nomeArquivo,
                                                      const std::optional<std::string>& caminhoGravado) {
    if (auto gravado = arquivoRegular(caminhoGravado)) {
        return gravado;
    }
    // A stored absolute path of a folder since moved: the note's own folder of today.
    return arquivoRegular((fs::path("notas") / std::to_string(notaId) / nomeArquivo).string());
}

std::string NotaArquivoService::nomeArquivoNota(const std::optional<std::string>& prefixo,
                                                std::optional<DataHora> data,
                                                const std::string& extensao) const {
    const std::string inicio =
        (prefixo && !texto::emBranco(std::string_view(*prefixo))) ? semSeparadores(*prefixo) : "NFSe";
    // The date is the local calendar day, not the UTC one: 01:30 UTC on 5 March is still 4 March
    // at UTC-3.
    const auto local = _relogio->paraLocal(data.value_or(_relogio->agora()));
    const std::chrono::year_month_day dia{std::chrono::floor<std::chrono::days>(local)};
    // A four-digit year takes 10 characters plus the terminator, as in "2024_03_05", and snprintf
    // never writes past the buffer.
    char dataTexto[16];
    std::snprintf(dataTexto, sizeof dataTexto, "%04d_%02u_%02u", static_cast<int>(dia.year()),
                  static_cast<unsigned>(dia.month()), static_cast<unsigned>(dia.day()));
    return inicio + "_" + dataTexto + "." + extensao;
}

std::optional<fs::path> NotaArquivoService::exportar(const fs::path& arquivo,
                                                     const std::optional<std::string>& prefixo,
                                                     std::optional<DataHora> data) const {
    // The extension comes with its dot, which nomeArquivoNota adds itself: ".pdf" becomes "pdf",
    // and prefix "NFSe_12" gives "NFSe_12_2024_03_05.pdf".
    std::string extensao = arquivo.extension().string();
    if (!extensao.empty() && extensao.front() == '.') {
        extensao.erase(0, 1);
    }
    return salvarComo(arquivo, nomeArquivoNota(prefixo, data, extensao));
}

std::optional<fs::path> NotaArquivoService::salvarComo(const fs::path& arquivo,
                                                       const std::string& nomeSugerido) const {
    std::string extensao = arquivo.extension().string();
    if (!extensao.empty() && extensao.front() == '.') {
        extensao.erase(0, 1);
    }
    if (!_dialogo) {
        // A service built without a dialog can still store and find files; asking it to save a
        // copy is a programming error, not a cancelled dialog.
        throw std::logic_error("NotaArquivoService sem diálogo de salvar");
    }
    const auto destino = _dialogo->salvarComo("Salvar como", nomeSugerido, extensao);
    if (!destino) {
        return std::nullopt;
    }
    try {
        // filesystem_error derives from system_error, so the handler covers both. The caller sees
        // a failed copy as BusinessException, with a message fit for the user.
        arquivo_atomico::copiar(arquivo, *destino);
    } catch (const std::system_error& erro) {
        // The user picked the place, so the user can act: say where, keep the system's text for the log.
        _logger->error(std::string(kTag) + "erro ao salvar cópia em " + destino->string() + ":", erro);
        throw BusinessException("Não foi possível salvar o arquivo em \"" + destino->string() +
                                "\". Verifique se a pasta existe e se você pode gravar nela.");
    }
    return destino;
}

void NotaArquivoService::excluirArquivosNota(std::int64_t notaId) const noexcept {
    try {
        // The folder name is a number and never empty, so remove_all is always aimed at a child of
        // the base folder, not at the base itself. Files recorded at paths outside this folder are
        // not touched.
        const fs::path pasta = _dirBase() / std::to_string(notaId);
        if (fs::exists(pasta)) {
            fs::remove_all(pasta);
        }
    } catch (const std::exception& erro) {
        _logger->error(
            std::string(kTag) + "erro ao excluir arquivos da nota #" + std::to_string(notaId) + ":", erro);
    }
}

}  // namespace quenora
