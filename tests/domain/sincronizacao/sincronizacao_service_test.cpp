/*
 * Tests the synchronisation that pulls a company's documents from the national distribution into
 * the local database, run against the HTTP sandbox. A test prepares a company through the shared
 * scenario, places notes and events in the sandbox by its control port or schedules a fault, then
 * runs the sync and checks its summary, the rows, the files and the recorded NSU. That NSU is the
 * position from which the next request continues, so most checks turn on it moving past exactly
 * what was handled. Covered are repeated runs, several batches, failures, a killed process, lost
 * answers, damaged content and forged events.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "cenario_emissao.h"
#include "core/errors/app_exception.h"
#include "services/sefin/gzip_base64.h"
#include "services/sincronizacao/assinatura_nacional.h"
#include "services/sincronizacao/sincronizacao_service.h"

namespace quenora::teste {
namespace {

using nlohmann::json;

// A fixed "now" for updated_at, so two databases filled by two runs can be compared.
const DataHora kAgoraFixo{std::chrono::seconds{1'750'000'000}};
// A CNPJ that is not the test company's, used as the provider of a note the company bought and as
// the false author of a forged event.
const std::string kOutroPrestador = "11444777000161";

// Keeps the diagnostic lines, to check what the sync logged.
class LoggerCapturado : public AppLogger {
  public:
    LoggerCapturado() : AppLogger(false) {}
    // Returns a copy made under the lock, so the caller keeps no reference to text that another
    // thread might still be extending.
    std::string texto() {
        std::lock_guard trava(_mutex);
        return _texto;
    }

  protected:
    void escrever(std::string_view linha) noexcept override {
        std::lock_guard trava(_mutex);
        _texto.append(linha).append("\n");
    }

  private:
    // Guards _texto, which is read and written only while this is held.
    std::mutex _mutex;
    std::string _texto;
};

// Shared helpers: servico builds the sync over a scenario, controle and the two functions after it
// fill the sandbox, and nsuGravado and conteudo read back what was stored.
class SincronizacaoTest : public ComSandbox {
  protected:
    // Reuses the scenario's database and files but creates its own note and NSU repositories,
    // because those take the fixed clock. The optional logger goes to the service alone; the
    // client keeps the scenario's, so a captured text holds the lines of the sync and not those of
    // the HTTP layer.
    std::unique_ptr<SincronizacaoService> servico(Cenario& c, TemposHttp tempos = Cenario::temposDeTeste(),
                                                  std::shared_ptr<AppLogger> logger = nullptr) {
        SincronizacaoService::Dependencias d;
        d.empresas = c.empresas;
        d.certificados = c.certificados;
        d.notas = std::make_shared<NotaRepo>(c.db, [] { return kAgoraFixo; });
        d.tomadores = c.tomadores;
        d.eventos = std::make_shared<NotaEventoRepo>(c.db);
        d.sincronizacao = std::make_shared<SincronizacaoRepo>(c.db, [] { return kAgoraFixo; });
        d.arquivos = c.arquivos;
        d.log = c.log;
        d.client = std::make_shared<AdnClient>(c.logger, tempos);
        d.logger = logger ? logger : c.logger;
        d.agora = [] { return kAgoraFixo; };
        return std::make_unique<SincronizacaoService>(std::move(d));
    }

    // Talks to the sandbox's control port, apart from the port that plays the API, so these calls
    // do not pass through the client under test. The parsed answer carries what a test needs
    // later, such as the key and the NSU assigned.
    json controle(const std::string& caminho, const json& corpo) {
        ConfiguracaoHttp configuracao;
        configuracao.urlBase = "http://127.0.0.1:" + std::to_string(sandbox->portaControle());
        configuracao.cabecalhos = {{"Content-Type", "application/json"}};
        HttpClient cliente(std::move(configuracao));
        RequisicaoHttp requisicao;
        requisicao.metodo = "POST";
        requisicao.caminho = caminho;
        requisicao.corpo = corpo.dump();
        return json::parse(cliente.enviar(requisicao).corpo);
    }

    // An NFS-e the company issued on the national web issuer, for a customer unknown to Quenora.
    json nfseExterna(const std::string& documentoTomador = "52998224725",
                     const std::string& prestador = PkiTeste::cnpj()) {
        return controle("/adn/nfse", {{"cnpjPrestador", prestador},
                                      {"valorCentavos", 45000},
                                      {"descricao", "Consultoria emitida no portal"},
                                      {"tomador",
                                       {{"documento", documentoTomador},
                                        {"nome", "MARIA DO PORTAL"},
                                        {"cMun", "4205407"},
                                        {"cep", "88010000"},
                                        {"logradouro", "RUA FELIPE SCHMIDT"},
                                        {"numero", "10"},
                                        {"bairro", "CENTRO"},
                                        {"email", "maria@exemplo.com.br"}}}});
    }

    // Makes the sandbox register a cancellation that the company did not ask for. The default type
    // is a cancellation by office; the forged-event test passes the ordinary type instead.
    json cancelarPeloMunicipio(const std::string& chave,
                               const std::string& tipo = "CANCELAMENTO_POR_OFICIO") {
        return controle("/adn/cancelamento", {{"chaveAcesso", chave}, {"tipoEvento", tipo}});
    }

    // Opens a new repository on each call and reads the stored row, so it also sees progress made
    // by another process on the same database. It needs an active company and throws without one.
    std::int64_t nsuGravado(Cenario& c) {
        const auto empresa = c.empresas->obterAtiva().value();
        return SincronizacaoRepo(c.db).ultimoNsu(empresa.id, empresa.ambienteAtivo);
    }

    // The database's content without the columns that depend on when rows were written;
    // paths relative to the documents folder.
    static std::string conteudo(AppDatabase& db, const std::filesystem::path& pasta) {
        // Fixed column lists and an order by id make the text the same for equal contents. The
        // customers' columns are named one by one to leave out those that hold times.
        const std::vector<std::string> consultas = {
            "SELECT " + db.notas().colunasSelect() + " FROM notas ORDER BY id",
            "SELECT id, empresa_id, documento, tipo_documento, nome_razao_social, logradouro, numero, "
            "complemento, "
            "bairro, codigo_municipio_ibge, cep, uf, email, ativo FROM tomadores ORDER BY id",
            "SELECT " + db.notaEventos().colunasSelect() + " FROM nota_eventos ORDER BY id",
            "SELECT acao, nota_id, detalhe FROM log_entries ORDER BY id",
            "SELECT empresa_id, ambiente, ultimo_nsu FROM sincronizacao_nsu",
        };
        std::string texto;
        for (const auto& sql : consultas) {
            for (const auto& linha : db.select(sql)) {
                for (std::size_t i = 0; i < linha.tamanho(); ++i) {
                    const auto& valor = linha[i];
                    // Text and integers are written by value and anything else as NULL, so a
                    // column of another kind needs its own branch here before it can be compared.
                    if (const auto* s = std::get_if<std::string>(&valor)) {
                        std::string v = *s;
                        // A path inside the documents folder has that folder replaced by a marker:
                        // "<docs>/notas/1/nfse.xml" reads the same for two databases kept in
                        // different folders.
                        if (v.rfind(pasta.string(), 0) == 0) {
                            v = "<docs>" + v.substr(pasta.string().size());
                        }
                        texto += v;
                    } else if (const auto* n = std::get_if<std::int64_t>(&valor)) {
                        texto += std::to_string(*n);
                    } else {
                        texto += "NULL";
                    }
                    // The separator keeps neighbouring values apart; without it the pairs 1, 23
                    // and 12, 3 would give the same text.
                    texto += "|";
                }
                texto += "\n";
            }
            texto += "--\n";
        }
        return texto;
    }
};

TEST_F(SincronizacaoTest, ImportsNotesIssuedElsewhereWithoutDuplicatingOwnOnesAndASecondRunChangesNothing) {
    const auto tomadorId = prepararEmissao();
    // The company's own note goes through the normal issue, so the distribution will offer a
    // document that the database already has.
    const auto propria = cenario->emissao->emitir(cenario->entrada(tomadorId));
    ASSERT_TRUE(propria.sucesso) << ::testing::PrintToString(propria.erros);
    const auto externa = nfseExterna();
    // Here the company is the customer and another CNPJ the provider. The document arrives in the
    // same distribution but must not become one of the company's notes.
    nfseExterna(PkiTeste::cnpj(), kOutroPrestador);  // the company as the customer of another provider
    const auto chave = externa.at("chaveAcesso").get<std::string>();

    auto sync = servico(*cenario);
    std::vector<SincronizacaoProgresso> progresso;
    const auto resumo = sync->sincronizar([&](const SincronizacaoProgresso& p) { progresso.push_back(p); });

    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    // The three documents are counted once each: one imported, one already known, one where the
    // company is the customer.
    EXPECT_EQ(resumo.documentos, 3);
    EXPECT_EQ(resumo.notasImportadas, 1);
    EXPECT_EQ(resumo.documentosJaConhecidos, 1);
    EXPECT_EQ(resumo.documentosComoTomador, 1);
    EXPECT_EQ(textoResumo(resumo), "1 nota importada, 0 cancelamentos atualizados");
    // The callback ran once, for the single batch with its three documents. The final empty answer
    // is not reported as progress.
    EXPECT_EQ(progresso, (std::vector<SincronizacaoProgresso>{{1, 3}}));
    EXPECT_EQ(nsuGravado(*cenario), resumo.ultimoNsu);
    // The note bought from the other provider was registered right after the external one, so its
    // NSU is one higher and is the last handled.
    EXPECT_EQ(resumo.ultimoNsu, externa.at("nsu").get<std::int64_t>() + 1);

    const auto nota = cenario->notas->obterPorChaveAcesso(chave);
    ASSERT_TRUE(nota.has_value());
    EXPECT_EQ(nota->status, 2);
    EXPECT_TRUE(nota->emitidaFora);
    // The flag marks notes issued elsewhere, and finding the company's own note in the
    // distribution must not set it.
    EXPECT_FALSE(cenario->nota(*propria.notaId).emitidaFora);
    EXPECT_EQ(nota->valorCentavos, 45000);
    EXPECT_EQ(nota->serieDps, "900");
    EXPECT_EQ(nota->descricaoServico, "Consultoria emitida no portal");
    EXPECT_EQ(nota->competencia, competenciaAtual());
    // The customer did not exist before and was created from the data in the NFS-e. The request
    // gave the municipality 4205407 but no state, so "SC" was worked out on the way.
    const auto tomador = cenario->tomadores->obterPorId(nota->tomadorId).value();
    EXPECT_EQ(tomador.documento, "52998224725");
    EXPECT_EQ(tomador.tipoDocumento, 1);
    EXPECT_EQ(tomador.uf, "SC");
    EXPECT_EQ(tomador.email, "maria@exemplo.com.br");
    // Files as for any note, checked by independent tools. The DANFSe is left to the first
    // request, which renders it from the stored NFS-e.
    ASSERT_TRUE(nota->xmlNfsePath);
    EXPECT_EQ(nota->danfsePdfPath, std::nullopt);
    EXPECT_EQ(executar("xmllint --noout " + aspas(*nota->xmlNfsePath)).codigo, 0);
    const auto danfse = cenario->arquivos->garantirDanfse(*nota);
    ASSERT_TRUE(danfse.has_value());
    // The note had no stored PDF path, so the call that renders the file also hands back the path
    // to be recorded.
    EXPECT_EQ(danfse->caminhoNovo, danfse->arquivo.string());
    const auto pdf = executar("pdftotext " + aspas(danfse->arquivo.string()) + " -");
    ASSERT_EQ(pdf.codigo, 0) << pdf.erro;
    EXPECT_NE(pdf.saida.find("MARIA DO PORTAL"), std::string::npos);
    EXPECT_NE(pdf.saida.find(chave.substr(0, 10)), std::string::npos);
    // The company's own note and the imported one: the document in which it is the customer added
    // no row.
    EXPECT_EQ(cenario->notas->listarPorAmbienteComTomador(2, nota->empresaId).size(), 2u);

    // Taken after the PDF was rendered, so what is compared below is the effect of the second sync
    // alone. That run finds nothing after the recorded NSU, and an empty answer does not count as
    // a batch.
    const auto antes = conteudo(*cenario->db, documentos());
    const auto segunda = sync->sincronizar();
    ASSERT_FALSE(segunda.erro.has_value()) << *segunda.erro;
    EXPECT_EQ(segunda.documentos, 0);
    EXPECT_EQ(segunda.lotes, 0);
    EXPECT_EQ(conteudo(*cenario->db, documentos()), antes);
}

// Cancels one note from outside and one through Quenora, then checks that the sync applies the
// first and recognises the second.
TEST_F(SincronizacaoTest, CancellationsChangeTheStatusAndRecordTheEventOnce) {
    const auto tomadorId = prepararEmissao();
    const auto porOficio = cenario->emissao->emitir(cenario->entrada(tomadorId));
    const auto pelaEmpresa = cenario->emissao->emitir(cenario->entrada(tomadorId));
    ASSERT_TRUE(porOficio.sucesso && pelaEmpresa.sucesso);
    cancelarPeloMunicipio(*porOficio.chaveAcesso);
    ASSERT_TRUE(
        cenario->cancelamento->cancelar("Servico nao prestado ao cliente", *pelaEmpresa.notaId).sucesso);

    auto sync = servico(*cenario);
    const auto resumo = sync->sincronizar();
    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    EXPECT_EQ(resumo.cancelamentosAtualizados, 1);
    // The company's own cancellation was recorded when it was sent: known, not recorded again.
    EXPECT_EQ(resumo.eventosRegistrados, 0);
    // Four documents arrive: two notes and two cancellations. The notes and the company's own
    // cancellation are known, which makes 3; the cancellation by office is the one that changes
    // something.
    EXPECT_EQ(resumo.documentosJaConhecidos, 3);

    EXPECT_EQ(cenario->nota(*porOficio.notaId).status, 4);
    // Both PDFs were rendered again: neither passes for a valid note any more.
    for (const auto id : {*porOficio.notaId, *pelaEmpresa.notaId}) {
        const auto pdf = NotaArquivoService::localizar(id, NotaArquivoService::kArquivoDanfse,
                                                       cenario->nota(id).danfsePdfPath);
        ASSERT_TRUE(pdf) << id;
        const auto texto = executar("pdftotext -enc UTF-8 " + aspas(pdf->string()) + " -").saida;
        // The presence of the cancelled label is not enough; the check after it makes sure that
        // the label of a valid note is gone as well.
        EXPECT_NE(texto.find("NFS-e Cancelada"), std::string::npos) << id << "\n" << texto;
        EXPECT_EQ(texto.find("NFS-e Gerada"), std::string::npos) << id;
    }
    NotaEventoRepo eventos(cenario->db);
    const auto registrados = eventos.listarPorNota(*porOficio.notaId);
    ASSERT_EQ(registrados.size(), 1u);
    // The event by office is stored as 305101 and the one sent by the company, below, as 101101.
    // The justification is a set sentence in the first case.
    EXPECT_EQ(registrados[0].tipo, 305101);
    EXPECT_EQ(registrados[0].justificativa, "Cancelamento determinado pelo município.");
    ASSERT_TRUE(registrados[0].xmlEventoPath.has_value());
    EXPECT_EQ(executar("xmllint --noout " + aspas(*registrados[0].xmlEventoPath)).codigo, 0);
    const auto daEmpresa = eventos.listarPorNota(*pelaEmpresa.notaId);
    ASSERT_EQ(daEmpresa.size(), 1u);
    EXPECT_EQ(daEmpresa[0].tipo, 101101);
    const auto log = cenario->registros();
    EXPECT_EQ(log.front().acao, LogService::kSincronizacao);
    EXPECT_EQ(log.front().detalhe, "Nota #" + std::to_string(*porOficio.notaId) +
                                       ": Cancelamento por ofício registrado no Sistema Nacional.");

    // The events of one note, through the second route.
    AdnClient cliente(cenario->logger, Cenario::temposDeTeste());
    const auto& pki = PkiTeste::compartilhada();
    cliente.configurar(2, pki.bytes("a1-3des.pfx"), 1, pki.senha());
    // Asks for the events of a single key instead of a range of NSUs, with a separately configured
    // client, so the service and its records play no part.
    const auto doNota = cliente.eventosDaNfse(*porOficio.chaveAcesso);
    ASSERT_EQ(doNota.documentos.size(), 1u);
    EXPECT_EQ(doNota.documentos[0].tipoEvento, "CANCELAMENTO_POR_OFICIO");

    const auto antes = conteudo(*cenario->db, documentos());
    EXPECT_EQ(sync->sincronizar().documentos, 0);
    EXPECT_EQ(conteudo(*cenario->db, documentos()), antes);
}

TEST_F(SincronizacaoTest, UnreadableAndUnimportableDocumentsAreSkippedAndTheSyncGoesOn) {
    prepararEmissao();
    // The XML is never closed, so it opens as Base64 and gzip but cannot be parsed.
    controle("/adn/dfe",
             {{"cnpj", PkiTeste::cnpj()}, {"tipoDocumento", "NFSE"}, {"xml", "<NFSe><quebrado>"}});
    // A customer who is not registered can only be created from the document, and this one brings
    // no address.
    controle("/adn/nfse", {{"cnpjPrestador", PkiTeste::cnpj()},
                           {"tomador", {{"documento", "52998224725"}, {"semEndereco", true}}}});
    const auto boa = nfseExterna();

    const auto resumo = servico(*cenario)->sincronizar();
    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    EXPECT_EQ(resumo.documentosIlegiveis, 1);
    EXPECT_EQ(resumo.documentosNaoImportados, 1);  // unknown customer without an address
    EXPECT_EQ(resumo.notasImportadas, 1);
    // The NSU reaches the last document although the two before it were not imported; otherwise
    // one bad document would hold up those behind it for good.
    EXPECT_EQ(nsuGravado(*cenario), boa.at("nsu").get<std::int64_t>());
}

// The distribution returns what follows the NSU it is given, so a sync asks with the last NSU
// it holds: asking with the next one would lose one document per batch.
TEST_F(SincronizacaoTest, ImportsEveryNoteOfSeveralBatchesNoneSkipped) {
    prepararEmissao();
    constexpr int kNotas = 55;  // batches of 50
    std::vector<std::string> chaves;
    for (int i = 0; i < kNotas; ++i) {
        chaves.push_back(nfseExterna().at("chaveAcesso"));
    }

    const auto resumo = servico(*cenario)->sincronizar();
    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    EXPECT_EQ(resumo.notasImportadas, kNotas);
    // The 55 notes come as 50 and 5.
    EXPECT_EQ(resumo.lotes, 2);
    EXPECT_EQ(nsuGravado(*cenario), kNotas);
    for (const auto& chave : chaves) {
        EXPECT_TRUE(cenario->notas->obterPorChaveAcesso(chave).has_value()) << chave;
    }
    // Picks the distribution requests out of everything the sandbox received, in the order they
    // were made.
    std::vector<std::string> caminhos;
    for (const auto& requisicao : sandbox->requisicoes()) {
        if (requisicao.at("caminho").get<std::string>().starts_with("/contribuintes/DFe/")) {
            caminhos.push_back(requisicao.at("caminho"));
        }
    }
    // Each request carries the last NSU held: 0 brings 1 to 50, 50 brings 51 to 55, and 55 brings
    // nothing and ends the run. Asking with 51 would have skipped document 51.
    EXPECT_EQ(caminhos, (std::vector<std::string>{"/contribuintes/DFe/0", "/contribuintes/DFe/50",
                                                  "/contribuintes/DFe/" + std::to_string(kNotas)}));
}

// One shape of distributed note: the members that change the request and the children of cServ
// that should result.
struct CasoDpsDistribuida {
    std::string nome;
    json entrada;       // members added to the request for a note issued elsewhere
    std::string cServ;  // the names of cServ's children, in order
};

class DpsDistribuidaTest : public SincronizacaoTest,
                           public ::testing::WithParamInterface<CasoDpsDistribuida> {};

// The DPS inside a distributed NFS-e follows the layout the API validates, checked by xmllint.
TEST_P(DpsDistribuidaTest, FollowsTheCurrentLayoutWithNoEmptyElement) {
    // The base request that each case extends. It is valid by itself, as the case with no
    // additions shows.
    json entrada = {{"cnpjPrestador", PkiTeste::cnpj()}, {"tomador", {{"documento", "52998224725"}}}};
    // The second argument merges nested objects instead of replacing them, so a case may add a
    // member to "tomador" and keep the others.
    entrada.update(GetParam().entrada, true);
    controle("/adn/nfse", entrada);

    AdnClient cliente(cenario->logger, Cenario::temposDeTeste());
    const auto& pki = PkiTeste::compartilhada();
    cliente.configurar(2, pki.bytes("a1-3des.pfx"), 1, pki.senha());
    // Reads the distribution directly from position 0, with no sync, because the subject here is
    // the document itself.
    const auto lote = cliente.distribuicao(0, PkiTeste::cnpj());
    ASSERT_EQ(lote.documentos.size(), 1u);
    const auto arquivo = documentos() / "nfse.xml";
    gravarArquivo(arquivo, gunzipBase64(lote.documentos[0].arquivoXml.value()));

    // Runs one expression through xmllint and removes the line breaks at the end of the output.
    // Trailing spaces stay, because the expected lists of names depend on them.
    const auto xpath = [&](const std::string& expressao) {
        const auto resultado =
            executar("xmllint --xpath " + aspas(expressao) + " " + aspas(arquivo.string()));
        EXPECT_EQ(resultado.codigo, 0) << expressao << ": " << resultado.erro;
        return resultado.saida.substr(0, resultado.saida.find_last_not_of('\n') + 1);
    };
    const std::string infDps = "//*[local-name()='infDPS']";
    // Counts the elements under infDPS that have neither a child element nor any text.
    EXPECT_EQ(xpath("count(" + infDps + "//*[not(*) and normalize-space()=''])"), "0");
    EXPECT_EQ(xpath("count(" + infDps + "/*[local-name()='finNFSe'])"), "0");
    const std::string cServ = infDps + "/*[local-name()='serv']/*[local-name()='cServ']";
    // Builds a concat of the names of the first five children, each followed by a space. A
    // position with no element gives an empty name but still its space, so three names end in
    // three spaces: "cTribNac xDescServ cNBS" and then one space of its own plus two for the empty
    // places.
    std::string nomes = "concat(''";
    for (int i = 1; i <= 5; ++i) {
        nomes += ",local-name(" + cServ + "/*[" + std::to_string(i) + "]),' '";
    }
    EXPECT_EQ(xpath(nomes + ")"), GetParam().cServ);
    const std::string regTrib = infDps + "/*[local-name()='prest']/*[local-name()='regTrib']";
    EXPECT_EQ(xpath("concat(" + regTrib + "/*[local-name()='opSimpNac'], '/', " + regTrib +
                    "/*[local-name()='regApTribSN'])"),
              "3/1");
}

// The case name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Entradas, DpsDistribuidaTest,
    ::testing::Values(
        CasoDpsDistribuida{"padrao", json::object(), "cTribNac xDescServ cNBS   "},
        CasoDpsDistribuida{"codigoMunicipal", {{"cTribMun", "001"}}, "cTribNac cTribMun xDescServ cNBS  "},
        // Empty optional values are left out, never written as empty elements.
        CasoDpsDistribuida{"opcionaisVazios",
                           {{"cNBS", ""}, {"tomador", {{"documento", "52998224725"}, {"email", ""}}}},
                           "cTribNac xDescServ    "}),
    [](const auto& info) { return info.param.nome; });

// A fault, the message the user should read for it and, where the default would take too long, a
// shorter wait. The route is left out of the fault because the test fills it in.
struct CasoFalha {
    std::string nome;
    FalhaSandbox falha;
    std::string mensagem;
    // Longest silence the client waits for an answer.
    std::chrono::milliseconds recebimento = Cenario::temposDeTeste().recebimento;
};

class FalhaSincronizacaoTest : public SincronizacaoTest, public ::testing::WithParamInterface<CasoFalha> {};

// 60 documents make two batches; the fault hits the second: the first stays recorded, the NSU
// stops at its last document, and the next sync finishes the work.
TEST_P(FalhaSincronizacaoTest, StopsWithAClearMessageKeepingTheNsuAtTheLastHandledDocument) {
    prepararEmissao();
    // The content of these events does not matter; they are there to occupy NSUs 1 to 60.
    for (int i = 0; i < 60; ++i) {
        controle("/adn/dfe", {{"cnpj", PkiTeste::cnpj()}, {"tipoDocumento", "EVENTO"}, {"xml", "<evento/>"}});
    }
    TemposHttp tempos = Cenario::temposDeTeste();
    tempos.recebimento = GetParam().recebimento;
    auto sync = servico(*cenario, tempos);
    // A delay of zero for one request does nothing by itself. It is taken up by the request for
    // the first batch, so that the real fault, scheduled after it, meets the second.
    FalhaSandbox nenhuma{
        .rota = "adnDfe", .tipo = "atraso", .vezes = 1, .atraso = std::chrono::milliseconds(0)};
    falhar(nenhuma);
    auto falha = GetParam().falha;
    falha.rota = "adnDfe";
    falhar(falha);

    const auto resumo = sync->sincronizar();
    ASSERT_TRUE(resumo.erro.has_value());
    EXPECT_EQ(*resumo.erro, GetParam().mensagem);
    // The 50 documents of the first batch count, and the summary carries them together with the
    // error. Nothing from the failed request is added.
    EXPECT_EQ(resumo.documentos, 50);
    EXPECT_EQ(nsuGravado(*cenario), 50);

    // A fault scheduled for several requests, like the reset, may have some left, and they would
    // hit the next run too.
    sandbox->limparFalhas();
    const auto depois = sync->sincronizar();
    ASSERT_FALSE(depois.erro.has_value()) << *depois.erro;
    // The run resumes after NSU 50 and handles 51 to 60, repeating none of the first batch.
    EXPECT_EQ(depois.documentos, 10);
    EXPECT_EQ(nsuGravado(*cenario), 60);
}

// Each case ties a kind of failure to its own sentence. A rejection is assembled as code,
// description and then the complement in brackets. In the case of the impossible NSU the first
// item, 51, is valid, yet it is not handled either, because the batch is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Falhas, FalhaSincronizacaoTest,
    ::testing::Values(
        CasoFalha{
            "vazio500",
            {.tipo = "vazio500"},
            "O Sistema Nacional NFS-e está indisponível no momento (HTTP 500). Tente novamente mais tarde."},
        CasoFalha{
            "limite",
            {.tipo = "429"},
            "O Sistema Nacional NFS-e limitou as consultas. Aguarde alguns minutos e sincronize novamente."},
        // libcurl sends a GET again when a reused connection was reset, so the fault lasts.
        CasoFalha{"reset",
                  {.tipo = "reset", .vezes = 3},
                  "A conexão com o Sistema Nacional NFS-e foi interrompida. Verifique a internet e tente "
                  "novamente."},
        CasoFalha{"jsonMalformado",
                  {.tipo = "jsonMalformado"},
                  "Resposta inválida do Sistema Nacional NFS-e na sincronização."},
        // 2^63 - 1 stored would overflow the next request: nothing of the batch is handled.
        CasoFalha{
            "nsuAbsurdo",
            {.tipo = "resposta",
             .status = 200,
             .corpo = R"({"StatusProcessamento":"DOCUMENTOS_LOCALIZADOS","LoteDFe":[{"NSU":51,)"
                      R"("TipoDocumento":"NFSE","ArquivoXml":"H4sI"},{"NSU":9223372036854775807,)"
                      R"("TipoDocumento":"NFSE","ArquivoXml":"H4sI"}]})"},
            "O Sistema Nacional NFS-e enviou um NSU inválido (9223372036854775807). O lote foi recusado e a "
            "sincronização continua do último NSU válido."},
        CasoFalha{
            "rejeicao",
            {.tipo = "resposta",
             .status = 400,
             .corpo = R"({"StatusProcessamento":"REJEICAO","LoteDFe":[],"Erros":[{"Codigo":"E1999",)"
                      R"("Descricao":"Consulta indisponível.","Complemento":"tente depois"}]})"},
            "O Sistema Nacional NFS-e recusou a consulta: E1999 - Consulta indisponível. (tente depois)"},
        // A short wait for the answer, so the case does not wait out the usual one.
        CasoFalha{"tempo",
                  {.tipo = "travar", .atraso = std::chrono::milliseconds(30'000)},
                  "O Sistema Nacional NFS-e não respondeu a tempo. Tente sincronizar novamente.",
                  std::chrono::seconds(2)}),
    [](const auto& info) { return info.param.nome; });

// A sync killed at any point and run again ends in the same state as one never interrupted.
TEST_F(SincronizacaoTest, ASyncKilledHalfwayAndRunAgainEndsLikeAnUninterruptedOne) {
    // Fills one database in a single uninterrupted run to serve as the reference, then repeats the
    // work in a second folder with a kill in the middle, and compares both contents.
    prepararEmissao();
    std::vector<std::string> chaves;
    for (int i = 0; i < 40; ++i) {
        // Two customers alternate, so the interrupted run also has to find a customer it created
        // earlier instead of creating another.
        chaves.push_back(nfseExterna(i % 2 == 0 ? "52998224725" : "11144477735").at("chaveAcesso"));
        // True for i = 3, 11, 19, 27 and 35, which gives 5 cancellations. With the 40 notes that
        // makes 45 documents.
        if (i % 8 == 3) {
            cancelarPeloMunicipio(chaves.back());
        }
    }
    ASSERT_FALSE(servico(*cenario)->sincronizar().erro.has_value());
    const auto esperado = conteudo(*cenario->db, documentos());

    // The same company in a second documents folder, synced by a child process killed halfway.
    const auto pastaB = documentos() / "b";
    std::filesystem::create_directories(pastaB);
    ::setenv("QUENORA_DOCUMENTS_DIR", pastaB.c_str(), 1);
    Cenario b(pastaB, Cenario::temposDeTeste());
    // The rows are compared with their ids, so the company and the customer have to be created
    // here as they were in the first database.
    b.criarEmpresa();
    b.importarCertificado();
    b.criarTomador();
    // A real process is used because a kill leaves no chance for destructors or a rollback to run,
    // which a thread or an exception could not reproduce.
    const pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        // The child opens the database anew, since an SQLite connection must not be carried across
        // a fork. The secret store lives in memory and was copied by the fork, so the certificate
        // service is built again over b.store to find the key. The child leaves by _exit, which
        // keeps it from running the parent's remaining tests and clean-up.
        Cenario emFilho(pastaB, Cenario::temposDeTeste());
        emFilho.store = b.store;
        emFilho.certificados = std::make_shared<CertificadoService>(emFilho.metadados, b.store,
                                                                    Relogio::sistema(), emFilho.logger);
        servico(emFilho)->sincronizar();
        ::_exit(0);
    }
    // The parent watches the recorded NSU and kills the child once 12 documents are in. The
    // deadline ends the wait if the child makes no progress.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (nsuGravado(b) < 12 && std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(filho, SIGKILL);
    int status = 0;
    ::waitpid(filho, &status, 0);
    const auto interrompido = nsuGravado(b);
    EXPECT_GE(interrompido, 12);
    // Below 45 some documents were still to come, so the kill did interrupt the work. A child that
    // had finished would prove nothing.
    EXPECT_LT(interrompido, 45) << "o processo terminou antes de ser interrompido";

    const auto resumo = servico(b)->sincronizar();
    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    const auto obtido = conteudo(*b.db, pastaB);
    // The two texts are long, so they are written to files for a diff, and the check after it
    // compares them as a condition to keep them out of the test's output.
    if (obtido != esperado) {
        gravarArquivo("/tmp/i22_esperado.txt", esperado);
        gravarArquivo("/tmp/i22_obtido.txt", obtido);
    }
    EXPECT_TRUE(obtido == esperado) << "diff /tmp/i22_esperado.txt /tmp/i22_obtido.txt";
    // The database comparison covers paths but not what the files hold, so each stored NFS-e is
    // compared by its bytes, and its PDF must still be renderable.
    for (const auto& nota : cenario->notas->listarPorAmbienteComTomador(2, 1)) {
        const auto emB = b.notas->obterPorChaveAcesso(nota.nota.chaveAcesso.value()).value();
        EXPECT_EQ(lerArquivo(*emB.xmlNfsePath), lerArquivo(*nota.nota.xmlNfsePath));
        EXPECT_TRUE(b.arquivos->garantirDanfse(emB).has_value());
        EXPECT_EQ(emB.status, nota.nota.status);
    }
}

// An issue whose answer was lost leaves a draft; the NFS-e the sync then finds is that draft's
// (its series "1" is "00001" in the DPS): the draft becomes the authorised note, with the files
// the issue would have kept, and sending it again creates nothing.
TEST_F(SincronizacaoTest, AnUnansweredSendBecomesThatAuthorisedNoteAndSendingItAgainIsHarmless) {
    const auto tomadorId = prepararEmissao();
    falhar({.rota = "emitir", .tipo = "aceitarESoltar"});
    // The lookup that would normally recover the key is broken as well. Without this the issue
    // itself would settle the note and no draft would be left for the sync.
    falhar({.rota = "consultarDps", .tipo = "reset"});
    auto entrada = cenario->entrada(tomadorId);
    const auto envio = cenario->emissao->emitir(entrada);
    ASSERT_FALSE(envio.sucesso);
    const Nota rascunho = cenario->nota(*envio.notaId);
    ASSERT_EQ(rascunho.status, 0);
    ASSERT_EQ(rascunho.motivoRejeicaoCodigo, std::string(EmissaoService::kCodigoNaoConfirmado));
    // The API did keep the NFS-e, so the note exists on one side while the database still has a
    // draft.
    ASSERT_EQ(emitidas().size(), 1u);
    const std::string chave = emitidas().front().at("chaveAcesso");

    const auto resumo = servico(*cenario)->sincronizar();

    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    // The document is counted as a confirmed send and not as an import, and the list of notes
    // below still has one row.
    EXPECT_EQ(resumo.enviosConfirmados, 1);
    EXPECT_EQ(resumo.notasImportadas, 0);
    const auto notas = cenario->notas->listarPorAmbienteComTomador(2, rascunho.empresaId);
    ASSERT_EQ(notas.size(), 1u);
    const Nota nota = cenario->nota(rascunho.id);
    EXPECT_EQ(nota.status, 2);
    EXPECT_EQ(nota.chaveAcesso, chave);
    // The identifier of the DPS is what ties the distributed document to the draft. It stays the
    // same, and the reason left by the unanswered send is cleared.
    EXPECT_EQ(nota.idDps, rascunho.idDps);
    EXPECT_FALSE(nota.emitidaFora);
    EXPECT_EQ(nota.motivoRejeicaoCodigo, std::nullopt);
    EXPECT_TRUE(nota.emitidaEm.has_value());
    const auto pasta = documentos() / "notas" / std::to_string(nota.id);
    EXPECT_EQ(nota.xmlDpsPath, (pasta / "dps.xml").string());
    EXPECT_EQ(nota.xmlNfsePath, (pasta / "nfse.xml").string());
    EXPECT_EQ(nota.danfsePdfPath, std::nullopt);  // rendered on first request
    // The DPS the NFS-e carries, whose signature verifies on its own.
    const auto& pki = PkiTeste::compartilhada();
    // The DPS was cut out of the NFS-e, and its signature has to verify without the surrounding
    // document. Losing a namespace declaration or changing a single byte of the signed part would
    // break it.
    const auto assinatura =
        executar("xmlsec1 --verify --trusted-pem " + aspas((pki / "ac-raiz.pem").string()) +
                 " --untrusted-pem " + aspas((pki / "ac-intermediaria.pem").string()) +
                 " --id-attr:Id http://www.sped.fazenda.gov.br/nfse:infDPS"
                 " --node-xpath \"/*[local-name()='DPS']/*[local-name()='Signature']\" " +
                 aspas((pasta / "dps.xml").string()) + " 2>&1");
    EXPECT_EQ(assinatura.codigo, 0) << assinatura.saida;
    EXPECT_NE(lerArquivo(pasta / "dps.xml").find("Id=\"" + rascunho.idDps.value() + "\""), std::string::npos);
    EXPECT_EQ(executar("xmllint --noout " + aspas((pasta / "nfse.xml").string())).codigo, 0);
    const auto danfse = cenario->arquivos->garantirDanfse(nota);
    ASSERT_TRUE(danfse.has_value());
    EXPECT_EQ(danfse->arquivo, pasta / "danfse.pdf");
    const auto pdf = executar("pdftotext " + aspas(danfse->arquivo.string()) + " -");
    ASSERT_EQ(pdf.codigo, 0) << pdf.erro;
    EXPECT_NE(pdf.saida.find(chave.substr(0, 10)), std::string::npos);
    EXPECT_EQ(cenario->registros().front().detalhe, "Nota #" + std::to_string(nota.id) +
                                                        ": emissão confirmada pelo Sistema Nacional (chave " +
                                                        chave + ").");

    // Sent again from a form still open on the draft: refused, never a database error.
    entrada.notaId = rascunho.id;
    std::vector<std::string> erros;
    // Either way of refusing is accepted, errors in the result or an exception from the status
    // rules. Both are gathered in one list, which must not show a constraint message of the
    // database.
    try {
        erros = cenario->emissao->emitir(entrada).erros;
    } catch (const NotaStatusException& erro) {
        erros = {erro.message()};  // the status machine does not reopen an authorised note
    }
    for (const auto& erro : erros) {
        EXPECT_EQ(erro.find("UNIQUE"), std::string::npos) << erro;
    }
    // The second send reached nothing: the API still holds one note and the database one row,
    // authorised and with the same key.
    EXPECT_EQ(emitidas().size(), 1u);
    EXPECT_EQ(cenario->notas->listarPorAmbienteComTomador(2, rascunho.empresaId).size(), 1u);
    EXPECT_EQ(cenario->nota(rascunho.id).status, 2);
    EXPECT_EQ(cenario->nota(rascunho.id).chaveAcesso, chave);
}

// A copy of that NFS-e without the national system's signature settles nothing.
TEST_F(SincronizacaoTest, AnUnsignedCopyOfTheNfseLeavesTheUnansweredDraftAsItIs) {
    const auto tomadorId = prepararEmissao();
    falhar({.rota = "emitir", .tipo = "aceitarESoltar"});
    falhar({.rota = "consultarDps", .tipo = "reset"});
    // The lost answer and the failed lookup leave the draft at status 0, as in the test above.
    const auto envio = cenario->emissao->emitir(cenario->entrada(tomadorId));
    ASSERT_EQ(cenario->nota(*envio.notaId).status, 0);
    AdnClient cliente(cenario->logger, Cenario::temposDeTeste());
    const auto& pki = PkiTeste::compartilhada();
    cliente.configurar(2, pki.bytes("a1-3des.pfx"), 1, pki.senha());
    // The genuine document is fetched before the false answer is scheduled; the other way round
    // this request would have used it up.
    std::string xml =
        gunzipBase64(cliente.distribuicao(0, PkiTeste::cnpj()).documentos.at(0).arquivoXml.value());
    const auto inicio = xml.rfind("<Signature xmlns");  // the last: the NFS-e's own, not the DPS's
    ASSERT_NE(inicio, std::string::npos);
    // Removes everything from the opening of the signature to the end of its closing tag. The
    // rest, the key and the DPS identifier included, is still genuine.
    xml.erase(inicio, xml.find("</Signature>", inicio) + std::string("</Signature>").size() - inicio);
    falhar({.rota = "adnDfe",
            .tipo = "resposta",
            .status = 200,
            .corpo = R"({"StatusProcessamento":"DOCUMENTOS_LOCALIZADOS","LoteDFe":[{"NSU":1,)"
                     R"("TipoDocumento":"NFSE","ArquivoXml":")" +
                     gzipBase64(xml) + R"("}]})"});

    auto logger = std::make_shared<LoggerCapturado>();
    const auto resumo = servico(*cenario, Cenario::temposDeTeste(), logger)->sincronizar();

    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    EXPECT_EQ(resumo.enviosConfirmados, 0);
    const Nota nota = cenario->nota(*envio.notaId);
    // The document matches the draft by its identifier, but the missing signature keeps it from
    // being confirmed. The draft stays open and the reason goes into a warning.
    EXPECT_EQ(nota.status, 0);
    EXPECT_FALSE(nota.chaveAcesso.has_value());
    ASSERT_EQ(resumo.avisos.size(), 1u) << logger->texto();
    EXPECT_TRUE(resumo.avisos[0].motivo.starts_with("NFS-e da nota #" + std::to_string(nota.id) +
                                                    " não confirmada: assinatura inválida"))
        << resumo.avisos[0].motivo;
}

// Content that cannot be opened (not Base64, a gzip bomb over the limit) is passed over with a
// warning naming its NSU, kept for a retry; the documents after it are handled.
TEST_F(SincronizacaoTest, BadDocumentsArePassedOverWithAWarningKeptForARetry) {
    // The sandbox hands out NSUs in order: 1 and 4 are good notes, 2 is not Base64 and 3 unpacks
    // to 3 MiB of zeros.
    prepararEmissao();
    nfseExterna();
    controle("/adn/dfe",
             {{"cnpj", PkiTeste::cnpj()}, {"tipoDocumento", "NFSE"}, {"arquivoXml", "não é Base64"}});
    controle("/adn/dfe", {{"cnpj", PkiTeste::cnpj()},
                          {"tipoDocumento", "NFSE"},
                          {"arquivoXml", gzipBase64(std::string(3 * 1024 * 1024, '0'))}});
    nfseExterna();
    auto logger = std::make_shared<LoggerCapturado>();
    auto sync = servico(*cenario, Cenario::temposDeTeste(), logger);

    const auto resumo = sync->sincronizar();

    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    EXPECT_EQ(resumo.notasImportadas, 2);
    EXPECT_EQ(nsuGravado(*cenario), 4);
    // Reduces warnings to their NSUs, so a test can compare which documents are concerned and
    // leave the wording aside.
    const auto nsus = [](const std::vector<AvisoSincronizacao>& avisos) {
        std::vector<std::int64_t> lista;
        for (const auto& aviso : avisos) {
            lista.push_back(aviso.nsu);
        }
        return lista;
    };
    EXPECT_EQ(nsus(resumo.avisos), (std::vector<std::int64_t>{2, 3}));
    // Warnings belong to the run that produced them, while pending entries are stored and last
    // until a retry succeeds. After the first run the two lists agree.
    EXPECT_EQ(nsus(resumo.pendencias), (std::vector<std::int64_t>{2, 3}));
    EXPECT_NE(textoResumo(resumo).find("2 documentos não processados (NSU 2, 3)"), std::string::npos);
    EXPECT_NE(logger->texto().find("NSU 2: documento não processado: conteúdo ilegível"), std::string::npos);
    EXPECT_NE(logger->texto().find("NSU 3: documento não processado"), std::string::npos);

    // A damaged transfer: the retry of its NSU handles the document and clears the warning.
    const auto chave = nfseExterna().at("chaveAcesso").get<std::string>();
    // The document with NSU 5 is good; its transfer is what gets damaged. The sync moves past it
    // all the same and adds it to the pending ones.
    falhar({.rota = "adnDfe", .tipo = "gzipInvalido"});
    const auto danificada = sync->sincronizar();
    ASSERT_FALSE(danificada.erro.has_value()) << *danificada.erro;
    EXPECT_EQ(nsus(danificada.pendencias), (std::vector<std::int64_t>{2, 3, 5}));
    EXPECT_FALSE(cenario->notas->obterPorChaveAcesso(chave).has_value());
    sandbox->limparFalhas();

    // Asks for this one document again, without going back through those after it. Success removes
    // its pending entry, and the recorded NSU stays at 5.
    const auto repetida = sync->sincronizarNsu(5);
    ASSERT_FALSE(repetida.erro.has_value()) << *repetida.erro;
    EXPECT_EQ(repetida.notasImportadas, 1);
    EXPECT_EQ(nsus(repetida.pendencias), (std::vector<std::int64_t>{2, 3}));
    EXPECT_TRUE(cenario->notas->obterPorChaveAcesso(chave).has_value());
    EXPECT_EQ(nsuGravado(*cenario), 5);

    // The content of NSU 2 is bad at the source, so a retry warns again and leaves a single
    // pending entry, not a second one.
    const auto aindaRuim = sync->sincronizarNsu(2);
    ASSERT_FALSE(aindaRuim.erro.has_value()) << *aindaRuim.erro;
    EXPECT_EQ(nsus(aindaRuim.avisos), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(nsus(aindaRuim.pendencias), (std::vector<std::int64_t>{2, 3}));
    // A retry is for documents the sync has already passed. NSU 6 lies beyond the recorded 5, so
    // it is refused with a message and not requested ahead of its turn.
    EXPECT_EQ(sync->sincronizarNsu(6).erro,
              "O NSU 6 ainda não foi alcançado pela sincronização. Sincronize normalmente.");
}

// An NSU no request can carry, stored before NSUs were checked: the sync starts over and ends
// as a first one would.
TEST_F(SincronizacaoTest, AStoredNsuThatIsNotOneStartsTheSyncOver) {
    prepararEmissao();
    const auto chave = nfseExterna().at("chaveAcesso").get<std::string>();
    const auto empresa = cenario->empresas->obterAtiva().value();
    // Written through the repository directly, because a sync would refuse to store such a value.
    SincronizacaoRepo(cenario->db).avancarNsu(empresa.id, empresa.ambienteAtivo, INT64_MAX);

    const auto resumo = servico(*cenario)->sincronizar();

    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    EXPECT_EQ(resumo.notasImportadas, 1);
    EXPECT_TRUE(cenario->notas->obterPorChaveAcesso(chave).has_value());
    // The recorded position went down from INT64_MAX to 1: the value was replaced and not kept as
    // the higher of the two.
    EXPECT_EQ(nsuGravado(*cenario), 1);
}

TEST_F(SincronizacaoTest, ARepeatedNsuInABatchIsLoggedAndReported) {
    prepararEmissao();
    // One item, placed twice in the same batch. The two copies are identical, so the NSU alone
    // marks the repetition.
    const std::string item =
        R"({"NSU":1,"TipoDocumento":"EVENTO","ArquivoXml":")" + gzipBase64("<evento/>") + R"("})";
    falhar({.rota = "adnDfe",
            .tipo = "resposta",
            .status = 200,
            .corpo =
                R"({"StatusProcessamento":"DOCUMENTOS_LOCALIZADOS","LoteDFe":[)" + item + "," + item + "]}"});
    auto logger = std::make_shared<LoggerCapturado>();

    const auto resumo = servico(*cenario, Cenario::temposDeTeste(), logger)->sincronizar();

    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    // The second copy is reported in a warning but not counted as a document.
    EXPECT_EQ(resumo.documentos, 1);
    EXPECT_EQ(
        resumo.avisos,
        (std::vector<AvisoSincronizacao>{{1, "NSU repetido no lote; a segunda cópia não foi processada"}}));
    EXPECT_NE(logger->texto().find("NSU 1: NSU repetido no lote"), std::string::npos);
}

// The signing certificate must chain to the trusted certificates, and is judged at the time the
// national system processed the document.
TEST_F(SincronizacaoTest, TheNationalSignatureChainsToTheTrustedCertificatesAtItsTime) {
    const auto tomadorId = prepararEmissao();
    const auto nota = cenario->emissao->emitir(cenario->entrada(tomadorId));
    ASSERT_TRUE(nota.sucesso);
    cancelarPeloMunicipio(*nota.chaveAcesso);
    AdnClient cliente(cenario->logger, Cenario::temposDeTeste());
    const auto& pki = PkiTeste::compartilhada();
    cliente.configurar(2, pki.bytes("a1-3des.pfx"), 1, pki.senha());
    // The event of the cancellation serves as the sample, as it is signed by the national system
    // and nothing else.
    const std::string xml =
        gunzipBase64(cliente.eventosDaNfse(*nota.chaveAcesso).documentos.at(0).arquivoXml.value());
    const auto agora = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());

    const AssinaturaNacional nacional(ClienteTlsNacional::pemsConfiaveis());
    // An empty value means accepted. With no time given, the certificate is judged at the time
    // found in the document; the next call passes the present explicitly.
    EXPECT_EQ(nacional.recusa(xml), std::nullopt);
    EXPECT_EQ(nacional.recusa(xml, agora), std::nullopt);
    // 5 * 366 is 1830 days, a little over five years, which takes the check past the end of the
    // signing certificate's validity.
    const auto depoisDaValidade = nacional.recusa(xml, agora + std::chrono::days(5 * 366));
    ASSERT_TRUE(depoisDaValidade.has_value());
    EXPECT_NE(depoisDaValidade->find("certificate has expired"), std::string::npos) << *depoisDaValidade;

    // Trusting another CA only: the same signature is not the national system's.
    const auto outraAc = documentos() / "outra-ac.pem";
    // Creates a self-signed certificate that has no relation to the test's chain, to serve as the
    // sole trusted one below.
    ASSERT_EQ(executar("openssl req -x509 -newkey rsa:2048 -nodes -keyout " +
                       aspas((documentos() / "outra-ac.key").string()) + " -out " + aspas(outraAc.string()) +
                       " -days 30 -subj /CN=Outra 2>&1")
                  .codigo,
              0);
    const auto outra = AssinaturaNacional(lerArquivo(outraAc)).recusa(xml);
    ASSERT_TRUE(outra.has_value());
    EXPECT_TRUE(outra->starts_with("assinatura feita por certificado fora da cadeia confiável")) << *outra;
}

// Describes how a genuine event is altered. The three flags are independent, and the test turns
// them into edits of the XML.
struct CasoEventoForjado {
    std::string nome;
    bool semAssinatura;  // the genuine event's signature removed
    bool assinar;        // signed again by the national system after the change
    bool outroAutor;     // the request names another CNPJ as its author
    std::string motivo;  // the start of the reason in the warning
};

class EventoForjadoTest : public SincronizacaoTest,
                          public ::testing::WithParamInterface<CasoEventoForjado> {};

// A cancellation of one of the company's notes acts only when the national system signed it
// and it names the company; anything else is passed over with a warning.
TEST_P(EventoForjadoTest, ChangesNothingAndIsReported) {
    const auto tomadorId = prepararEmissao();
    const auto alvo = cenario->emissao->emitir(cenario->entrada(tomadorId));
    const auto outra = cenario->emissao->emitir(cenario->entrada(tomadorId));
    ASSERT_TRUE(alvo.sucesso && outra.sucesso);
    // This event is genuine and concerns the other note. It supplies the text for the forgery, and
    // it has to go on acting when the forged copy is rejected.
    cancelarPeloMunicipio(*outra.chaveAcesso, "CANCELAMENTO");

    AdnClient cliente(cenario->logger, Cenario::temposDeTeste());
    const auto& pki = PkiTeste::compartilhada();
    cliente.configurar(2, pki.bytes("a1-3des.pfx"), 1, pki.senha());
    std::string xml =
        gunzipBase64(cliente.eventosDaNfse(*outra.chaveAcesso).documentos.at(0).arquivoXml.value());
    // Replaces each occurrence and resumes the search after the inserted text, so a replacement
    // that contained the searched text would not make it loop.
    const auto trocar = [&xml](const std::string& de, const std::string& para) {
        for (auto pos = xml.find(de); pos != std::string::npos; pos = xml.find(de, pos + para.size())) {
            xml.replace(pos, de.size(), para);
        }
    };
    const auto& caso = GetParam();
    // The old signature also goes when the event is to be signed again; the sandbox then adds a
    // new one over the altered content. With neither flag the old signature stays and no longer
    // fits the content.
    if (caso.semAssinatura || caso.assinar) {
        const auto inicio = xml.find("<Signature");
        const auto fim = xml.find("</Signature>");
        ASSERT_TRUE(inicio != std::string::npos && fim != std::string::npos);
        xml.erase(inicio, fim + std::string("</Signature>").size() - inicio);
    }
    // The key of the target note takes the place of the genuine one, which turns the event into a
    // cancellation that nobody registered.
    trocar(*outra.chaveAcesso, *alvo.chaveAcesso);
    if (caso.outroAutor) {
        trocar("<CNPJAutor>" + PkiTeste::cnpj(), "<CNPJAutor>" + kOutroPrestador);
    }
    // The sandbox distributes the altered event under a new NSU and signs it first if asked. The
    // NSU is kept to check the warning.
    const auto nsu = controle("/adn/dfe", {{"cnpj", PkiTeste::cnpj()},
                                           {"tipoDocumento", "EVENTO"},
                                           {"tipoEvento", "CANCELAMENTO"},
                                           {"chaveAcesso", *alvo.chaveAcesso},
                                           {"xml", xml},
                                           {"assinar", caso.assinar}})
                         .at("nsu")
                         .get<std::int64_t>();

    const auto resumo = servico(*cenario)->sincronizar();

    ASSERT_FALSE(resumo.erro.has_value()) << *resumo.erro;
    EXPECT_EQ(cenario->nota(*alvo.notaId).status, 2);
    EXPECT_TRUE(NotaEventoRepo(cenario->db).listarPorNota(*alvo.notaId).empty());
    // The genuine event of the other note still acts.
    EXPECT_EQ(cenario->nota(*outra.notaId).status, 4);
    // The forged event gives one warning, and that names its NSU, the note it aimed at and the
    // reason. The genuine cancellation adds none.
    ASSERT_EQ(resumo.avisos.size(), 1u);
    EXPECT_EQ(resumo.avisos[0].nsu, nsu);
    EXPECT_TRUE(resumo.avisos[0].motivo.starts_with("Cancelamento da nota #" + std::to_string(*alvo.notaId) +
                                                    " não aplicado: " + caso.motivo))
        << resumo.avisos[0].motivo;
    ASSERT_EQ(resumo.pendencias.size(), 1u);
    // The position moves past the rejected event, which stays pending for a retry.
    EXPECT_EQ(nsuGravado(*cenario), nsu);
}

// The second case is unsigned and also names another author, and the reason given is the author:
// that check comes before the one on the signature. The last case carries a valid signature, so
// the author is all that is wrong with it.
INSTANTIATE_TEST_SUITE_P(
    Casos, EventoForjadoTest,
    ::testing::Values(CasoEventoForjado{"semAssinatura", true, false, false, "assinatura inválida"},
                      CasoEventoForjado{"semAssinaturaDeOutroCnpj", true, false, true,
                                        "pedido de outro autor"},
                      CasoEventoForjado{"adulterado", false, false, false, "assinatura inválida"},
                      CasoEventoForjado{"assinadoComOutroAutor", false, true, true, "pedido de outro autor"}),
    [](const auto& info) { return info.param.nome; });

}  // namespace
}  // namespace quenora::teste
