/*
 * Builds the complete issuing setup for a test and offers steps to fill it with a company, a
 * certificate and a customer. The constructor makes the repositories over one database, then the
 * services over the repositories, and hands the same instances to the issuing and the cancelling
 * services, so a test can look at or alter what they use. The company has to exist before the
 * certificate or the customer, because both are attached to the active company. The fixture starts
 * the sandbox first and the scenario second. The free functions unpack what the sandbox received,
 * so a test can check the XML that was really sent.
 */
#include "cenario_emissao.h"

#include <regex>

#include "core/errors/app_exception.h"
#include "services/certificados/secure_storage_service.h"

namespace quenora::teste {

Cenario::Cenario(const std::filesystem::path& pastaDocumentos, TemposHttp tempos,
                 std::shared_ptr<MemorySecretStore> storeComum, std::shared_ptr<AppLogger> loggerProprio)
    : db(std::make_shared<AppDatabase>(pastaDocumentos / "quenora.sqlite")) {
    // Both members already hold fresh objects from their default initializers, so a null argument
    // keeps those. The swap has to come before the services below are built: they receive the
    // pointer, and one built earlier would go on using the old object.
    if (storeComum) {
        store = std::move(storeComum);
    }
    if (loggerProprio) {
        logger = std::move(loggerProprio);
    }
    empresas = std::make_shared<EmpresaRepo>(db);
    metadados = std::make_shared<CertificadoMetaRepo>(db);
    certificados = std::make_shared<CertificadoService>(metadados, store, Relogio::sistema(), logger);
    tomadores = std::make_shared<TomadorRepo>(db);
    notas = std::make_shared<NotaRepo>(db);
    // The counter lives in the same secret store as the certificate, which is why contador() can
    // read it back from `store`.
    numeros =
        std::make_shared<NumeroDpsService>(notas, std::make_shared<SecureStorageService>(store), logger);
    client = std::make_shared<SefinClient>(logger, tempos);
    sefin = std::make_shared<SefinService>(client, certificados, logger);
    arquivos = std::make_shared<NotaArquivoService>(nullptr, logger);
    log = std::make_shared<LogService>(db);

    EmissaoService::Dependencias dependencias;
    dependencias.empresas = empresas;
    dependencias.certificadosMeta = metadados;
    dependencias.certificados = certificados;
    dependencias.tomadores = tomadores;
    dependencias.notas = notas;
    dependencias.numeros = numeros;
    dependencias.client = client;
    dependencias.sefin = sefin;
    dependencias.dpsBuilder = std::make_shared<DpsBuilder>();
    dependencias.signer = std::make_shared<XmlSigner>();
    dependencias.arquivos = arquivos;
    dependencias.log = log;
    dependencias.logger = logger;
    // Two issues may run on different threads, so the recording is locked. The lambda keeps a
    // pointer to this scenario, which therefore has to stay at one address; the mutex member
    // already rules out copying and moving it.
    dependencias.esperar = [this](std::chrono::milliseconds duracao) {
        std::lock_guard trava(mutexEsperas);
        esperas.push_back(duracao);
    };
    emissao = std::make_unique<EmissaoService>(std::move(dependencias));

    // Designated initializers must follow the order in which Dependencias declares its fields;
    // reordering them there breaks this call.
    cancelamento = std::make_unique<CancelamentoService>(CancelamentoService::Dependencias{
        .notas = notas,
        .sefin = sefin,
        .log = log,
        .empresas = empresas,
        .certificados = certificados,
        .signer = std::make_shared<XmlSigner>(),
        .eventoBuilder = std::make_shared<EventoCancelamentoBuilder>(),
        .logger = logger,
        .arquivos = arquivos,
    });
}

Empresa Cenario::criarEmpresa(std::optional<std::string> inscricaoMunicipal, std::optional<bool> imExigida,
                              const std::string& serie) {
    auto dados = EmpresasCompanion::insert(PkiTeste::cnpj(), "EMPRESA TESTE LTDA", "4205407",
                                           "contato@empresateste.com.br");
    dados.opcaoSimplesNacional = 3;
    dados.regimeApuracaoSimplesNacional = Nulavel<int>(1);
    dados.inscricaoMunicipal.emplace(std::move(inscricaoMunicipal));
    dados.imExigidaMunicipio.emplace(imExigida);
    // The same environment contador() reads by default; a change here has to be made there too.
    dados.ambienteAtivo = 2;
    dados.serieDps = serie;
    return empresas->criar(dados);
}

// Needs criarEmpresa() first: without an active company there is no id to attach the certificate
// to.
void Cenario::importarCertificado(const std::string& arquivo) {
    const auto& pki = PkiTeste::compartilhada();
    certificados->importar(pki.bytes(arquivo), PkiTeste::cnpj(), empresas->obterAtiva().value().id,
                           pki.senha());
}

std::int64_t Cenario::criarTomador(const std::string& documento) {
    // The type follows the length of the document: 11 characters give 1, any other length gives 2,
    // as with the 14 digits of the default customer.
    auto dados = TomadoresCompanion::insert(
        empresas->obterAtiva().value().id, documento, documento.size() == 11 ? 1 : 2, "COMERCIO EXEMPLO LTDA",
        "AVENIDA PAULISTA", "1000", "BELA VISTA", "3550308", "01310100", "SP");
    dados.email.emplace("financeiro@exemplo.com.br");
    return tomadores->inserir(dados);
}

// Leaves notaId unset, so each issue of this input starts a new note; a test that edits or resends
// one sets notaId itself.
EmissaoInput Cenario::entrada(std::int64_t tomadorId) const {
    EmissaoInput entrada;
    entrada.tomadorId = tomadorId;
    entrada.competencia = competenciaAtual();
    entrada.codigoNbs = "115021000";
    entrada.codigoTribIss = "010101";
    entrada.valorCentavos = 150000;
    entrada.descricaoServico = "Desenvolvimento de sistema sob encomenda";
    entrada.observacoes = "Contrato 12/2025";
    return entrada;
}

// Reads through a new service over the shared store, under the key NumeroDpsService itself uses.
// The result is empty while no number has been confirmed for that series and environment.
std::optional<std::int64_t> Cenario::contador(const std::string& serie, int ambiente) {
    return SecureStorageService(store).lerNumeroDps(
        NumeroDpsService::chaveContador(ambiente, PkiTeste::cnpj(), serie));
}

// Throws instead of returning an empty value, so callers can use the fields directly and a wrong
// id shows up in the failure message.
Nota Cenario::nota(std::int64_t id) {
    auto nota = notas->obterPorId(id);
    if (!nota) {
        throw std::runtime_error("nota " + std::to_string(id) + " não existe");
    }
    return *nota;
}

std::vector<LogEntry> Cenario::registros() {
    return log->listarRecentes();
}

// The base goes first because the scenario needs documentos(), and the settings point to the
// sandbox before the scenario creates its client. The virtual options are read here and not in a
// constructor, where a derived test's override would not be called yet.
void ComSandbox::SetUp() {
    TesteComDocumentos::SetUp();
    sandbox = std::make_unique<SandboxSefin>(opcoesSandbox());
    sandbox->apontarConfiguracoes();
    cenario = std::make_unique<Cenario>(documentos(), tempos());
}

void ComSandbox::TearDown() {
    cenario.reset();  // closes the kept connection before the sandbox stops
    sandbox.reset();
    TesteComDocumentos::TearDown();
}

// The company comes first, since the two other steps look up the active company.
std::int64_t ComSandbox::prepararEmissao(std::optional<std::string> inscricaoMunicipal,
                                         std::optional<bool> imExigida) {
    cenario->criarEmpresa(std::move(inscricaoMunicipal), imExigida);
    cenario->importarCertificado();
    return cenario->criarTomador();
}

namespace {
// Keeps the requests of one route, in the order the sandbox lists them. The recorded body is a
// string holding JSON, so it is parsed a second time to reach `campo`; the base64 then goes
// through a temporary file that each turn overwrites.
std::vector<std::string> recebidos(SandboxSefin& sandbox, const std::string& rota, const std::string& campo) {
    std::vector<std::string> documentosRecebidos;
    PastaTemporaria pasta;
    for (const auto& requisicao : sandbox.requisicoes()) {
        if (requisicao.value("rota", "") != rota) {
            continue;
        }
        const auto corpo = nlohmann::json::parse(requisicao.at("corpo").get<std::string>());
        gravarArquivo(pasta / "corpo.b64", corpo.at(campo).get<std::string>());
        // The status tested below is that of gzip, the last command of the pipeline.
        const auto xml = executar("base64 -d " + aspas((pasta / "corpo.b64").string()) + " | gzip -dc");
        if (xml.codigo != 0) {
            throw std::runtime_error("corpo ilegível: " + xml.erro);
        }
        documentosRecebidos.push_back(xml.saida);
    }
    return documentosRecebidos;
}
}  // namespace

std::vector<std::string> dpsRecebidas(SandboxSefin& sandbox) {
    return recebidos(sandbox, "emitir", "dpsXmlGZipB64");
}

std::vector<std::string> eventosRecebidos(SandboxSefin& sandbox) {
    return recebidos(sandbox, "eventos", "pedidoRegistroEventoXmlGZipB64");
}

std::optional<std::string> elemento(const std::string& xml, const std::string& nome) {
    // After the name only a space or the closing bracket may follow, so IM does not match a longer
    // name that starts with it. The prefix and the attributes are optional, and the content may
    // hold no child element: <n:nDPS>4</n:nDPS> gives 4 for nDPS. An empty element gives an empty
    // string, not nullopt.
    const std::regex padrao("<(?:\\w+:)?" + nome + "(?:\\s[^>]*)?>([^<]*)</");
    std::smatch partes;
    if (!std::regex_search(xml, partes, padrao)) {
        return std::nullopt;
    }
    return partes[1].str();
}

}  // namespace quenora::teste
