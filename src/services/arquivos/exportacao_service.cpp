/*
 * Selects notes by competência or date interval, packs their XML files and a CSV summary into a
 * zip, and records the finished export in the history. The selection comes first and its refusals
 * reach the caller as exceptions; after that, failures while building or recording become an
 * unsuccessful result with a message. XML files are located before the archive is started, and the
 * zip is written to a temporary file that takes its final name last. One progress object is shared
 * by the entry sources and the cancellation checks between steps.
 */
#include "services/arquivos/exportacao_service.h"

#include <zip.h>

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/errors/app_exception.h"
#include "core/formatters/numero_nota.h"
#include "core/utils/texto.h"
#include "platform/arquivos_privados.h"
#include "platform/configuracoes.h"
#include "services/arquivos/arquivo_atomico.h"
#include "services/arquivos/fonte_zip_nota_p.h"
#include "services/arquivos/nota_arquivo_service.h"

namespace quenora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNenhumaNota = "Nenhuma nota encontrada para os filtros informados.";
constexpr const char* kCompetenciaInvalida =
    "Competência inválida: use AAAA ou AAAA-MM (por exemplo, 2025-03).";
constexpr const char* kCancelada = "Exportação cancelada.";
constexpr int kNivelDeflate = 6;  // zlib's default, as the zip tool uses
// Entries deflated ahead of the writer per worker: enough to keep every worker busy, few enough
// that memory holds a handful of notes whatever the size of the export.
constexpr std::size_t kEntradasPorTrabalhador = 4;
constexpr zip_uint32_t kModoArquivo = S_IFREG | 0644;

// zip_discard drops an archive without writing it. A failed zip_close leaves the archive open, so
// this also has to run after that failure; only a successful close requires a release first.
struct DescartaZip {
    void operator()(zip_t* zip) const noexcept { zip_discard(zip); }
};
using ZipPtr = std::unique_ptr<zip_t, DescartaZip>;

struct LiberaFonte {
    void operator()(zip_source_t* fonte) const noexcept { zip_source_free(fonte); }
};
using FonteZipPtr = std::unique_ptr<zip_source_t, LiberaFonte>;

[[noreturn]] void falhaZip(zip_t* zip) {
    throw std::runtime_error(zip_strerror(zip));
}

// Removes the temporary zip unless it was renamed into place.
class ZipTemporario {
  public:
    explicit ZipTemporario(fs::path caminho) : _caminho(std::move(caminho)) {}
    ~ZipTemporario() {
        if (!_caminho.empty()) {
            std::error_code ignorado;
            fs::remove(_caminho, ignorado);
        }
    }
    ZipTemporario(const ZipTemporario&) = delete;
    ZipTemporario& operator=(const ZipTemporario&) = delete;

    const fs::path& caminho() const { return _caminho; }
    void entregue() { _caminho.clear(); }

  private:
    fs::path _caminho;
};

// Takes ownership of `fonteSolta`. libzip adopts a source only when zip_file_add succeeds, so
// until then the wrapper frees it on a throw. Entry names must be unique within an archive, since
// without ZIP_FL_OVERWRITE libzip refuses a name it already has.
void adicionar(zip_t* zip, const std::string& nome, zip_source_t* fonteSolta) {
    FonteZipPtr fonte(fonteSolta);
    if (!fonte) {
        falhaZip(zip);
    }
    const zip_int64_t indice = zip_file_add(zip, nome.c_str(), fonte.get(), ZIP_FL_ENC_UTF_8);
    if (indice < 0) {
        falhaZip(zip);
    }
    fonte.release();  // the archive owns it now
    const auto i = static_cast<zip_uint64_t>(indice);
    // The Unix mode belongs in the upper 16 bits of the external attributes: 0100644 octal is
    // 0x81A4, stored as 0x81A40000.
    if (zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, kNivelDeflate) != 0 ||
        zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, kModoArquivo << 16) != 0) {
        falhaZip(zip);
    }
}

// A new archive written through `destino`.
ZipPtr abrirZip(exportacao_zip::DestinoZip& destino) {
    zip_error_t erro;
    zip_error_init(&erro);
    zip_source_t* fonte = destino.criarFonte(&erro);
    zip_t* zip = fonte ? zip_open_from_source(fonte, ZIP_CREATE | ZIP_TRUNCATE, &erro) : nullptr;
    // A source that zip_open_from_source did not accept still belongs to the caller, hence the
    // free on failure. The message is copied to a string before zip_error_fini, because it may
    // point into the error object.
    if (zip == nullptr) {
        if (fonte) {
            zip_source_free(fonte);
        }
        const std::string texto = zip_error_strerror(&erro);
        zip_error_fini(&erro);
        throw std::runtime_error(texto);
    }
    zip_error_fini(&erro);
    return ZipPtr(zip);
}

ExportacaoResult resultadoCancelado() {
    return {.sucesso = false, .mensagemErro = kCancelada, .cancelada = true};
}

bool chaveDeAcessoValida(const std::optional<std::string>& chave) {
    return chave && chave->size() == 50 && texto::somenteDigitos(*chave);
}

bool presente(const std::optional<std::string>& caminho) {
    return caminho && !caminho->empty();
}

// The access key names the entry only when it is one (50 digits, nothing a path could use) and
// the entry is the NFS-e: a DPS never goes under the NFS-e's name.
std::string nomeDaEntrada(const Nota& nota) {
    // A note with only a DPS path takes the id name even when its key is valid: id 17 gives
    // "xmls/nota_17.xml". This test has to agree with the choice of file in xmlDaNota, or a DPS
    // could end up under the key.
    const bool soADps = !presente(nota.xmlNfsePath) && presente(nota.xmlDpsPath);
    const std::string base = chaveDeAcessoValida(nota.chaveAcesso) && !soADps
                                 ? *nota.chaveAcesso
                                 : "nota_" + std::to_string(nota.id);
    return "xmls/" + base + ".xml";
}

// Where a note's XML should be and whether it was found. The NFS-e, else the DPS when the
// note has no NFS-e path at all; a note with an access key and no path still has an NFS-e to
// export. Found through the file store, so a moved documents folder is no gap.
struct XmlDaNota {
    bool esperado = false;
    std::optional<fs::path> arquivo;
};

XmlDaNota xmlDaNota(const Nota& nota) {
    // The first field present decides. When the NFS-e path is set but its file is not found, the
    // DPS is not tried, so the gap is reported instead of being hidden by a different document.
    if (presente(nota.xmlNfsePath)) {
        return {true,
                NotaArquivoService::localizar(nota.id, NotaArquivoService::kArquivoNfse, nota.xmlNfsePath)};
    }
    if (presente(nota.xmlDpsPath)) {
        return {true,
                NotaArquivoService::localizar(nota.id, NotaArquivoService::kArquivoDps, nota.xmlDpsPath)};
    }
    if (presente(nota.chaveAcesso)) {
        return {true, NotaArquivoService::localizar(nota.id, NotaArquivoService::kArquivoNfse, std::nullopt)};
    }
    return {};
}

constexpr std::size_t kNotasNomeadas = 20;

// Names the first notes and counts the rest: with 23 missing, 20 are listed and the list ends in
// "e mais 3", which keeps the message bounded for a large selection.
std::string mensagemSemXml(const std::vector<const Nota*>& notas) {
    std::string lista;
    for (std::size_t i = 0; i < notas.size() && i < kNotasNomeadas; ++i) {
        lista += (lista.empty() ? "" : "; ") + std::string("nota #") + std::to_string(notas[i]->id) +
                 ", DPS nº " + std::to_string(notas[i]->numeroDps);
    }
    if (notas.size() > kNotasNomeadas) {
        lista += "; e mais " + std::to_string(notas.size() - kNotasNomeadas);
    }
    const bool uma = notas.size() == 1;
    return "Exportação não realizada: o XML de " + std::to_string(notas.size()) + (uma ? " nota" : " notas") +
           " não foi encontrado (" + lista +
           "). Restaure os arquivos na pasta de documentos ou exporte permitindo notas sem XML.";
}

// A text cell a spreadsheet would read as a formula is kept as text.
std::string textoSemFormula(std::string texto) {
    // Has to run before campoCsv, so that the apostrophe is part of the cell's content: =A;B
    // becomes '=A;B and is then quoted as a whole because of the separator.
    if (!texto.empty() &&
        (texto.front() == '=' || texto.front() == '+' || texto.front() == '-' || texto.front() == '@')) {
        texto.insert(texto.begin(), '\'');
    }
    return texto;
}

// The summary is for a pt-BR spreadsheet: ";" between cells, since "," is its decimal mark.
constexpr char kSeparadorCsv = ';';
// Without it a spreadsheet reads the file in the system's legacy code page and garbles accents.
constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";

bool precisaDeAspas(std::string_view campo) {
    return campo.find_first_of(";\n\r\"") != std::string_view::npos ||
           (!campo.empty() && (campo.front() == ' ' || campo.back() == ' '));
}

std::string campoCsv(std::string_view campo) {
    if (!precisaDeAspas(campo)) {
        return std::string(campo);
    }
    std::string resultado = "\"";
    for (char c : campo) {
        resultado += c;
        if (c == '"') {
            resultado += '"';
        }
    }
    return resultado + "\"";
}

// A competência typed by the user becomes part of a file name: it must stay a name.
// "AAAA" or "AAAA-MM" with a real month: nothing else reaches the notes' competência filter
// (its LIKE would read "%" and "_" as wildcards).
bool competenciaDeFiltroValida(const std::string& texto) {
    auto digitos = [&](std::size_t inicio, std::size_t tamanho) {
        return std::all_of(texto.begin() + static_cast<std::ptrdiff_t>(inicio),
                           texto.begin() + static_cast<std::ptrdiff_t>(inicio + tamanho),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (texto.size() == 4) {
        return digitos(0, 4);
    }
    // The length test comes first because the index and both digit ranges rely on it. "2025-13"
    // passes here and is refused by the month range below.
    if (texto.size() != 7 || texto[4] != '-' || !digitos(0, 4) || !digitos(5, 2)) {
        return false;
    }
    const int mes = (texto[5] - '0') * 10 + (texto[6] - '0');
    return mes >= 1 && mes <= 12;
}

// Keeps the suffix from naming another folder once it is part of the file name. A NUL is refused
// as well, since C file functions would end the name there.
bool sufixoSeguro(const std::string& sufixo) {
    return sufixo.find_first_of("/\\") == std::string::npos && sufixo.find("..") == std::string::npos &&
           sufixo.find('\0') == std::string::npos;
}

}  // namespace

ExportacaoService::ExportacaoService(std::shared_ptr<NotaRepo> notas,
                                     std::shared_ptr<ExportacaoRepo> exportacoes,
                                     std::shared_ptr<const Relogio> relogio)
    : _notas(std::move(notas)),
      _exportacoes(std::move(exportacoes)),
      _relogio(relogio ? std::move(relogio) : Relogio::sistema()) {}

// A non-empty competência wins over dates given with it; an empty one counts as not given, and
// then both dates are required. The order of the dates is left to exigirIntervaloValido. A normal
// return holds at least one note, since an empty selection throws.
std::vector<NotaComTomador> ExportacaoService::filtrar(int ambiente, std::int64_t empresaId,
                                                       const FiltroExportacao& filtro) {
    std::vector<NotaComTomador> notas;
    if (filtro.competencia && !filtro.competencia->empty() &&
        !competenciaDeFiltroValida(*filtro.competencia)) {
        throw BusinessException(kCompetenciaInvalida, {.code = "FILTRO_INVALIDO"});
    }
    if (filtro.competencia && !filtro.competencia->empty()) {
        notas = _notas->listarPorAmbienteComTomador(ambiente, empresaId, filtro.competencia);
    } else if (!filtro.dataInicio || !filtro.dataFim) {
        throw BusinessException("Informe competência ou intervalo de datas para exportar.",
                                {.code = "FILTRO_INVALIDO"});
    } else {
        notas =
            _notas->listarPorIntervaloComTomador(ambiente, *filtro.dataInicio, *filtro.dataFim, empresaId);
    }
    if (notas.empty()) {
        throw BusinessException(
            kNenhumaNota,
            {.code = "PERIODO_VAZIO", .hint = "Ajuste o período ou verifique o ambiente selecionado."});
    }
    return notas;
}

std::string ExportacaoService::_dataIso(DataHora instante) const {
    // The day is taken after the conversion to local time: at UTC-3, 01:30 UTC on 1 March 2025 is
    // written 2025-02-28. floor, unlike a truncating cast, also gives the right day for instants
    // before 1970.
    const std::chrono::year_month_day dia{
        std::chrono::floor<std::chrono::days>(_relogio->paraLocal(instante))};
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02u", static_cast<int>(dia.year()),
                  static_cast<unsigned>(dia.month()), static_cast<unsigned>(dia.day()));
    return texto;
}

// The sign is written apart because the integer division would lose it: -5 centavos has magnitude
// -(-5 + 1) + 1 = 5 and gives "-0,05". No thousands separator is added, so 123456 gives "1234,56".
std::string ExportacaoService::_formatarValor(std::int64_t centavos) {
    const bool negativo = centavos < 0;
    // Magnitude in unsigned arithmetic, so the smallest int64 has one too.
    const std::uint64_t absoluto =
        negativo ? static_cast<std::uint64_t>(-(centavos + 1)) + 1 : static_cast<std::uint64_t>(centavos);
    char texto[32];
    std::snprintf(texto, sizeof texto, "%s%llu,%02u", negativo ? "-" : "",
                  static_cast<unsigned long long>(absoluto / 100), static_cast<unsigned>(absoluto % 100));
    return texto;
}

std::string ExportacaoService::_gerarCsvResumo(const std::vector<NotaComTomador>& notas,
                                               const std::vector<std::int64_t>& semXml) const {
    // The XML column exists only when some note lacks its file; the header and the rows test the
    // same flag so that their cell counts agree.
    const bool marcarSemXml = !semXml.empty();
    std::string csv(kBomUtf8);
    csv += marcarSemXml ? "Data;Tomador;Valor;Status;NFS-e;Chave de acesso;XML"
                        : "Data;Tomador;Valor;Status;NFS-e;Chave de acesso";
    for (const auto& [nota, tomadorNome] : notas) {
        const std::string chave = nota.chaveAcesso.value_or("");
        csv += "\r\n";
        csv += campoCsv(_dataIso(nota.emitidaEm.value_or(nota.createdAt)));
        csv += kSeparadorCsv;
        csv += campoCsv(textoSemFormula(tomadorNome.value_or("")));
        csv += kSeparadorCsv;
        csv += campoCsv(_formatarValor(nota.valorCentavos));  // a number, negative ones included
        csv += kSeparadorCsv;
        csv += campoCsv(rotuloStatusNota(nota.status));
        csv += kSeparadorCsv;
        csv += NumeroNota::daChave(chave).value_or("");
        csv += kSeparadorCsv;
        csv += campoCsv(textoSemFormula(chave));
        if (marcarSemXml) {
            csv += kSeparadorCsv;
            csv += std::find(semXml.begin(), semXml.end(), nota.id) != semXml.end() ? "ausente" : "";
        }
    }
    return csv;
}

// Notes with no XML to export still appear in the summary and in the totals, though they get no
// entry. A failure or cancellation before the final placement leaves no zip under the destination
// name.
ExportacaoResult ExportacaoService::gerarZip(const std::string& sufixo,
                                             const std::vector<NotaComTomador>& notas,
                                             ObservadorExportacao* observador, OpcoesExportacao opcoes) {
    if (notas.empty()) {
        return {.sucesso = false, .mensagemErro = kNenhumaNota};
    }
    exportacao_zip::Andamento andamento(observador, static_cast<std::int64_t>(notas.size()));
    try {
        if (!sufixoSeguro(sufixo)) {
            throw BusinessException(kCompetenciaInvalida, {.code = "FILTRO_INVALIDO"});
        }
        // Every note's XML is located before anything is written: a gap is refused or listed.
        std::vector<std::optional<fs::path>> xmls;
        std::vector<const Nota*> semXml;
        xmls.reserve(notas.size());
        // `xmls` gets one slot per note, empty when there is no file, so its indexes match those
        // of `notas` in the loop that adds entries. `semXml` points into `notas`, which outlives
        // it.
        for (const auto& item : notas) {
            auto xml = xmlDaNota(item.nota);
            if (xml.esperado && !xml.arquivo) {
                semXml.push_back(&item.nota);
            }
            xmls.push_back(std::move(xml.arquivo));
        }
        if (!semXml.empty() && !opcoes.permitirNotasSemXml) {
            ExportacaoResult recusa{.sucesso = false, .mensagemErro = mensagemSemXml(semXml)};
            for (const Nota* nota : semXml) {
                recusa.notasSemXml.push_back(nota->id);
            }
            return recusa;
        }
        std::vector<std::int64_t> idsSemXml;
        for (const Nota* nota : semXml) {
            idsSemXml.push_back(nota->id);
        }
        if (andamento.cancelado()) {
            return resultadoCancelado();
        }
        andamento.avancar(0);
        const fs::path pasta = configuracoes::pastaDocumentos();
        arquivos_privados::criarPastas(pasta);
        const fs::path destino = pasta / ("nfse_export_" + sufixo + ".zip");
        // Declared before the compression, the output and the archive, so it is destroyed after
        // them and the file is removed only once nothing here uses it.
        ZipTemporario temporario(arquivo_atomico::criarTemporarioAoLado(destino));

        // Files are read and deflated on worker threads a bounded window ahead of the writer; the
        // compression and the sources outlive the archive that reads them (destroyed after it).
        std::vector<fs::path> arquivos;
        for (const auto& xml : xmls) {
            if (xml) {
                arquivos.push_back(*xml);
            }
        }
        const unsigned trabalhadores = exportacao_zip::CompressaoParalela::trabalhadoresPadrao();
        exportacao_zip::CompressaoParalela compressao(arquivos, kNivelDeflate,
                                                      kEntradasPorTrabalhador * trabalhadores, trabalhadores);
        exportacao_zip::DestinoZip saida(temporario.caminho());
        // Held through pointers so that each source keeps its address when the vector grows, and
        // declared before `zip` so that they still exist if the archive is discarded.
        std::vector<std::unique_ptr<exportacao_zip::FonteXmlNota>> fontes;
        ZipPtr zip = abrirZip(saida);
        // `entrada` advances only for notes with a file, `i` for each note. With three notes and
        // no file for the second, entries 0 and 1 belong to notes 1 and 3, the positions passed
        // along with the progress object.
        for (std::size_t i = 0, entrada = 0; i < notas.size(); ++i) {
            if (xmls[i]) {
                fontes.push_back(std::make_unique<exportacao_zip::FonteXmlNota>(
                    compressao, entrada++, static_cast<std::int64_t>(i) + 1, andamento));
                // criarFonte receives the archive's own error object, which is where falhaZip
                // inside adicionar looks for a message when the source comes back null.
                adicionar(zip.get(), nomeDaEntrada(notas[i].nota),
                          fontes.back()->criarFonte(zip_get_error(zip.get())));
            }
        }
        const std::string csv = _gerarCsvResumo(notas, idsSemXml);
        // libzip does not copy this buffer, and the 0 tells it not to free it either: `csv` has to
        // stay alive and unchanged until the archive is closed.
        adicionar(zip.get(), "resumo.csv", zip_source_buffer_create(csv.data(), csv.size(), 0, nullptr));
        // libzip reads the sources and writes the archive here, not when entries are added, so a
        // source that fails shows up as a failed close. Cancellation is tested first, to tell it
        // apart from a real error. On either path `zip` still owns the open archive and discards
        // it.
        if (zip_close(zip.get()) != 0) {
            if (andamento.cancelado()) {
                return resultadoCancelado();  // the temporary file goes with `temporario`
            }
            falhaZip(zip.get());
        }
        zip.release();  // closed: nothing left to discard

        // The last moment a cancellation is honoured: the zip has not taken its name yet.
        if (andamento.cancelado()) {
            return resultadoCancelado();
        }
        // If the placement throws, `temporario` still removes its file, because entregue has not
        // run yet. The result carries the path returned here, not `destino`.
        const fs::path gravado = arquivo_atomico::colocarSemSubstituir(temporario.caminho(), destino);
        temporario.entregue();
        andamento.concluir();
        return {.sucesso = true,
                .caminhoArquivo = gravado.string(),
                .quantidadeNotas = static_cast<std::int64_t>(notas.size()),
                .notasSemXml = std::move(idsSemXml)};
    } catch (const AppException& erro) {
        return {.sucesso = false, .mensagemErro = erro.message()};
    } catch (const std::exception& erro) {
        return {.sucesso = false, .mensagemErro = textoDoErro(erro)};
    }
}

ExportacaoResult ExportacaoService::_exportar(int ambiente, std::int64_t empresaId,
                                              const FiltroExportacao& filtro, ModoFiltroExportacao modo,
                                              const std::string& sufixo, ObservadorExportacao* observador,
                                              OpcoesExportacao opcoes) {
    // Called outside the try, so an invalid filter or an empty period reaches the caller as an
    // exception, while later failures come back as a result.
    const auto notas = filtrar(ambiente, empresaId, filtro);
    try {
        auto resultado = gerarZip(sufixo, notas, observador, opcoes);
        if (!resultado.sucesso) {
            return resultado;
        }
        std::vector<std::int64_t> ids;
        ids.reserve(notas.size());
        for (const auto& item : notas) {
            ids.push_back(item.nota.id);
        }
        // Each selected note is recorded, those without an XML file included. The path can be
        // dereferenced because gerarZip fills it in on success.
        _exportacoes->registrar(ambiente, *resultado.caminhoArquivo, empresaId, ids,
                                static_cast<std::int64_t>(ids.size()), static_cast<int>(modo),
                                filtro.competencia, filtro.dataInicio, filtro.dataFim);
        return resultado;
    } catch (const AppException& erro) {
        return {.sucesso = false, .mensagemErro = erro.message()};
    } catch (const std::exception& erro) {
        return {.sucesso = false, .mensagemErro = textoDoErro(erro)};
    }
}

ExportacaoResult ExportacaoService::exportarPorCompetencia(int ambiente, const std::string& competencia,
                                                           std::int64_t empresaId,
                                                           ObservadorExportacao* observador,
                                                           OpcoesExportacao opcoes) {
    // Checked before the notes are read, as the text goes into the file name: "2025-03" gives
    // nfse_export_competencia_2025-03.zip. The stricter format test follows in filtrar.
    if (!sufixoSeguro(competencia)) {
        throw BusinessException(kCompetenciaInvalida, {.code = "FILTRO_INVALIDO"});
    }
    return _exportar(ambiente, empresaId, {.competencia = competencia}, ModoFiltroExportacao::competencia,
                     "competencia_" + competencia, observador, opcoes);
}

void ExportacaoService::exigirIntervaloValido(DataHora dataInicio, DataHora dataFim) {
    if (dataFim < dataInicio) {
        throw BusinessException("A data final não pode ser anterior à data inicial.",
                                {.code = "FILTRO_INVALIDO"});
    }
}

ExportacaoResult ExportacaoService::exportarPorIntervalo(int ambiente, std::int64_t empresaId,
                                                         DataHora dataInicio, DataHora dataFim,
                                                         ObservadorExportacao* observador,
                                                         OpcoesExportacao opcoes) {
    // Equal bounds pass this check. The suffix takes the local calendar days, so bounds on the
    // first and last day of March 2025 give nfse_export_2025-03-01_a_2025-03-31.zip.
    exigirIntervaloValido(dataInicio, dataFim);
    return _exportar(ambiente, empresaId, {.dataInicio = dataInicio, .dataFim = dataFim},
                     ModoFiltroExportacao::intervalo, _dataIso(dataInicio) + "_a_" + _dataIso(dataFim),
                     observador, opcoes);
}

}  // namespace quenora
