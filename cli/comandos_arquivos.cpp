/*
 * Adds three subcommands: one renders an NFS-e XML as a PDF, one exports the active company's
 * notes, and one prints the issuer's data found in an XML. Option values live in shared pointers
 * captured by the handlers, since CLI11 fills them in after the registering function has returned.
 * A handler reports bad input by throwing and success by returning JSON; aoExecutar deals with
 * both. Dates typed by the user become instants of local time before they reach the export
 * service.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "arquivo_saida.h"
#include "comandos.h"
#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/exportacao_repo.h"
#include "data/repositories/nota_repo.h"
#include "platform/relogio.h"
#include "services/arquivos/arquivo_entrada.h"
#include "services/arquivos/danfse_pdf_builder.h"
#include "services/arquivos/exportacao_service.h"
#include "services/arquivos/nfse_xml_parser.h"
#include "services/sefin/conferencia_documentos.h"

namespace quenora::cli {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Both commands that take an XML read it here, so they share the size limit and the wording that
// names the file in messages.
std::string lerBytes(const fs::path& arquivo) {
    return lerArquivoDeEntrada(arquivo, conferencia::kTamanhoMaximoDocumento, "o XML da NFS-e");
}

// A missing value becomes null, so the key is still present in the output.
template <class T>
Json opcional(const std::optional<T>& valor) {
    return valor ? Json(*valor) : Json(nullptr);
}

// ordered_json keeps insertion order, so the order here is the order printed.
Json paraJson(const PrestadorXml& p) {
    return {{"cnpj", p.cnpj},
            {"razaoSocial", opcional(p.razaoSocial)},
            {"codigoMunicipioIbge", p.codigoMunicipioIbge},
            {"opcaoSimplesNacional", p.opcaoSimplesNacional},
            {"regimeApuracaoSimplesNacional", opcional(p.regimeApuracaoSimplesNacional)},
            {"inscricaoMunicipal", opcional(p.inscricaoMunicipal)},
            {"regimeEspecialTributacao", opcional(p.regimeEspecialTributacao)},
            {"pTotTribSnEscalada", opcional(p.pTotTribSnEscalada)},
            {"email", opcional(p.email)},
            {"telefone", opcional(p.telefone)},
            {"nomeArquivo", p.nomeArquivo}};
}

// A day given as AAAA-MM-DD.
std::chrono::year_month_day diaDoTexto(const std::string& texto, const std::string& opcao) {
    using namespace std::chrono;
    int ano = 0;
    unsigned mes = 0;
    unsigned dia = 0;
    // Receives a character left over after the day. "2025-1--05" passes the shape test, but its
    // day is read as "-0" and the 5 lands here, so sscanf returns 4 and the date is refused.
    char lixo = 0;
    // sscanf alone would also take spaces, plus signs and short groups such as "2025-1-5"; the
    // length and the hyphen positions rule these out.
    const bool soDigitos = texto.size() == 10 && texto[4] == '-' && texto[7] == '-' &&
                           std::all_of(texto.begin(), texto.end(), [](char c) {
                               return c == '-' || std::isdigit(static_cast<unsigned char>(c));
                           });
    if (!soDigitos || std::sscanf(texto.c_str(), "%4d-%2u-%2u%c", &ano, &mes, &dia, &lixo) != 3) {
        throw ValidationException("Data inválida em " + opcao + ": use AAAA-MM-DD.");
    }
    const year_month_day data{year{ano}, month{mes}, day{dia}};
    // Refuses days the calendar lacks, such as 2025-02-30, while 2024-02-29 passes.
    if (!data.ok()) {
        throw ValidationException("Data inválida em " + opcao + ": use AAAA-MM-DD.");
    }
    // The following day is tested because fimDoDia goes through the next midnight, which must be
    // representable too. The lower bound also stops a negative year, which "-123-01-02" would
    // give.
    if (ano < 1900 || !instanteRepresentavel(sys_days{data} + days{1})) {
        throw ValidationException("Data fora do intervalo aceito em " + opcao +
                                  ": use um ano entre 1900 e 2261.");
    }
    return data;
}

// Local midnight at the start of `dia` (as the export screen passes a start date).
DataHora meiaNoiteLocal(std::chrono::sys_days dia) {
    // The offset depends on the instant, and the instant on the offset, hence two passes. At
    // UTC-3, midnight read as UTC gives a first estimate of 03:00 UTC; the offset in force then is
    // looked up and applied to the original midnight. The passes differ only if the offset changes
    // between those two instants.
    const std::chrono::sys_seconds comoUtc = dia;
    const auto relogio = Relogio::sistema();
    const std::chrono::sys_seconds aproximado = comoUtc - relogio->offsetLocal(comoUtc);
    return comoUtc - relogio->offsetLocal(aproximado);
}

DataHora inicioDoDia(const std::string& texto, const std::string& opcao) {
    return meiaNoiteLocal(std::chrono::sys_days{diaDoTexto(texto, opcao)});
}

// The last second of the day: an end date includes its whole day, as on the export screen.
DataHora fimDoDia(const std::string& texto, const std::string& opcao) {
    using namespace std::chrono;
    // For 2025-03-31 this is 23:59:59 local time on that day. Starting from the next local
    // midnight, not from 24 hours later, stays right on days when the clocks change.
    return meiaNoiteLocal(sys_days{diaDoTexto(texto, opcao)} + days{1}) - seconds{1};
}

// The key and the output path are checked before the XML is read, and the PDF stays in memory
// until the key has matched, so refused input leaves the output file untouched.
void registrarDanfse(CLI::App& app) {
    struct Opcoes {
        std::string xml, chave, saida;
    };
    auto op = std::make_shared<Opcoes>();
    auto* danfse = app.add_subcommand("danfse", "Gera o DANFSe (PDF) de um XML de NFS-e");
    danfse->add_option("--xml", op->xml, "XML da NFS-e autorizada")->required();
    danfse->add_option("--chave", op->chave, "Chave de acesso da NFS-e")->required();
    danfse->add_option("--saida", op->saida, "Arquivo PDF a gravar")->required();
    aoExecutar(*danfse, [op] {
        if (!conferencia::chaveBemFormada(op->chave)) {
            throw ValidationException("A chave de acesso deve ter exatamente 50 dígitos.");
        }
        conferirSaida("--saida", "arquivo PDF", op->saida);
        // Writing the PDF over the XML it is made from would lose the NFS-e.
        std::error_code erro;
        // Compares the files themselves, not the text of the paths, so "a.xml" and "./a.xml" count
        // as the same. With an error code, an output that does not exist yet gives false instead
        // of throwing.
        if (fs::equivalent(op->xml, op->saida, erro)) {
            throw ValidationException(
                "--saida indica o próprio XML da NFS-e; informe outro caminho para o arquivo PDF.");
        }
        const std::string xml = lerBytes(op->xml);
        // A damaged file is named as such before its key is compared: its text proves nothing.
        std::string pdf;
        try {
            pdf = DanfsePdfBuilder().gerar(op->chave, xml);
        } catch (const XmlImportException& erro) {
            // Only the damaged-file category gets a new message here; the others go on to
            // aoExecutar as they are.
            if (erro.categoria() != XmlImportErroCategoria::xmlCorrompido) {
                throw;
            }
            throw ValidationException("O XML da NFS-e está corrompido.");
        }
        // The opening text and the closing quote pin both ends, so the whole key must match, not
        // just a part of a longer Id.
        if (xml.find("Id=\"NFS" + op->chave + "\"") == std::string::npos) {
            throw ValidationException("A chave de acesso informada não é a da NFS-e do XML.");
        }
        // Checks the path again before writing, since it may have changed while the PDF was being
        // made.
        gravarSaida("--saida", "arquivo PDF", op->saida, pdf);
        return Json{{"arquivo", op->saida}, {"bytes", pdf.size()}};
    });
}

// The filters have a precedence: a competence wins and any dates given with it are ignored;
// otherwise the interval needs both ends.
void registrarExportar(CLI::App& app) {
    struct Opcoes {
        std::optional<std::string> competencia, de, ate;
        bool permitirFaltantes = false;
    };
    auto op = std::make_shared<Opcoes>();
    auto* exportar =
        app.add_subcommand("exportar", "Exporta em zip as notas da empresa ativa, no seu ambiente ativo");
    exportar->add_option("--competencia", op->competencia, "Competência (AAAA-MM) ou parte dela, ex.: 2025");
    exportar->add_option("--de", op->de, "Início do intervalo de criação (AAAA-MM-DD)");
    exportar->add_option("--ate", op->ate, "Fim do intervalo de criação (AAAA-MM-DD, o dia inteiro)");
    exportar->add_flag("--permitir-faltantes", op->permitirFaltantes,
                       "Conclui mesmo sem o XML de alguma nota, listando as que faltam");
    aoExecutar(*exportar, [op] {
        // Opened in the handler, so registering the command or showing its help does not touch the
        // database.
        auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        const auto ativa = EmpresaRepo(db).obterAtiva();
        if (!ativa) {
            throw BusinessException("Nenhuma empresa ativa.", {.code = "SEM_EMPRESA"});
        }
        ExportacaoService servico(std::make_shared<NotaRepo>(db), std::make_shared<ExportacaoRepo>(db));
        const OpcoesExportacao opcoes{.permitirNotasSemXml = op->permitirFaltantes};
        ExportacaoResult resultado;
        // An empty --competencia counts as not given and falls through to the dates.
        if (op->competencia && !op->competencia->empty()) {
            resultado = servico.exportarPorCompetencia(ativa->ambienteAtivo, *op->competencia, ativa->id,
                                                       nullptr, opcoes);
        } else if (op->de && op->ate) {
            resultado =
                servico.exportarPorIntervalo(ativa->ambienteAtivo, ativa->id, inicioDoDia(*op->de, "--de"),
                                             fimDoDia(*op->ate, "--ate"), nullptr, opcoes);
        } else {
            // Raises the filter error for what is missing.
            FiltroExportacao filtro;
            // A lone --de is still converted, so a malformed date is reported as such first. A
            // lone --ate leaves the filter empty.
            if (op->de) {
                filtro.dataInicio = inicioDoDia(*op->de, "--de");
            }
            servico.filtrar(ativa->ambienteAtivo, ativa->id, filtro);
        }
        // Must come before the JSON, which dereferences the path and the count without checking: a
        // successful result has to carry both.
        if (!resultado.sucesso) {
            throw BusinessException(resultado.mensagemErro.value_or("Falha na exportação."));
        }
        return Json{{"arquivo", *resultado.caminhoArquivo},
                    {"quantidadeNotas", *resultado.quantidadeNotas},
                    {"notasSemXml", resultado.notasSemXml}};
    });
}

void registrarImportarXml(CLI::App& app) {
    auto arquivo = std::make_shared<std::string>();
    auto* importar = app.add_subcommand(
        "importar-xml", "Lê os dados do prestador de um XML de NFS-e ou DPS do Sistema Nacional");
    importar->add_option("ARQUIVO", *arquivo, "XML de NFS-e ou DPS")->required();
    // The parser gets the file's name without its folder, so the user's directories are not passed
    // on with it.
    aoExecutar(*importar, [arquivo] {
        return paraJson(
            NfseXmlParser().extrairPrestador(lerBytes(*arquivo), fs::path(*arquivo).filename().string()));
    });
}

}  // namespace

// The one function here visible to the rest of the program; each call adds its subcommand directly
// to `app`, not under a common parent.
void registrarComandosArquivos(CLI::App& app) {
    registrarDanfse(app);
    registrarExportar(app);
    registrarImportarXml(app);
}

}  // namespace quenora::cli
