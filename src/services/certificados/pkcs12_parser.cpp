#include "services/certificados/pkcs12_parser.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors/app_exception.h"
#include "services/certificados/openssl_provedores.h"
#include "services/certificados/openssl_raii.h"

#include <openssl/x509v3.h>

namespace quenora {

namespace {

using namespace openssl;

constexpr auto kFalhaAoLer =
    "Falha ao ler o PKCS#12. Verifique se o arquivo é um certificado A1 válido (.pfx/.p12) e se a senha "
    "está correta.";
constexpr auto kFalhaAoExtrair = "Falha ao extrair material criptográfico do PKCS#12.";
constexpr auto kChaveNaoRsa =
    "A chave privada do certificado não é RSA. A emissão de NFS-e exige um certificado A1 com chave RSA.";
constexpr auto kDesconhecido = "Desconhecido";
constexpr int kBitsMinimos = 2048;
constexpr auto kGrandeDemais =
    "O arquivo é grande demais para ser um certificado A1 (mais de 1 MB). Confira se escolheu o arquivo .pfx "
    "correto.";
constexpr auto kIteracoesAbsurdas =
    "O certificado usa um número de iterações fora do comum (acima de dois milhões) e foi recusado. "
    "Exporte-o "
    "novamente com as opções padrão.";

constexpr auto kDerivacaoDesconhecida =
    "O certificado protege a senha de um modo que o Quenora não reconhece e foi recusado. Exporte-o "
    "novamente "
    "com as opções padrão.";

using Pbe2ParamPtr = std::unique_ptr<PBE2PARAM, Liberador<PBE2PARAM_free>>;
using Pbkdf2ParamPtr = std::unique_ptr<PBKDF2PARAM, Liberador<PBKDF2PARAM_free>>;
using PbeParamPtr = std::unique_ptr<PBEPARAM, Liberador<PBEPARAM_free>>;

// An iteration count as written; one that does not fit a long (ASN1_INTEGER_get gives -1) or
// is negative counts as more than any limit.
long contagem(const ASN1_INTEGER* valor) {
    const long lido = ASN1_INTEGER_get(valor);
    return lido < 0 ? std::numeric_limits<long>::max() : lido;
}

// The iteration count of a password-based algorithm (PBES1/PKCS#12 PBE or PBES2 with PBKDF2);
// -1 when it has none that can be read (scrypt or another key derivation we cannot bound).
long iteracoes(const X509_ALGOR* algoritmo) {
    if (algoritmo == nullptr) {
        return -1;
    }
    const ASN1_OBJECT* objeto = nullptr;
    int tipo = 0;
    const void* valor = nullptr;
    X509_ALGOR_get0(&objeto, &tipo, &valor, algoritmo);
    if (tipo != V_ASN1_SEQUENCE || valor == nullptr) {
        return -1;
    }
    const auto* sequencia = static_cast<const ASN1_STRING*>(valor);
    if (OBJ_obj2nid(objeto) == NID_pbes2) {
        const Pbe2ParamPtr pbe2(
            static_cast<PBE2PARAM*>(ASN1_item_unpack(sequencia, ASN1_ITEM_rptr(PBE2PARAM))));
        if (!pbe2 || pbe2->keyfunc == nullptr) {
            return -1;
        }
        X509_ALGOR_get0(&objeto, &tipo, &valor, pbe2->keyfunc);
        if (tipo != V_ASN1_SEQUENCE || valor == nullptr) {
            return -1;
        }
        const Pbkdf2ParamPtr kdf(static_cast<PBKDF2PARAM*>(
            ASN1_item_unpack(static_cast<const ASN1_STRING*>(valor), ASN1_ITEM_rptr(PBKDF2PARAM))));
        return kdf && kdf->iter != nullptr ? contagem(kdf->iter) : -1;
    }
    const PbeParamPtr pbe(static_cast<PBEPARAM*>(ASN1_item_unpack(sequencia, ASN1_ITEM_rptr(PBEPARAM))));
    return pbe && pbe->iter != nullptr ? contagem(pbe->iter) : -1;
}

// The key-derivation work one reading of a file may cost, charged before each derivation runs:
// a file cannot multiply it with many encrypted parts. A decryption derives twice (PKCS#12 KDF:
// key and IV; PBKDF2: up to two blocks for the usual ciphers), a MAC check once.
class OrcamentoIteracoes {
  public:
    void cobrar(long iteracoes, int derivacoes) {
        if (iteracoes < 0) {
            ERR_clear_error();
            throw CertificateException(kDerivacaoDesconhecida);
        }
        if (iteracoes > Pkcs12Parser::kIteracoesMaximas ||
            _gasto + iteracoes * derivacoes > Pkcs12Parser::kIteracoesMaximas) {
            ERR_clear_error();
            throw CertificateException(kIteracoesAbsurdas,
                                       {.detail = "iterações: " + std::to_string(iteracoes) + " (já usadas " +
                                                  std::to_string(_gasto) + ")"});
        }
        _gasto += iteracoes * derivacoes;
    }

  private:
    long long _gasto = 0;
};

// A failure of the file's structure or cryptography; the public operations turn it into
// their own CertificateException, with this text as the technical detail.
class FalhaPkcs12 : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file's first private key and all its certificates, in file order.
struct ConteudoPkcs12 {
    EvpPkeyPtr chave;
    PilhaX509Ptr certificados;
};

using SafeBagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), Liberador<[](STACK_OF(PKCS12_SAFEBAG) * p) {
                                        sk_PKCS12_SAFEBAG_pop_free(p, PKCS12_SAFEBAG_free);
                                    }>>;
using AuthSafesPtr =
    std::unique_ptr<STACK_OF(PKCS7),
                    Liberador<[](STACK_OF(PKCS7) * p) { sk_PKCS7_pop_free(p, PKCS7_free); }>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Liberador<PKCS8_PRIV_KEY_INFO_free>>;

// The password as OpenSSL takes it. An empty password has two encodings (none, or the BMP
// terminator alone); the MAC tells which one the file was written with.
struct SenhaOpenSsl {
    const char* texto;
    int tamanho;
};

SenhaOpenSsl verificarMac(PKCS12* p12, const Segredo& senha) {
    const SenhaOpenSsl informada{senha.c_str(), static_cast<int>(senha.tamanho())};
    if (!PKCS12_mac_present(p12)) {
        return informada;
    }
    if (!senha.vazio()) {
        if (PKCS12_verify_mac(p12, informada.texto, informada.tamanho) != 1) {
            throw FalhaPkcs12("MAC do PKCS#12 não confere (senha incorreta ou arquivo corrompido)");
        }
        return informada;
    }
    if (PKCS12_verify_mac(p12, nullptr, 0) == 1) {
        return {nullptr, 0};
    }
    if (PKCS12_verify_mac(p12, "", 0) == 1) {
        return {"", 0};
    }
    throw FalhaPkcs12("MAC do PKCS#12 não confere (senha incorreta ou arquivo corrompido)");
}

// Walks the bags in order (descending into nested SafeContents): keeps the first private
// key, plain or shrouded, and every X.509 certificate.
void lerBags(const STACK_OF(PKCS12_SAFEBAG) * bags, SenhaOpenSsl senha, ConteudoPkcs12& conteudo,
             OrcamentoIteracoes& orcamento) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_keyBag:
                if (!conteudo.chave) {
                    conteudo.chave.reset(EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag)));
                    if (!conteudo.chave) {
                        throw FalhaPkcs12("keyBag ilegível: " + errosPendentes());
                    }
                }
                break;
            case NID_pkcs8ShroudedKeyBag:
                if (!conteudo.chave) {
                    const X509_ALGOR* algoritmo = nullptr;
                    X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algoritmo, nullptr);
                    orcamento.cobrar(iteracoes(algoritmo), 2);
                    const Pkcs8Ptr p8(PKCS12_decrypt_skey(bag, senha.texto, senha.tamanho));
                    if (p8) {
                        conteudo.chave.reset(EVP_PKCS82PKEY(p8.get()));
                    }
                    if (!conteudo.chave) {
                        throw FalhaPkcs12("chave cifrada não decifrável: " + errosPendentes());
                    }
                }
                break;
            case NID_certBag:
                if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                    X509Ptr certificado(PKCS12_SAFEBAG_get1_cert(bag));
                    if (!certificado || sk_X509_push(conteudo.certificados.get(), certificado.get()) == 0) {
                        throw FalhaPkcs12("certBag ilegível: " + errosPendentes());
                    }
                    certificado.release();
                }
                break;
            case NID_safeContentsBag:
                lerBags(PKCS12_SAFEBAG_get0_safes(bag), senha, conteudo, orcamento);
                break;
            default:
                break;
        }
    }
}

ConteudoPkcs12 abrir(std::span<const std::uint8_t> arquivo, std::string_view senha) {
    if (arquivo.size() > Pkcs12Parser::kTamanhoMaximo) {
        throw CertificateException(kGrandeDemais, {.detail = std::to_string(arquivo.size()) + " bytes"});
    }
    carregarProvedoresOpenSsl();
    ERR_clear_error();
    const unsigned char* cursor = arquivo.data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(arquivo.size())));
    if (!p12) {
        throw FalhaPkcs12("arquivo não é um PKCS#12 DER: " + errosPendentes());
    }
    // A password with an embedded NUL cannot be passed to OpenSSL faithfully.
    if (senha.find('\0') != std::string_view::npos) {
        throw FalhaPkcs12("senha com caractere nulo");
    }
    OrcamentoIteracoes orcamento;
    if (PKCS12_mac_present(p12.get())) {
        const ASN1_INTEGER* iteracoesMac = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iteracoesMac, p12.get());
        // An empty password may be checked under both of its encodings.
        orcamento.cobrar(iteracoesMac == nullptr ? 1 : contagem(iteracoesMac), senha.empty() ? 2 : 1);
    }
    const Segredo senhaC(senha);
    const SenhaOpenSsl senhaDoArquivo = verificarMac(p12.get(), senhaC);

    const AuthSafesPtr safes(PKCS12_unpack_authsafes(p12.get()));
    if (!safes) {
        throw FalhaPkcs12("AuthenticatedSafe ilegível: " + errosPendentes());
    }
    ConteudoPkcs12 conteudo{EvpPkeyPtr(), PilhaX509Ptr(sk_X509_new_null())};
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* info = sk_PKCS7_value(safes.get(), i);
        SafeBagsPtr bags;
        switch (OBJ_obj2nid(info->type)) {
            case NID_pkcs7_data:
                bags.reset(PKCS12_unpack_p7data(info));
                break;
            case NID_pkcs7_encrypted:
                if (info->d.encrypted != nullptr && info->d.encrypted->enc_data != nullptr) {
                    orcamento.cobrar(iteracoes(info->d.encrypted->enc_data->algorithm), 2);
                }
                bags.reset(PKCS12_unpack_p7encdata(info, senhaDoArquivo.texto, senhaDoArquivo.tamanho));
                break;
            default:
                continue;  // enveloped (public-key privacy mode) and others: not for A1 files
        }
        if (!bags) {
            throw FalhaPkcs12("SafeContents ilegível: " + errosPendentes());
        }
        lerBags(bags.get(), senhaDoArquivo, conteudo, orcamento);
    }
    return conteudo;
}

// The certificate whose public key is the private key's, if any.
const X509* certificadoDaChave(const ConteudoPkcs12& conteudo) {
    if (!conteudo.chave) {
        return nullptr;
    }
    for (int i = 0; i < sk_X509_num(conteudo.certificados.get()); ++i) {
        X509* certificado = sk_X509_value(conteudo.certificados.get(), i);
        if (X509_check_private_key(certificado, conteudo.chave.get()) == 1) {
            return certificado;
        }
    }
    ERR_clear_error();
    return nullptr;
}

bool chaveRsa(const EVP_PKEY* chave) {
    return EVP_PKEY_get_base_id(chave) == EVP_PKEY_RSA;
}

DataHora instante(const ASN1_TIME* tempo) {
    std::tm campos{};
    if (tempo == nullptr || ASN1_TIME_to_tm(tempo, &campos) != 1) {
        throw CertificateException("Formato de data do certificado não suportado.",
                                   {.detail = "ASN1_TIME inválido"});
    }
    using namespace std::chrono;
    const auto dia =
        year_month_day{year{campos.tm_year + 1900}, month{static_cast<unsigned>(campos.tm_mon + 1)},
                       day{static_cast<unsigned>(campos.tm_mday)}};
    return sys_days{dia} + hours{campos.tm_hour} + minutes{campos.tm_min} + seconds{campos.tm_sec};
}

// The first common name held as UTF8String or PrintableString, in the order of the name's
// RDNs; a common name in another string type is passed over.
std::string commonName(const X509_NAME* nome) {
    const int quantidade = X509_NAME_entry_count(nome);
    for (int i = 0; i < quantidade; ++i) {
        const X509_NAME_ENTRY* entrada = X509_NAME_get_entry(nome, i);
        if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entrada)) != NID_commonName) {
            continue;
        }
        const ASN1_STRING* valor = X509_NAME_ENTRY_get_data(entrada);
        const int tipo = ASN1_STRING_type(valor);
        if (tipo == V_ASN1_UTF8STRING || tipo == V_ASN1_PRINTABLESTRING) {
            return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(valor)),
                    static_cast<std::size_t>(ASN1_STRING_length(valor))};
        }
    }
    return kDesconhecido;
}

CertificadoInfo descrever(const X509* certificado) {
    return {commonName(X509_get_subject_name(certificado)), instante(X509_get0_notBefore(certificado)),
            instante(X509_get0_notAfter(certificado))};
}

std::vector<std::uint8_t> der(const X509* certificado) {
    const int tamanho = i2d_X509(certificado, nullptr);
    if (tamanho <= 0) {
        throw FalhaPkcs12("certificado não codificável: " + errosPendentes());
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tamanho));
    unsigned char* cursor = bytes.data();
    i2d_X509(certificado, &cursor);
    return bytes;
}

// The traditional (PKCS#1 RSAPrivateKey) DER of an RSA key, in a wiped buffer.
Segredo derPkcs1(EVP_PKEY* chave) {
    unsigned char* bruto = nullptr;
    const int tamanho = i2d_PrivateKey(chave, &bruto);
    if (tamanho <= 0 || bruto == nullptr) {
        throw FalhaPkcs12("chave privada não codificável: " + errosPendentes());
    }
    Segredo resultado(std::span<const std::uint8_t>(bruto, static_cast<std::size_t>(tamanho)));
    OPENSSL_clear_free(bruto, static_cast<std::size_t>(tamanho));
    return resultado;
}

template <class Operacao>
auto comMensagem(const char* mensagem, AppLogger& logger, const char* etiqueta, Operacao operacao) {
    try {
        return operacao();
    } catch (const CertificateException& erro) {
        logger.error(std::string(etiqueta) + " falha:", erro);
        throw;
    } catch (const std::exception& erro) {
        logger.error(std::string(etiqueta) + " falha:", erro);
        throw CertificateException(mensagem, {.detail = erro.what()});
    }
}

// 14 consecutive digits at the end of the common name ("EMPRESA LTDA:11222333000181"), and the
// CNPJ of ICP-Brasil's otherName 2.16.76.1.3.3 in the subject alternative names.
std::vector<std::string> cnpjsDoCertificado(const X509* certificado) {
    std::vector<std::string> cnpjs;
    const std::string cn = commonName(X509_get_subject_name(certificado));
    if (cn.size() >= 14) {
        const std::string fim = cn.substr(cn.size() - 14);
        const bool digitos = std::all_of(fim.begin(), fim.end(), [](char c) { return c >= '0' && c <= '9'; });
        const bool separado = cn.size() == 14 || cn[cn.size() - 15] < '0' || cn[cn.size() - 15] > '9';
        if (digitos && separado) {
            cnpjs.push_back(fim);
        }
    }
    using NomesPtr = std::unique_ptr<GENERAL_NAMES, Liberador<GENERAL_NAMES_free>>;
    const NomesPtr nomes(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificado, NID_subject_alt_name, nullptr, nullptr)));
    using ObjetoPtr = std::unique_ptr<ASN1_OBJECT, Liberador<ASN1_OBJECT_free>>;
    const ObjetoPtr oidCnpj(OBJ_txt2obj("2.16.76.1.3.3", 1));
    for (int i = 0; nomes && oidCnpj && i < sk_GENERAL_NAME_num(nomes.get()); ++i) {
        const GENERAL_NAME* nome = sk_GENERAL_NAME_value(nomes.get(), i);
        if (nome->type != GEN_OTHERNAME || OBJ_cmp(nome->d.otherName->type_id, oidCnpj.get()) != 0) {
            continue;
        }
        const ASN1_TYPE* valor = nome->d.otherName->value;
        if (valor != nullptr && (valor->type == V_ASN1_OCTET_STRING ||
                                 valor->type == V_ASN1_PRINTABLESTRING || valor->type == V_ASN1_UTF8STRING)) {
            const ASN1_STRING* texto = valor->value.asn1_string;
            std::string cnpj(reinterpret_cast<const char*>(ASN1_STRING_get0_data(texto)),
                             static_cast<std::size_t>(ASN1_STRING_length(texto)));
            if (cnpj.size() == 14) {
                cnpjs.push_back(std::move(cnpj));
            }
        }
    }
    ERR_clear_error();
    return cnpjs;
}

}  // namespace

Pkcs12Parser::Pkcs12Parser(std::shared_ptr<AppLogger> logger)
    : _logger(logger ? std::move(logger) : std::make_shared<AppLogger>()) {}

CertificadoInfo Pkcs12Parser::parse(std::span<const std::uint8_t> arquivo, std::string_view senha) const {
    return comMensagem(kFalhaAoLer, *_logger, "[Pkcs12Parser]", [&] {
        _logger->info("[Pkcs12Parser] lendo PKCS#12: " + std::to_string(arquivo.size()) + " bytes");
        const auto conteudo = abrir(arquivo, senha);
        if (conteudo.chave && !chaveRsa(conteudo.chave.get())) {
            throw CertificateException(kChaveNaoRsa);
        }
        // A file without a key is described by its first certificate; a file with a key
        // only by the certificate of that key.
        const X509* certificado = certificadoDaChave(conteudo);
        if (!conteudo.chave && sk_X509_num(conteudo.certificados.get()) > 0) {
            certificado = sk_X509_value(conteudo.certificados.get(), 0);
        }
        if (certificado == nullptr) {
            throw CertificateException("Nenhum certificado X.509 encontrado no PKCS#12.");
        }
        auto info = descrever(certificado);
        _logger->info("[Pkcs12Parser] certificado encontrado: subjectCn=" + info.subjectCn);
        return info;
    });
}

KeyMaterial Pkcs12Parser::extrairKeyMaterial(std::span<const std::uint8_t> arquivo,
                                             std::string_view senha) const {
    return comMensagem(kFalhaAoExtrair, *_logger, "[Pkcs12Parser][KeyMat]", [&] {
        const auto conteudo = abrir(arquivo, senha);
        if (!conteudo.chave) {
            throw CertificateException("Chave privada não encontrada no PKCS#12.");
        }
        if (!chaveRsa(conteudo.chave.get())) {
            throw CertificateException(kChaveNaoRsa);
        }
        const X509* certificado = certificadoDaChave(conteudo);
        if (certificado == nullptr) {
            throw CertificateException("Certificado X.509 não encontrado no PKCS#12.");
        }
        const Segredo chaveDer = derPkcs1(conteudo.chave.get());
        KeyMaterial material{_rsaDerToPem(chaveDer.bytes()), der(certificado)};
        _logger->info("[Pkcs12Parser][KeyMat] extração OK");
        return material;
    });
}

void Pkcs12Parser::verificarParaEmissao(std::span<const std::uint8_t> arquivo, std::string_view senha,
                                        std::string_view cnpjEmpresa) const {
    comMensagem(kFalhaAoLer, *_logger, "[Pkcs12Parser][Emissao]", [&] {
        const auto conteudo = abrir(arquivo, senha);
        if (!conteudo.chave) {
            throw CertificateException(
                "O arquivo não contém a chave privada do certificado e não serve para emitir notas. Exporte "
                "o "
                "certificado A1 com a chave privada (.pfx).");
        }
        const EvpPkeyCtxPtr contexto(EVP_PKEY_CTX_new_from_pkey(nullptr, conteudo.chave.get(), nullptr));
        const X509* certificado = certificadoDaChave(conteudo);
        if (!contexto || EVP_PKEY_check(contexto.get()) != 1 || certificado == nullptr) {
            const std::string detalhe = errosPendentes();
            throw CertificateException(
                "A chave privada do certificado está corrompida ou não corresponde ao certificado. Exporte o "
                "certificado A1 novamente.",
                {.detail = detalhe});
        }
        // The national API's TLS accepts neither a short RSA key nor a certificate nobody issued.
        const int bits = EVP_PKEY_get_bits(conteudo.chave.get());
        if (bits < kBitsMinimos) {
            throw CertificateException("A chave do certificado tem " + std::to_string(bits) +
                                       " bits, e o Sistema Nacional exige chave RSA de pelo menos 2048 bits. "
                                       "Importe um certificado A1 atual.");
        }
        if (X509_self_signed(const_cast<X509*>(certificado), 1) == 1) {
            ERR_clear_error();
            throw CertificateException(
                "O certificado é autoassinado e não é aceito pelo Sistema Nacional. Importe um certificado "
                "A1 "
                "emitido por uma autoridade certificadora da ICP-Brasil.");
        }
        ERR_clear_error();
        const auto cnpjs = cnpjsDoCertificado(certificado);
        if (cnpjs.empty()) {
            throw CertificateException(
                "O certificado não identifica o CNPJ de uma empresa (é de pessoa física, de servidor ou de "
                "autoridade certificadora). Importe o certificado A1 do CNPJ desta empresa.");
        }
        if (std::find(cnpjs.begin(), cnpjs.end(), cnpjEmpresa) == cnpjs.end()) {
            throw CertificateException("O certificado é do CNPJ " + cnpjs.front() +
                                       ", diferente do CNPJ desta empresa (" + std::string(cnpjEmpresa) +
                                       "). Importe o certificado da empresa correta.");
        }
        X509* editavel = const_cast<X509*>(certificado);  // the flags are computed on first use
        if ((X509_get_extension_flags(editavel) & EXFLAG_XKUSAGE) != 0 &&
            (X509_get_extended_key_usage(editavel) & XKU_SSL_CLIENT) == 0) {
            throw CertificateException(
                "O certificado não permite autenticação de cliente e não é aceito pelo Sistema Nacional. "
                "Importe um certificado A1 de pessoa jurídica (e-CNPJ).");
        }
        return 0;
    });
}

Segredo Pkcs12Parser::_rsaDerToPem(std::span<const std::uint8_t> der) {
    constexpr std::string_view kInicio = "-----BEGIN RSA PRIVATE KEY-----\n";
    constexpr std::string_view kFim = "\n-----END RSA PRIVATE KEY-----";
    constexpr std::size_t kPorLinha = 64;

    auto base64 = Segredo::comTamanho(4 * ((der.size() + 2) / 3));
    const int escritos = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.dados()), der.data(),
                                         static_cast<int>(der.size()));
    base64.truncar(static_cast<std::size_t>(escritos));

    const auto texto = base64.texto();
    Segredo pem;
    pem.reservar(kInicio.size() + texto.size() + texto.size() / kPorLinha + kFim.size());
    pem.acrescentar(kInicio);
    for (std::size_t inicio = 0; inicio < texto.size(); inicio += kPorLinha) {
        if (inicio > 0) {
            pem.acrescentar("\n");
        }
        pem.acrescentar(texto.substr(inicio, kPorLinha));
    }
    pem.acrescentar(kFim);
    return pem;
}

}  // namespace quenora
