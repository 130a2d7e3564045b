/*
 * Registers the certificado and assinar commands, which import, inspect and remove a company's
 * certificate and sign XML files with it. The callbacks build a Contexto, look the company up by
 * id and then let CertificadoService do the work. The certificate file and the password are held
 * as Segredo, and the plain strings they came from go through limparTexto. Importing and querying
 * share one JSON layout, while signing returns the XML as text. Option values reach the callbacks
 * through one shared holder that outlives the registration function.
 */
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "comandos.h"
#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "platform/libsecret_store.h"
#include "services/arquivos/arquivo_entrada.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/pkcs12_parser.h"
#include "services/certificados/xml_signer.h"
#include "services/log_service.h"

namespace quenora::cli {

namespace {

using Json = nlohmann::ordered_json;

// The database, the repositories and the certificate service over the desktop's keyring.
struct Contexto {
    // Members are initialized in declaration order: metadados needs db, and certificados needs
    // metadados, so these three must not be reordered.
    std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
    std::shared_ptr<CertificadoMetaRepo> metadados = std::make_shared<CertificadoMetaRepo>(db);
    CertificadoService certificados{metadados, std::make_shared<LibsecretStore>()};

    // An unknown id ends in NotFoundException, so callers go on with the id and CNPJ of a company
    // that exists.
    Empresa empresa(std::int64_t id) {
        auto empresa = EmpresaRepo(db).obterPorId(id);
        if (!empresa) {
            throw NotFoundException("Empresa não encontrada (id " + std::to_string(id) + ").");
        }
        return *empresa;
    }
};

// The limit is in the caller's hands: Pkcs12Parser::kTamanhoMaximo for a certificate, 5 MiB for an
// XML.
std::string lerArquivo(const std::string& caminho, std::size_t limite, const std::string& descricao) {
    return lerArquivoDeEntrada(caminho, limite, descricao);
}

// Far above any real password; a line longer than this is not one.
constexpr std::size_t kTamanhoMaximoSenha = 1024;

// QUENORA_CERT_SENHA when set; otherwise the first line of standard input (typed without echo
// on a terminal). Never a command-line argument, which other users of the machine could see.
Segredo lerSenha() {
    // getenv returns non-null for a variable that is set but empty, so an empty value is also
    // taken as the password and no prompt appears.
    if (const char* ambiente = std::getenv("QUENORA_CERT_SENHA")) {
        return Segredo(std::string_view(ambiente));
    }
    // With piped input there is no prompt and no change to terminal settings; the line is simply
    // read.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios antes{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &antes) == 0) {
        // Only the ECHO bit is cleared in a copy, so line editing keeps working and antes still
        // holds the settings to go back to.
        termios semEco = antes;
        semEco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The prompt goes to stderr to stay out of redirected standard output, and is flushed
        // because no newline follows it.
        std::cerr << "Senha do certificado: " << std::flush;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &semEco);
    }
    std::string linha;
    try {
        linha = lerLinhaDaEntradaPadrao(kTamanhoMaximoSenha, "a senha do certificado");
    } catch (...) {
        // Terminal settings outlive the process, so the echo has to come back before the exception
        // leaves this function.
        if (terminal) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &antes);
        }
        throw;
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &antes);
        // The Enter key was not echoed either; without this newline the next output would continue
        // on the prompt's line.
        std::cerr << std::endl;
    }
    // The secret must be built before limparTexto runs on the string it is read from.
    Segredo senha(linha);
    limparTexto(linha);
    return senha;
}

// Splits the instant into a day and the time since that day's midnight, and prints UTC, as in
// 2024-03-05T14:07:09Z. Fractions of a second are dropped.
std::string iso8601(DataHora instante) {
    // floor rounds towards the past, so the remainder is never negative, even before 1970: ten
    // seconds before the epoch gives 1969-12-31 and 23:59:50.
    const auto dia = std::chrono::floor<std::chrono::days>(instante);
    const std::chrono::year_month_day data{dia};
    const std::chrono::hh_mm_ss hora{instante - dia};
    char texto[64];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(data.year()),
                  static_cast<unsigned>(data.month()), static_cast<unsigned>(data.day()),
                  static_cast<int>(hora.hours().count()), static_cast<int>(hora.minutes().count()),
                  static_cast<int>(hora.seconds().count()));
    return texto;
}

// These strings are part of the JSON output, so renaming one changes what callers of the command
// see. With no default label, compilers can warn when a new enumerator is not handled.
const char* nomeDoEstado(CertificadoEstado estado) {
    switch (estado) {
        case CertificadoEstado::valido:
            return "valido";
        case CertificadoEstado::expiraEmBreve:
            return "expiraEmBreve";
        case CertificadoEstado::expirado:
            return "expirado";
        case CertificadoEstado::aindaNaoValido:
            return "aindaNaoValido";
        // Leaves the switch for the final return, which also covers a value outside the
        // enumeration.
        case CertificadoEstado::ausente:
            break;
    }
    return "ausente";
}

// An empty info means no certificate: name and dates become null, while estado, mensagemAlerta and
// podeEmitir are still decided by the service from that empty value.
Json descricao(std::int64_t empresaId, const std::optional<CertificadoInfo>& info,
               const CertificadoService& servico) {
    const auto alerta = servico.mensagemAlerta(info);
    // Each inner pair starts with a string, which is how nlohmann decides to build an object and
    // not an array.
    return {{"empresaId", empresaId},
            {"subjectCn", info ? Json(info->subjectCn) : Json(nullptr)},
            {"validoDe", info ? Json(iso8601(info->validoDe)) : Json(nullptr)},
            {"validoAte", info ? Json(iso8601(info->validoAte)) : Json(nullptr)},
            {"estado", nomeDoEstado(servico.estado(info))},
            {"mensagemAlerta", alerta ? Json(*alerta) : Json(nullptr)},
            {"podeEmitir", servico.podeEmitir(info)}};
}

}  // namespace

void registrarComandosCertificado(CLI::App& app) {
    auto* certificado = app.add_subcommand("certificado", "Certificado digital A1 de uma empresa");
    certificado->require_subcommand(1);

    // Only one subcommand runs per process; they share the holders of their options.
    struct Opcoes {
        std::int64_t empresaId = 0;
        std::string arquivo;
    };
    // CLI11 writes parsed values through references into this holder after this function has
    // returned; the callbacks' captured shared_ptr keeps it alive until then.
    auto opcoes = std::make_shared<Opcoes>();

    auto* importar = certificado->add_subcommand(
        "importar",
        "Importa um arquivo .pfx/.p12; a senha vem de QUENORA_CERT_SENHA ou da entrada padrão (uma linha)");
    importar->add_option("--empresa", opcoes->empresaId, "Id da empresa")->required();
    importar->add_option("--arquivo", opcoes->arquivo, "Arquivo PKCS#12 (.pfx ou .p12)")->required();
    // The company and the file come before the password, so a wrong id or an unreadable file fails
    // without prompting for it.
    aoExecutar(*importar, [opcoes] {
        Contexto contexto;
        const auto empresa = contexto.empresa(opcoes->empresaId);
        auto conteudo = lerArquivo(opcoes->arquivo, Pkcs12Parser::kTamanhoMaximo, "o certificado");
        const Segredo bytes(conteudo);
        limparTexto(conteudo);
        const auto senha = lerSenha();
        const auto info =
            contexto.certificados.importar(bytes.bytes(), empresa.cnpj, empresa.id, senha.texto());
        // Logged after importar returns; an import that throws leaves no such entry.
        LogService(contexto.db)
            .registrarCertificadoImport("Certificado \"" + info.subjectCn + "\" importado.");
        auto saida = descricao(empresa.id, info, contexto.certificados);
        saida["storageKey"] = contexto.certificados.chaveDaEmpresa(empresa.id);
        return saida;
    });

    auto* estado =
        certificado->add_subcommand("estado", "Situação do certificado da empresa (pelos metadados)");
    estado->add_option("--empresa", opcoes->empresaId, "Id da empresa")->required();
    aoExecutar(*estado, [opcoes] {
        Contexto contexto;
        const auto empresa = contexto.empresa(opcoes->empresaId);
        const auto meta = contexto.metadados->obterPorEmpresa(empresa.id);
        // The row is wrapped in std::optional so that both branches share a type; without a row,
        // descricao receives an empty value.
        return descricao(empresa.id, meta ? std::optional(CertificadoInfo::deMetadados(*meta)) : std::nullopt,
                         contexto.certificados);
    });

    auto* remover =
        certificado->add_subcommand("remover", "Apaga o certificado e a senha guardados da empresa");
    remover->add_option("--empresa", opcoes->empresaId, "Id da empresa")->required();
    aoExecutar(*remover, [opcoes] {
        Contexto contexto;
        const auto empresa = contexto.empresa(opcoes->empresaId);
        contexto.certificados.remover(empresa.id);
        // Reached only when remover has not thrown, which is all that the fixed true reports.
        return Json{{"empresaId", empresa.id}, {"removido", true}};
    });

    auto* assinar =
        app.add_subcommand("assinar", "Assina um XML com o certificado da empresa; escreve o XML assinado");
    assinar->require_subcommand(1);
    // Both commands differ only in name, help text and the flag that selects the signing method.
    for (const auto& [nome, descricaoComando, evento] :
         {std::tuple{"dps", "Assina uma DPS (infDPS)", false},
          std::tuple{"evento", "Assina um pedido de registro de evento (infPedReg)", true}}) {
        auto* comando = assinar->add_subcommand(nome, descricaoComando);
        comando->add_option("--empresa", opcoes->empresaId, "Id da empresa")->required();
        comando->add_option("arquivo", opcoes->arquivo, "Arquivo XML")->required();
        // The flag is copied into the closure because the loop's tuples no longer exist when the
        // callback runs.
        aoExecutarTexto(*comando, [opcoes, evento = evento] {
            Contexto contexto;
            const auto empresa = contexto.empresa(opcoes->empresaId);
            // The limit is 5 * 1024 * 1024 = 5,242,880 bytes.
            const auto xml = lerArquivo(opcoes->arquivo, 5 * 1024 * 1024, "o XML");
            const auto material = contexto.certificados.extrairKeyMaterial(empresa.id);
            const XmlSigner signer;
            return evento ? signer.signEvento(material.certificateDer, material.privateKeyPem.texto(), xml)
                          : signer.sign(material.certificateDer, material.privateKeyPem.texto(), xml);
        });
    }
}

}  // namespace quenora::cli
