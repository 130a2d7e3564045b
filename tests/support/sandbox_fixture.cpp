/*
 * Runs the sandbox server as a child process and drives it over HTTP. The constructor starts it
 * with the shared test PKI and a scratch folder, waits for the file in which it reports its ports,
 * then checks that its control port answers. From then on, tests can point the process's
 * environment variables at those ports and send faults, clock shifts and rules through the control
 * port. The destructor restores the environment, stops the child and prints its stderr if the test
 * failed.
 */
#include "support/sandbox_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "services/http_client.h"
#include "support/pki/pki_compartilhada.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace quenora::teste {

namespace {

constexpr auto kLimitePartida = std::chrono::seconds(15);
// Time the child gets after SIGTERM before SIGKILL follows.
constexpr auto kLimiteParada = std::chrono::seconds(5);

std::filesystem::path pastaDoBuild() {
    // quenora-cli lives in <build>/cli/.
    return std::filesystem::path(QUENORA_CLI_PATH).parent_path().parent_path();
}

// Keeps an unset variable (nullopt) apart from an empty one (""), which the later restore depends
// on. The value is copied because a later setenv may invalidate getenv's pointer.
std::optional<std::string> variavel(const char* nome) {
    const char* valor = std::getenv(nome);
    return valor == nullptr ? std::nullopt : std::optional<std::string>(valor);
}

// Polls every 20 ms until the child ends or the limit passes. A true result means the child has
// been reaped or can't be waited for, so its pid must not be used again.
bool terminou(int pid, std::chrono::steady_clock::duration limite) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fim) {
        int status = 0;
        const int r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

// The first use in a process may have to generate the PKI, and throws if that fails.
PkiTeste::PkiTeste() : _pasta(pastaPkiCompartilhada()) {}

const PkiTeste& PkiTeste::compartilhada() {
    static const PkiTeste pki;
    return pki;
}

// A file that can't be opened gives an empty vector, not an exception, because lerArquivo doesn't
// check the stream.
std::vector<std::uint8_t> PkiTeste::bytes(const std::string& arquivo) const {
    const std::string conteudo = lerArquivo(pasta() / arquivo);
    return {conteudo.begin(), conteudo.end()};
}

// Optional fields without a value are left out of the object and not sent as null.
nlohmann::json FalhaSandbox::paraJson() const {
    nlohmann::json json{{"rota", rota}, {"tipo", tipo}, {"vezes", vezes}};
    if (status) {
        json["status"] = *status;
    }
    if (codigo) {
        json["codigo"] = *codigo;
    }
    if (descricao) {
        json["descricao"] = *descricao;
    }
    if (complemento) {
        json["complemento"] = *complemento;
    }
    if (corpo) {
        json["corpo"] = *corpo;
    }
    if (contentType) {
        json["contentType"] = *contentType;
    }
    if (atraso) {
        json["atrasoMs"] = atraso->count();
    }
    return json;
}

std::filesystem::path SandboxSefin::executavel() {
    if (auto caminho = variavel("QUENORA_SANDBOX_PATH")) {
        return *caminho;
    }
    return pastaDoBuild() / "tools" / "sandbox" / "sefin-sandbox";
}

SandboxSefin::SandboxSefin(OpcoesSandbox opcoes) : _pasta(std::make_unique<PastaTemporaria>()) {
    const PkiTeste& pki = PkiTeste::compartilhada();
    // The default database lies in the scratch folder and is removed with it; a path given by the
    // caller is used as it is.
    _banco = opcoes.banco.value_or(_pasta->caminho() / "sandbox.sqlite");
    const auto arquivoPortas = _pasta->caminho() / "portas.json";
    const auto saida = _pasta->caminho() / "stdout.txt";
    const auto erros = _pasta->caminho() / "stderr.txt";

    // Joined with commas: 4205407 and 3550308 become "4205407,3550308". An empty list leaves the
    // option off the command line altogether.
    std::string municipios;
    for (const auto& m : opcoes.municipiosExigemIm) {
        municipios += (municipios.empty() ? "" : ",") + m;
    }
    std::vector<std::string> argumentos = {
        executavel().string(),
        "--banco",
        _banco.string(),
        "--certificado",
        opcoes.certificadoServidor.value_or(pki / "servidor.pem").string(),
        "--chave",
        opcoes.chaveServidor.value_or(pki / "servidor.key").string(),
        "--ca-clientes",
        (pki / "cadeia.pem").string(),
        "--arquivo-portas",
        arquivoPortas.string(),
        "--assets",
        (std::filesystem::path(QUENORA_SOURCE_DIR) / "assets").string(),
        "--desvio-relogio",
        std::to_string(opcoes.desvioRelogio.count()),
    };
    if (!municipios.empty()) {
        argumentos.insert(argumentos.end(), {"--municipios-exigem-im", municipios});
    }
    // These pointers lead into the strings of argumentos, so that vector must not change before
    // the spawn. The null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& argumento : argumentos) {
        argv.push_back(argumento.data());
    }
    argv.push_back(nullptr);

    // Files take the output, not pipes: nobody has to drain them while the child runs, and stderr
    // can still be read after it ends.
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&acoes, STDERR_FILENO, erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    // Returns the error number itself and does not search PATH. The child inherits the environment
    // as it is at this moment.
    const int r = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    if (r != 0) {
        throw std::runtime_error("não foi possível iniciar " + executavel().string());
    }
    _pid = pid;

    const auto fim = std::chrono::steady_clock::now() + kLimitePartida;
    // The file's appearance is the sign that the ports are known. Each turn also checks the child,
    // so an early exit fails at once with its stderr and not after fifteen seconds.
    while (!std::filesystem::exists(arquivoPortas)) {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            // waitpid has already reaped the child; its pid may be reused, so nothing may signal
            // it any more.
            _pid = -1;
            throw std::runtime_error("sefin-sandbox terminou ao iniciar: " + lerArquivo(erros));
        }
        if (std::chrono::steady_clock::now() > fim) {
            // A constructor that throws gets no destructor call, so the child must be stopped
            // before leaving.
            parar();
            throw std::runtime_error("sefin-sandbox não ficou pronto a tempo: " + lerArquivo(erros));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto portas = nlohmann::json::parse(lerArquivo(arquivoPortas));
    _porta = portas.at("porta").get<int>();
    _portaCnpj = portas.at("portaCnpj").get<int>();
    _portaControle = portas.at("portaControle").get<int>();
    try {
        // Any answer that parses as JSON passes; a failed request or other text throws, and the
        // child is stopped here for the same reason as above.
        _controle("GET", "/saude");
    } catch (...) {
        parar();
        throw;
    }
}

SandboxSefin::~SandboxSefin() {
    // Stopping comes before the failure check because parar() may itself record a failure, and
    // because stderr is complete only once the child has ended. The scratch folder still exists
    // here, since members are destroyed after this body.
    _restaurarConfiguracoes();
    parar();
    // What the sandbox said helps to understand a failed test.
    if (::testing::Test::HasFailure()) {
        const auto erros = _pasta->caminho() / "stderr.txt";
        if (std::filesystem::exists(erros) && std::filesystem::file_size(erros) > 0) {
            std::cerr << "--- stderr do sefin-sandbox ---\n" << lerArquivo(erros) << std::endl;
        }
    }
}

// Sets _pid to -1 on each path that ends the child, so a repeated call returns at once.
void SandboxSefin::parar() {
    if (_pid <= 0) {
        return;
    }
    int status = 0;
    // Checked before any signal is sent; afterwards an exit of its own could not be told from the
    // one requested below.
    if (::waitpid(_pid, &status, WNOHANG) == _pid) {
        // It ended on its own: that is a failure of the sandbox, not of the code under test.
        ADD_FAILURE() << "sefin-sandbox terminou antes da hora ("
                      << (WIFSIGNALED(status) ? "sinal " + std::to_string(WTERMSIG(status))
                                              : "código " + std::to_string(WEXITSTATUS(status)))
                      << ")";
        _pid = -1;
        return;
    }
    ::kill(_pid, SIGTERM);
    // SIGKILL can't be caught, so the blocking wait that follows it ends, and it leaves no zombie.
    if (!terminou(_pid, kLimiteParada)) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
    _pid = -1;
}

std::string SandboxSefin::urlSefin(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(_porta) + "/SefinNacional";
}

std::string SandboxSefin::urlCnpj() const {
    return "https://127.0.0.1:" + std::to_string(_portaCnpj) + "/cnpj";
}

void SandboxSefin::apontarConfiguracoes() {
    const std::vector<std::pair<const char*, std::string>> valores = {
        {"QUENORA_SEFIN_URL_HOMOLOGACAO", urlSefin("127.0.0.1")},
        {"QUENORA_SEFIN_URL_PRODUCAO", urlSefin("localhost")},
        {"QUENORA_CNPJ_WS_URL", urlCnpj()},
        // The test CA with its intermediate, as the demo mode trusts the sandbox: the national
        // system's signatures carry only the signing certificate.
        {"QUENORA_EXTRA_CA_FILE", (PkiTeste::compartilhada() / "cadeia.pem").string()},
        // The national data environment's distribution, on the same server.
        {"QUENORA_ADN_URL_HOMOLOGACAO", "https://127.0.0.1:" + std::to_string(_porta) + "/contribuintes"},
        {"QUENORA_ADN_URL_PRODUCAO",
         "https://localhost:" + std::to_string(_porta) + "/producao/contribuintes"},
    };
    for (const auto& [nome, valor] : valores) {
        // Saves the old values on the first call only: the list grows from 0 to 6 entries and is
        // then full. A second call would otherwise save the sandbox's own URLs as the ones to
        // restore.
        if (_variaveisAnteriores.size() < valores.size()) {
            _variaveisAnteriores.emplace_back(nome, variavel(nome));
        }
        ::setenv(nome, valor.c_str(), 1);
    }
}

void SandboxSefin::_restaurarConfiguracoes() {
    for (const auto& [nome, valor] : _variaveisAnteriores) {
        if (valor) {
            ::setenv(nome.c_str(), valor->c_str(), 1);
        } else {
            ::unsetenv(nome.c_str());
        }
    }
    // Emptied so that a later apontarConfiguracoes() saves the values afresh.
    _variaveisAnteriores.clear();
}

// Uses plain HTTP and a new client for each call. The status code is not looked at; a body that
// isn't JSON, even an empty one, makes the parse throw.
nlohmann::json SandboxSefin::_controle(const std::string& metodo, const std::string& caminho,
                                       const std::string& corpo) {
    ConfiguracaoHttp configuracao;
    configuracao.urlBase = "http://127.0.0.1:" + std::to_string(_portaControle);
    configuracao.tempos = {std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(10)};
    configuracao.cabecalhos = {{"Content-Type", "application/json"}};
    HttpClient cliente(std::move(configuracao));
    RequisicaoHttp requisicao;
    requisicao.metodo = metodo;
    requisicao.caminho = caminho;
    requisicao.corpo = corpo;
    return nlohmann::json::parse(cliente.enviar(requisicao).corpo);
}

void SandboxSefin::programarFalha(const FalhaSandbox& falha) {
    _controle("POST", "/falhas", falha.paraJson().dump());
}

void SandboxSefin::limparFalhas() {
    _controle("DELETE", "/falhas");
}

void SandboxSefin::definirDesvioRelogio(std::chrono::seconds desvio) {
    // The nested braces build an object: a shift of one hour is sent as {"desvioSegundos":3600}.
    _controle("PUT", "/relogio", nlohmann::json{{"desvioSegundos", desvio.count()}}.dump());
}

void SandboxSefin::definirMunicipiosExigemIm(const std::vector<std::string>& municipios) {
    // Sent as a JSON array, unlike the comma-separated list of the command line; an empty vector
    // becomes [].
    _controle("PUT", "/municipios-exigem-im", nlohmann::json{{"municipios", municipios}}.dump());
}

void SandboxSefin::definirErrosCapitalizados(bool capitalizado) {
    _controle("PUT", "/formato-erros", nlohmann::json{{"capitalizado", capitalizado}}.dump());
}

// The result is a snapshot; call again to see what arrived later.
nlohmann::json SandboxSefin::documentos() {
    return _controle("GET", "/documentos");
}

nlohmann::json SandboxSefin::requisicoes() {
    return _controle("GET", "/requisicoes");
}

nlohmann::json SandboxSefin::ultimaRequisicao() {
    return _controle("GET", "/requisicoes/ultima");
}

}  // namespace quenora::teste
