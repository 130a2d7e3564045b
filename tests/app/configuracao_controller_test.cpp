// ConfiguracaoController on a real database file, an in-memory secret store, PKCS#12 files of
// the test PKI and the NFS-e fixtures.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>

#include "app/empresa_ativa_controller.h"
#include "app/executor_dominio.h"
#include "app/formulario_empresa.h"
#include "app/qobject_compartilhado.h"
#include "app/registro_servicos.h"
#include "app/routes/app_routes.h"
#include "app/routes/navegador.h"
#include "app/routes/route_observer.h"
#include "core/validators/regime_tributario_validator.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "platform/memory_secret_store.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/secure_storage_service.h"
#include "services/log_service.h"
#include "teste_documentos.h"
#include "ui/components/seletor_empresa_controller.h"
#include "ui/pages/configuracao/arquivo_selecionado.h"
#include "ui/pages/configuracao/comparativo_xml.h"
#include "ui/pages/configuracao/configuracao_controller.h"
#include "ui/pages/configuracao/configuracao_textos.h"
#include "ui/pages/configuracao/empresa_form_logica.h"
#include "ui/pages/configuracao/validacao_empresa.h"
#include "ui/pages/tomadores/tomador_form_valores.h"

using namespace quenora;

namespace {

// Limit for the polls and waits below, which end as soon as their condition holds; a passing test
// does not spend it.
constexpr int kEsperaMs = 5000;
const std::string kDominioPortal = "www.nfse.gov.br";
// The fixture paths are built from QUENORA_SOURCE_DIR at compile time, so they do not depend on
// the folder the test is started from.
const QString kFixtureNfse = QStringLiteral(QUENORA_SOURCE_DIR "/tests/fixtures/nfse/nfse_homologacao.xml");
// A DPS of the same provider without its name, with regime de apuração 2 and a Simples rate of 6.00.
const QString kFixtureDpsSemNome =
    QStringLiteral(QUENORA_SOURCE_DIR "/tests/fixtures/nfse/dps_sem_nome_do_prestador.xml");

// The provider of nfse_homologacao.xml, as stored when it was registered from that note.
EmpresasCompanion acmeDoXml() {
    auto dados = EmpresasCompanion::insert("12345678000195", "ACME SERVIÇOS DE TECNOLOGIA LTDA", "4205407",
                                           "contato@acme.com.br");
    // The optional columns have to agree with the fixture as well. With one of them different, the
    // import tests that expect no dialog would be asked to compare.
    dados.inscricaoMunicipal = Nulavel<std::string>("98765");
    dados.opcaoSimplesNacional = 3;
    dados.regimeApuracaoSimplesNacional = Nulavel<int>(1);
    dados.regimeEspecialTributacao = Nulavel<int>(0);
    // Digits without a mask, as a save stores them; the form shows them as (48) 99988-7766.
    dados.telefone = Nulavel<std::string>("48999887766");
    return dados;
}

// A keyring that refuses every write, as a locked or missing collection does.
class ChaveiroRecusando final : public SecretStore {
  public:
    // Reading finds nothing instead of failing, so a page opens normally as one without a
    // certificate and the refusal comes at the write.
    std::optional<Segredo> ler(const std::string&) const override { return std::nullopt; }
    void gravar(const std::string&, std::string_view) override {
        // The technical end of this text must not reach the user: the failure test compares `erro`
        // with a plain sentence that lacks it.
        throw SecureStorageException("Armazenamento seguro indisponível: Object does not exist at path");
    }
    void apagar(const std::string&) override {}
};

// The end of one asynchronous operation.
struct Resultado {
    // Empty until the callback ran, which tells "no answer yet" from an answer of false.
    std::optional<bool> valor;
    std::function<void(bool)> receber() {
        // Captures `this`: the Resultado has to stay where it is, neither moved nor destroyed,
        // until the operation has answered.
        return [this](bool v) { valor = v; };
    }
};

}  // namespace

// Tests look at the result from two sides: the controller for what the page shows, and the
// repositories, the log and the secret store for what was kept. Answers of asynchronous steps need
// the event loop, so they are awaited by polling, while steps that must answer at once are
// compared directly after the call.
class ConfiguracaoControllerTest : public QObject {
    Q_OBJECT

    // A real database in a fresh documents folder and the services the route registers.
    struct Ambiente {
        // Declared first on purpose. Members are built in this order, so the folder is in place
        // when the database asks for its default path, and they are destroyed in reverse, so the
        // folder goes after the services.
        DocumentosTemporarios documentos;
        std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
        std::shared_ptr<CertificadoMetaRepo> metadados = std::make_shared<CertificadoMetaRepo>(db);
        std::shared_ptr<LogService> log = std::make_shared<LogService>(db);
        std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
        // Built from `metadados` and `store`, so it stays below them. A test may put another
        // service here before calling `abrir`.
        std::shared_ptr<CertificadoService> certificados =
            std::make_shared<CertificadoService>(metadados, store);

        // Runs before the members are destroyed, giving work still queued on the repositories time
        // to end while their database and folder exist.
        ~Ambiente() { ExecutorDominio::aguardarOcioso(kEsperaMs); }

        // Writes through the repository, past the form's validation. Option 1 needs no regime de
        // apuração, so the company can be saved again from the form as it is. The first company
        // created becomes the active one, and the tests depend on the order of these calls.
        Empresa criar(const std::string& cnpj, const std::string& razao,
                      const std::string& ibge = "3550308") {
            auto dados = EmpresasCompanion::insert(cnpj, razao, ibge, "contato@example.com");
            dados.opcaoSimplesNacional = 1;
            return empresas->criar(std::move(dados));
        }

        // A controller as the route builds it, initialised (onInit) and loaded.
        std::shared_ptr<ConfiguracaoController> abrir(const QVariantMap& argumentos = {}) {
            auto controlador = criarQObjectCompartilhado<ConfiguracaoController>(
                ConfiguracaoController::Servicos{empresas, metadados, log, certificados, nullptr,
                                                 kDominioPortal},
                ConfiguracaoController::Argumentos::deMapa(argumentos));
            // `onInit` starts the load, so the controller is handed out once that load has ended.
            controlador->onInit();
            esperarOcioso(*controlador);
            return controlador;
        }

        // Waits for the two flags and then for the executor's replies, because a step that raises
        // no flag would pass the first wait unseen. A timeout marks the test as failed and returns
        // to the caller.
        static void esperarOcioso(const ConfiguracaoController& controlador) {
            QTRY_VERIFY_WITH_TIMEOUT(!controlador.carregando() && !controlador.salvando(), kEsperaMs);
            QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));
        }

        // Picks one action out of the shared log, so entries written by other steps do not disturb
        // the counts. It looks at what `listarRecentes` returns.
        std::vector<LogEntry> entradasDoLog(int acao) {
            std::vector<LogEntry> entradas;
            for (auto& e : log->listarRecentes()) {
                if (e.acao == acao) {
                    entradas.push_back(std::move(e));
                }
            }
            return entradas;
        }
    };

    // Turns the callback of `salvarEmpresa` into a plain result: true when saved, false when
    // refused or when no answer came in time.
    static bool salvar(ConfiguracaoController& controlador) {
        Resultado resultado;
        controlador.salvarEmpresa(resultado.receber());
        // The macro leaves its function with a bare `return` on a timeout, which does not compile
        // in a function returning bool; the lambda gives it a void one.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(resultado.valor.has_value(), kEsperaMs); }();
        return resultado.valor.value_or(false);
    }

    static QUrl arquivoLocal(const QString& caminho) { return QUrl::fromLocalFile(caminho); }

    // A file with these contents in `pasta`.
    static QString escrever(const QTemporaryDir& pasta, const QString& nome, const QByteArray& conteudo) {
        const QString caminho = pasta.filePath(nome);
        QFile arquivo(caminho);
        // A short write counts as a failure too. qFatal ends the run, since QVERIFY cannot be used
        // in a function that returns a QString. The file is closed when `arquivo` goes out of
        // scope, so its contents are complete when the caller gets the path.
        if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(conteudo) != conteudo.size()) {
            qFatal("não foi possível escrever %s", qUtf8Printable(caminho));
        }
        return caminho;
    }

    // Filled once by `initTestCase` and then read by the certificate tests.
    QTemporaryDir _pki;
    QString _senhaPki;

  private slots:
    // Makes the certificates once for the whole class. If a check fails here, Qt Test skips the
    // test functions instead of letting them run without their files.
    void initTestCase() {
        QVERIFY(_pki.isValid());
        QProcess processo;
        // The script receives the target folder as its argument and leaves the .pfx files and
        // `senha.txt` there.
        processo.start(QStringLiteral(QUENORA_SOURCE_DIR "/tools/pki/make-test-pki.sh"), {_pki.path()});
        QVERIFY(processo.waitForFinished(120000));
        QCOMPARE(processo.exitCode(), 0);
        QFile senha(_pki.filePath("senha.txt"));
        QVERIFY(senha.open(QIODevice::ReadOnly));
        // Used exactly as read, without trimming: a line end in the file would become part of the
        // password.
        _senhaPki = QString::fromUtf8(senha.readAll());
    }

    // --- Route arguments and loading ---------------------------------------------------------

    void routeArguments_data() {
        // The type of a value counts, not just its text. "true" and "4" as text are ignored, while
        // 4.0 is taken as 4, because QML numbers can arrive as doubles; 4.5 is no id.
        QTest::addColumn<QVariantMap>("mapa");
        QTest::addColumn<bool>("nova");
        QTest::addColumn<qlonglong>("id");  // -1: none
        QTest::newRow("nova empresa") << QVariantMap{{"novaEmpresa", true}} << true << -1LL;
        QTest::newRow("nova empresa falsa") << QVariantMap{{"novaEmpresa", false}} << false << -1LL;
        QTest::newRow("texto não é bool") << QVariantMap{{"novaEmpresa", "true"}} << false << -1LL;
        QTest::newRow("id inteiro") << QVariantMap{{"empresaId", 7}} << false << 7LL;
        QTest::newRow("id int64") << QVariantMap{{"empresaId", qint64(9)}} << false << 9LL;
        QTest::newRow("id número do QML") << QVariantMap{{"empresaId", 4.0}} << false << 4LL;
        QTest::newRow("id fracionário") << QVariantMap{{"empresaId", 4.5}} << false << -1LL;
        QTest::newRow("id em texto") << QVariantMap{{"empresaId", "4"}} << false << -1LL;
        QTest::newRow("sem argumentos") << QVariantMap{} << false << -1LL;
    }
    void routeArguments() {
        QFETCH(QVariantMap, mapa);
        QFETCH(bool, nova);
        QFETCH(qlonglong, id);
        const auto argumentos = ConfiguracaoController::Argumentos::deMapa(mapa);
        QCOMPARE(argumentos.novaEmpresa, nova);
        // The column cannot hold "no id", so -1 stands for it and becomes nullopt here, while 7
        // stays 7.
        QCOMPARE(argumentos.empresaId, id < 0 ? std::nullopt : std::optional<std::int64_t>(id));
    }

    // The route asks for a new company although an active one exists, and nothing of that company
    // may show in the form.
    void newCompanyRouteShowsAnEmptyFormEvenWithCompanies() {
        Ambiente ambiente;
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir({{"novaEmpresa", true}});
        QVERIFY(!controlador->empresa().has_value());
        QCOMPARE(controlador->titulo(), QStringLiteral("Nova empresa"));
        // Compared with a default value set, so environment 2 and series 1 below are defaults of
        // the form. They must not count as something the user typed.
        QCOMPARE(controlador->valores(), FormularioEmpresaValores{});
        QCOMPARE(controlador->ambienteAtivo(), 2);
        QCOMPARE(controlador->serieDps(), QStringLiteral("1"));
        QCOMPARE(controlador->ambienteAtivoTexto(), QStringLiteral("Ambiente ativo: Homologação"));
        QVERIFY(!controlador->temAlteracoesNaoSalvas());
    }

    void loadingCopiesTheColumnsAndTakesTheSignature() {
        Ambiente ambiente;
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        // Sets two columns and leaves the others out. The signature below, which still has the
        // name and the e-mail, shows that `atualizar` keeps the columns left out.
        auto dados = EmpresasCompanion{};
        dados.pTotTribSnEscalada = Nulavel<std::int64_t>(600);
        dados.ultimaNfseEmitida = Nulavel<std::int64_t>(15);
        const auto segunda = ambiente.criar("45997418000153", "Alfa Consultoria ME");
        ambiente.empresas->atualizar(segunda.id, dados);

        // The route's id wins over the active company.
        auto controlador = ambiente.abrir({{"empresaId", qint64(segunda.id)}});
        // Alfa was created second and is not active; had the route's id been ignored, Oficina
        // would be loaded here.
        QCOMPARE(controlador->empresaCarregadaId(), std::optional<std::int64_t>(segunda.id));
        QCOMPARE(controlador->titulo(), QStringLiteral("Configuração"));
        QVERIFY(!controlador->empresaAtiva());
        QCOMPARE(controlador->inscricaoMunicipal(), QString());  // NULL shows as ""
        // The rate is kept in hundredths of a percent: 600 is 6,00.
        QCOMPARE(controlador->pTotTribSnTexto(), QStringLiteral("6,00"));
        QCOMPARE(controlador->ultimaNfseEmitidaTexto(), QStringLiteral("15"));
        QCOMPARE(controlador->regimeEspecialTributacaoTexto(), QString());
        // The signature joins the fields with "|": the CNPJ as digits, though the form shows a
        // mask, nothing for a missing text such as the registration, `null` for a missing regime,
        // and the rate as 600. A field that a user can change has to be in it for the change to be
        // noticed.
        QCOMPARE(
            controlador->valores().assinatura(),
            std::string(
                "45997418000153|Alfa Consultoria ME||3550308|1|null|null|600|contato@example.com||2|1|15"));
        QVERIFY(!controlador->temAlteracoesNaoSalvas());

        // The form is compared with what was loaded, not marked as touched: typing the old name
        // back leaves nothing unsaved.
        controlador->definirRazaoSocial(QStringLiteral("Alfa Consultoria e Serviços ME"));
        QVERIFY(controlador->temAlteracoesNaoSalvas());
        controlador->definirRazaoSocial(QStringLiteral("Alfa Consultoria ME"));
        QVERIFY(!controlador->temAlteracoesNaoSalvas());
        // The same rate typed another way is no change.
        controlador->definirPTotTribSnTexto(QStringLiteral("6"));
        // "6" and "6,00" both become 600, so the signature is the same.
        QVERIFY(!controlador->temAlteracoesNaoSalvas());

        // Without an id, the active company; a missing id leads to a new company.
        controlador->carregar(std::nullopt);
        Ambiente::esperarOcioso(*controlador);
        // Oficina was created first and is therefore the active company.
        QCOMPARE(controlador->razaoSocial(), QStringLiteral("Oficina Exemplo Ltda"));
        controlador->carregar(999);
        Ambiente::esperarOcioso(*controlador);
        QVERIFY(!controlador->temEmpresa());
    }

    // The second call sets the same CNPJ, so the count stays 1. An empty rate on a form that has
    // none is no change either, so its count stays 0.
    void propertiesNotifyOnlyOnRealChange() {
        Ambiente ambiente;
        auto controlador = ambiente.abrir();
        QSignalSpy cnpj(controlador.get(), &ConfiguracaoController::cnpjChanged);
        QSignalSpy taxa(controlador.get(), &ConfiguracaoController::pTotTribSnEscaladaChanged);
        controlador->definirCnpj(QStringLiteral("11222333000181"));
        controlador->definirCnpj(QStringLiteral("11222333000181"));
        controlador->definirPTotTribSnTexto(QString());
        QCOMPARE(cnpj.count(), 1);
        QCOMPARE(taxa.count(), 0);
    }

    // --- Saving ------------------------------------------------------------------------------

    void duplicateCnpjNamesTheCompanyThatHasIt() {
        Ambiente ambiente;
        ambiente.criar("45997418000153", "Alfa Consultoria ME");
        // Beta is edited further down; it needs a valid CNPJ of its own to fall back on when the
        // change is refused.
        const auto beta = ambiente.criar("11222333000181", "Beta Serviços");

        // A new company with the CNPJ of another.
        auto nova = ambiente.abrir({{"novaEmpresa", true}});
        nova->copiarCampos({{"cnpj", "45.997.418/0001-53"},
                            {"razaoSocial", "Outra"},
                            {"codigoMunicipioIbge", "3550308"},
                            {"opcaoSimplesNacional", "1"},
                            {"email", "outra@example.com"},
                            {"serieDps", ""}});
        // The empty series in the map does not empty the field, which keeps "1"; otherwise the
        // save would be refused for the series too.
        QCOMPARE(nova->serieDps(), QStringLiteral("1"));
        QVERIFY(!salvar(*nova));
        // The same sentence has to appear twice: after "Empresa não salva: " in the general
        // message, and alone under the CNPJ field.
        QCOMPARE(nova->erroSalvar(),
                 QStringLiteral("Empresa não salva: CNPJ já cadastrado para Alfa Consultoria ME."));
        QCOMPARE(nova->errosCampos().value("cnpj").toString(),
                 QStringLiteral("CNPJ já cadastrado para Alfa Consultoria ME."));
        // What was typed stays in the form.
        QCOMPARE(nova->razaoSocial(), QStringLiteral("Outra"));
        QVERIFY(nova->alteracoesPendentes());
        // A refused save has to release the page, or the user could not correct the field and try
        // again.
        QVERIFY(!nova->salvando());

        // An existing company changed to the CNPJ of another: the same message, nothing written.
        auto editada = ambiente.abrir({{"empresaId", qint64(beta.id)}});
        editada->definirCnpj(QStringLiteral("45997418000153"));
        QVERIFY(!salvar(*editada));
        QCOMPARE(editada->errosCampos().value("cnpj").toString(),
                 QStringLiteral("CNPJ já cadastrado para Alfa Consultoria ME."));
        // The form keeps the refused CNPJ with its mask, while the database still has Beta's old
        // one and no third company.
        QCOMPARE(editada->cnpj(), QStringLiteral("45.997.418/0001-53"));
        QCOMPARE(ambiente.empresas->obterPorId(beta.id)->cnpj, std::string("11222333000181"));
        QCOMPARE(ambiente.empresas->listarTodas().size(), std::size_t{2});
    }

    void savingStoresDigitsAndTheTypedValues() {
        Ambiente ambiente;
        // With no company stored the form opens empty, so the save below inserts a row.
        auto controlador = ambiente.abrir();
        // Option 3 with regime de apuração 2 may have special regime 4; with regime 1 the same
        // save would be refused. The CNPJ comes masked and the rate as "6", to see both converted.
        controlador->copiarCampos({{"cnpj", "11.222.333/0001-81"},
                                   {"razaoSocial", "Oficina Exemplo Ltda"},
                                   {"inscricaoMunicipal", ""},
                                   {"codigoMunicipioIbge", "3550308"},
                                   {"opcaoSimplesNacional", "3"},
                                   {"regimeApuracaoSimplesNacional", "2"},
                                   {"regimeEspecialTributacao", "4"},
                                   {"pTotTribSn", "6"},
                                   {"email", "contato@oficina.example"},
                                   {"telefone", ""},
                                   {"serieDps", "2"},
                                   {"ultimaNfseEmitida", ""}});
        QVERIFY(salvar(*controlador));
        const auto salva = ambiente.empresas->obterAtiva();
        QVERIFY(salva.has_value());
        // The mask is gone and the 14 digits remain.
        QCOMPARE(salva->cnpj, std::string("11222333000181"));
        QCOMPARE(salva->opcaoSimplesNacional, 3);
        QCOMPARE(salva->regimeApuracaoSimplesNacional, std::optional<int>(2));
        QCOMPARE(salva->regimeEspecialTributacao, std::optional<int>(4));
        // "6" typed, 6 * 100 = 600 stored.
        QCOMPARE(salva->pTotTribSnEscalada, std::optional<std::int64_t>(600));
        // An optional field left empty is stored as NULL, not as empty text; the same holds for
        // the phone and the last note number.
        QCOMPARE(salva->inscricaoMunicipal, std::nullopt);
        QCOMPARE(salva->telefone, std::nullopt);
        QCOMPARE(salva->ultimaNfseEmitida, std::nullopt);
        QCOMPARE(salva->serieDps, std::string("2"));
        // The first company is reloaded, now active, and shown as stored.
        QCOMPARE(controlador->empresaCarregadaId(), std::optional<std::int64_t>(salva->id));
        QVERIFY(controlador->empresaAtiva());
        QCOMPARE(controlador->pTotTribSnTexto(), QStringLiteral("6,00"));
        QCOMPARE(controlador->cnpj(), QStringLiteral("11.222.333/0001-81"));
        QVERIFY(!controlador->temAlteracoesNaoSalvas());
        // Typed as bare digits, the CNPJ takes the customer form's mask and is the same value.
        controlador->definirCnpj(QStringLiteral("11222333000181"));
        QCOMPARE(controlador->cnpj(), QStringLiteral("11.222.333/0001-81"));
        QVERIFY(!controlador->temAlteracoesNaoSalvas());
    }

    void savingANewCompanyKeepsItOnThePageUntilMadeActive() {
        Ambiente ambiente;
        const auto ativa = ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        // Lets go of the loaded company. Without this call the save would write over Oficina
        // instead of adding a second company.
        controlador->iniciarNova();
        controlador->copiarCampos({{"cnpj", "45997418000153"},
                                   {"razaoSocial", "Alfa Consultoria ME"},
                                   {"codigoMunicipioIbge", "3304557"},
                                   {"opcaoSimplesNacional", "1"},
                                   {"email", "alfa@consultoria.example"},
                                   {"serieDps", "1"}});
        // The save reloads the page, and that reload has to follow the new company's id rather
        // than the active company.
        QVERIFY(salvar(*controlador));
        QCOMPARE(ambiente.empresas->listarTodas().size(), std::size_t{2});
        // The new company stays on the page, inactive: its certificate goes to it.
        const auto alfa = controlador->empresa();
        QVERIFY(alfa.has_value());
        // A new id shows that a row was added and Oficina was not overwritten.
        QVERIFY(alfa->id != ativa.id);
        QCOMPARE(controlador->razaoSocial(), QStringLiteral("Alfa Consultoria ME"));
        QVERIFY(!controlador->empresaAtiva());
        QCOMPARE(controlador->certificadoEstado(), CertificadoEstado::ausente);
        // Unlike the first company of a database, a later one is not made active by being saved.
        QCOMPARE(ambiente.empresas->obterAtiva()->id, ativa.id);

        // Saving it again keeps it too.
        controlador->definirTelefone(QStringLiteral("2133334444"));
        QVERIFY(salvar(*controlador));
        // The same id before and after: this save updated the row and did not add another.
        QCOMPARE(controlador->empresaCarregadaId(), std::optional<std::int64_t>(alfa->id));
        QCOMPARE(ambiente.empresas->obterPorId(alfa->id)->telefone, std::optional<std::string>("2133334444"));

        // "Tornar ativa" switches the active company and keeps the page on it.
        Resultado ativada;
        // `ativada` has to live until the answer came, hence the poll right after the call.
        controlador->tornarAtiva(ativada.receber());
        QTRY_VERIFY_WITH_TIMEOUT(ativada.valor.has_value(), kEsperaMs);
        QCOMPARE(*ativada.valor, true);
        QCOMPARE(ambiente.empresas->obterAtiva()->id, alfa->id);
        // Changing the active company can reload pages that follow it; this one has to end on
        // Alfa, now shown as active.
        QCOMPARE(controlador->empresaCarregadaId(), std::optional<std::int64_t>(alfa->id));
        QVERIFY(controlador->empresaAtiva());
        QVERIFY(!controlador->salvando());
    }

    void theLastXmlImportShownIsTheLoadedCompanys() {
        Ambiente ambiente;
        const auto outra = ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        const auto acme = ambiente.empresas->criar(acmeDoXml());
        // The log call receives one text and no company id, so the CNPJ inside that text is what
        // ties the entry to ACME.
        ambiente.log->registrarImportXmlConfig(
            LogService::textoImportXmlConfig(acme.cnpj, "nfse_homologacao.xml"));

        auto controlador = ambiente.abrir({{"empresaId", QVariant::fromValue<qint64>(acme.id)}});
        QVERIFY(controlador->ultimaImportacaoTexto().startsWith(QStringLiteral("Última importação: ")));
        controlador->carregar(outra.id);
        Ambiente::esperarOcioso(*controlador);
        // A company without an import has to empty the line, not keep showing ACME's.
        QCOMPARE(controlador->ultimaImportacaoTexto(), QString());
        controlador->carregar(acme.id);
        Ambiente::esperarOcioso(*controlador);
        QVERIFY(!controlador->ultimaImportacaoTexto().isEmpty());
        controlador->iniciarNova();
        // Compared right after `iniciarNova`: the line is cleared by the call itself, without a
        // load.
        QCOMPARE(controlador->ultimaImportacaoTexto(), QString());
        // The same answer from a new controller, so the empty line does not depend on what was
        // loaded before.
        QCOMPARE(
            ambiente.abrir({{"empresaId", QVariant::fromValue<qint64>(outra.id)}})->ultimaImportacaoTexto(),
            QString());
    }

    void changingTheMunicipalityResetsImExigida() {
        Ambiente ambiente;
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda", "3550308");
        // The call names no company; with one stored, it lands on the active one.
        ambiente.empresas->atualizarImExigida(true);
        auto controlador = ambiente.abrir();

        // First a change that has nothing to do with the municipality: the stored answer about the
        // registration has to survive that save.
        controlador->definirEmail(QStringLiteral("novo@oficina.example"));
        QVERIFY(salvar(*controlador));
        QCOMPARE(ambiente.empresas->obterAtiva()->imExigidaMunicipio, std::optional<bool>(true));

        controlador->definirCodigoMunicipioIbge(QStringLiteral("3304557"));
        QVERIFY(salvar(*controlador));
        const auto salva = ambiente.empresas->obterAtiva();
        QCOMPARE(salva->codigoMunicipioIbge, std::string("3304557"));
        // NULL and not false: the old answer was about the old municipality, and for the new one
        // nothing is known yet.
        QCOMPARE(salva->imExigidaMunicipio, std::nullopt);
    }

    // --- Environment -------------------------------------------------------------------------

    void switchingTheEnvironmentStoresAtOnceAndIsNoUnsavedChange() {
        Ambiente ambiente;
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        QVERIFY(controlador->empresaAtiva());
        controlador->alternarAmbiente(1);
        // Polled, because the form takes the new value after the store has answered.
        QTRY_COMPARE_WITH_TIMEOUT(controlador->ambienteAtivo(), 1, kEsperaMs);
        QCOMPARE(ambiente.empresas->obterAtiva()->ambienteAtivo, 1);
        QCOMPARE(controlador->ambienteAtivoTexto(), QStringLiteral("Ambiente ativo: Produção"));
        const auto log = ambiente.entradasDoLog(LogService::kConfigAmbiente);
        // One entry for one switch, with the environment written by its name.
        QCOMPARE(log.size(), std::size_t{1});
        QCOMPARE(log.front().detalhe, std::string("Ambiente alterado para Produção."));
        // Already stored: leaving the screen has nothing to discard.
        QVERIFY(!controlador->temAlteracoesNaoSalvas());
        // The environment is part of the signature (the 2 before the series), so the loaded
        // signature has to move with it. Without that, a switch already stored would look like an
        // unsaved change.
        QVERIFY(!controlador->alteracoesPendentes());

        // Reads the company again, which shows that 1 came from the database and was not just left
        // in the form.
        controlador->carregar(std::nullopt);
        Ambiente::esperarOcioso(*controlador);
        QVERIFY(!controlador->temAlteracoesNaoSalvas());
        QCOMPARE(controlador->ambienteAtivo(), 1);
    }

    // An ignored request has to leave three things alone: the form, the stored company and the
    // log.
    void switchingTheEnvironmentNeedsTheLoadedActiveCompany() {
        Ambiente ambiente;
        const auto ativa = ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        const auto outra = ambiente.criar("45997418000153", "Alfa Consultoria ME");
        // No company loaded, then a company that is not the active one.
        for (const QVariantMap& argumentos :
             {QVariantMap{{"novaEmpresa", true}}, QVariantMap{{"empresaId", qint64(outra.id)}}}) {
            auto controlador = ambiente.abrir(argumentos);
            controlador->alternarAmbiente(1);
            // Waits until idle before looking, so that a switch started by mistake would have had
            // time to show.
            Ambiente::esperarOcioso(*controlador);
            QCOMPARE(controlador->ambienteAtivo(), 2);
        }
        // The active company is checked as well: a request made on another company's page must not
        // reach it.
        QCOMPARE(ambiente.empresas->obterPorId(ativa.id)->ambienteAtivo, 2);
        QCOMPARE(ambiente.entradasDoLog(LogService::kConfigAmbiente).size(), std::size_t{0});
    }

    // --- Certificate -------------------------------------------------------------------------

    void certificateImportWithoutFileCallsNothing() {
        Ambiente ambiente;
        const auto empresa = ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        // A started import would raise `salvando` and end with the signal below, so two counts of
        // zero show that none began.
        QSignalSpy salvando(controlador.get(), &ConfiguracaoController::salvandoChanged);
        QSignalSpy concluida(controlador.get(), &ConfiguracaoController::certificadoImportacaoConcluida);

        ArquivoSelecionado arquivo;
        // A missing object and an object without a file get the same answer, returned directly by
        // the call.
        QCOMPARE(controlador->importarCertificadoSelecionado(nullptr, QStringLiteral("senha")),
                 QStringLiteral("Selecione um arquivo de certificado."));
        QCOMPARE(controlador->importarCertificadoSelecionado(&arquivo, QStringLiteral("senha")),
                 QStringLiteral("Selecione um arquivo de certificado."));
        // `carregar` returns the error text, so an empty text means the file was read. Choosing a
        // file must not import it: the checks below still expect nothing stored.
        QCOMPARE(arquivo.carregar(arquivoLocal(_pki.filePath("a1-3des.pfx"))), QString());
        QCOMPARE(arquivo.descricao(), QStringLiteral("Arquivo: a1-3des.pfx"));

        Ambiente::esperarOcioso(*controlador);
        QCOMPARE(salvando.count(), 0);
        QCOMPARE(concluida.count(), 0);
        QVERIFY(!ambiente.metadados->obterPorEmpresa(empresa.id).has_value());
        // The bytes are kept under a key made from the company's id, such as "empresa_1".
        QVERIFY(
            !ambiente.store->ler(SecureStorageService::chaveBytes("empresa_" + std::to_string(empresa.id))));
    }

    void certificateImportStoresLogsAndJudges_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<int>("estado");
        // The beginning of the alert is compared because the number of days left depends on the
        // day of the run. Empty means that no alert is expected.
        QTest::addColumn<QString>("inicioAlerta");
        QTest::addColumn<bool>("semSenha");
        QTest::newRow("válido") << "a1-3des.pfx" << int(CertificadoEstado::valido) << QString() << false;
        QTest::newRow("expira em breve") << "a1-expirando.pfx" << int(CertificadoEstado::expiraEmBreve)
                                         << "Seu certificado digital expira em " << false;
        // A file exported without a password imports with the field left empty.
        QTest::newRow("sem senha") << "a1-senha-vazia.pfx" << int(CertificadoEstado::valido) << QString()
                                   << true;
    }
    void certificateImportStoresLogsAndJudges() {
        QFETCH(QString, arquivo);
        QFETCH(int, estado);
        QFETCH(QString, inicioAlerta);
        QFETCH(bool, semSenha);
        Ambiente ambiente;
        const auto empresa = ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        // Starts without a certificate, so what is found after the import comes from it.
        QVERIFY(!controlador->temCertificado());
        QCOMPARE(controlador->certificadoEstadoNome(), QStringLiteral("ausente"));

        ArquivoSelecionado selecionado;
        QCOMPARE(selecionado.carregar(arquivoLocal(_pki.filePath(arquivo))), QString());
        QSignalSpy concluida(controlador.get(), &ConfiguracaoController::certificadoImportacaoConcluida);
        // The returned text is an immediate refusal; empty means the import was accepted. Whether
        // it worked comes later with the signal.
        QCOMPARE(controlador->importarCertificadoSelecionado(&selecionado, semSenha ? QString() : _senhaPki),
                 QString());
        QTRY_COMPARE_WITH_TIMEOUT(concluida.count(), 1, kEsperaMs);
        QCOMPARE(concluida.at(0).at(0).toBool(), true);
        QVERIFY(!controlador->salvando());
        QCOMPARE(int(controlador->certificadoEstado()), estado);
        QCOMPARE(controlador->certificadoNome(), QStringLiteral("EMPRESA TESTE LTDA:11222333000181"));
        QVERIFY(controlador->certificadoValidade().startsWith(QStringLiteral("Válido de ")));
        // An empty prefix fits every text, so for a valid certificate the next line is the one
        // that proves there is no alert.
        QVERIFY(controlador->mensagemAlertaCertificadoTexto().startsWith(inicioAlerta));
        QCOMPARE(inicioAlerta.isEmpty(), !controlador->mensagemAlertaCertificado().has_value());
        const auto log = ambiente.entradasDoLog(LogService::kCertificadoImport);
        // One import, one entry; the name in it is the one the certificate carries.
        QCOMPARE(log.size(), std::size_t{1});
        QCOMPARE(log.front().detalhe,
                 std::string("Certificado \"EMPRESA TESTE LTDA:11222333000181\" importado."));
        QVERIFY(
            ambiente.store->ler(SecureStorageService::chaveBytes("empresa_" + std::to_string(empresa.id))));

        // A new load shows the stored certificate the same way.
        const auto info = controlador->certificadoInfo();
        // The first result was set by the import, this one comes from storage. Comparing the whole
        // info catches a field that is shown but not kept.
        controlador->carregar(std::nullopt);
        Ambiente::esperarOcioso(*controlador);
        QCOMPARE(controlador->certificadoInfo(), info);
        QCOMPARE(int(controlador->certificadoEstado()), estado);
    }

    void certificateFailuresReportThroughErro() {
        Ambiente ambiente;
        // Read once; the three attempts below build their Segredo from these bytes.
        const auto pfx = ArquivoSelecionado::ler(arquivoLocal(_pki.filePath("a1-3des.pfx")));

        // Opened before a company exists, which is the case the first check needs.
        auto semEmpresa = ambiente.abrir();
        Resultado antes;
        semEmpresa->importarCertificado(Segredo(pfx.bytes.bytes()), Segredo(_senhaPki.toStdString()),
                                        antes.receber());
        // Compared without a wait: the missing company is noticed before work is queued, so the
        // callback has already run.
        QCOMPARE(antes.valor, std::optional<bool>(false));
        QCOMPARE(semEmpresa->erro(), QStringLiteral("Salve a empresa antes de importar o certificado."));

        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        Resultado errada;
        controlador->importarCertificado(Segredo(pfx.bytes.bytes()), Segredo(std::string_view("errada")),
                                         errada.receber());
        QTRY_VERIFY_WITH_TIMEOUT(errada.valor.has_value(), kEsperaMs);
        QCOMPARE(*errada.valor, false);
        // A failed import has to release the page like a successful one.
        QVERIFY(!controlador->salvando());
        QCOMPARE(controlador->erro(), QStringLiteral("Senha incorreta ou arquivo de certificado inválido."));

        // A keyring that refuses is told plainly, without its technical detail.
        ambiente.certificados =
            std::make_shared<CertificadoService>(ambiente.metadados, std::make_shared<ChaveiroRecusando>());
        // Controllers opened earlier keep the service they were built with, so a new one is needed
        // to meet the refusing keyring.
        auto semChaveiro = ambiente.abrir();
        Resultado recusada;
        semChaveiro->importarCertificado(Segredo(pfx.bytes.bytes()), Segredo(_senhaPki.toStdString()),
                                         recusada.receber());
        QTRY_VERIFY_WITH_TIMEOUT(recusada.valor.has_value(), kEsperaMs);
        QCOMPARE(*recusada.valor, false);
        QCOMPARE(
            semChaveiro->erro(),
            QStringLiteral("Não foi possível guardar o certificado no chaveiro do sistema. Verifique se o "
                           "chaveiro está desbloqueado e tente novamente."));
        QVERIFY(!controlador->temCertificado());
        // None of the three failed attempts may leave an entry, since the log tells of imports
        // that worked.
        QCOMPARE(ambiente.entradasDoLog(LogService::kCertificadoImport).size(), std::size_t{0});
    }

    // --- XML import --------------------------------------------------------------------------

    void importWithoutCompanyFillsTheFormDirectly() {
        Ambiente ambiente;
        auto controlador = ambiente.abrir();
        // The import is a conversation: the controller emits a request and goes on when the
        // matching answer method is called. The spies show which questions were asked on the way.
        QSignalSpy arquivo(controlador.get(), &ConfiguracaoController::arquivoXmlSolicitado);
        QSignalSpy pergunta(controlador.get(), &ConfiguracaoController::confirmacaoSolicitada);
        QSignalSpy comparativo(controlador.get(), &ConfiguracaoController::comparativoSolicitado);
        Resultado resultado;
        controlador->importarXml(resultado.receber());
        // The request for the file goes out during `importarXml` itself, before the event loop
        // runs.
        QCOMPARE(arquivo.count(), 1);
        QVERIFY(controlador->importandoXml());
        controlador->responderArquivoXml(arquivoLocal(kFixtureNfse));
        QTRY_VERIFY_WITH_TIMEOUT(resultado.valor.has_value(), kEsperaMs);
        QCOMPARE(*resultado.valor, true);
        // With no company loaded there is no CNPJ to differ and no value to compare, so both
        // dialogs are left out.
        QCOMPARE(pergunta.count(), 0);
        QCOMPARE(comparativo.count(), 0);
        QVERIFY(!controlador->importandoXml());

        // Fields not set here keep their defaults, so the comparison also shows that the import
        // leaves the environment, the series and the rate alone.
        FormularioEmpresaValores esperado;
        esperado.cnpj = "12.345.678/0001-95";  // shown masked, stored as digits
        esperado.razaoSocial = "ACME SERVIÇOS DE TECNOLOGIA LTDA";
        esperado.inscricaoMunicipal = "98765";
        esperado.codigoMunicipioIbge = "4205407";
        esperado.opcaoSimplesNacional = 3;
        esperado.regimeApuracaoSimplesNacional = 1;
        esperado.regimeEspecialTributacao = 0;
        esperado.email = "contato@acme.com.br";
        esperado.telefone = "(48) 99988-7766";  // shown masked, stored as digits
        QCOMPARE(controlador->valores(), esperado);
        QCOMPARE(controlador->opcaoSimplesNacionalTexto(), QStringLiteral("3"));
        QCOMPARE(controlador->regimeEspecialTributacaoTexto(), QStringLiteral("0"));
        // The form was filled without a save, so leaving the page now has to count as losing
        // changes.
        QVERIFY(controlador->temAlteracoesNaoSalvas());
        // Nothing reaches the database until the user saves.
        QCOMPARE(ambiente.empresas->listarTodas().size(), std::size_t{0});
        // The entry of the import waits for the save as well.
        QCOMPARE(ambiente.entradasDoLog(LogService::kImportXmlConfig).size(), std::size_t{0});
    }

    void sameDataAppliesWithoutDialogAndIsLoggedAtTheNextSave() {
        Ambiente ambiente;
        // Stored equal to the note in the fixture, so the comparison finds nothing to show.
        ambiente.empresas->criar(acmeDoXml());
        auto controlador = ambiente.abrir();
        QCOMPARE(controlador->ultimaImportacaoTexto(), QString());
        QSignalSpy pergunta(controlador.get(), &ConfiguracaoController::confirmacaoSolicitada);
        QSignalSpy comparativo(controlador.get(), &ConfiguracaoController::comparativoSolicitado);
        Resultado resultado;
        controlador->importarXml(resultado.receber());
        controlador->responderArquivoXml(arquivoLocal(kFixtureNfse));
        QTRY_VERIFY_WITH_TIMEOUT(resultado.valor.has_value(), kEsperaMs);
        QCOMPARE(*resultado.valor, true);
        QCOMPARE(pergunta.count(), 0);
        QCOMPARE(comparativo.count(), 0);
        // The import changed no field, yet the provider is remembered. That is how the next save
        // knows there is an import to log even though the form has no change.
        QVERIFY(!controlador->temAlteracoesNaoSalvas());
        QVERIFY(controlador->prestadorImportado().has_value());

        QVERIFY(salvar(*controlador));
        const auto log = ambiente.entradasDoLog(LogService::kImportXmlConfig);
        QCOMPARE(log.size(), std::size_t{1});
        QCOMPARE(log.front().detalhe,
                 std::string("Importação XML: CNPJ 12345678000195, arquivo nfse_homologacao.xml"));
        // The save uses up the remembered import; if it stayed, the second save below would log it
        // again.
        QVERIFY(!controlador->prestadorImportado().has_value());
        // Polled, because the line can be refreshed after the save has answered.
        QTRY_VERIFY_WITH_TIMEOUT(
            controlador->ultimaImportacaoTexto().startsWith(QStringLiteral("Última importação: ")),
            kEsperaMs);
        // Logged once: the next save has nothing pending.
        QVERIFY(salvar(*controlador));
        QCOMPARE(ambiente.entradasDoLog(LogService::kImportXmlConfig).size(), std::size_t{1});
    }

    void anotherCnpjAsksFirstAndThenCompares() {
        Ambiente ambiente;
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        // Copy of the untouched form, the measure for the two cancelled imports and the base of
        // the expected result in the third.
        const auto antes = controlador->valores();
        QSignalSpy pergunta(controlador.get(), &ConfiguracaoController::confirmacaoSolicitada);
        QSignalSpy comparativo(controlador.get(), &ConfiguracaoController::comparativoSolicitado);

        // Result of the latest run of the lambda, kept outside it so that the test can compare it
        // afterwards.
        std::optional<bool> aplicado;
        // Runs one import up to its first question, lets `responder` answer and waits for the end.
        // The first wait looks at the signal counts, so signals left from an earlier run would let
        // it pass too soon; that is why the spies are cleared between runs. `resultado` lives in
        // the lambda, so the import has to end before it returns.
        const auto importar = [&](const std::function<void()>& responder) {
            Resultado resultado;
            // A timeout leaves the lambda early; an empty value then shows, not the result of the
            // run before.
            aplicado.reset();
            controlador->importarXml(resultado.receber());
            controlador->responderArquivoXml(arquivoLocal(kFixtureNfse));
            QTRY_VERIFY_WITH_TIMEOUT(
                pergunta.count() + comparativo.count() > 0 || resultado.valor.has_value(), kEsperaMs);
            responder();
            QTRY_VERIFY_WITH_TIMEOUT(resultado.valor.has_value(), kEsperaMs);
            QVERIFY(!controlador->importandoXml());
            aplicado = resultado.valor;
        };

        // "Cancelar" on the CNPJ question: the form is untouched.
        importar([&] { controlador->responderConfirmacao(false); });
        QCOMPARE(aplicado, std::optional<bool>(false));
        QCOMPARE(pergunta.count(), 1);
        // The arguments come in the order title, text and label of the confirming button. The text
        // shows both CNPJs with their masks, the XML's first.
        QCOMPARE(pergunta.at(0).at(0).toString(), QStringLiteral("CNPJ divergente"));
        QCOMPARE(pergunta.at(0).at(1).toString(),
                 QStringLiteral("O CNPJ do XML (12.345.678/0001-95) difere da empresa cadastrada "
                                "(11.222.333/0001-81). Substituir a empresa cadastrada?"));
        QCOMPARE(pergunta.at(0).at(2).toString(), QStringLiteral("Substituir empresa cadastrada"));
        QCOMPARE(pergunta.at(0).at(3).toBool(), true);
        QCOMPARE(controlador->valores(), antes);
        // A cancelled import must not be remembered, or the next save would log it.
        QVERIFY(!controlador->prestadorImportado().has_value());

        // Confirmed, then the comparison cancelled: still untouched.
        pergunta.clear();
        importar([&] {
            controlador->responderConfirmacao(true);
            // The first run stopped at the CNPJ question, so the one comparison counted here
            // belongs to this run.
            QTRY_COMPARE_WITH_TIMEOUT(comparativo.count(), 1, kEsperaMs);
            controlador->cancelarComparativo();
        });
        QCOMPARE(aplicado, std::optional<bool>(false));
        QCOMPARE(controlador->valores(), antes);
        QStringList rotulos;
        // The label of a row is also its key: `confirmarComparativo` receives the labels the user
        // accepted.
        for (const QVariant& linha : comparativo.at(0).at(0).toList()) {
            rotulos << linha.toMap().value("rotulo").toString();
        }
        // The XML has no Simples rate: nothing to offer for it; its regime 0 is the form's "no regime".
        QCOMPARE(rotulos,
                 (QStringList{"CNPJ", "Razão social", "Inscrição municipal", "Código IBGE",
                              "Simples Nacional", "Regime de apuração do SN", "E-mail", "Telefone"}));

        // Confirmed with only the company name accepted.
        pergunta.clear();
        // This spy still holds the cancelled comparison; without the clear, the wait below would
        // see 2 and time out.
        comparativo.clear();
        importar([&] {
            controlador->responderConfirmacao(true);
            QTRY_COMPARE_WITH_TIMEOUT(comparativo.count(), 1, kEsperaMs);
            controlador->confirmarComparativo({QStringLiteral("Razão social")});
        });
        QCOMPARE(aplicado, std::optional<bool>(true));
        // Starting from `antes` and changing the name alone shows that the other seven rows
        // offered were not applied, the CNPJ among them.
        auto esperado = antes;
        esperado.razaoSocial = "ACME SERVIÇOS DE TECNOLOGIA LTDA";
        QCOMPARE(controlador->valores(), esperado);
        // Accepting one row is enough for the import to be remembered for the log.
        QVERIFY(controlador->prestadorImportado().has_value());
    }

    void confirmingTheComparisonUntouchedAppliesNothingButLogs() {
        Ambiente ambiente;
        auto dados = acmeDoXml();
        // The one value that differs from the fixture, so the comparison gets a single row.
        dados.razaoSocial = "ACME TECNOLOGIA";
        ambiente.empresas->criar(dados);
        auto controlador = ambiente.abrir();
        const auto antes = controlador->valores();
        QSignalSpy comparativo(controlador.get(), &ConfiguracaoController::comparativoSolicitado);
        Resultado resultado;
        controlador->importarXml(resultado.receber());
        controlador->responderArquivoXml(arquivoLocal(kFixtureNfse));
        QTRY_COMPARE_WITH_TIMEOUT(comparativo.count(), 1, kEsperaMs);
        QCOMPARE(comparativo.at(0).at(0).toList().size(), 1);  // only the divergent row
        // An empty list is a confirmation with nothing accepted. It answers true, while cancelling
        // answers false.
        controlador->confirmarComparativo({});
        QTRY_VERIFY_WITH_TIMEOUT(resultado.valor.has_value(), kEsperaMs);
        QCOMPARE(*resultado.valor, true);
        QCOMPARE(controlador->valores(), antes);
        QVERIFY(salvar(*controlador));
        // The save logs the import although it changed no field.
        QCOMPARE(ambiente.entradasDoLog(LogService::kImportXmlConfig).size(), std::size_t{1});
    }

    void importFailuresGiveTheGuidanceOfTheirCategory_data() {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<QString>("mensagem");
        // The rows go from the coarsest failure to the finest: no XML at all, XML that breaks off,
        // well-formed XML of another layout, and the right layout without its required fields.
        QTest::newRow("não é XML")
            << QByteArray("isto não é xml")
            << "Arquivo selecionado não é um XML válido. Selecione o XML da NFS-e emitida.";
        QTest::newRow("corrompido")
            << QByteArray("<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infNFSe>")
            << "O XML está corrompido. Obtenha uma nova cópia do arquivo da nota e tente "
               "novamente.";
        QTest::newRow("outro leiaute")
            << QByteArray("<?xml version=\"1.0\"?><CompNfse><Nfse/></CompNfse>")
            << "O formato do XML não é reconhecido como NFS-e do Sistema Nacional. "
               "Selecione um XML emitido pelo padrão nacional (www.nfse.gov.br).";
        // The CNPJ is present as 123 and still listed: a value that is no CNPJ counts as missing.
        // The name is absent too but not listed, since a DPS may come without it.
        QTest::newRow("campos ausentes")
            << QByteArray(
                   "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infDPS><prest><CNPJ>123</CNPJ>"
                   "</prest></infDPS></DPS>")
            << "O XML não contém o(s) campo(s) obrigatório(s): CNPJ, Código IBGE do município, Opção pelo "
               "Simples Nacional. Preencha manualmente os campos destacados.";
    }
    void importFailuresGiveTheGuidanceOfTheirCategory() {
        QFETCH(QByteArray, conteudo);
        QFETCH(QString, mensagem);
        // Declared before the environment, so the folder with the file is removed after the
        // environment has waited for its work.
        QTemporaryDir pasta;
        Ambiente ambiente;
        auto controlador = ambiente.abrir();
        Resultado resultado;
        controlador->importarXml(resultado.receber());
        controlador->responderArquivoXml(arquivoLocal(escrever(pasta, "nota.xml", conteudo)));
        QTRY_VERIFY_WITH_TIMEOUT(resultado.valor.has_value(), kEsperaMs);
        QCOMPARE(*resultado.valor, false);
        QCOMPARE(controlador->erroImportacao(), mensagem);
        // Only the message about highlighted fields marks any. The keys come out sorted, as
        // QVariantMap keeps them, so this is not the order of the form.
        if (mensagem.contains(QStringLiteral("destacados"))) {
            // The missing fields are marked under the fields.
            QCOMPARE(controlador->errosCampos().keys(),
                     (QStringList{"cnpj", "codigoMunicipioIbge", "opcaoSimplesNacional"}));
            QCOMPARE(controlador->primeiroCampoComErro(), QStringLiteral("cnpj"));
        }
        QVERIFY(!controlador->importandoXml());
        // The form stays empty, even where the XML had a readable part.
        QCOMPARE(controlador->valores(), FormularioEmpresaValores{});
    }

    void unreadableFileCancelAndClosedScreenEndTheImport() {
        Ambiente ambiente;
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();

        // A path that does not exist stands for a file that cannot be read.
        Resultado ilegivel;
        controlador->importarXml(ilegivel.receber());
        controlador->responderArquivoXml(arquivoLocal(QDir::temp().filePath("quenora-nao-existe.xml")));
        QTRY_VERIFY_WITH_TIMEOUT(ilegivel.valor.has_value(), kEsperaMs);
        QCOMPARE(*ilegivel.valor, false);
        QCOMPARE(controlador->erroImportacao(),
                 QStringLiteral("Acesso ao armazenamento negado. Conceda a permissão nas configurações do "
                                "dispositivo para selecionar o arquivo."));

        // The dialog cancelled: false, and the previous error is gone.
        Resultado cancelado;
        // A new import first drops the message of the previous one.
        controlador->importarXml(cancelado.receber());
        controlador->cancelarArquivoXml();
        // Cancelling answers during the call, so there is nothing to poll for.
        QCOMPARE(cancelado.valor, std::optional<bool>(false));
        QCOMPARE(controlador->erroImportacao(), QString());
        QVERIFY(!controlador->importandoXml());

        // The screen closes while the CNPJ question is open.
        QSignalSpy pergunta(controlador.get(), &ConfiguracaoController::confirmacaoSolicitada);
        Resultado fechado;
        controlador->importarXml(fechado.receber());
        controlador->responderArquivoXml(arquivoLocal(kFixtureNfse));
        QTRY_COMPARE_WITH_TIMEOUT(pergunta.count(), 1, kEsperaMs);
        // Closing the page has to answer the waiting callback; otherwise whoever started the
        // import would wait for good.
        controlador->onClose();
        QCOMPARE(fechado.valor, std::optional<bool>(false));
        controlador->responderConfirmacao(true);  // too late: nothing happens
        QVERIFY(!controlador->prestadorImportado().has_value());
        // The late confirmation has not replaced the company in the form.
        QCOMPARE(controlador->cnpj(), QStringLiteral("11.222.333/0001-81"));
    }

    void comparisonRows() {
        // `linhas` and `divergencias` work on plain values, so this test needs no database and no
        // controller.
        Empresa empresa;
        empresa.cnpj = "11222333000181";
        empresa.razaoSocial = "Oficina";
        empresa.codigoMunicipioIbge = "3550308";
        empresa.opcaoSimplesNacional = 1;
        empresa.email = "a@b.example";
        PrestadorXml xml;
        xml.cnpj = "11222333000181";
        xml.razaoSocial = "Oficina";
        xml.codigoMunicipioIbge = "3550308";
        xml.opcaoSimplesNacional = 1;
        xml.inscricaoMunicipal = "98765";
        // Regime 0 here against no regime in the company: the pair that must not count as a
        // difference.
        xml.regimeEspecialTributacao = 0;

        const std::string traco = "\xE2\x80\x94";  // U+2014
        const auto linhas = ComparativoXml::linhas(empresa, xml);
        // The ten rows come in a fixed order whether they differ or not, which is why the checks
        // below can use an index. `divergencias` is the shorter list for the page.
        QCOMPARE(linhas.size(), std::size_t{10});
        // The parts of a row are its label, the company's value, the XML's value and whether they
        // diverge. A missing value is shown as a dash.
        QCOMPARE(linhas[2], (ComparativoCampo{"Inscrição municipal", traco, "98765", true}));
        QCOMPARE(linhas[4], (ComparativoCampo{"Simples Nacional", "1", "1", false}));
        QCOMPARE(linhas[5], (ComparativoCampo{"Regime de apuração do SN", traco, traco, false}));
        // No regime and regime 0 ("Nenhum") are the same in the DPS: not a divergence.
        QCOMPARE(linhas[6], (ComparativoCampo{"Regime especial", traco, "0", false}));
        QCOMPARE(linhas[7], (ComparativoCampo{"Alíquota do Simples", traco, traco, false}));
        // A missing e-mail counts as a divergence, unlike a missing name. Accepting the row still
        // does not empty the e-mail, as shown further down.
        QCOMPARE(linhas[8], (ComparativoCampo{"E-mail", "a@b.example", traco, true}));
        QCOMPARE(linhas[9], (ComparativoCampo{"Telefone", traco, traco, false}));

        // What the XML lacks and the form keeps is offered by no row: name, regime, rate.
        Empresa meEpp = empresa;
        // Option 3 on both sides, so that the regime de apuração and the rate can be compared.
        meEpp.opcaoSimplesNacional = 3;
        meEpp.regimeApuracaoSimplesNacional = 1;
        meEpp.pTotTribSnEscalada = 600;
        PrestadorXml semNome = xml;
        semNome.razaoSocial.reset();
        semNome.opcaoSimplesNacional = 3;
        const auto semValores = ComparativoXml::linhas(meEpp, semNome);
        // The row keeps the stored value next to a dash and is marked as no divergence, so the
        // page does not offer to delete the name.
        QCOMPARE(semValores[1], (ComparativoCampo{"Razão social", "Oficina", traco, false}));
        QCOMPARE(semValores[5], (ComparativoCampo{"Regime de apuração do SN", "1", traco, false}));
        QCOMPARE(semValores[7], (ComparativoCampo{"Alíquota do Simples", "6,00", traco, false}));
        // With values in the XML the same two rows diverge: 1 against 2, and 600 against 550,
        // shown as 6,00 and 5,50.
        semNome.regimeApuracaoSimplesNacional = 2;
        semNome.pTotTribSnEscalada = 550;
        const auto outrosValores = ComparativoXml::linhas(meEpp, semNome);
        QCOMPARE(outrosValores[5], (ComparativoCampo{"Regime de apuração do SN", "1", "2", true}));
        QCOMPARE(outrosValores[7], (ComparativoCampo{"Alíquota do Simples", "6,00", "5,50", true}));

        const auto divergentes = ComparativoXml::divergencias(empresa, xml);
        // The registration, a dash against 98765, and the e-mail, which the XML lacks.
        QCOMPARE(divergentes.size(), std::size_t{2});
        QCOMPARE(divergentes[0].rotulo, std::string("Inscrição municipal"));

        // Applying only what was accepted; registration, e-mail and phone only when present.
        FormularioEmpresaValores valores = FormularioEmpresaValores::deEmpresa(empresa);
        // Typed in the form and not in the company, so that accepting "Telefone" from an XML
        // without a phone has something to lose.
        valores.telefone = "1133334444";
        valores.aplicarPrestadorSeletivo(xml, {"Regime especial", "E-mail", "Telefone"});
        QCOMPARE(valores.regimeEspecialTributacao, std::optional<int>(0));
        QCOMPARE(valores.email, std::string("a@b.example"));
        QCOMPARE(valores.telefone, std::string("1133334444"));
        // Its label was not accepted, so the 98765 of the XML is not taken.
        QCOMPARE(valores.inscricaoMunicipal, std::string());
        // An absent regime in the XML clears the field when applied.
        valores.aplicarPrestador(PrestadorXml{.cnpj = "1", .razaoSocial = "X", .codigoMunicipioIbge = "2"});
        QCOMPARE(valores.regimeEspecialTributacao, std::nullopt);
        QCOMPARE(valores.telefone, std::string("1133334444"));

        // An XML without the name keeps the name typed for its CNPJ and empties another's; the
        // regime de apuração and the rate are taken only when the XML has them.
        FormularioEmpresaValores mesmo;
        // Masked here and bare digits in the XML below: the two have to be recognised as the same
        // company.
        mesmo.cnpj = "11.222.333/0001-81";
        mesmo.razaoSocial = "Oficina";
        mesmo.regimeApuracaoSimplesNacional = 3;
        mesmo.pTotTribSnEscalada = 600;
        // The fields not named in the braces stay absent, among them the name, the regime de
        // apuração and the rate. The form's own values have to remain.
        mesmo.aplicarPrestador(PrestadorXml{.cnpj = "11222333000181", .opcaoSimplesNacional = 3});
        QCOMPARE(mesmo.razaoSocial, std::string("Oficina"));
        QCOMPARE(mesmo.regimeApuracaoSimplesNacional, std::optional<int>(3));
        QCOMPARE(mesmo.pTotTribSnEscalada, std::optional<std::int64_t>(600));
        mesmo.aplicarPrestador(PrestadorXml{.cnpj = "12345678000195",
                                            .opcaoSimplesNacional = 3,
                                            .regimeApuracaoSimplesNacional = 2,
                                            .pTotTribSnEscalada = 550});
        // The CNPJ is now another company's, so the old name would be wrong and is emptied.
        QCOMPARE(mesmo.razaoSocial, std::string());
        QCOMPARE(mesmo.regimeApuracaoSimplesNacional, std::optional<int>(2));
        QCOMPARE(mesmo.pTotTribSnEscalada, std::optional<std::int64_t>(550));
        // Accepting another CNPJ from an XML without the name empties the name too.
        FormularioEmpresaValores outra = FormularioEmpresaValores::deEmpresa(empresa);
        // Accepting the name from an XML that has none changes nothing.
        outra.aplicarPrestadorSeletivo(PrestadorXml{.cnpj = "12345678000195"}, {"Razão social"});
        QCOMPARE(outra.razaoSocial, std::string("Oficina"));
        outra.aplicarPrestadorSeletivo(PrestadorXml{.cnpj = "12345678000195"}, {"CNPJ"});
        QCOMPARE(outra.cnpj, std::string("12.345.678/0001-95"));
        QCOMPARE(outra.razaoSocial, std::string());
    }

    // --- The form's numbers ------------------------------------------------------------------

    void simplesRate_data() {
        QTest::addColumn<QString>("texto");
        // -999999 marks text that is no number. A plain -1 would not do as a marker, since "-1" is
        // read as -100.
        QTest::addColumn<qlonglong>("escalada");  // -999999: none
        QTest::addColumn<bool>("aceita");
        QTest::newRow("6") << "6" << 600LL << true;
        QTest::newRow("6,00") << "6,00" << 600LL << true;
        QTest::newRow("ponto") << " 12.5 " << 1250LL << true;
        // 6,005 * 100 = 600,5, and a half goes up: 601.
        QTest::newRow("meio para cima") << "6,005" << 601LL << true;
        // 0,285 * 100 = 28,5 gives 29. In binary floating point 0.285 is not exact, and the
        // product can fall just below the half and give 28.
        QTest::newRow("decimal exato") << "0,285" << 29LL << true;
        // 28,49 is below the half and stays at 28.
        QTest::newRow("abaixo do meio") << "0,2849" << 28LL << true;
        QTest::newRow("mínimo") << "0,01" << 1LL << true;
        QTest::newRow("máximo") << "99,99" << 9999LL << true;
        // Reading and judging are two steps: "0", "100" and "-1" are read as 0, 10000 and -100 and
        // refused afterwards by the range.
        QTest::newRow("zero") << "0" << 0LL << false;
        QTest::newRow("cem") << "100" << 10000LL << false;
        QTest::newRow("negativo") << "-1" << -100LL << false;
        QTest::newRow("texto") << "seis" << -999999LL << false;
        QTest::newRow("só vírgula") << "," << -999999LL << false;
        // Blank is no number, yet accepted: the rate is optional.
        QTest::newRow("vazio") << "  " << -999999LL << true;
    }
    void simplesRate() {
        QFETCH(QString, texto);
        QFETCH(qlonglong, escalada);
        QFETCH(bool, aceita);
        QCOMPARE(EmpresaFormLogica::percentualEscalada(texto.toStdString()),
                 escalada == -999999 ? std::nullopt : std::optional<std::int64_t>(escalada));
        EmpresaFormLogica logica;
        // The validator returns the message, and an empty text means the value is accepted.
        QCOMPARE(logica.validarPercentual(texto),
                 aceita ? QString() : QStringLiteral("Informe um percentual entre 0,01 e 99,99."));
    }

    void formValidators() {
        EmpresaFormLogica logica;
        QCOMPARE(logica.validarSerieDps(QString()), QStringLiteral("Série da DPS é obrigatório"));
        // One above the highest series allowed.
        QCOMPARE(logica.validarSerieDps(QStringLiteral("50000")),
                 QStringLiteral("Use uma série entre 1 e 49999"));
        QCOMPARE(logica.validarSerieDps(QStringLiteral("1")), QString());
        // A blank counts as empty here.
        QCOMPARE(logica.validarOpcaoSimples(QStringLiteral(" ")),
                 QStringLiteral("Código do Simples é obrigatório"));
        QCOMPARE(logica.validarRazaoSocial(QString()), QStringLiteral("Razão social é obrigatório"));
        QCOMPARE(logica.validarCnpj(QStringLiteral("11.222.333/0001-81")), QString());
        // The last check digit is wrong; the valid number above ends in 81.
        QCOMPARE(logica.validarCnpj(QStringLiteral("11222333000182")), QStringLiteral("CNPJ inválido"));
        // Six digits, one too few.
        QCOMPARE(logica.validarCodigoIbge(QStringLiteral("355030")),
                 QStringLiteral("Código IBGE deve ter 7 dígitos"));
        QCOMPARE(logica.validarEmail(QStringLiteral("contato@")), QStringLiteral("E-mail inválido"));
        QCOMPARE(EmpresaFormLogica::formatarPercentual(600), QStringLiteral("6,00"));
        // The decimals are padded: 1 hundredth is "0,01", not "0,1".
        QCOMPARE(EmpresaFormLogica::formatarPercentual(1), QStringLiteral("0,01"));
    }

    // --- What the form refuses -----------------------------------------------------------

    void badValuesAreRefusedAndNothingIsWritten_data() {
        // `propriedade` is what the test sets and `campo` is where the message has to appear. They
        // differ for the `Texto` properties, and for option 3, where setting one field makes
        // another one required.
        QTest::addColumn<QString>("propriedade");
        QTest::addColumn<QVariant>("valor");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("mensagem");
        const QString simples = "Escolha a opção pelo Simples Nacional.";
        const QString regime = "Escolha um regime especial da lista ou \"Nenhum\".";
        const QString telefone = "Informe o telefone com DDD: 10 ou 11 dígitos.";
        const QString ultima = "Informe só o número da nota, até 15 dígitos.";
        QTest::newRow("Simples sem escolha")
            << "opcaoSimplesNacional" << QVariant(0) << "opcaoSimplesNacional" << simples;
        QTest::newRow("Simples 9") << "opcaoSimplesNacional" << QVariant(9) << "opcaoSimplesNacional"
                                   << simples;
        QTest::newRow("Simples x") << "opcaoSimplesNacionalTexto" << QVariant("x") << "opcaoSimplesNacional"
                                   << simples;
        QTest::newRow("ME/EPP sem regime de apuração")
            << "opcaoSimplesNacional" << QVariant(3) << "regimeApuracaoSimplesNacional"
            << QString::fromStdString(RegimeTributarioValidator::kApuracaoObrigatoria);
        QTest::newRow("regime abc") << "regimeEspecialTributacaoTexto" << QVariant("abc")
                                    << "regimeEspecialTributacao" << regime;
        QTest::newRow("regime 7") << "regimeEspecialTributacao" << QVariant(7) << "regimeEspecialTributacao"
                                  << regime;
        QTest::newRow("última abc") << "ultimaNfseEmitidaTexto" << QVariant("abc") << "ultimaNfseEmitida"
                                    << ultima;
        QTest::newRow("última negativa")
            << "ultimaNfseEmitidaTexto" << QVariant("-5") << "ultimaNfseEmitida" << ultima;
        // Sixteen digits, one more than allowed.
        QTest::newRow("última 16 dígitos")
            << "ultimaNfseEmitidaTexto" << QVariant("1234567890123456") << "ultimaNfseEmitida" << ultima;
        QTest::newRow("telefone palavra") << "telefone" << QVariant("telefone") << "telefone" << telefone;
        QTest::newRow("telefone curto") << "telefone" << QVariant("1234") << "telefone" << telefone;
        // Seven digits have the right form, so this code can be refused only by looking it up in
        // the table.
        QTest::newRow("IBGE inexistente")
            << "codigoMunicipioIbge" << QVariant("1234567") << "codigoMunicipioIbge"
            << "Código IBGE não encontrado na tabela de municípios.";
        QTest::newRow("IBGE letras") << "codigoMunicipioIbge" << QVariant("355030x") << "codigoMunicipioIbge"
                                     << "Código IBGE deve ter 7 dígitos";
        QTest::newRow("razão vazia") << "razaoSocial" << QVariant("  ") << "razaoSocial"
                                     << "Razão social é obrigatória";
        QTest::newRow("razão 151") << "razaoSocial" << QVariant(QString(151, 'a')) << "razaoSocial"
                                   << "Use no máximo 150 caracteres.";
        // The letter takes two bytes in UTF-8. The limit is in characters: 151 are refused here,
        // while another test saves 150 of them, 300 bytes.
        QTest::newRow("razão 151 acentuada")
            << "razaoSocial" << QVariant(QString(151, QChar(0xE7))) << "razaoSocial"
            << "Use no máximo 150 caracteres.";
        QTest::newRow("inscrição 31")
            << "inscricaoMunicipal" << QVariant(QString(31, '1')) << "inscricaoMunicipal"
            << "Use no máximo 30 caracteres.";
        // 139 letters and the 12 characters of "@example.com" make 151.
        QTest::newRow("e-mail 151") << "email" << QVariant(QString(139, 'a') + "@example.com") << "email"
                                    << "Use no máximo 150 caracteres.";
        QTest::newRow("CNPJ com letras") << "cnpj" << QVariant("11222333000181x") << "cnpj"
                                         << "CNPJ inválido";
        QTest::newRow("percentual 0") << "pTotTribSnTexto" << QVariant("0") << "pTotTribSn"
                                      << "Informe um percentual entre 0,01 e 99,99.";
        QTest::newRow("série vazia") << "serieDps" << QVariant("") << "serieDps"
                                     << "Série da DPS é obrigatório";
    }
    void badValuesAreRefusedAndNothingIsWritten() {
        QFETCH(QString, propriedade);
        QFETCH(QVariant, valor);
        QFETCH(QString, campo);
        QFETCH(QString, mensagem);
        Ambiente ambiente;
        const auto antes = ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        // The municipality table can arrive after the page is idle. Without this wait the unknown
        // IBGE code might be judged before there is a table to look in.
        QTRY_VERIFY_WITH_TIMEOUT(!controlador->municipioNome().isEmpty(), kEsperaMs);  // table loaded

        // Set by name, as a QML page does; setProperty returns false if the class declares no such
        // writable property.
        QVERIFY(controlador->setProperty(propriedade.toUtf8().constData(), valor));
        QSignalSpy salva(controlador.get(), &ConfiguracaoController::empresaSalva);
        QVERIFY(!salvar(*controlador));
        QCOMPARE(controlador->errosCampos().value(campo).toString(), mensagem);
        // With a single bad value the first field in error is that very field, the one the page
        // would go to.
        QCOMPARE(controlador->primeiroCampoComErro(), campo);
        QCOMPARE(controlador->erroSalvar(),
                 QStringLiteral("Empresa não salva: corrija os campos destacados."));
        // Nothing written, nothing reloaded: the typed value is still there.
        QCOMPARE(ambiente.empresas->obterPorId(antes.id), std::optional<Empresa>(antes));
        // The phone and the CNPJ are shown with their masks.
        QVariant mostrado = valor;
        // The expected text is built with the form's own mask functions; the other properties have
        // to show the value exactly as typed.
        if (propriedade == "telefone") {
            mostrado =
                QString::fromStdString(ValidacaoEmpresa::mascaraTelefone(valor.toString().toStdString()));
        } else if (propriedade == "cnpj") {
            mostrado = QString::fromStdString(TomadorFormValores::mascararDocumento(
                valor.toString().toStdString(), TomadorFormValores::kCnpj));
        }
        QCOMPARE(controlador->property(propriedade.toUtf8().constData()), mostrado);
        // Typing in the field again clears its message.
        QVERIFY(controlador->setProperty(propriedade.toUtf8().constData(),
                                         valor.typeId() == QMetaType::Int ? QVariant(1) : QVariant("1")));
        // The message goes with the edit, even if the new value is not valid either, such as the
        // phone "1"; the next save judges it.
        QVERIFY(!controlador->errosCampos().contains(campo));
    }

    void validValuesAreStoredAsTheirCodesAndDigits() {
        Ambiente ambiente;
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        // Waits for the table, which the name for the second code below needs.
        QTRY_COMPARE_WITH_TIMEOUT(controlador->municipioNome(), QStringLiteral("São Paulo / SP"), kEsperaMs);
        controlador->definirOpcaoSimplesNacional(3);
        controlador->definirRegimeApuracaoSimplesNacional(3);
        controlador->definirRegimeEspecialTributacao(6);
        controlador->definirTelefone(QStringLiteral("11987654321"));
        // The mask is applied as the value is set, not when it is saved.
        QCOMPARE(controlador->telefone(), QStringLiteral("(11) 98765-4321"));
        controlador->definirCodigoMunicipioIbge(QStringLiteral("3304557"));
        // The name follows the typed code without a save or a reload.
        QCOMPARE(controlador->municipioNome(), QStringLiteral("Rio de Janeiro / RJ"));
        controlador->definirRazaoSocial(QString(150, QChar(0xE7)));  // 150 characters, 300 bytes
        QVERIFY(salvar(*controlador));
        const auto salva = ambiente.empresas->obterAtiva();
        QCOMPARE(salva->opcaoSimplesNacional, 3);
        QCOMPARE(salva->regimeApuracaoSimplesNacional, std::optional<int>(3));
        QCOMPARE(salva->regimeEspecialTributacao, std::optional<int>(6));
        // Stored as eleven digits without the mask.
        QCOMPARE(salva->telefone, std::optional<std::string>("11987654321"));
        QCOMPARE(salva->codigoMunicipioIbge, std::string("3304557"));
        // Shown masked again, with no pending change.
        QCOMPARE(controlador->telefone(), QStringLiteral("(11) 98765-4321"));
        // The reloaded form is masked again, and comparing it with the stored digits must not look
        // like a change.
        QVERIFY(!controlador->alteracoesPendentes());
        // "Nenhum" stores no regime.
        controlador->definirRegimeEspecialTributacao(0);
        QVERIFY(salvar(*controlador));
        // The form's 0 and the column's NULL mean the same.
        QCOMPARE(ambiente.empresas->obterAtiva()->regimeEspecialTributacao, std::nullopt);
    }

    // --- The Simples Nacional regime de apuração ---------------------------------------------

    void regimeApuracaoIsAskedOfAnMeEppOnlyAndStoredOnlyThere() {
        Ambiente ambiente;
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");  // option 1
        auto controlador = ambiente.abrir();
        // Whether the regime field is shown depends on the option, so the option's signal is the
        // one that has to announce it.
        QSignalSpy mostrar(controlador.get(), &ConfiguracaoController::opcaoSimplesNacionalChanged);
        QSignalSpy regime(controlador.get(), &ConfiguracaoController::regimeApuracaoSimplesNacionalChanged);

        // The three choices with the layout's texts, none chosen.
        QStringList rotulos;
        for (const QVariant& opcao : controlador->regimesApuracao()) {
            rotulos << opcao.toMap().value("rotulo").toString();
        }
        QCOMPARE(
            rotulos,
            (QStringList{"Regime de apuração dos tributos federais e municipal pelo SN",
                         "Regime de apuração dos tributos federais pelo SN e ISSQN por fora do SN conforme "
                         "respectiva legislação municipal do tributo",
                         "Regime de apuração dos tributos federais e municipal por fora do SN conforme "
                         "respectivas legislações federal e municipal de cada tributo"}));
        QVERIFY(!controlador->mostrarRegimeApuracao());
        // The property is a plain int for QML: 0 stands for no choice, where the form's values
        // hold nullopt.
        QCOMPARE(controlador->property("regimeApuracaoSimplesNacional").toInt(), 0);

        controlador->definirOpcaoSimplesNacional(3);
        QVERIFY(controlador->mostrarRegimeApuracao());
        QCOMPARE(mostrar.count(), 1);
        QVERIFY(controlador->setProperty("regimeApuracaoSimplesNacional", 2));
        controlador->definirRegimeApuracaoSimplesNacional(2);  // no change: no signal
        // Two calls with the value 2 and one signal.
        QCOMPARE(regime.count(), 1);
        QVERIFY(controlador->temAlteracoesNaoSalvas());
        QVERIFY(salvar(*controlador));
        QCOMPARE(ambiente.empresas->obterAtiva()->regimeApuracaoSimplesNacional, std::optional<int>(2));
        // The reload after the save brings the choice back from the database.
        QCOMPARE(controlador->property("regimeApuracaoSimplesNacional").toInt(), 2);
        QVERIFY(!controlador->temAlteracoesNaoSalvas());

        // Another option hides the field; the choice stays in the form but is not stored.
        controlador->definirOpcaoSimplesNacional(1);
        QVERIFY(!controlador->mostrarRegimeApuracao());
        // The choice survives the change of option, so going back to 3 before saving would find it
        // again.
        QCOMPARE(controlador->valores().regimeApuracaoSimplesNacional, std::optional<int>(2));
        QVERIFY(salvar(*controlador));
        QCOMPARE(ambiente.empresas->obterAtiva()->regimeApuracaoSimplesNacional, std::nullopt);
        // The save stored NULL and reloaded the company, so now the choice is gone from the form
        // too.
        QCOMPARE(controlador->property("regimeApuracaoSimplesNacional").toInt(), 0);
    }

    void taxRegimeCombinationsTheApiRefusesAreRefused_data() {
        // The rules behind the rows: option 2 allows no special regime; option 3 needs a regime de
        // apuração and, with the first one, allows no special regime; with the second or the third
        // it does. Option 1 takes no notice of the regime de apuração.
        QTest::addColumn<int>("opcao");
        QTest::addColumn<int>("apuracao");   // 0: none chosen
        QTest::addColumn<int>("especial");   // 0: "Nenhum"
        QTest::addColumn<QString>("campo");  // "": saved
        QTest::addColumn<QString>("mensagem");
        using V = RegimeTributarioValidator;
        QTest::newRow("E0174 MEI com regime especial")
            << 2 << 0 << 6 << "regimeEspecialTributacao"
            << "Com a opção pelo Simples Nacional MEI, o regime especial de tributação deve ser \"Nenhum\".";
        QTest::newRow("E0175 ME/EPP apuração 1 com regime especial")
            << 3 << 1 << 4 << "regimeEspecialTributacao"
            << "Quando o regime de apuração do Simples Nacional é o dos tributos federais e municipal pelo "
               "SN, o "
               "regime especial de tributação deve ser \"Nenhum\".";
        QTest::newRow("E0166 ME/EPP sem regime de apuração")
            << 3 << 0 << 0 << "regimeApuracaoSimplesNacional"
            << QString::fromStdString(V::kApuracaoObrigatoria);
        QTest::newRow("MEI sem regime especial") << 2 << 0 << 0 << ""
                                                 << "";
        QTest::newRow("ME/EPP apuração 1 sem regime especial") << 3 << 1 << 0 << ""
                                                               << "";
        QTest::newRow("ME/EPP apuração 2 com regime especial") << 3 << 2 << 4 << ""
                                                               << "";
        QTest::newRow("ME/EPP apuração 3 com regime especial") << 3 << 3 << 6 << ""
                                                               << "";
        // A choice of 1 left from option 3 would refuse special regime 6. Under option 1 it is not
        // counted, and the company is saved.
        QTest::newRow("não optante com apuração escolhida antes") << 1 << 1 << 6 << ""
                                                                  << "";
    }
    void taxRegimeCombinationsTheApiRefusesAreRefused() {
        QFETCH(int, opcao);
        QFETCH(int, apuracao);
        QFETCH(int, especial);
        QFETCH(QString, campo);
        QFETCH(QString, mensagem);
        Ambiente ambiente;
        const auto antes = ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        // Goes through option 3 first, where the regime de apuração can be chosen, and then to the
        // option of the row. That is how the last row gets an old choice into a form with option
        // 1.
        controlador->definirOpcaoSimplesNacional(3);
        controlador->definirRegimeApuracaoSimplesNacional(apuracao);
        controlador->definirOpcaoSimplesNacional(opcao);
        controlador->definirRegimeEspecialTributacao(especial);

        const bool salvo = salvar(*controlador);
        if (campo.isEmpty()) {
            // On failure the form's own message is printed, which tells which rule refused the
            // row.
            QVERIFY2(salvo, qPrintable(controlador->erroSalvar()));
            const auto salva = ambiente.empresas->obterAtiva();
            QCOMPARE(salva->opcaoSimplesNacional, opcao);
            // Row 1, 1, 6 stores NULL here and 6 as the special regime; row 3, 2, 4 stores 2 and
            // 4.
            QCOMPARE(salva->regimeApuracaoSimplesNacional,
                     opcao == 3 ? std::optional<int>(apuracao) : std::nullopt);
            QCOMPARE(salva->regimeEspecialTributacao,
                     especial != 0 ? std::optional<int>(especial) : std::nullopt);
            return;
        }
        QVERIFY(!salvo);
        // The only refused field, with the message naming both fields; nothing written.
        QCOMPARE(controlador->errosCampos(), (QVariantMap{{campo, mensagem}}));
        // The page goes to the field that has to change, which for a missing regime de apuração is
        // not the option itself.
        QCOMPARE(controlador->primeiroCampoComErro(), campo);
        QCOMPARE(controlador->erroSalvar(),
                 QStringLiteral("Empresa não salva: corrija os campos destacados."));
        QCOMPARE(ambiente.empresas->obterPorId(antes.id), std::optional<Empresa>(antes));
    }

    // The usual DPS names no provider: the import fills what it has and asks for the name.
    void aDpsWithoutTheNameFillsWhatItHasAndAsksForTheName() {
        Ambiente ambiente;
        auto controlador = ambiente.abrir();
        Resultado resultado;
        controlador->importarXml(resultado.receber());
        controlador->responderArquivoXml(arquivoLocal(kFixtureDpsSemNome));
        QTRY_VERIFY_WITH_TIMEOUT(resultado.valor.has_value(), kEsperaMs);
        // The import counts as done: a missing name is a task for the user, not a failure, so
        // `erroImportacao` stays empty.
        QCOMPARE(*resultado.valor, true);
        QCOMPARE(controlador->erroImportacao(), QString());

        QCOMPARE(controlador->razaoSocial(), QString());
        // The whole map is compared, so no other field may be marked.
        QCOMPARE(controlador->errosCampos(),
                 (QVariantMap{{"razaoSocial",
                               "O XML não traz a razão social: informe-a como consta no "
                               "cadastro do CNPJ."}}));
        QCOMPARE(controlador->primeiroCampoComErro(), QStringLiteral("razaoSocial"));
        QCOMPARE(controlador->cnpj(), QStringLiteral("12.345.678/0001-95"));
        QCOMPARE(controlador->opcaoSimplesNacional(), 3);
        // The imported option 3 has to open the regime field, or the imported value 2 would not be
        // visible.
        QVERIFY(controlador->mostrarRegimeApuracao());
        QCOMPARE(controlador->property("regimeApuracaoSimplesNacional").toInt(), 2);
        QCOMPARE(controlador->pTotTribSnTexto(), QStringLiteral("6,00"));
        QCOMPARE(controlador->email(), QStringLiteral("fiscal@acme.com.br"));

        // Saving still asks for it; once typed, the company is saved with what the DPS had.
        QVERIFY(!salvar(*controlador));
        // The hint of the import gives way to the message of the validation.
        QCOMPARE(controlador->errosCampos().value("razaoSocial").toString(),
                 QStringLiteral("Razão social é obrigatória"));
        controlador->definirRazaoSocial(QStringLiteral("ACME Serviços de Tecnologia Ltda"));
        // Typing the name clears its message at once, before the save.
        QVERIFY(!controlador->errosCampos().contains("razaoSocial"));
        QVERIFY(salvar(*controlador));
        const auto salva = ambiente.empresas->obterAtiva();
        QCOMPARE(salva->razaoSocial, std::string("ACME Serviços de Tecnologia Ltda"));
        QCOMPARE(salva->regimeApuracaoSimplesNacional, std::optional<int>(2));
        QCOMPARE(salva->pTotTribSnEscalada, std::optional<std::int64_t>(600));
        QCOMPARE(salva->email, std::string("fiscal@acme.com.br"));
        // The refused save has not used up the remembered import; the successful one logs it,
        // once.
        QCOMPARE(ambiente.entradasDoLog(LogService::kImportXmlConfig).size(), std::size_t{1});
    }

    void aDpsWithoutTheNameKeepsTheNameOfTheSameCompanyOnly() {
        Ambiente ambiente;
        // Stored with regime de apuração 1 and no rate; the DPS has 2 and 6.00, which is why both
        // rows are offered.
        ambiente.empresas->criar(acmeDoXml());
        auto controlador = ambiente.abrir();
        QSignalSpy comparativo(controlador.get(), &ConfiguracaoController::comparativoSolicitado);

        // The same CNPJ: the name is no divergence and stays; the new values are offered.
        Resultado mesma;
        controlador->importarXml(mesma.receber());
        controlador->responderArquivoXml(arquivoLocal(kFixtureDpsSemNome));
        QTRY_COMPARE_WITH_TIMEOUT(comparativo.count(), 1, kEsperaMs);
        QStringList rotulos;
        for (const QVariant& linha : comparativo.at(0).at(0).toList()) {
            rotulos << linha.toMap().value("rotulo").toString();
        }
        // Neither the CNPJ nor the name is offered. With the same CNPJ no question was asked
        // before the comparison either.
        QCOMPARE(rotulos,
                 (QStringList{"Regime de apuração do SN", "Alíquota do Simples", "E-mail", "Telefone"}));
        // Accepts two of the four rows, so the e-mail and the phone stay as stored.
        controlador->confirmarComparativo(
            {QStringLiteral("Regime de apuração do SN"), QStringLiteral("Alíquota do Simples")});
        QTRY_VERIFY_WITH_TIMEOUT(mesma.valor.has_value(), kEsperaMs);
        QCOMPARE(controlador->razaoSocial(), QStringLiteral("ACME SERVIÇOS DE TECNOLOGIA LTDA"));
        QCOMPARE(controlador->property("regimeApuracaoSimplesNacional").toInt(), 2);
        QCOMPARE(controlador->pTotTribSnTexto(), QStringLiteral("6,00"));
        // The name was kept, so there is nothing to ask the user for.
        QVERIFY(controlador->errosCampos().isEmpty());

        // Another company's form taking this CNPJ: its name goes and is asked for.
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        // Takes the last company listed as the one just created; the next line checks that it is.
        auto outra = ambiente.abrir({{"empresaId", qint64(ambiente.empresas->listarTodas().back().id)}});
        QCOMPARE(outra->razaoSocial(), QStringLiteral("Oficina Exemplo Ltda"));
        QSignalSpy outraPergunta(outra.get(), &ConfiguracaoController::confirmacaoSolicitada);
        QSignalSpy outroComparativo(outra.get(), &ConfiguracaoController::comparativoSolicitado);
        Resultado substituida;
        outra->importarXml(substituida.receber());
        outra->responderArquivoXml(arquivoLocal(kFixtureDpsSemNome));
        QTRY_COMPARE_WITH_TIMEOUT(outraPergunta.count(), 1, kEsperaMs);
        // The question about the CNPJ comes first, and the comparison is asked for after it was
        // confirmed.
        outra->responderConfirmacao(true);
        QTRY_COMPARE_WITH_TIMEOUT(outroComparativo.count(), 1, kEsperaMs);
        // Accepts the CNPJ and not the name. The old name would then belong to another company, so
        // it is emptied all the same.
        outra->confirmarComparativo({QStringLiteral("CNPJ")});
        QTRY_VERIFY_WITH_TIMEOUT(substituida.valor.has_value(), kEsperaMs);
        QCOMPARE(*substituida.valor, true);
        QCOMPARE(outra->cnpj(), QStringLiteral("12.345.678/0001-95"));
        QCOMPARE(outra->razaoSocial(), QString());
        QCOMPARE(outra->errosCampos().value("razaoSocial").toString(),
                 QString::fromStdString(ConfiguracaoTextos::kRazaoSocialAusenteNoXml));
    }

    void phoneMask_data() {
        QTest::addColumn<QString>("digitado");
        QTest::addColumn<QString>("mostrado");
        QTest::newRow("vazio") << ""
                               << "";
        // The bracket is closed when the third digit comes, as the next rows show, so a half-typed
        // area code stays open.
        QTest::newRow("DDD incompleto") << "1"
                                        << "(1";
        QTest::newRow("DDD") << "11"
                             << "(11";
        QTest::newRow("início") << "113"
                                << "(11) 3";
        QTest::newRow("fixo") << "1134567890"
                              << "(11) 3456-7890";
        QTest::newRow("celular") << "11987654321"
                                 << "(11) 98765-4321";
        // The mask is worked out anew from the digits: the eleventh one moves the hyphen from
        // after 3456 to after 34567.
        QTest::newRow("remascarado") << "(11) 3456-78901"
                                     << "(11) 34567-8901";
        // Without a digit after it the hyphen is dropped. If the mask put it back, the user could
        // not delete past it.
        QTest::newRow("apagando o hífen") << "(11) 3456-"
                                          << "(11) 3456";
        // Text that is no phone stays as typed, so the user sees what the validation refuses.
        QTest::newRow("letras ficam") << "telefone"
                                      << "telefone";
        // More than eleven digits fit no mask and are neither cut nor reformatted.
        QTest::newRow("12 dígitos ficam") << "119876543210"
                                          << "119876543210";
    }
    void phoneMask() {
        QFETCH(QString, digitado);
        QFETCH(QString, mostrado);
        QCOMPARE(QString::fromStdString(ValidacaoEmpresa::mascaraTelefone(digitado.toStdString())), mostrado);
    }

    void alteracoesPendentesFollowsTheFormAndNotifiesOnChange() {
        Ambiente ambiente;
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        QSignalSpy pendentes(controlador.get(), &ConfiguracaoController::alteracoesPendentesChanged);
        QVERIFY(!controlador->alteracoesPendentes());
        controlador->definirRazaoSocial(QStringLiteral("Oficina"));
        controlador->definirRazaoSocial(QStringLiteral("Oficin"));
        QVERIFY(controlador->alteracoesPendentes());
        // Two edits and one signal: the second one leaves the answer at true.
        QCOMPARE(pendentes.count(), 1);
        controlador->definirRazaoSocial(QStringLiteral("Oficina Exemplo Ltda"));
        QVERIFY(!controlador->alteracoesPendentes());
        // Back at the loaded name the answer turns false, which is the second signal.
        QCOMPARE(pendentes.count(), 2);
        controlador->definirOpcaoSimplesNacional(3);
        QVERIFY(controlador->alteracoesPendentes());
    }

    void productionIsConfirmedFirstHomologationIsNot() {
        Ambiente ambiente;
        ambiente.criar("11222333000181", "Oficina Exemplo Ltda");
        auto controlador = ambiente.abrir();
        QSignalSpy pergunta(controlador.get(), &ConfiguracaoController::confirmacaoSolicitada);

        // Asks before acting: the question goes out during this call, and nothing is stored until
        // it is answered.
        controlador->solicitarAmbiente(1);
        QCOMPARE(pergunta.count(), 1);
        QCOMPARE(pergunta.at(0).at(0).toString(), QStringLiteral("Usar o ambiente de Produção?"));
        controlador->responderConfirmacao(false);
        // Lets replies that may be on their way arrive, so that "still 2" is not read too early.
        QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));
        QCOMPARE(ambiente.empresas->obterAtiva()->ambienteAtivo, 2);
        QCOMPARE(controlador->ambienteAtivo(), 2);

        controlador->solicitarAmbiente(1);
        QCOMPARE(pergunta.count(), 2);
        controlador->responderConfirmacao(true);
        QTRY_COMPARE_WITH_TIMEOUT(controlador->ambienteAtivo(), 1, kEsperaMs);
        QCOMPARE(ambiente.empresas->obterAtiva()->ambienteAtivo, 1);

        controlador->solicitarAmbiente(2);
        // The count stays at 2: going back to Homologação is carried out without a question.
        QCOMPARE(pergunta.count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(controlador->ambienteAtivo(), 2, kEsperaMs);
        QCOMPARE(ambiente.empresas->obterAtiva()->ambienteAtivo, 2);
        // The last switch may have follow-up work; it has to end while the controller and the
        // database still exist.
        Ambiente::esperarOcioso(*controlador);
    }

    // --- The route and the company selector --------------------------------------------------

    void theRouteRegistersTheControllerAsTheSelectorsForm() {
        // Declared first so that the folder is removed after the registry and the navigator, which
        // hold the database, are gone.
        DocumentosTemporarios documentos;
        RegistroServicos registro;
        RouteObserver observador;
        Navegador navegador(registro, observador);
        auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        registro.put(db);
        // Registered under the interface's type, which is what gives the route the in-memory store
        // instead of a keyring of the system.
        registro.put<SecretStore>(std::make_shared<MemorySecretStore>());
        auto repo = std::make_shared<EmpresaRepo>(db);
        registro.put(repo);
        registro.put(criarQObjectCompartilhado<EmpresaAtivaController>(repo, registro));
        const auto a =
            repo->criar(EmpresasCompanion::insert("11222333000181", "A", "3550308", "a@a.example"));
        const auto b =
            repo->criar(EmpresasCompanion::insert("45997418000153", "B", "3550308", "b@b.example"));

        // Opens the page through the navigator, so the route's own registrations are the ones
        // under test.
        QVERIFY(navegador.substituirTudo(AppRoutes::configuracao, {{"empresaId", qint64(b.id)}}));
        auto* controlador = qobject_cast<ConfiguracaoController*>(navegador.topo()->controlador());
        QVERIFY(controlador != nullptr);
        auto form = registro.find<FormularioEmpresa>();
        // One object under two registrations. The cast to the base comes first because the two
        // pointers are compared as FormularioEmpresa.
        QCOMPARE(static_cast<FormularioEmpresa*>(controlador), form.get());
        // The route starts the load and returns, so the company shows up later.
        QTRY_COMPARE_WITH_TIMEOUT(form->empresaCarregadaId(), std::optional<std::int64_t>(b.id), kEsperaMs);

        // Unsaved changes make the selector ask before switching; "Cancelar" keeps the form.
        SeletorEmpresaController seletor(registro, navegador);
        QSignalSpy pergunta(&seletor, &SeletorEmpresaController::confirmacaoSolicitada);
        controlador->definirRazaoSocial(QStringLiteral("B alterada"));
        seletor.trocar(a.id);
        // The question comes from the selector, which knows about the change only through the
        // registered form.
        QCOMPARE(pergunta.count(), 1);
        QCOMPARE(pergunta.at(0).at(0).toString(), QStringLiteral("Descartar alterações?"));
        seletor.responderConfirmacao(false);
        // Cancelled: the typed name is still there and no reload has replaced it.
        QCOMPARE(controlador->razaoSocial(), QStringLiteral("B alterada"));

        // Editing another company from this screen reloads the form in place once confirmed.
        seletor.editar(a.id);
        QCOMPARE(pergunta.count(), 2);
        seletor.responderConfirmacao(true);
        // Polled, because confirming starts a load.
        QTRY_COMPARE_WITH_TIMEOUT(controlador->empresaCarregadaId(), std::optional<std::int64_t>(a.id),
                                  kEsperaMs);
        QVERIFY(!controlador->temAlteracoesNaoSalvas());
        // Still one page: the company was changed in the open form and no second page was put on
        // top.
        QCOMPARE(navegador.profundidade(), 1);

        // A new company from the selector resets the form without asking (nothing changed).
        seletor.cadastrarNova();
        // The reload left no unsaved change, so the count stays where it was.
        QCOMPARE(pergunta.count(), 2);
        QVERIFY(!controlador->temEmpresa());

        // Leaving the route drops the form's registration with the page.
        QVERIFY(navegador.substituirTudo(AppRoutes::notas));
        // With the registration left behind, the selector would ask about a form that is no longer
        // on screen.
        QVERIFY(!registro.registrado<FormularioEmpresa>());
        QVERIFY(!registro.registrado<ConfiguracaoController>());
        // This test has no Ambiente whose destructor would wait, so it waits itself before its
        // locals are destroyed.
        ExecutorDominio::aguardarOcioso(kEsperaMs);
    }
};

// Runs on a QCoreApplication, which gives the event loop the polls need without a display.
QTEST_GUILESS_MAIN(ConfiguracaoControllerTest)
#include "configuracao_controller_test.moc"
