// The API client's own costs: encoding a signed DPS into the request body, and one issue round
// trip against sefin-sandbox on loopback over a kept connection (client-side CPU: the CPU column
// is this thread's time; the sandbox runs in its own process).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "core/formatters/data_formatter.h"
#include "platform/configuracoes.h"
#include "sandbox_local.h"
#include "services/certificados/pkcs12_parser.h"
#include "services/certificados/xml_signer.h"
#include "services/fiscal/dps_builder.h"
#include "services/sefin/gzip_base64.h"
#include "services/sefin/sefin_client.h"
#include "services/sefin/sefin_service.h"
#include "support/dps_exemplo.h"

namespace {

using namespace quenora;
using namespace quenora::bench;

// The sample for the customer company, in the current competência, with a description of
// `tamanhoDescricao` characters.
DpsDados dados(std::int64_t numero, std::size_t tamanhoDescricao) {
    // Varied text, as people type it: words drawn at random from a small vocabulary.
    static const char* const kPalavras[] = {
        "desenvolvimento", "de",         "sistema",   "manutencao",  "corretiva", "evolutiva",  "modulo",
        "financeiro",      "estoque",    "relatorio", "mensal",      "suporte",   "tecnico",    "remoto",
        "horas",           "contrato",   "numero",    "referente",   "ao",        "periodo",    "com",
        "entrega",         "integracao", "API",       "banco",       "dados",     "migracao",   "servidor",
        "treinamento",     "equipe",     "usuarios",  "licenca",     "uso",       "software",   "nuvem",
        "hospedagem",      "backup",     "seguranca", "consultoria", "analise",   "requisitos", "projeto"};
    std::mt19937 aleatorio(static_cast<unsigned>(numero));
    std::string descricao;
    while (descricao.size() < tamanhoDescricao) {
        descricao += kPalavras[aleatorio() % std::size(kPalavras)];
        descricao += aleatorio() % 9 == 0 ? ", " : " ";
        if (aleatorio() % 13 == 0) {
            descricao += std::to_string(aleatorio() % 100000) + " ";
        }
    }
    descricao.resize(tamanhoDescricao);
    return teste::DpsExemplo().tomadorEmpresa().competenciaAtual().numero(numero).descricao(
        std::move(descricao));
}

// A 6 KB signed DPS: the builder's document with a description long enough, and a signature
// block of the real size (random Base64 compresses as badly as a certificate does).
std::string dpsAssinadaDe6Kb() {
    std::mt19937 aleatorio(7);
    std::string certificado(1400, '\0');
    for (auto& c : certificado) {
        c = static_cast<char>(aleatorio());
    }
    std::string assinatura(256, '\0');
    for (auto& c : assinatura) {
        c = static_cast<char>(aleatorio());
    }
    const std::string bloco =
        R"(<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/><SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><Reference URI="#DPS420540721122233300018100001000000000000001"><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/><Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></Transforms><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue>)" +
        codificarBase64(assinatura.substr(0, 32)) +
        "</DigestValue></Reference></SignedInfo><SignatureValue>" + codificarBase64(assinatura) +
        "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + codificarBase64(certificado) +
        "</X509Certificate></X509Data></KeyInfo></Signature>";
    constexpr std::size_t kAlvo = 6 * 1024;
    const std::size_t base = DpsBuilder().build(dados(1, 100)).size() + bloco.size();
    std::string xml = DpsBuilder().build(dados(1, 100 + kAlvo - base));
    xml.insert(xml.rfind("</DPS>"), bloco);
    return xml;
}

void BM_CorpoDaEmissao6Kb(benchmark::State& state) {
    const std::string xml = dpsAssinadaDe6Kb();
    SefinService service(nullptr, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.corpoJson(SefinService::kMembroDps, xml));
    }
    state.counters["xmlBytes"] = static_cast<double>(xml.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_CorpoDaEmissao6Kb)->Unit(benchmark::kMicrosecond);

void BM_EmissaoNoSandbox(benchmark::State& state) {
    std::unique_ptr<SandboxLocal> sandbox;
    try {
        sandbox = std::make_unique<SandboxLocal>("sefin");
    } catch (const std::exception& erro) {
        state.SkipWithError(erro.what());
        return;
    }
    ::setenv("QUENORA_SEFIN_URL_HOMOLOGACAO", sandbox->url.c_str(), 1);
    ::setenv("QUENORA_EXTRA_CA_FILE", (sandbox->pasta / "pki" / "ac-raiz.pem").c_str(), 1);
    const std::string pfx = lerArquivo(sandbox->pasta / "pki" / "a1-3des.pfx");
    const std::vector<std::uint8_t> bytes(pfx.begin(), pfx.end());
    const std::string senha = lerArquivo(sandbox->pasta / "pki" / "senha.txt");

    // Signed beforehand: the loop measures the round trip, not the signature.
    const KeyMaterial material = Pkcs12Parser().extrairKeyMaterial(bytes, senha);
    const PemKeyInfo chave(material.privateKeyPem.texto(), material.certificateDer);
    std::vector<std::string> documentos;
    for (std::int64_t n = 1; n <= state.max_iterations + 1; ++n) {
        documentos.push_back(XmlSigner().sign(chave, DpsBuilder().build(dados(n, 300))));
    }

    auto client = std::make_shared<SefinClient>();
    client->configurar(2, bytes, 1, senha);
    SefinService service(client, nullptr, std::make_shared<AppLogger>(false));
    if (!service.emitir(documentos.back()).sucesso) {  // opens the connection
        state.SkipWithError("o sandbox recusou a DPS");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const EmissaoResult r = service.emitir(documentos[i++]);
        if (!r.sucesso) {
            state.SkipWithError("emissão recusada");
            break;
        }
    }
}
BENCHMARK(BM_EmissaoNoSandbox)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
