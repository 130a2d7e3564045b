// Building and signing one DPS with a parsed 2048-bit key: target ≤ 1.05 × one raw RSA-2048
// signature (BM_RsaSha256Bruta, same key, a SignedInfo-sized input). Reading a PKCS#12 with 2048
// iterations: target ≤ 30 ms; importing one at the iteration limit: under 2 s.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/certificados/pkcs12_parser.h"
#include "services/certificados/xml_signer.h"
#include "services/fiscal/dps_builder.h"
#include "support/dps_exemplo.h"

namespace {

using namespace std::chrono;

template <auto Liberar>
struct Liberador {
    template <class T>
    void operator()(T* p) const noexcept {
        Liberar(p);
    }
};
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, Liberador<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Liberador<X509_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Liberador<PKCS12_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, Liberador<EVP_MD_CTX_free>>;

const char* const kSenha = "senha-do-benchmark";

// A 2048-bit RSA key with a self-signed certificate, as a PKCS#12 (3DES, SHA-1 MAC) with
// `iteracoes` for the MAC, the certificates and the key.
std::vector<std::uint8_t> criarPkcs12(int iteracoes) {
    EvpPkeyPtr chave(EVP_RSA_gen(2048));
    X509Ptr certificado(X509_new());
    X509_set_version(certificado.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificado.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificado.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificado.get()), 86400L * 365);
    X509_NAME* nome = X509_get_subject_name(certificado.get());
    X509_NAME_add_entry_by_NID(nome, NID_commonName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("EMPRESA TESTE LTDA:11222333000181"),
                               -1, -1, 0);
    X509_set_issuer_name(certificado.get(), nome);
    X509_set_pubkey(certificado.get(), chave.get());
    X509_sign(certificado.get(), chave.get(), EVP_sha256());
    constexpr int k3Des = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    Pkcs12Ptr p12(PKCS12_create(kSenha, "bench", chave.get(), certificado.get(), nullptr, k3Des, k3Des,
                                iteracoes, iteracoes, 0));
    if (!p12) {
        throw std::runtime_error("PKCS12_create falhou");
    }
    unsigned char* der = nullptr;
    const int tamanho = i2d_PKCS12(p12.get(), &der);
    std::vector<std::uint8_t> resultado(der, der + tamanho);
    OPENSSL_free(der);
    return resultado;
}

// 2048 iterations: what the usual tools write.
const std::vector<std::uint8_t>& pkcs12() {
    static const std::vector<std::uint8_t> bytes = criarPkcs12(2048);
    return bytes;
}

// The costliest file the reader accepts: MAC (one derivation) and two decryptions (two each)
// use up the whole iteration budget.
const std::vector<std::uint8_t>& pkcs12NoLimite() {
    static const std::vector<std::uint8_t> bytes =
        criarPkcs12(static_cast<int>(quenora::Pkcs12Parser::kIteracoesMaximas / 5));
    return bytes;
}

const quenora::KeyMaterial& material() {
    static const auto material = quenora::Pkcs12Parser().extrairKeyMaterial(pkcs12(), kSenha);
    return material;
}

// The sample with every optional element, as the builder writes it.
std::string dps() {
    const quenora::DpsDados d = quenora::teste::DpsExemplo().tomadorEmpresa().completa();
    return quenora::DpsBuilder(std::make_shared<quenora::RelogioFixo>(sys_days{2025y / 4 / 2} + 12h, -3h))
        .build(d);
}

// One raw RSASSA-PKCS1-v1_5 / SHA-256 signature of ~800 bytes (the size of a SignedInfo) with
// the same key, straight through OpenSSL, in its cheapest form: digest fetched and signing
// context prepared once, so the floor is the RSA operation itself.
class RsaBruta {
  public:
    RsaBruta() {
        const auto& pem = material().privateKeyPem;
        std::unique_ptr<BIO, Liberador<BIO_free>> bio(
            BIO_new_mem_buf(pem.c_str(), static_cast<int>(pem.tamanho())));
        _chave.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        _contexto.reset(EVP_PKEY_CTX_new(_chave.get(), nullptr));
        if (!_sha256 || !_contexto || EVP_PKEY_sign_init(_contexto.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(_contexto.get(), RSA_PKCS1_PADDING) != 1 ||
            EVP_PKEY_CTX_set_signature_md(_contexto.get(), _sha256.get()) != 1) {
            throw std::runtime_error("RSA-SHA256 indisponível");
        }
    }
    void assinar() {
        unsigned char hash[EVP_MAX_MD_SIZE];
        unsigned int tamanhoHash = 0;
        EVP_Digest(_dados.data(), _dados.size(), hash, &tamanhoHash, _sha256.get(), nullptr);
        std::size_t tamanho = _assinatura.size();
        EVP_PKEY_sign(_contexto.get(), _assinatura.data(), &tamanho, hash, tamanhoHash);
        benchmark::DoNotOptimize(_assinatura.data());
    }

  private:
    EvpPkeyPtr _chave;
    std::unique_ptr<EVP_MD, Liberador<EVP_MD_free>> _sha256{EVP_MD_fetch(nullptr, "SHA256", nullptr)};
    std::unique_ptr<EVP_PKEY_CTX, Liberador<EVP_PKEY_CTX_free>> _contexto;
    std::string _dados = std::string(800, 'x');
    std::vector<unsigned char> _assinatura = std::vector<unsigned char>(512);
};

void BM_RsaSha256Bruta(benchmark::State& state) {
    RsaBruta rsa;
    for (auto _ : state) {
        rsa.assinar();
    }
}
BENCHMARK(BM_RsaSha256Bruta)->Unit(benchmark::kMicrosecond);

void BM_AssinarDps(benchmark::State& state) {
    const quenora::PemKeyInfo chave(material().privateKeyPem.texto(), material().certificateDer);
    const quenora::XmlSigner signer;
    const auto xml = dps();
    for (auto _ : state) {
        benchmark::DoNotOptimize(signer.sign(chave, xml));
    }
}
BENCHMARK(BM_AssinarDps)->Unit(benchmark::kMicrosecond);

// The CPU time of the calling thread: on a shared machine, time spent waiting for a core is
// nobody's work.
steady_clock::duration tempoDeCpu() {
    timespec agora{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &agora);
    return seconds(agora.tv_sec) + nanoseconds(agora.tv_nsec);
}

// Building and signing a DPS, then one raw signature, in turn in one loop, so machine load weighs
// on both alike; the counter "razao" is the CPU time of the first over the second's (target ≤ 1.05).
void BM_RazaoAssinarDpsPorRsa(benchmark::State& state) {
    const quenora::PemKeyInfo chave(material().privateKeyPem.texto(), material().certificateDer);
    const quenora::XmlSigner signer;
    const quenora::DpsBuilder builder(
        std::make_shared<quenora::RelogioFixo>(sys_days{2025y / 4 / 2} + 12h, -3h));
    const quenora::DpsDados dados = quenora::teste::DpsExemplo().tomadorEmpresa().completa();
    RsaBruta rsa;
    // The first DPS of a builder reads the municipality table (tens of milliseconds, once per
    // process): outside the loop, or it would weigh on every iteration's average.
    benchmark::DoNotOptimize(signer.sign(chave, builder.build(dados)));
    steady_clock::duration tempoDps{}, tempoRsa{};
    for (auto _ : state) {
        const auto t0 = tempoDeCpu();
        benchmark::DoNotOptimize(signer.sign(chave, builder.build(dados)));
        const auto t1 = tempoDeCpu();
        rsa.assinar();
        const auto t2 = tempoDeCpu();
        tempoDps += t1 - t0;
        tempoRsa += t2 - t1;
    }
    state.counters["razao"] = static_cast<double>(tempoDps.count()) / static_cast<double>(tempoRsa.count());
    state.counters["dps_us"] =
        duration<double, std::micro>(tempoDps).count() / static_cast<double>(state.iterations());
    state.counters["rsa_us"] =
        duration<double, std::micro>(tempoRsa).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RazaoAssinarDpsPorRsa)->Unit(benchmark::kMicrosecond);

// Verifying a signed DPS, as the sandbox does for every request (target ≤ 1 ms after the first call).
void BM_VerificarDpsAssinada(benchmark::State& state) {
    const quenora::PemKeyInfo chave(material().privateKeyPem.texto(), material().certificateDer);
    const auto assinado = quenora::XmlSigner().sign(chave, dps());
    if (!quenora::XmlSigner::verificar(assinado).valida) {
        state.SkipWithError("a DPS assinada não foi verificada");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(quenora::XmlSigner::verificar(assinado));
    }
}
BENCHMARK(BM_VerificarDpsAssinada)->Unit(benchmark::kMicrosecond);

void BM_LerPkcs12(benchmark::State& state) {
    const quenora::Pkcs12Parser parser;
    const auto& arquivo = pkcs12();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.parse(arquivo, kSenha));
    }
}
BENCHMARK(BM_LerPkcs12)->Unit(benchmark::kMillisecond);

void BM_ExtrairKeyMaterial(benchmark::State& state) {
    const quenora::Pkcs12Parser parser;
    const auto& arquivo = pkcs12();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.extrairKeyMaterial(arquivo, kSenha));
    }
}
BENCHMARK(BM_ExtrairKeyMaterial)->Unit(benchmark::kMillisecond);

// What importing the worst accepted file costs: the import reads it twice (description, then
// the checks for issuing). Target: under 2 s.
void BM_ImportarPkcs12NoLimite(benchmark::State& state) {
    const quenora::Pkcs12Parser parser;
    const auto& arquivo = pkcs12NoLimite();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.parse(arquivo, kSenha));
        benchmark::DoNotOptimize(parser.extrairKeyMaterial(arquivo, kSenha));
    }
}
BENCHMARK(BM_ImportarPkcs12NoLimite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
