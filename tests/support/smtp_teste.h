#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ambiente_teste.h"

namespace quenora::teste {

// The test SMTP server (tests/support/smtp/servidor_smtp_teste.py, aiosmtpd) on a free loopback
// port: STARTTLS or implicit TLS with the test PKI's server certificate, AUTH with kUsuario and
// kSenha, every accepted message kept in caixa(). Stopped when destroyed.
class ServidorSmtpTeste {
  public:
    static constexpr const char* kUsuario = "quenora";
    static constexpr const char* kSenha = "senha-smtp-teste";

    explicit ServidorSmtpTeste(const std::string& seguranca = "starttls");
    ~ServidorSmtpTeste();
    ServidorSmtpTeste(const ServidorSmtpTeste&) = delete;
    ServidorSmtpTeste& operator=(const ServidorSmtpTeste&) = delete;

    int porta() const { return _porta; }
    std::filesystem::path caixa() const { return _pasta->caminho() / "caixa"; }
    // Faults taken one per use, in order (see the script): "recusarLogin", {"lento": 5}, ...
    void programarFalhas(const nlohmann::json& falhas) const;
    // The captured messages, oldest first.
    std::vector<std::filesystem::path> mensagens() const;

  private:
    std::unique_ptr<PastaTemporaria> _pasta;
    int _pid = -1;
    int _porta = 0;
};

// A captured message as Python's e-mail parser reads it (Subject, From, To, Reply-To, Message-ID,
// remetenteNome, corpo, anexos[{nome, tipo}]); the attachments' bytes go to `pastaAnexos`.
nlohmann::json lerMensagem(const std::filesystem::path& eml, const std::filesystem::path& pastaAnexos);

}  // namespace quenora::teste
