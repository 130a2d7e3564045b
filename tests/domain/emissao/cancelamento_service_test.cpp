// Cancelling authorised notes at the sandbox and substituting cancelled ones.
#include <gtest/gtest.h>

#include "cenario_emissao.h"

namespace quenora::teste {
namespace {

// Checks which notes may be cancelled or substituted and what remains in the database, the action
// log and the sandbox afterwards. One fixture issues real notes at the sandbox, whose recorded
// requests show whether a cancellation event went out. The other builds notes directly in a local
// database, for rules that are settled before anything is sent. In both, a note is brought to a
// given status, cancelar or substituir is called, and the stored state is read back. An accepted
// cancellation moves a note from status 2 to 4; a refusal or a missing answer leaves it at 2.
const std::string kMotivo = "Serviço não prestado por desistência do tomador";

class Cancelamento : public ComSandbox {
  protected:
    // Throws instead of using an ASSERT macro, because those work just in functions that return
    // void. The exception ends the test with the first refusal message.
    std::int64_t notaAutorizada() {
        const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(prepararEmissao()));
        if (!saida.sucesso) {
            throw std::runtime_error("emissão recusada: " + saida.erros.front());
        }
        return *saida.notaId;
    }

    // Counts requests to the event route whatever their outcome, so zero proves that a
    // cancellation was stopped locally.
    int pedidosDeEvento() {
        int total = 0;
        for (const auto& requisicao : sandbox->requisicoes()) {
            total += requisicao.at("rota") == "eventos" ? 1 : 0;
        }
        return total;
    }
};

TEST_F(Cancelamento, AceitoMarcaCanceladaERegistraOMotivo) {
    const auto id = notaAutorizada();

    // The blanks and the line break around the reason must be gone in the log entry checked below.
    const CancelamentoResult resultado = cenario->cancelamento->cancelar("  " + kMotivo + "\n", id);

    EXPECT_TRUE(resultado.sucesso);
    EXPECT_TRUE(resultado.erros.empty());
    EXPECT_EQ(cenario->nota(id).status, 4);
    // The sandbox keeps its own record of the note, so both sides must agree that it is cancelled.
    EXPECT_TRUE(emitidas().at(0).at("cancelada").get<bool>());
    // The log is read newest first, so front() is the entry this cancellation wrote, even if
    // issuing the note logged something too.
    const auto registro = cenario->registros().front();
    EXPECT_EQ(registro.acao, 2);
    EXPECT_EQ(registro.detalhe,
              "NFS-e #" + std::to_string(id) + " cancelada (motivo 9 - Outros): " + kMotivo);
    // Without a choice the reason is "Outros".
    const auto eventos = eventosRecebidos();
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(elemento(eventos[0], "cMotivo"), "9");
}

// The chosen reason code reaches the signed event and the action log.
TEST_F(Cancelamento, CodigoEscolhidoVaiNoEventoENoRegistro) {
    // Prepared once; the loop then issues a new note per code, since a cancelled note cannot be
    // cancelled again.
    const auto tomador = prepararEmissao();
    const std::vector<std::pair<int, std::string>> casos = {
        {1, "Erro na Emissão"},
        {2, "Serviço não Prestado"},
    };
    for (const auto& [codigo, descricao] : casos) {
        SCOPED_TRACE(codigo);
        const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));
        ASSERT_TRUE(saida.sucesso) << saida.erros.front();
        const CancelamentoResult resultado = cenario->cancelamento->cancelar(kMotivo, *saida.notaId, codigo);
        EXPECT_TRUE(resultado.sucesso);
        // Received events are in order of arrival, so the latest is at the back, while the latest
        // log entry is at the front.
        EXPECT_EQ(elemento(eventosRecebidos().back(), "cMotivo"), std::to_string(codigo));
        EXPECT_EQ(cenario->registros().front().detalhe, "NFS-e #" + std::to_string(*saida.notaId) +
                                                            " cancelada (motivo " + std::to_string(codigo) +
                                                            " - " + descricao + "): " + kMotivo);
    }
}

// A code the layout does not have is refused before the note is read or anything is sent.
TEST_F(Cancelamento, CodigoForaDoLayoutRecusadoSemEnvio) {
    const auto id = notaAutorizada();
    // Tries both sides of the valid codes 1, 2 and 9: 0 and 10 lie just outside, 3 and 8 lie in
    // the gap, and -9 is a valid code with its sign flipped.
    for (const int codigo : {0, 3, 8, 10, -9}) {
        SCOPED_TRACE(codigo);
        try {
            // A bad code is reported by exception, unlike a bad reason or status, which comes back
            // in the result. The failure line below runs just when nothing was thrown.
            cenario->cancelamento->cancelar(kMotivo, id, codigo);
            ADD_FAILURE() << "aceitou o código " << codigo;
        } catch (const ValidationException& erro) {
            EXPECT_EQ(erro.message(),
                      "Código do motivo de cancelamento inválido: " + std::to_string(codigo) +
                          ". Use 1 (Erro na Emissão), 2 (Serviço não Prestado) ou 9 (Outros).");
        }
    }
    EXPECT_EQ(pedidosDeEvento(), 0);
    EXPECT_EQ(cenario->nota(id).status, 2);
}

// The two errors differ in shape on purpose. The first has a Descricao, the second spells its code
// key in lower case and has just a Complemento. Both texts must come back, in the order of the
// reply.
TEST_F(Cancelamento, RecusaComDoisErrosDevolveAsDuasDescricoes) {
    const auto id = notaAutorizada();
    FalhaSandbox falha{.rota = "eventos", .tipo = "resposta"};
    falha.status = 400;
    // Two raw strings side by side are joined into one JSON text, so each piece needs its own
    // delimiters.
    falha.corpo = R"({"erros":[{"Codigo":"E1235","Descricao":"Falha no esquema XML do pedido."},)"
                  R"({"codigo":"E0811","Complemento":"O autor do evento não é o emitente da NFS-e."}]})";
    falhar(falha);

    const CancelamentoResult resultado = cenario->cancelamento->cancelar(kMotivo, id);

    EXPECT_FALSE(resultado.sucesso);
    EXPECT_EQ(resultado.erros, (std::vector<std::string>{"Falha no esquema XML do pedido.",
                                                         "O autor do evento não é o emitente da NFS-e."}));
    EXPECT_EQ(cenario->nota(id).status, 2);
}

// The client waits 1.5 s for an answer.
class CancelamentoSemResposta : public Cancelamento {
  protected:
    // The last value has to stay well below the 5 s that the sandbox stalls, or the client would
    // not give up first and the test would miss the timeout path.
    TemposHttp tempos() const override {
        return {std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::milliseconds(1500)};
    }
};

TEST_F(CancelamentoSemResposta, TempoEsgotadoSemEventoNaApiNaoConfirma) {
    const auto id = notaAutorizada();
    FalhaSandbox falha{.rota = "eventos", .tipo = "travar"};
    falha.atraso = std::chrono::seconds(5);
    falhar(falha);

    const CancelamentoResult resultado = cenario->cancelamento->cancelar(kMotivo, id);

    // The request may have reached the API: the event lookup (none there) settles it.
    EXPECT_FALSE(resultado.sucesso);
    // The message speaks of a lack of confirmation, not of a refusal, and invites another try,
    // which works because the note keeps its authorised status.
    EXPECT_EQ(resultado.erros, std::vector<std::string>{
                                   "Não foi possível confirmar o cancelamento com o Sistema Nacional. A nota "
                                   "continua autorizada; tente cancelar novamente em alguns minutos."});
    EXPECT_EQ(cenario->nota(id).status, 2);
}

TEST_F(Cancelamento, SoNotasAutorizadasComChaveSaoCanceladas) {
    const auto autorizada = notaAutorizada();
    const auto base = cenario->nota(autorizada);
    // Inserts a note directly, without issuing it, and copies the company, month and customer of
    // the authorised one. A separate DPS number keeps the notes apart.
    auto outra = [&](std::int64_t numero) {
        auto dados = NotasCompanion::insert(base.empresaId, 2, base.competencia, base.tomadorId, "Serviço",
                                            "115021000", "010101", 1000);
        dados.numeroDps = numero;
        return cenario->notas->inserir(dados);
    };
    const auto rejeitada = outra(20);
    cenario->notas->atualizarStatus(rejeitada, 3);
    const auto cancelada = outra(21);
    // Passes through authorised before cancelled, following the path of a real cancellation.
    cenario->notas->atualizarStatus(cancelada, 2);
    cenario->notas->atualizarStatus(cancelada, 4);
    const auto semChave = outra(22);
    // Authorised but never given an access key, which issuing would have supplied; this isolates
    // the key check.
    cenario->notas->atualizarStatus(semChave, 2);

    // The rejected and cancelled notes have no access key either, yet the status message is
    // expected for them: the status is checked before the key.
    const std::vector<std::pair<std::int64_t, std::string>> casos = {
        {rejeitada, "Apenas notas autorizadas podem ser canceladas."},
        {cancelada, "Apenas notas autorizadas podem ser canceladas."},
        {semChave, "Nota sem chave de acesso."},
        {999, "Nota não encontrada."},
    };
    for (const auto& [id, mensagem] : casos) {
        SCOPED_TRACE(id);
        // Id 999 has no row to read, so -1 fills the place and the comparison after the call is
        // skipped for it.
        const int statusAntes = id == 999 ? -1 : cenario->nota(id).status;
        const CancelamentoResult resultado = cenario->cancelamento->cancelar(kMotivo, id);
        EXPECT_FALSE(resultado.sucesso);
        EXPECT_EQ(resultado.erros, std::vector<std::string>{mensagem});
        if (id != 999) {
            EXPECT_EQ(cenario->nota(id).status, statusAntes);
        }
    }
    EXPECT_EQ(pedidosDeEvento(), 0);
}

// The justification is judged after trimming, in characters; a note in status 3 shows that a
// justification passed (the status check comes next).
class CancelamentoSemEnvio : public TesteComDocumentos {};

TEST_F(CancelamentoSemEnvio, RegrasDoMotivo) {
    Cenario cenario(documentos());
    cenario.criarEmpresa();
    const auto tomador = cenario.criarTomador();
    auto dados =
        NotasCompanion::insert(1, 2, competenciaAtual(), tomador, "Serviço", "115021000", "010101", 1000);
    const auto id = cenario.notas->inserir(dados);
    cenario.notas->atualizarStatus(id, 3);

    // Takes a string and not a char, because an accented letter needs two bytes in UTF-8.
    auto repetido = [](const std::string& trecho, int vezes) {
        std::string texto;
        for (int i = 0; i < vezes; ++i) {
            texto += trecho;
        }
        return texto;
    };
    // Reaching the status refusal is the sign that the reason was accepted, so these cases need no
    // sandbox.
    const std::string passou = "Apenas notas autorizadas podem ser canceladas.";
    // The limits are 15 and 255 characters, both included. Fourteen letters with six blanks around
    // them are still too short, since the blanks do not count. 255 accented letters take 510 bytes
    // and pass, while 256 plain letters take 256 bytes and fail, so the upper limit cannot be a
    // byte count.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"", "Informe o motivo do cancelamento."},
        {" \t\n ", "Informe o motivo do cancelamento."},
        {"   " + repetido("a", 14) + "   ", "Motivo muito curto. Informe no mínimo 15 caracteres."},
        {repetido("ç", 15), passou},
        {repetido("á", 255), passou},
        {"  " + repetido("á", 255) + "  ", passou},
        {repetido("a", 256), "Motivo muito longo. Máximo de 255 caracteres."},
    };
    for (const auto& [motivo, mensagem] : casos) {
        // Prints bytes, not characters: the case with 255 accented letters and no blanks shows up
        // as 510.
        SCOPED_TRACE("motivo de " + std::to_string(motivo.size()) + " bytes");
        EXPECT_EQ(cenario.cancelamento->cancelar(motivo, id).erros, std::vector<std::string>{mensagem});
    }
}

TEST_F(CancelamentoSemEnvio, SubstituiCanceladaNumerada41Por58QuandoOMaiorEh57) {
    Cenario cenario(documentos());
    cenario.criarEmpresa();
    const auto tomador = cenario.criarTomador();
    // Fills the optional fields too, so that the checks below can tell those that are copied to
    // the substitute from those that are not.
    auto nota = [&](std::int64_t numero) {
        auto dados = NotasCompanion::insert(1, 2, "2025-03", tomador, "Consultoria em sistemas", "115021000",
                                            "010101", 250000);
        dados.numeroDps = numero;
        dados.codigoMunicipioIbgePrestacao.emplace("3550308");
        dados.observacoes.emplace("Contrato 7");
        dados.issRetido.emplace(true);
        dados.aliquotaIssEscalada.emplace(200);
        return cenario.notas->inserir(dados);
    };
    const auto cancelada = nota(41);
    NotasCompanion autorizacao;
    autorizacao.status = 2;
    autorizacao.chaveAcesso.emplace("42054072211222333000181000000000041250312345678901");
    cenario.notas->atualizar(cancelada, autorizacao);
    cenario.notas->atualizarStatus(cancelada, 4);
    // Raises the highest DPS number to 57, so the substitute must take 58 and not 42, the number
    // after the cancelled note's.
    const auto autorizada = nota(57);
    NotasCompanion outraChave;
    outraChave.status = 2;
    outraChave.chaveAcesso.emplace("42054072211222333000181000000000057250312345678901");
    cenario.notas->atualizar(autorizada, outraChave);
    // A snapshot taken before substituting; the whole row is compared with it later to show that
    // the original is left untouched.
    const Nota original = cenario.nota(cancelada);

    // An authorised note and an unknown id both give an empty result, and the row count at the end
    // shows that neither call created a note.
    EXPECT_EQ(cenario.cancelamento->substituir(autorizada), std::nullopt);
    EXPECT_EQ(cenario.cancelamento->substituir(999), std::nullopt);
    const auto nova = cenario.cancelamento->substituir(cancelada);

    ASSERT_TRUE(nova.has_value());
    const Nota n = cenario.nota(*nova);
    // The substitute starts as a draft, status 0, still to be issued, which is why it has no
    // access key of its own yet.
    EXPECT_EQ(n.status, 0);
    EXPECT_EQ(n.numeroDps, 58);
    EXPECT_EQ(n.serieDps, "1");
    EXPECT_EQ(n.ambiente, 2);
    EXPECT_EQ(n.notaOriginalId, cancelada);
    EXPECT_EQ(n.competencia, "2025-03");
    EXPECT_EQ(n.tomadorId, tomador);
    EXPECT_EQ(n.descricaoServico, "Consultoria em sistemas");
    EXPECT_EQ(n.valorCentavos, 250000);
    EXPECT_EQ(n.codigoMunicipioIbgePrestacao, "3550308");
    EXPECT_EQ(n.observacoes, "Contrato 7");
    EXPECT_EQ(n.chaveAcesso, std::nullopt);
    EXPECT_EQ(n.issRetido, std::nullopt);  // retention is not copied
    // The rate stays behind together with the retention flag, although both were set on the
    // original.
    EXPECT_EQ(n.aliquotaIssEscalada, std::nullopt);
    EXPECT_EQ(cenario.nota(cancelada), original);
    const auto registro = cenario.registros().front();
    EXPECT_EQ(registro.acao, 3);
    EXPECT_EQ(registro.notaId, *nova);
    // The text uses database ids and not the DPS numbers 41 and 58, and the entry is attached to
    // the new note.
    EXPECT_EQ(registro.detalhe,
              "Substitui NFS-e #" + std::to_string(cancelada) + " por #" + std::to_string(*nova));
    // Three rows: the notes numbered 41 and 57 and the single substitute.
    EXPECT_EQ(cenario.db->selectUm("SELECT COUNT(*) FROM notas", {})->ler<std::int64_t>(0), 3);
}

// One substitute per cancelled note: asking again resumes its draft (or its rejected attempt);
// once the substitute left those states, the note is not substituted again.
TEST_F(CancelamentoSemEnvio, SubstituirDuasVezesNaoCriaDuasSubstitutas) {
    Cenario cenario(documentos());
    cenario.criarEmpresa();
    const auto tomador = cenario.criarTomador();
    auto dados =
        NotasCompanion::insert(1, 2, "2025-03", tomador, "Consultoria", "115021000", "010101", 250000);
    dados.numeroDps = 41;
    const auto cancelada = cenario.notas->inserir(dados);
    NotasCompanion autorizacao;
    autorizacao.status = 2;
    autorizacao.chaveAcesso.emplace("42054072211222333000181000000000041250312345678901");
    cenario.notas->atualizar(cancelada, autorizacao);
    cenario.notas->atualizarStatus(cancelada, 4);

    const auto primeira = cenario.cancelamento->substituir(cancelada);
    ASSERT_TRUE(primeira.has_value());
    struct Caso {
        int statusDaSubstituta;
        std::optional<std::int64_t> esperado;
    };
    // One substitute is moved through four statuses. As a draft (0) or rejected (3) its own id
    // comes back; in status 1 or 2 the result is empty, with no second substitute made.
    const Caso casos[] = {{0, primeira}, {3, primeira}, {1, std::nullopt}, {2, std::nullopt}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.statusDaSubstituta);
        // Writes the status by SQL so that the row can jump between states in an order that normal
        // use would not follow, such as from 3 to 1.
        cenario.db->execute("UPDATE notas SET status = ? WHERE id = ?",
                            {std::int64_t{caso.statusDaSubstituta}, *primeira});
        EXPECT_EQ(cenario.cancelamento->substituir(cancelada), caso.esperado);
    }
    // Counts by the link to the original: after five calls there is still one substitute.
    EXPECT_EQ(cenario.db->selectUm("SELECT COUNT(*) FROM notas WHERE nota_original_id = ?", {cancelada})
                  ->ler<std::int64_t>(0),
              1);
    // Resuming or refusing adds nothing to the log; the one entry comes from the first call.
    EXPECT_EQ(cenario.registros().size(), 1u);
}

}  // namespace
}  // namespace quenora::teste
