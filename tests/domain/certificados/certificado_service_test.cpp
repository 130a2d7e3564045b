#include <gtest/gtest.h>

#include "core/errors/app_exception.h"
#include "core/formatters/data_formatter.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "pki_teste.h"
#include "platform/memory_secret_store.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/pkcs12_parser.h"

namespace quenora {
namespace {

using namespace std::chrono;
using teste::PkiDeTeste;

const std::string kCnpjDoCertificado = "11222333000181";
// The test PKI's certificates are dated from the day they are made, so the clock that judges
// them at import stands still at the moment the program starts.
const DataHora kAgora = floor<seconds>(system_clock::now());

const std::string kIteracoesDemais =
    "O certificado usa um número de iterações fora do comum (acima de dois milhões) e foi recusado. "
    "Exporte-o "
    "novamente com as opções padrão.";

// A real database file and an in-memory secret store; the clock stands still at kAgora.
class CertificadoServiceTest : public teste::TesteComDocumentos {
  protected:
    void SetUp() override {
        TesteComDocumentos::SetUp();
        db = std::make_shared<AppDatabase>(documentos() / "quenora.sqlite");
        metadados = std::make_shared<CertificadoMetaRepo>(db);
        servico = std::make_unique<CertificadoService>(metadados, store,
                                                       std::make_shared<RelogioFixo>(kAgora, -3h));
    }
    void TearDown() override {
        servico.reset();
        metadados.reset();
        db.reset();
        TesteComDocumentos::TearDown();
    }

    std::int64_t criarEmpresa(const std::string& cnpj) {
        return db->insert(
            db->empresas(),
            EmpresasCompanion::insert(cnpj, "Empresa " + cnpj, "4205407", "a@b.com.br").valores());
    }

    CertificadoInfo importar(const std::string& arquivo, const std::string& cnpj, std::int64_t empresaId) {
        const auto& pki = PkiDeTeste::instancia();
        return servico->importar(pki.bytes(arquivo), cnpj, empresaId, pki.senha());
    }

    static std::string mensagemDe(const std::function<void()>& operacao) {
        try {
            operacao();
        } catch (const CertificateException& erro) {
            return erro.message();
        }
        return "<nenhum erro>";
    }

    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<CertificadoMetaRepo> metadados;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::unique_ptr<CertificadoService> servico;
};

TEST_F(CertificadoServiceTest, importaGuardaArquivoSenhaEMetadadosSobAChaveDaEmpresa) {
    const auto& pki = PkiDeTeste::instancia();
    const auto id = criarEmpresa(kCnpjDoCertificado);
    const auto chave = "empresa_" + std::to_string(id);
    EXPECT_EQ(servico->chaveDaEmpresa(id), chave);

    const auto info = importar("a1-3des.pfx", kCnpjDoCertificado, id);
    EXPECT_EQ(info.subjectCn, "EMPRESA TESTE LTDA:11222333000181");

    const auto bytes = servico->obterBytes(id);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->bytes().begin(), bytes->bytes().end()),
              pki.bytes("a1-3des.pfx"));
    EXPECT_EQ(servico->obterSenha(id)->texto(), pki.senha());
    EXPECT_TRUE(store->ler("cert_a1_bytes_" + chave).has_value());

    const auto meta = metadados->obterPorEmpresa(id);
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->storageKey, chave);
    EXPECT_EQ(CertificadoInfo::deMetadados(*meta), info);

    const auto material = servico->extrairKeyMaterial(id);
    EXPECT_TRUE(material.privateKeyPem.texto().starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));

    // A re-import writes the other slot, points the row at it and deletes the old entries.
    importar("a1-aes.pfx", kCnpjDoCertificado, id);
    const auto novos = servico->obterBytes(id);
    EXPECT_EQ(std::vector<std::uint8_t>(novos->bytes().begin(), novos->bytes().end()),
              pki.bytes("a1-aes.pfx"));
    EXPECT_EQ(metadados->obterPorEmpresa(id)->storageKey, chave + "_2");
    EXPECT_FALSE(store->ler("cert_a1_bytes_" + chave).has_value());
    EXPECT_FALSE(store->ler("cert_a1_senha_" + chave).has_value());
}

// Throws on the n-th write or delete from arming on, like a process killed at that step.
class StoreQueFalha final : public SecretStore {
  public:
    explicit StoreQueFalha(std::shared_ptr<MemorySecretStore> real) : _real(std::move(real)) {}
    void falharNoPasso(int passo) { _restantes = passo; }
    void desarmar() { _restantes = -1; }
    bool falhou() const { return _falhou; }

    std::optional<Segredo> ler(const std::string& chave) const override { return _real->ler(chave); }
    void gravar(const std::string& chave, std::string_view valor) override {
        passo();
        _real->gravar(chave, valor);
    }
    void apagar(const std::string& chave) override {
        passo();
        _real->apagar(chave);
    }

  private:
    void passo() {
        if (_restantes == 0) {
            _falhou = true;
            _restantes = -1;
            throw SecureStorageException("falha injetada");
        }
        if (_restantes > 0) {
            --_restantes;
        }
    }

    std::shared_ptr<MemorySecretStore> _real;
    int _restantes = -1;
    bool _falhou = false;
};

TEST_F(CertificadoServiceTest, reimportacaoInterrompidaEmQualquerPassoDeixaUmCertificadoCompleto) {
    const auto& pki = PkiDeTeste::instancia();
    const auto bytesDe = [&](std::int64_t id) {
        const auto bytes = servico->obterBytes(id);
        return bytes ? std::vector<std::uint8_t>(bytes->bytes().begin(), bytes->bytes().end())
                     : std::vector<std::uint8_t>{};
    };
    const auto id = criarEmpresa(kCnpjDoCertificado);
    // One and two earlier imports put the current certificate in each of the two slots.
    for (int anteriores = 1; anteriores <= 2; ++anteriores) {
        bool algumPassoFalhou = true;
        for (int passo = 0; algumPassoFalhou; ++passo) {
            SCOPED_TRACE("importações anteriores " + std::to_string(anteriores) + ", passo " +
                         std::to_string(passo));
            const auto memoria = std::make_shared<MemorySecretStore>();
            const auto falhas = std::make_shared<StoreQueFalha>(memoria);
            metadados->removerPorEmpresa(id);
            CertificadoService comFalhas(metadados, falhas, std::make_shared<RelogioFixo>(kAgora, -3h));
            servico = std::make_unique<CertificadoService>(metadados, memoria,
                                                           std::make_shared<RelogioFixo>(kAgora, -3h));
            for (int i = 0; i < anteriores; ++i) {
                comFalhas.importar(pki.bytes("a1-3des.pfx"), kCnpjDoCertificado, id, pki.senha());
            }

            falhas->falharNoPasso(passo);
            bool lancou = false;
            try {
                comFalhas.importar(pki.bytes("a1-aes.pfx"), kCnpjDoCertificado, id, pki.senha());
            } catch (const SecureStorageException&) {
                lancou = true;
            }
            falhas->desarmar();
            algumPassoFalhou = falhas->falhou();

            // The row names a complete certificate: the old one when the import failed.
            EXPECT_EQ(bytesDe(id), pki.bytes(lancou ? "a1-3des.pfx" : "a1-aes.pfx"));
            EXPECT_EQ(servico->obterSenha(id)->texto(), pki.senha());
            EXPECT_NO_THROW(servico->extrairKeyMaterial(id));

            servico->limparOrfaos(id);
            EXPECT_EQ(memoria->ler("cert_a1_bytes_empresa_" + std::to_string(id)).has_value() +
                          memoria->ler("cert_a1_bytes_empresa_" + std::to_string(id) + "_2").has_value(),
                      1);

            // A later import goes through and is the one read back.
            comFalhas.importar(pki.bytes("a1-expirando.pfx"), kCnpjDoCertificado, id, pki.senha());
            EXPECT_EQ(bytesDe(id), pki.bytes("a1-expirando.pfx"));
        }
    }
}

TEST_F(CertificadoServiceTest, certificadoDeOutroCnpjERecusadoSemGravarNada) {
    const auto outra = criarEmpresa("99888777000166");
    EXPECT_EQ(
        mensagemDe([&] { importar("a1-3des.pfx", "99888777000166", outra); }),
        "O certificado é do CNPJ 11222333000181, diferente do CNPJ desta empresa (99888777000166). Importe o "
        "certificado da empresa correta.");
    EXPECT_FALSE(servico->obterBytes(outra).has_value());
    EXPECT_FALSE(servico->obterSenha(outra).has_value());
    EXPECT_FALSE(metadados->obterPorEmpresa(outra).has_value());
}

// Files that cannot issue for the company are refused at import, and nothing is kept.
TEST_F(CertificadoServiceTest, arquivosQueNaoEmitemSaoRecusadosSemGravarNada) {
    const auto id = criarEmpresa(kCnpjDoCertificado);
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"a1-sem-cnpj.pfx",
         "O certificado não identifica o CNPJ de uma empresa (é de pessoa física, de servidor ou de "
         "autoridade "
         "certificadora). Importe o certificado A1 do CNPJ desta empresa."},
        {"a1-chave-corrompida.pfx",
         "A chave privada do certificado está corrompida ou não corresponde ao certificado. Exporte o "
         "certificado A1 novamente."},
        {"a1-so-autenticacao-servidor.pfx",
         "O certificado não permite autenticação de cliente e não é aceito pelo Sistema Nacional. Importe um "
         "certificado A1 de pessoa jurídica (e-CNPJ)."},
        {"a1-so-certificado.pfx",
         "O arquivo não contém a chave privada do certificado e não serve para emitir notas. Exporte o "
         "certificado A1 com a chave privada (.pfx)."},
        // Refused before the 20,000,000 MAC iterations run.
        {"a1-iteracoes-absurdas.pfx", kIteracoesDemais},
    };
    for (const auto& [arquivo, mensagem] : casos) {
        SCOPED_TRACE(arquivo);
        EXPECT_EQ(mensagemDe([&] { importar(arquivo, kCnpjDoCertificado, id); }), mensagem);
    }
    // 500,000 per part is under the limit, but the MAC and two decryptions together are not.
    const auto& pki = PkiDeTeste::instancia();
    EXPECT_EQ(mensagemDe([&] {
                  servico->importar(teste::pkcs12TitularComIteracoes(pki.senha(), 500'000),
                                    kCnpjDoCertificado, id, pki.senha());
              }),
              kIteracoesDemais);
    const std::vector<std::uint8_t> grande(Pkcs12Parser::kTamanhoMaximo + 1, 0x30);
    EXPECT_EQ(mensagemDe([&] { servico->importar(grande, kCnpjDoCertificado, id, "senha"); }),
              "O arquivo é grande demais para ser um certificado A1 (mais de 1 MB). Confira se escolheu o "
              "arquivo .pfx correto.");
    EXPECT_FALSE(servico->obterBytes(id).has_value());
    EXPECT_FALSE(metadados->obterPorEmpresa(id).has_value());
}

// Client authentication decides, and only when the certificate lists extended key usages; the
// usages each fixture lists are read by openssl, not by our parser.
TEST_F(CertificadoServiceTest, usoEstendidoExigeAutenticacaoDeClienteQuandoHaLista) {
    const auto& pki = PkiDeTeste::instancia();
    const auto textoDoCertificado = [&](const std::string& arquivo) {
        const auto r =
            teste::executar("openssl pkcs12 -legacy -in " + teste::aspas((pki / arquivo).string()) +
                            " -passin pass:" + pki.senha() + " -nokeys -clcerts | openssl x509 -noout -text");
        EXPECT_EQ(r.codigo, 0) << r.erro;
        return r.saida;
    };
    const std::string kUsos = "X509v3 Extended Key Usage: \n                ";
    const auto soServidor = textoDoCertificado("a1-so-autenticacao-servidor.pfx");
    EXPECT_NE(soServidor.find(kUsos + "TLS Web Server Authentication\n"), std::string::npos) << soServidor;
    EXPECT_NE(soServidor.find("CN = EMPRESA TESTE LTDA:11222333000181"), std::string::npos);
    EXPECT_NE(
        textoDoCertificado("a1-varios-usos.pfx")
            .find(kUsos +
                  "TLS Web Server Authentication, TLS Web Client Authentication, E-mail Protection, Code "
                  "Signing\n"),
        std::string::npos);
    EXPECT_EQ(textoDoCertificado("a1-sem-uso-estendido.pfx").find("Extended Key Usage"), std::string::npos);

    const auto id = criarEmpresa(kCnpjDoCertificado);
    for (const auto* arquivo : {"a1-varios-usos.pfx", "a1-sem-uso-estendido.pfx"}) {
        SCOPED_TRACE(arquivo);
        servico->remover(id);
        EXPECT_EQ(mensagemDe([&] { importar(arquivo, kCnpjDoCertificado, id); }), "<nenhum erro>");
        EXPECT_TRUE(servico->obterBytes(id).has_value());
        EXPECT_TRUE(metadados->obterPorEmpresa(id).has_value());
    }
}

TEST_F(CertificadoServiceTest, senhaVaziaOuErradaFalhaAntesDeGravar) {
    const auto& pki = PkiDeTeste::instancia();
    const auto id = criarEmpresa(kCnpjDoCertificado);
    EXPECT_EQ(mensagemDe([&] { servico->importar(pki.bytes("a1-3des.pfx"), kCnpjDoCertificado, id, ""); }),
              "Falha ao ler o PKCS#12. Verifique se o arquivo é um certificado A1 válido (.pfx/.p12) e se a "
              "senha está correta.");
    EXPECT_EQ(
        mensagemDe([&] { servico->importar(pki.bytes("a1-3des.pfx"), kCnpjDoCertificado, id, "errada"); }),
        "Falha ao ler o PKCS#12. Verifique se o arquivo é um certificado A1 válido (.pfx/.p12) e se a senha "
        "está correta.");
    EXPECT_FALSE(servico->obterBytes(id).has_value());
    EXPECT_FALSE(metadados->obterPorEmpresa(id).has_value());
}

// A file exported without a password is a valid A1 file: it imports, and the empty password is
// what later reads it.
TEST_F(CertificadoServiceTest, arquivoSemSenhaEImportadoComSenhaVazia) {
    const auto& pki = PkiDeTeste::instancia();
    const auto id = criarEmpresa(kCnpjDoCertificado);
    EXPECT_EQ(
        mensagemDe([&] { servico->importar(pki.bytes("a1-senha-vazia.pfx"), kCnpjDoCertificado, id, ""); }),
        "<nenhum erro>");
    ASSERT_TRUE(servico->obterSenha(id).has_value());
    EXPECT_EQ(servico->obterSenha(id)->texto(), "");
    EXPECT_FALSE(servico->extrairKeyMaterial(id).certificateDer.empty());
}

// A certificate that cannot issue today is refused with the reason, and the one in use stays:
// file, password and metadata row untouched.
TEST_F(CertificadoServiceTest, certificadoQueNaoEmiteHojeNaoSubstituiOAtual) {
    const auto& pki = PkiDeTeste::instancia();
    const auto id = criarEmpresa(kCnpjDoCertificado);
    importar("a1-3des.pfx", kCnpjDoCertificado, id);
    const auto metaAntes = metadados->obterPorEmpresa(id);
    const auto futuro = Pkcs12Parser().parse(pki.bytes("a1-futuro.pfx"), pki.senha());
    const auto hora = DataFormatter::formatDateTimeWithSeconds(futuro.validoDe, RelogioFixo(kAgora, -3h));

    const std::vector<std::pair<std::string, std::string>> casos = {
        {"a1-futuro.pfx", "O certificado só passa a valer em " + hora +
                              " e ainda não serve para emitir notas. Importe-o a partir dessa data."},
        {"a1-expirado.pfx",
         "O certificado expirou em 31/12/2020 21:00:00 e não serve para emitir notas. Importe um certificado "
         "A1 dentro da validade."},
        {"a1-autoassinado.pfx",
         "O certificado é autoassinado e não é aceito pelo Sistema Nacional. Importe um certificado A1 "
         "emitido "
         "por uma autoridade certificadora da ICP-Brasil."},
        {"a1-rsa-1024.pfx",
         "A chave do certificado tem 1024 bits, e o Sistema Nacional exige chave RSA de pelo menos 2048 "
         "bits. "
         "Importe um certificado A1 atual."},
    };
    for (const auto& [arquivo, mensagem] : casos) {
        SCOPED_TRACE(arquivo);
        EXPECT_EQ(mensagemDe([&] { importar(arquivo, kCnpjDoCertificado, id); }), mensagem);
        const auto bytes = servico->obterBytes(id);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes->bytes().begin(), bytes->bytes().end()),
                  pki.bytes("a1-3des.pfx"));
        EXPECT_EQ(metadados->obterPorEmpresa(id), metaAntes);
    }
}

TEST_F(CertificadoServiceTest, semImportacaoAChaveEEmpresaIdENadaEstaGuardado) {
    EXPECT_EQ(servico->chaveDaEmpresa(7), "empresa_7");
    EXPECT_FALSE(servico->obterBytes(7).has_value());
    EXPECT_EQ(mensagemDe([&] { servico->extrairKeyMaterial(7); }),
              "Certificado não encontrado no armazenamento seguro.");
}

TEST_F(CertificadoServiceTest, chaveGravadaNosMetadadosPrevaleceSobreOPadrao) {
    const auto id = criarEmpresa(kCnpjDoCertificado);
    metadados->salvarPorEmpresa(id,
                                CertificadoMetaCompanion::insert(id, "X", kAgora, kAgora, "chave_antiga"));
    store->gravar("cert_a1_senha_chave_antiga", "segredo");
    EXPECT_EQ(servico->chaveDaEmpresa(id), "chave_antiga");
    EXPECT_EQ(servico->obterSenha(id)->texto(), "segredo");
}

TEST_F(CertificadoServiceTest, removerApagaEntradasEMetadados) {
    const auto id = criarEmpresa(kCnpjDoCertificado);
    const auto chave = "empresa_" + std::to_string(id);
    importar("a1-3des.pfx", kCnpjDoCertificado, id);
    servico->remover(id);
    EXPECT_FALSE(store->ler("cert_a1_bytes_" + chave).has_value());
    EXPECT_FALSE(store->ler("cert_a1_senha_" + chave).has_value());
    EXPECT_FALSE(metadados->obterPorEmpresa(id).has_value());
    EXPECT_EQ(mensagemDe([&] { servico->extrairKeyMaterial(id); }),
              "Certificado não encontrado no armazenamento seguro.");
}

TEST_F(CertificadoServiceTest, estadoEMensagemPelosDiasInteirosAteOFim) {
    struct Caso {
        const char* nome;
        std::optional<DataHora> validoAte;
        CertificadoEstado estado;
        std::optional<std::string> mensagem;
        bool podeEmitir;
    };
    const std::string renove = " dias. Renove para evitar bloqueio de emissão.";
    const std::string expirado =
        "Seu certificado digital está expirado. Renove e faça upload novamente para emitir notas.";
    const std::vector<Caso> casos = {
        {"sem certificado", std::nullopt, CertificadoEstado::ausente, std::nullopt, false},
        {"31 dias", kAgora + days{31}, CertificadoEstado::valido, std::nullopt, true},
        {"30 dias e 23 h", kAgora + days{30} + 23h, CertificadoEstado::expiraEmBreve,
         "Seu certificado digital expira em 30" + renove, true},
        {"30 dias", kAgora + days{30}, CertificadoEstado::expiraEmBreve,
         "Seu certificado digital expira em 30" + renove, true},
        {"mais tarde hoje", kAgora + 5h, CertificadoEstado::expiraEmBreve,
         "Seu certificado digital expira em 0" + renove, true},
        {"agora", kAgora, CertificadoEstado::expiraEmBreve, "Seu certificado digital expira em 0" + renove,
         true},
        {"um segundo atrás", kAgora - 1s, CertificadoEstado::expirado, expirado, false},
        {"ano passado", kAgora - days{365}, CertificadoEstado::expirado, expirado, false},
    };
    // The start of validity counts as well: before it the certificate cannot issue.
    const CertificadoInfo futuro{"X", kAgora + 1s, kAgora + days{365}};
    EXPECT_EQ(servico->estado(futuro), CertificadoEstado::aindaNaoValido);
    EXPECT_FALSE(servico->podeEmitir(futuro));
    EXPECT_EQ(servico->mensagemAlerta(futuro),
              "Seu certificado digital só passa a valer em " +
                  DataFormatter::formatDateTimeWithSeconds(kAgora + 1s, RelogioFixo(kAgora, -3h)) +
                  ". Até lá não é possível emitir notas.");
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::optional<CertificadoInfo> info;
        if (caso.validoAte) {
            info = CertificadoInfo{"X", kAgora - days{300}, *caso.validoAte};
        }
        EXPECT_EQ(servico->estado(info), caso.estado);
        EXPECT_EQ(servico->mensagemAlerta(info), caso.mensagem);
        EXPECT_EQ(servico->podeEmitir(info), caso.podeEmitir);
    }
}

TEST(CertificadoService, cnpjDoCertificadoEOPrimeiroTrechoDe14Digitos) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
        {"EMPRESA TESTE LTDA:11222333000181", "11222333000181"},
        {"11222333000181 EMPRESA", "11222333000181"},
        {"A:1122233300018199", "11222333000181"},
        {"JOAO DA SILVA:12345678909", std::nullopt},
        {"A:1122233300018", std::nullopt},
        {"A:1122233.300018199", std::nullopt},
        {"", std::nullopt},
        {"X 123 B:99888777000166 C:11222333000181", "99888777000166"},
    };
    for (const auto& [cn, esperado] : casos) {
        EXPECT_EQ(CertificadoService::cnpjDoCertificado(cn), esperado) << cn;
    }
}

}  // namespace
}  // namespace quenora
