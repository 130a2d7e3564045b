/*
 * Runs a Python SMTP server as a child process and talks to it through files in a temporary
 * folder: the child reports its port there, reads its faults there and leaves the captured
 * messages there. The constructor waits for the port file, so a constructed object has a port
 * ready to connect to, and the destructor kills and reaps the child. Reading a message back is a
 * separate step that runs a second Python script and parses the JSON it prints.
 */
#include "support/smtp_teste.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/pki/pki_compartilhada.h"

extern char** environ;

namespace quenora::teste {

namespace {

const std::filesystem::path kScripts = std::filesystem::path(QUENORA_SOURCE_DIR) / "tests/support/smtp";

}  // namespace

ServidorSmtpTeste::ServidorSmtpTeste(const std::string& seguranca)
    : _pasta(std::make_unique<PastaTemporaria>()) {
    const auto pki = pastaPkiCompartilhada();
    const auto arquivoPorta = _pasta->caminho() / "porta.json";
    const auto erros = _pasta->caminho() / "stderr.txt";
    std::vector<std::string> argumentos{"/usr/bin/python3", (kScripts / "servidor_smtp_teste.py").string(),
                                        "--pasta",          caixa().string(),
                                        "--arquivo-porta",  arquivoPorta.string(),
                                        "--certificado",    (pki / "servidor.pem").string(),
                                        "--chave",          (pki / "servidor.key").string(),
                                        "--usuario",        kUsuario,
                                        "--senha",          kSenha,
                                        "--seguranca",      seguranca};
    // These pointers refer to the buffers of argumentos, which must stay unchanged until
    // posix_spawn returns. The closing nullptr marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : argumentos) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    // Sending the child's stderr to a file lets the constructor quote it after the child has
    // exited.
    posix_spawn_file_actions_addopen(&acoes, STDERR_FILENO, erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    // posix_spawn returns the error number instead of setting errno.
    if (r != 0) {
        throw std::runtime_error("não foi possível iniciar o servidor SMTP de teste");
    }
    _pid = pid;
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!std::filesystem::exists(arquivoPorta)) {
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has exited, so a
        // crash at startup is reported at once instead of after the 15 seconds.
        if (::waitpid(_pid, nullptr, WNOHANG) == _pid || std::chrono::steady_clock::now() > fim) {
            _pid = -1;
            throw std::runtime_error("o servidor SMTP de teste não iniciou: " + lerArquivo(erros));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    _porta = nlohmann::json::parse(lerArquivo(arquivoPorta)).at("porta").get<int>();
}

ServidorSmtpTeste::~ServidorSmtpTeste() {
    // The guard matters because kill() with pid -1 signals every process the user may signal.
    // SIGKILL cannot be caught, so the wait is short, and it leaves no zombie.
    if (_pid > 0) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
}

void ServidorSmtpTeste::programarFalhas(const nlohmann::json& falhas) const {
    // The .json extension keeps this file out of mensagens(), which collects .eml files.
    gravarArquivo(caixa() / "falhas.json", falhas.dump());
}

std::vector<std::filesystem::path> ServidorSmtpTeste::mensagens() const {
    std::vector<std::filesystem::path> lista;
    for (const auto& entrada : std::filesystem::directory_iterator(caixa())) {
        if (entrada.path().extension() == ".eml") {
            lista.push_back(entrada.path());
        }
    }
    // directory_iterator has no defined order. Sorting by path gives the oldest first as long as
    // the script's file names sort by arrival.
    std::sort(lista.begin(), lista.end());
    return lista;
}

nlohmann::json lerMensagem(const std::filesystem::path& eml, const std::filesystem::path& pastaAnexos) {
    std::filesystem::create_directories(pastaAnexos);
    const auto r = executar("/usr/bin/python3 " + aspas((kScripts / "ler_mensagem.py").string()) + " " +
                            aspas(eml.string()) + " " + aspas(pastaAnexos.string()));
    // Output and errors are kept apart here, unlike a merged 2>&1, because stdout must hold
    // nothing but the JSON.
    if (r.codigo != 0) {
        throw std::runtime_error("ler_mensagem.py falhou: " + r.erro);
    }
    return nlohmann::json::parse(r.saida);
}

}  // namespace quenora::teste
