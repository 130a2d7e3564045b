#include "services/certificados/certificado_service.h"

#include <chrono>

#include "core/errors/app_exception.h"
#include "core/formatters/data_formatter.h"

namespace quenora {

namespace {

std::string instanteIso(DataHora instante) {
    const auto dia = std::chrono::floor<std::chrono::days>(instante);
    const std::chrono::year_month_day data{dia};
    const std::chrono::hh_mm_ss hora{instante - dia};
    char texto[64];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(data.year()),
                  static_cast<unsigned>(data.month()), static_cast<unsigned>(data.day()),
                  static_cast<long>(hora.hours().count()), static_cast<long>(hora.minutes().count()),
                  static_cast<long long>(hora.seconds().count()));
    return texto;
}

}  // namespace

CertificadoService::CertificadoService(std::shared_ptr<CertificadoMetaRepo> metadados,
                                       std::shared_ptr<SecretStore> store,
                                       std::shared_ptr<const Relogio> relogio,
                                       std::shared_ptr<AppLogger> logger)
    : _metadados(std::move(metadados)),
      _storage(std::move(store)),
      _parser(logger),
      _relogio(relogio ? std::move(relogio) : Relogio::sistema()),
      _logger(logger ? std::move(logger) : std::make_shared<AppLogger>()) {}

CertificadoInfo CertificadoService::importar(std::span<const std::uint8_t> arquivo,
                                             const std::string& cnpjEmpresa, std::int64_t empresaId,
                                             std::string_view senha) {
    _logger->info("[CertificadoService] importar: bytes=" + std::to_string(arquivo.size()));
    // An empty password is a real one: files exported without a password read with it.

    _logger->info("[CertificadoService] chamando parser.parse...");
    CertificadoInfo info;
    try {
        info = _parser.parse(arquivo, senha);
    } catch (const CertificateException& erro) {
        _logger->info("[CertificadoService] CertificateException no parse: " + erro.message());
        throw;
    } catch (const std::exception& erro) {
        _logger->error("[CertificadoService] erro genérico no parse:", erro);
        throw CertificateException("Não foi possível ler o certificado. Verifique o arquivo e a senha.",
                                   {.detail = erro.what()});
    }
    _logger->info("[CertificadoService] parse OK: subjectCn=" + info.subjectCn +
                  ", validoDe=" + instanteIso(info.validoDe) + ", validoAte=" + instanteIso(info.validoAte));

    // Only a certificate that can issue for this company today is kept: its dates, its key, its
    // CNPJ, its usage. A refused file never takes the place of the certificate in use.
    _exigirValidoHoje(info);
    _parser.verificarParaEmissao(arquivo, senha, cnpjEmpresa);

    // The new certificate goes to the slot the metadata row does not point to, so a failure
    // at any step leaves the row naming a complete certificate: the old one or the new one.
    const bool haviaCertificado = _metadados->obterPorEmpresa(empresaId).has_value();
    const auto atual = chaveDaEmpresa(empresaId);
    const auto nova = haviaCertificado ? _outraChave(empresaId, atual) : _chaveBase(empresaId);

    _logger->info("[CertificadoService] salvando no secure storage...");
    try {
        _storage.salvarCertificado(arquivo, senha, nova);
    } catch (const std::exception& erro) {
        _logger->error("[CertificadoService] erro ao salvar secure storage:", erro);
        throw;
    }
    _logger->info("[CertificadoService] secure storage salvo");

    _logger->info("[CertificadoService] persistindo metadados no banco...");
    try {
        _metadados->salvarPorEmpresa(
            empresaId,
            CertificadoMetaCompanion::insert(empresaId, info.subjectCn, info.validoDe, info.validoAte, nova));
    } catch (const std::exception& erro) {
        _logger->error("[CertificadoService] erro ao persistir metadados:", erro);
        throw;
    }
    _logger->info("[CertificadoService] metadados persistidos");

    // The import is done once the row names the new slot; an old entry left behind is
    // cleared by the next import or by limparOrfaos.
    if (haviaCertificado && atual != nova) {
        try {
            _storage.removerCertificado(atual);
        } catch (const std::exception& erro) {
            _logger->error("[CertificadoService] erro ao apagar o certificado anterior:", erro);
        }
    }
    return info;
}

void CertificadoService::_exigirValidoHoje(const CertificadoInfo& info) const {
    const auto agora = _relogio->agora();
    if (agora < info.validoDe) {
        throw CertificateException("O certificado só passa a valer em " +
                                   DataFormatter::formatDateTimeWithSeconds(info.validoDe, *_relogio) +
                                   " e ainda não serve para emitir notas. Importe-o a partir dessa data.");
    }
    if (agora > info.validoAte) {
        throw CertificateException("O certificado expirou em " +
                                   DataFormatter::formatDateTimeWithSeconds(info.validoAte, *_relogio) +
                                   " e não serve para emitir notas. Importe um certificado A1 dentro da "
                                   "validade.");
    }
}

std::string CertificadoService::_chaveBase(std::int64_t empresaId) {
    return "empresa_" + std::to_string(empresaId);
}

std::string CertificadoService::_outraChave(std::int64_t empresaId, const std::string& atual) {
    const auto base = _chaveBase(empresaId);
    return atual == base ? base + "_2" : base;
}

void CertificadoService::limparOrfaos(std::int64_t empresaId) {
    // Without a row nothing is referenced but the default key, which reads as the certificate.
    if (!_metadados->obterPorEmpresa(empresaId)) {
        return;
    }
    const auto atual = chaveDaEmpresa(empresaId);
    _storage.removerCertificado(_outraChave(empresaId, atual));
}

std::string CertificadoService::chaveDaEmpresa(std::int64_t empresaId) {
    const auto meta = _metadados->obterPorEmpresa(empresaId);
    if (meta && !meta->storageKey.empty()) {
        return meta->storageKey;
    }
    return _chaveBase(empresaId);
}

std::optional<Segredo> CertificadoService::obterBytes(std::int64_t empresaId) {
    return _storage.lerCertificadoBytes(chaveDaEmpresa(empresaId));
}

std::optional<Segredo> CertificadoService::obterSenha(std::int64_t empresaId) {
    return _storage.lerSenha(chaveDaEmpresa(empresaId));
}

KeyMaterial CertificadoService::extrairKeyMaterial(std::int64_t empresaId) {
    const auto chave = chaveDaEmpresa(empresaId);
    const auto bytes = _storage.lerCertificadoBytes(chave);
    const auto senha = _storage.lerSenha(chave);
    if (!bytes || !senha) {
        throw CertificateException("Certificado não encontrado no armazenamento seguro.");
    }
    _logger->info("[CertificadoService] extraindo key material do PKCS#12...");
    return _parser.extrairKeyMaterial(bytes->bytes(), senha->texto());
}

void CertificadoService::remover(std::int64_t empresaId) {
    const auto atual = chaveDaEmpresa(empresaId);
    _storage.removerCertificado(_outraChave(empresaId, atual));
    _storage.removerCertificado(atual);
    _metadados->removerPorEmpresa(empresaId);
}

long long CertificadoService::_diasRestantes(const CertificadoInfo& info) const {
    return std::chrono::duration_cast<std::chrono::days>(info.validoAte - _relogio->agora()).count();
}

CertificadoEstado CertificadoService::estado(const std::optional<CertificadoInfo>& info) const {
    if (!info) {
        return CertificadoEstado::ausente;
    }
    if (_relogio->agora() > info->validoAte) {
        return CertificadoEstado::expirado;
    }
    if (_relogio->agora() < info->validoDe) {
        return CertificadoEstado::aindaNaoValido;
    }
    return _diasRestantes(*info) > 30 ? CertificadoEstado::valido : CertificadoEstado::expiraEmBreve;
}

std::optional<std::string> CertificadoService::mensagemAlerta(
    const std::optional<CertificadoInfo>& info) const {
    switch (estado(info)) {
        case CertificadoEstado::expiraEmBreve:
            return "Seu certificado digital expira em " + std::to_string(_diasRestantes(*info)) +
                   " dias. Renove para evitar bloqueio de emissão.";
        case CertificadoEstado::expirado:
            return "Seu certificado digital está expirado. Renove e faça upload novamente para emitir notas.";
        case CertificadoEstado::aindaNaoValido:
            return "Seu certificado digital só passa a valer em " +
                   DataFormatter::formatDateTimeWithSeconds(info->validoDe, *_relogio) +
                   ". Até lá não é possível emitir notas.";
        case CertificadoEstado::valido:
        case CertificadoEstado::ausente:
            break;
    }
    return std::nullopt;
}

bool CertificadoService::podeEmitir(const std::optional<CertificadoInfo>& info) const {
    const auto situacao = estado(info);
    return situacao == CertificadoEstado::valido || situacao == CertificadoEstado::expiraEmBreve;
}

std::optional<std::string> CertificadoService::cnpjDoCertificado(std::string_view commonName) {
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < commonName.size(); ++i) {
        if (commonName[i] < '0' || commonName[i] > '9') {
            inicio = i + 1;
        } else if (i + 1 - inicio == 14) {
            return std::string(commonName.substr(inicio, 14));
        }
    }
    return std::nullopt;
}

}  // namespace quenora
