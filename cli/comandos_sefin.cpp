/*
 * Adds the `sefin` subcommands, which send a signed DPS or query the national API directly. Each
 * callback builds a ContextoSefin, which opens the database, loads the company and its certificate
 * and configures the client, then makes one service call and shapes the answer as JSON. A query
 * that finds nothing is still a success, reported as "encontrada": false. A refused DPS prints its
 * JSON and then ends as an error.
 */
#include <iostream>
#include <memory>
#include <string>

#include "arquivo_saida.h"
#include "comandos.h"
#include "core/errors/app_exception.h"
#include "core/formatters/data_formatter.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "platform/libsecret_store.h"
#include "services/arquivos/arquivo_entrada.h"
#include "services/certificados/certificado_service.h"
#include "services/sefin/conferencia_documentos.h"
#include "services/sefin/sefin_service.h"

namespace quenora::cli {

namespace {

using Json = nlohmann::ordered_json;

// The company's client of the national API, configured with its stored certificate and its
// current environment.
struct ContextoSefin {
    // Members are initialised in the order they are declared, and the later ones use the earlier:
    // certificados needs db, and service needs client and certificados. Moving one above what it
    // depends on would pass an unbuilt pointer.
    std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
    std::shared_ptr<CertificadoService> certificados = std::make_shared<CertificadoService>(
        std::make_shared<CertificadoMetaRepo>(db), std::make_shared<LibsecretStore>());
    std::shared_ptr<SefinClient> client = std::make_shared<SefinClient>();
    // Receives a pointer to the same client that the constructor body configures afterwards, so
    // that configuration reaches the service.
    SefinService service{client, certificados};
    Empresa empresa;

    // Throws when the company, the certificate or its password is missing, so a context that
    // exists has had its client configured.
    explicit ContextoSefin(std::int64_t empresaId) {
        auto encontrada = EmpresaRepo(db).obterPorId(empresaId);
        if (!encontrada) {
            throw NotFoundException("Empresa não encontrada (id " + std::to_string(empresaId) + ").");
        }
        empresa = *encontrada;
        const auto bytes = certificados->obterBytes(empresa.id);
        const auto senha = certificados->obterSenha(empresa.id);
        // Both halves are needed: the certificate bytes cannot be used here without their
        // password, so either one missing gives the same error.
        if (!bytes || !senha) {
            throw CertificateException("Certificado não encontrado no armazenamento seguro.");
        }
        client->configurar(empresa.ambienteAtivo, bytes->bytes(), empresa.id, senha->texto());
    }
};

std::string mensagemDeRecusa(const EmissaoResult& resultado) {
    std::string mensagem = "A API nacional recusou a DPS.";
    // value_or returns a temporary vector, which the range-for keeps alive for the whole loop.
    // With no error list the loop is empty and the message is just its first sentence; otherwise
    // each error adds a line such as "E1: texto".
    for (const auto& erro : resultado.erros.value_or(std::vector<SefinErro>{})) {
        mensagem += "\n" + erro.codigo + ": " + erro.descricao;
    }
    return mensagem;
}

// Keeps the key in the output with a null value instead of dropping it, so the JSON has the same
// keys whether or not the value exists.
Json textoOuNulo(const std::optional<std::string>& valor) {
    return valor ? Json(*valor) : Json(nullptr);
}

}  // namespace

void registrarComandosSefin(CLI::App& app) {
    auto* sefin = app.add_subcommand("sefin", "Operações diretas na API nacional da NFS-e (suporte)");
    sefin->require_subcommand(1);

    struct Opcoes {
        std::int64_t empresaId = 0;
        std::string arquivo;
        std::string identificador;
        std::string saida;
    };
    // One set of options serves the three subcommands: `identificador` is a DPS id in one and an
    // access key in another, and `saida` backs both --saida-nfse and --saida. They do not collide
    // because require_subcommand(1) accepts exactly one subcommand per run.
    auto opcoes = std::make_shared<Opcoes>();

    auto* emitir = sefin->add_subcommand(
        "emitir", "Envia uma DPS já assinada no ambiente da empresa, com o certificado guardado dela");
    emitir->add_option("--empresa", opcoes->empresaId, "Id da empresa")->required();
    emitir->add_option("arquivo", opcoes->arquivo, "DPS assinada (XML)")->required();
    emitir->add_option("--saida-nfse", opcoes->saida, "Grava o XML da NFS-e autorizada neste arquivo");
    aoExecutar(*emitir, [opcoes] {
        // Checked before sending: an NFS-e issued must never end in a refused write.
        if (!opcoes->saida.empty()) {
            conferirSaida("--saida-nfse", "arquivo XML", opcoes->saida);
        }
        // Read before the context is built, so an unreadable file ends the command before the
        // database is opened and long before anything is sent.
        const std::string dps =
            lerArquivoDeEntrada(opcoes->arquivo, conferencia::kTamanhoMaximoDocumento, "a DPS assinada");
        ContextoSefin contexto(opcoes->empresaId);
        const EmissaoResult resultado = contexto.service.emitir(dps);
        // The file is written only for an accepted DPS, when a path was given and the answer
        // brought an XML. After a refusal the same field is shown under "resposta" instead.
        if (resultado.sucesso && !opcoes->saida.empty() && resultado.xmlNfse) {
            gravarSaida("--saida-nfse", "arquivo XML", opcoes->saida, *resultado.xmlNfse);
        }
        Json erros = Json::array();
        for (const auto& erro : resultado.erros.value_or(std::vector<SefinErro>{})) {
            erros.push_back({{"codigo", erro.codigo}, {"descricao", erro.descricao}});
        }
        // On success "resposta" is null even without --saida-nfse, so the authorised XML reaches
        // the user only through that file.
        Json saida{
            {"sucesso", resultado.sucesso},
            {"ambiente", contexto.empresa.ambienteAtivo},
            {"chaveAcesso", textoOuNulo(resultado.chaveAcesso)},
            {"numeroNfse", textoOuNulo(resultado.numeroNfse)},
            {"dataEmissao", resultado.dataEmissao
                                ? Json(DataFormatter::formatIso8601WithOffset(*resultado.dataEmissao))
                                : Json(nullptr)},
            {"erros", erros},
            {"resposta", resultado.sucesso ? Json(nullptr) : textoOuNulo(resultado.xmlNfse)},
        };
        // aoExecutar prints only what the action returns, and a throw returns nothing. The JSON
        // therefore has to be printed here, before the exception that sets exit code 1.
        if (!resultado.sucesso) {
            // The answer is printed for whoever scripts this; the exit code says it was refused.
            std::cout << saida.dump(2) << std::endl;
            throw BusinessException(mensagemDeRecusa(resultado));
        }
        return saida;
    });

    auto* consultarDps = sefin->add_subcommand(
        "consultar-dps", "Chave de acesso da NFS-e gerada por uma DPS (pelo Id da DPS)");
    consultarDps->add_option("--empresa", opcoes->empresaId, "Id da empresa (certificado e ambiente)")
        ->required();
    consultarDps->add_option("id", opcoes->identificador, "Id da DPS (DPS + 42 dígitos)")->required();
    aoExecutar(*consultarDps, [opcoes] {
        ContextoSefin contexto(opcoes->empresaId);
        // No key for this id is an answer, not a failure: "encontrada" is false, "chaveAcesso" is
        // null and the exit code stays 0.
        const auto chave = contexto.service.consultarDps(opcoes->identificador);
        return Json{{"idDps", opcoes->identificador},
                    {"encontrada", chave.has_value()},
                    {"chaveAcesso", textoOuNulo(chave)}};
    });

    auto* consultarNfse =
        sefin->add_subcommand("consultar-nfse", "Baixa o XML de uma NFS-e pela chave de acesso");
    consultarNfse->add_option("--empresa", opcoes->empresaId, "Id da empresa (certificado e ambiente)")
        ->required();
    consultarNfse->add_option("chave", opcoes->identificador, "Chave de acesso (50 dígitos)")->required();
    consultarNfse->add_option("--saida", opcoes->saida, "Grava o XML neste arquivo em vez de mostrá-lo");
    aoExecutar(*consultarNfse, [opcoes] {
        if (!opcoes->saida.empty()) {
            conferirSaida("--saida", "arquivo XML", opcoes->saida);
        }
        ContextoSefin contexto(opcoes->empresaId);
        const auto xml = contexto.service.consultarNfse(opcoes->identificador);
        if (xml && !opcoes->saida.empty()) {
            gravarSaida("--saida", "arquivo XML", opcoes->saida, *xml);
        }
        // The XML appears in one place only. Found without --saida, "xmlNfse" has the text and
        // "arquivo" is null; found with --saida, it is the reverse; not found, both are null and
        // no file is written.
        return Json{{"chaveAcesso", opcoes->identificador},
                    {"encontrada", xml.has_value()},
                    {"xmlNfse", opcoes->saida.empty() ? textoOuNulo(xml) : Json(nullptr)},
                    {"arquivo", xml && !opcoes->saida.empty() ? Json(opcoes->saida) : Json(nullptr)}};
    });
}

}  // namespace quenora::cli
