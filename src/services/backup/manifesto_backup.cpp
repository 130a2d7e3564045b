/*
 * Turns a manifest into JSON text and back, and decides which paths a backup may hold. Reading is
 * all or nothing: deJson gives a manifest whose every path passed caminhoDeBackupSeguro, or none.
 * paraJson makes no such check, so a path outside those rules can be written but not read back.
 */
#include "services/backup/manifesto_backup.h"

#include <nlohmann/json.hpp>

#include "data/db/database.h"

namespace quenora {

std::string ManifestoBackup::paraJson() const {
    nlohmann::json lista = nlohmann::json::array();
    for (const auto& arquivo : arquivos) {
        lista.push_back({{"caminho", arquivo.caminho},
                         {"tamanho", arquivo.tamanho},
                         {"modificadoEm", arquivo.modificadoEm},
                         {"sha256", arquivo.sha256}});
    }
    const nlohmann::json json{
        {"formato", formato}, {"versaoEsquema", versaoEsquema}, {"criadoEm", criadoEm}, {"arquivos", lista}};
    return json.dump(1);
}

std::optional<ManifestoBackup> ManifestoBackup::deJson(const std::string& texto) {
    // The last argument turns parse exceptions off, so bad JSON comes back as a discarded value,
    // tested below.
    const auto json = nlohmann::json::parse(texto, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    // at() and get() throw on a missing field or a wrong type, and the catch turns that into none.
    try {
        ManifestoBackup manifesto;
        manifesto.formato = json.at("formato").get<int>();
        manifesto.versaoEsquema = json.at("versaoEsquema").get<int>();
        manifesto.criadoEm = json.at("criadoEm").get<std::string>();
        if (manifesto.formato != kFormato) {
            return std::nullopt;
        }
        for (const auto& item : json.at("arquivos")) {
            EntradaManifesto entrada{.caminho = item.at("caminho").get<std::string>(),
                                     .tamanho = item.at("tamanho").get<std::uint64_t>(),
                                     .modificadoEm = item.at("modificadoEm").get<std::int64_t>(),
                                     .sha256 = item.at("sha256").get<std::string>()};
            // 64 is the length of a SHA-256 in hex: 32 bytes, two digits each.
            if (!caminhoDeBackupSeguro(entrada.caminho) || entrada.sha256.size() != 64) {
                return std::nullopt;
            }
            manifesto.arquivos.push_back(std::move(entrada));
        }
        return manifesto;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool caminhoDeBackupSeguro(const std::string& caminho) {
    if (caminho == AppDatabase::kNomeArquivo) {
        return true;
    }
    if (caminho.rfind("notas/", 0) != 0 || caminho.find('\\') != std::string::npos ||
        caminho.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t inicio = 0;
    // The <= makes a trailing slash fail: for "notas/" (size 6) the second round starts at 6,
    // reads an empty part and returns false.
    while (inicio <= caminho.size()) {
        const std::size_t fim = std::min(caminho.find('/', inicio), caminho.size());
        const std::string parte = caminho.substr(inicio, fim - inicio);
        if (parte.empty() || parte == "." || parte == "..") {
            return false;
        }
        inicio = fim + 1;
    }
    return true;
}

}  // namespace quenora
