/*
 * Builds the mutual-TLS HTTP client for one company, environment and certificate, and keeps it
 * with the data that identifies it. A new client is assembled completely outside the mutex and
 * swapped in at the end, so a failure leaves the current one in place. Readers copy the shared
 * pointer under the same mutex. A caller asks estaConfiguradoPara first, calls configurar when the
 * answer is no, and then takes the client through clienteConfigurado, which throws while there is
 * none.
 */
#include "services/cliente_tls_nacional.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "core/errors/app_exception.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

// Gives nullopt both when the file does not open and when reading breaks off, so each caller can
// throw its own message. An empty file is not a failure and gives an empty string.
std::optional<std::string> lerArquivo(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        return std::nullopt;
    }
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    if (entrada.bad()) {
        return std::nullopt;
    }
    return conteudo.str();
}

}  // namespace

// A null logger is replaced by a default one, which lets logger() and configurar dereference
// _logger without a check.
ClienteTlsNacional::ClienteTlsNacional(Perfil perfil, std::shared_ptr<AppLogger> logger, TemposHttp tempos)
    : _perfil(std::move(perfil)),
      _logger(logger ? std::move(logger) : std::make_shared<AppLogger>()),
      _tempos(tempos) {}

std::string ClienteTlsNacional::_certPreview(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return "vazio";
    }
    static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string preview = "0x";
    // At most eight bytes are shown, high nibble first: the three bytes 30 82 0a give "0x30 82
    // 0a...(3 bytes)".
    const std::size_t n = std::min<std::size_t>(8, bytes.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            preview += ' ';
        }
        preview += kHex[bytes[i] >> 4];
        preview += kHex[bytes[i] & 0x0f];
    }
    return preview + "...(" + std::to_string(bytes.size()) + " bytes)";
}

std::string ClienteTlsNacional::pemsConfiaveis() {
    const auto cadeia = configuracoes::pastaAssets() / kArquivoCadeia;
    auto pems = lerArquivo(cadeia);
    if (!pems) {
        throw SefinException("Não foi possível carregar a cadeia de certificados do Sistema Nacional NFS-e.",
                             {.detail = cadeia.string()});
    }
    // The extra certificates are added to the shipped chain, not used in its place. The newline
    // between them keeps the last line of the first file apart from the first line of the second
    // when the first has no final line break.
    if (auto extra = configuracoes::arquivoCaExtra()) {
        auto pemsExtra = lerArquivo(*extra);
        if (!pemsExtra) {
            throw SefinException("Não foi possível carregar os certificados confiáveis adicionais.",
                                 {.detail = extra->string()});
        }
        *pems += "\n" + *pemsExtra;
    }
    return *pems;
}

void ClienteTlsNacional::configurar(int ambiente, std::span<const std::uint8_t> certBytes,
                                    std::int64_t empresaId, std::string_view senha) {
    // The password is left out of this line; of the certificate it shows the size and the preview.
    _logger->info(_perfil.tag + "configurando: ambiente=" + std::to_string(ambiente) + ", certBytes=" +
                  std::to_string(certBytes.size()) + ", certPreview=" + _certPreview(certBytes));

    ConfiguracaoHttp http;
    http.urlBase = _perfil.urlBase(ambiente);
    http.cabecalhos = _perfil.cabecalhos;
    http.tempos = _tempos;
    http.pemsConfiaveis = pemsConfiaveis();
    http.certificadoCliente = CertificadoCliente{Segredo(certBytes), Segredo(senha)};
    http.renegociacaoLegada = true;
    http.somenteHttps = true;

    std::shared_ptr<const HttpClient> cliente;
    // Only the construction of the client is translated into CertificateException. The
    // SefinException of pemsConfiaveis is thrown earlier and reaches the caller as it is.
    try {
        cliente = std::make_shared<const HttpClient>(std::move(http));
    } catch (const HttpConfiguracaoException& erro) {
        throw CertificateException(
            "Não foi possível usar o certificado digital na conexão com o Sistema Nacional NFS-e. "
            "Verifique o arquivo e a senha.",
            {.detail = erro.what()});
    }

    // The lock covers just the swap, so file reading and client construction above do not hold up
    // readers.
    std::lock_guard trava(_mutex);
    _atual = Configuracao{std::move(cliente), Segredo(certBytes), Segredo(senha), empresaId, ambiente};
}

bool ClienteTlsNacional::estaConfiguradoPara(std::int64_t empresaId, int ambiente,
                                             std::span<const std::uint8_t> certBytes) const {
    std::lock_guard trava(_mutex);
    if (!_atual || !_atual->cliente) {
        return false;
    }
    // The four-iterator std::equal also compares lengths, so a certificate that is a prefix of the
    // stored one does not match. The password takes no part in the comparison.
    const auto guardados = _atual->certBytes.bytes();
    return _atual->empresaId == empresaId && _atual->ambiente == ambiente &&
           std::equal(guardados.begin(), guardados.end(), certBytes.begin(), certBytes.end());
}

std::shared_ptr<const HttpClient> ClienteTlsNacional::httpClient() const {
    std::lock_guard trava(_mutex);
    return _atual ? _atual->cliente : nullptr;
}

std::shared_ptr<const HttpClient> ClienteTlsNacional::clienteConfigurado() const {
    // Works on its own copy of the pointer, so a configurar running in another thread cannot
    // change it between the check and the return.
    auto cliente = httpClient();
    if (!cliente) {
        throw CertificateException(
            "Certificado digital não configurado. Configure o certificado antes de usar a API.");
    }
    return cliente;
}

}  // namespace quenora
