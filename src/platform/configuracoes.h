#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Deployment settings. There is no settings file: each value comes from the environment,
// with the production default when the variable is unset or empty.
namespace quenora::configuracoes {

// QUENORA_DOCUMENTS_DIR, else the user's XDG documents folder, else ~/Documents.
std::filesystem::path pastaDocumentos();

// The platform's temporary directory.
std::filesystem::path pastaTemporaria();

// QUENORA_ASSETS_DIR, else "assets" beside the running executable (Windows, build tree), else
// the installed share/quenora/assets seen from the executable's bin/ or lib/quenora/ folder,
// else the source tree's assets folder (development and tests).
std::filesystem::path pastaAssets();

std::string urlSefinProducao();     // QUENORA_SEFIN_URL_PRODUCAO
std::string urlSefinHomologacao();  // QUENORA_SEFIN_URL_HOMOLOGACAO
std::string urlCnpjWs();            // QUENORA_CNPJ_WS_URL
std::string nomeCnpjWs();           // QUENORA_CNPJ_WS_NOME: the lookup service's display name
std::string urlPortal();            // QUENORA_PORTAL_URL
std::string urlAdnProducao();       // QUENORA_ADN_URL_PRODUCAO: national data environment (ADN)
std::string urlAdnHomologacao();    // QUENORA_ADN_URL_HOMOLOGACAO

// QUENORA_EXTRA_CA_FILE: extra trusted CA certificates in PEM (used with the sandbox).
std::optional<std::filesystem::path> arquivoCaExtra();

}  // namespace quenora::configuracoes
