/*
 * Checks the rules that the company, customer, service and note repositories apply before writing.
 * The parameterized test builds four valid records, lets one case spoil a field, and stores them
 * in a fixed order until one is refused; the exception must name the field, and the row counts
 * must show that the refused record left nothing. The closing test covers the accepted side:
 * masked and lower-case identifiers are stored in one plain form, and duplicates, searches and
 * partial updates are judged against that form.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "banco_teste.h"
#include "core/errors/app_exception.h"
#include "core/errors/cnpj_duplicado_exception.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/servico_repo.h"
#include "data/repositories/tomador_repo.h"

namespace quenora::teste {
namespace {

// What any caller (a form, quenora-cli, an import) may try to store, and what the repositories
// must refuse before writing: a field name and a message the user can act on, and no row.
struct Recusa {
    // Also used as the suffix of the generated test name, so it must be unique in the list and
    // hold just letters, digits and underscores, as GoogleTest requires.
    const char* nome;
    // Receives all four valid records and changes the one under test; the others must stay valid,
    // or an earlier write would be refused in its place.
    std::function<void(EmpresasCompanion&, TomadoresCompanion&, ServicosCompanion&, NotasCompanion&)>
        estragar;
    // Must equal the field() of the exception exactly.
    const char* campo;
    const char* mensagem;  // empty: only the field is checked
};

// GoogleTest finds this by argument-dependent lookup and prints the case name. Without it, a
// failure would show the parameter as raw bytes.
void PrintTo(const Recusa& r, std::ostream* os) {
    *os << r.nome;
}

// WithParamInterface adds GetParam to the existing database fixture, so the cases share its set-up
// and insert helpers.
class RegrasCadastroTest : public BancoTeste, public ::testing::WithParamInterface<Recusa> {
  protected:
    // The valid starting point for a company. If a change to the rules makes one of these values
    // invalid, the cases meant for customers, services and notes stop here with the wrong field.
    static EmpresasCompanion empresa() {
        auto e = EmpresasCompanion::insert("11222333000181", "ACME LTDA", "3550308", "contato@acme.com.br");
        e.opcaoSimplesNacional = 1;
        return e;
    }
    // Type 1 goes with a CPF, so the document has 11 digits with correct check digits. A case that
    // changes the type alone therefore also changes which rules the document meets.
    static TomadoresCompanion tomador(std::int64_t empresaId) {
        auto t = TomadoresCompanion::insert(empresaId, "52998224725", 1, "MARIA DA SILVA", "Rua A", "10",
                                            "Centro", "3550308", "01001000", "SP");
        t.email = Nulavel<std::string>("maria@exemplo.com.br");
        return t;
    }
    // Valid codes of 9 digits for the NBS and 6 for the national tax code; the cases shorten one
    // and put a letter in the other.
    static ServicosCompanion servico(std::int64_t empresaId) {
        auto s = ServicosCompanion::insert(empresaId, "Consultoria", "115011000", "010101");
        s.valorPadraoCentavos = 100000;
        return s;
    }
    static NotasCompanion nota(std::int64_t empresaId, std::int64_t tomadorId) {
        auto n = NotasCompanion::insert(empresaId, 2, "2025-03", tomadorId, "Consultoria", "115011000",
                                        "010101", 100000);
        // Number and series are set explicitly, so a case that spoils the number replaces a value
        // that would have been accepted.
        n.numeroDps = 1;
        n.serieDps = "1";
        return n;
    }
};

TEST_P(RegrasCadastroTest, RecusaAntesDeGravarNomeandoOCampo) {
    const auto& caso = GetParam();
    // Stored beforehand with documents that differ from those of the records under test, so that
    // no duplicate gets in the way of the rule being checked.
    const auto empresaBoa = inserirEmpresa("11444777000161", "BASE LTDA", true);
    const auto tomadorBom = inserirTomador(empresaBoa, "11144477735", "BASE");
    auto e = empresa();
    // The dependent records hang on the company already stored, not on e, which has no id yet.
    auto t = tomador(empresaBoa);
    auto s = servico(empresaBoa);
    auto n = nota(empresaBoa, tomadorBom);
    caso.estragar(e, t, s, n);
    // One sum over the four tables is enough: a row wrongly stored in whichever table moves the
    // total.
    const auto antes = contar(
        "SELECT (SELECT COUNT(*) FROM empresas) + (SELECT COUNT(*) FROM tomadores) + "
        "(SELECT COUNT(*) FROM servicos) + (SELECT COUNT(*) FROM notas)");
    // Goes up after each write that returns. A refused company leaves it at 0, a refused customer
    // at 1, a refused service at 2 and a refused note at 3.
    int gravados = 0;
    try {
        // The order of the writes matters to the count: a spoiled record is reached after the
        // valid ones before it have been stored.
        EmpresaRepo(db).criar(e);
        ++gravados;
        TomadorRepo(db).inserir(t);
        ++gravados;
        ServicoRepo(db).inserir(s);
        ++gravados;
        NotaRepo(db).inserir(n);
        // Reached when nothing was refused. FAIL also returns from the test, so the count below is
        // skipped in that case.
        FAIL() << "gravado: " << caso.nome;
    } catch (const ValidationException& erro) {
        // Another exception type is not caught here and makes GoogleTest report the test as
        // failed, so a refusal coming from the database does not pass for a validation.
        EXPECT_EQ(erro.field(), caso.campo);
        if (*caso.mensagem != '\0') {
            EXPECT_EQ(std::string(erro.what()), caso.mensagem);
        }
    }
    // Only the writes before the refused one are stored; the refused row never is.
    const auto depois = contar(
        "SELECT (SELECT COUNT(*) FROM empresas) + (SELECT COUNT(*) FROM tomadores) + "
        "(SELECT COUNT(*) FROM servicos) + (SELECT COUNT(*) FROM notas)");
    // The growth must match the writes that returned. One row more would mean the record was
    // written before it was refused.
    EXPECT_EQ(depois - antes, gravados);
}

// 0xC3 opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xBF after it. The letter O
// is 0x4F, so the text is not valid UTF-8.
const std::string kLatin1 = "EMPRESA JO\xC3O LTDA";  // "JOÃO" typed in Latin-1

// A customer abroad with a blank NIF and no reason for it.
void exteriorSemNif(TomadoresCompanion& t) {
    // Type 3 is the customer abroad. The country is filled in so that the check for a missing
    // country passes and the one for the NIF is reached; the single space must count as no
    // document at all.
    t.tipoDocumento = 3;
    t.documento = " ";
    t.paisIso = Nulavel<std::string>("US");
}

// Each entry spoils one record and leaves the other three valid. The numeric limits are tried just
// past the edge: 1'000'000'000'000'000 has 16 digits, one more than the largest accepted DPS
// number, 999999999999999. The lambda at the end turns the case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    EntradasHostis, RegrasCadastroTest,
    ::testing::Values(
        Recusa{"cnpj_digito_errado", [](auto& e, auto&, auto&, auto&) { e.cnpj = "11222333000182"; }, "cnpj",
               "CNPJ inválido"},
        Recusa{"cnpj_zeros", [](auto& e, auto&, auto&, auto&) { e.cnpj = "00000000000000"; }, "cnpj",
               "CNPJ inválido"},
        Recusa{
            "razao_social_latin1", [](auto& e, auto&, auto&, auto&) { e.razaoSocial = kLatin1; },
            "razaoSocial",
            "Razão social contém caracteres fora do padrão UTF-8 (texto copiado de um arquivo ou terminal em "
            "outra codificação). Digite o texto novamente."},
        Recusa{"ibge_fora_da_tabela", [](auto& e, auto&, auto&, auto&) { e.codigoMunicipioIbge = "9999999"; },
               "codigoMunicipioIbge", "Código IBGE não encontrado na tabela de municípios."},
        Recusa{"ambiente_99", [](auto& e, auto&, auto&, auto&) { e.ambienteAtivo = 99; }, "ambienteAtivo",
               "Escolha o ambiente: 1 (produção) ou 2 (homologação)."},
        Recusa{"serie_letras", [](auto& e, auto&, auto&, auto&) { e.serieDps = "abc"; }, "serieDps",
               "Use uma série entre 1 e 49999"},
        Recusa{"opcao_simples_99", [](auto& e, auto&, auto&, auto&) { e.opcaoSimplesNacional = 99; },
               "opcaoSimplesNacional", "Escolha a opção pelo Simples Nacional."},
        Recusa{"regime_especial_7",
               [](auto& e, auto&, auto&, auto&) { e.regimeEspecialTributacao = Nulavel<int>(7); },
               "regimeEspecialTributacao", "Escolha um regime especial da lista ou \"Nenhum\"."},
        Recusa{"ptottribsn_negativo",
               [](auto& e, auto&, auto&, auto&) { e.pTotTribSnEscalada = Nulavel<std::int64_t>(-1); },
               "pTotTribSn", "Informe um percentual entre 0,01 e 99,99."},
        Recusa{"email_sem_arroba", [](auto& e, auto&, auto&, auto&) { e.email = "contato.acme.com.br"; },
               "email", "E-mail inválido"},
        Recusa{"ultima_nfse_2_63",
               [](auto& e, auto&, auto&, auto&) {
                   // The largest 64-bit value, 9223372036854775807, has 19 digits against the 15
                   // allowed, and adding one to it would overflow.
                   e.ultimaNfseEmitida = Nulavel<std::int64_t>(std::numeric_limits<std::int64_t>::max());
               },
               "ultimaNfseEmitida", "Informe só o número da nota, até 15 dígitos."},
        Recusa{"tomador_cpf_digito_errado", [](auto&, auto& t, auto&, auto&) { t.documento = "52998224726"; },
               "documento", "CPF inválido"},
        Recusa{"tomador_nome_latin1", [](auto&, auto& t, auto&, auto&) { t.nomeRazaoSocial = "CLI\xC9NTE"; },
               "nomeRazaoSocial", ""},
        Recusa{"tomador_uf_xx", [](auto&, auto& t, auto&, auto&) { t.uf = "XX"; }, "uf",
               "UF inválida: use a sigla de um estado brasileiro (ex.: SP)."},
        Recusa{"tomador_ibge_9999999",
               [](auto&, auto& t, auto&, auto&) { t.codigoMunicipioIbge = "9999999"; }, "codigoMunicipioIbge",
               "Código IBGE não encontrado na tabela de municípios."},
        Recusa{"tomador_email_sem_arroba",
               [](auto&, auto& t, auto&, auto&) { t.email = Nulavel<std::string>("maria.exemplo.com"); },
               "email", "E-mail inválido"},
        Recusa{"tomador_tipo_4", [](auto&, auto& t, auto&, auto&) { t.tipoDocumento = 4; }, "tipoDocumento",
               ""},
        Recusa{"tomador_exterior_sem_pais", [](auto&, auto& t, auto&, auto&) { t.tipoDocumento = 3; },
               "paisIso", "Escolha o país do tomador no exterior."},
        Recusa{"tomador_exterior_sem_nif_nem_motivo", [](auto&, auto& t, auto&, auto&) { exteriorSemNif(t); },
               "motivoSemNif", "Informe o NIF ou o motivo de não informá-lo."},
        Recusa{"servico_nbs_com_letras", [](auto&, auto&, auto& s, auto&) { s.codigoNbs = "11501100A"; },
               "codigoNbs", "Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)"},
        Recusa{"servico_ctribnac_curto",
               [](auto&, auto&, auto& s, auto&) { s.codigoTributacaoNacionalIss = "10601"; },
               "codigoTributacaoNacionalIss", ""},
        Recusa{"servico_descricao_latin1",
               [](auto&, auto&, auto& s, auto&) { s.descricao = "Manuten\xE7\xE3o"; }, "descricao", ""},
        Recusa{"nota_valor_acima_do_leiaute",
               [](auto&, auto&, auto&, auto& n) { n.valorCentavos = 1'000'000'000'000'000; }, "valorCentavos",
               ""},
        Recusa{"nota_numero_16_digitos",
               [](auto&, auto&, auto&, auto& n) { n.numeroDps = 1'000'000'000'000'000; }, "numeroDps",
               "Número da DPS deve estar entre 1 e 999999999999999."},
        Recusa{"nota_numero_negativo", [](auto&, auto&, auto&, auto& n) { n.numeroDps = -5; }, "numeroDps",
               ""},
        Recusa{"nota_descricao_latin1",
               [](auto&, auto&, auto&, auto& n) { n.descricaoServico = "Servi\xE7o"; }, "descricaoServico",
               ""}),
    [](const auto& info) { return std::string(info.param.nome); });

// Runs on the plain database fixture, since it needs no parameter.
TEST_F(BancoTeste, CnpjAlfanumericoEMascaraGravadosSemMascara) {
    EmpresaRepo empresas(db);
    auto dados =
        EmpresasCompanion::insert("12.abc.345/01de-35", "ALFA NOVA LTDA", "4205407", "a@alfa.com.br");
    // Dots, slash and hyphen are dropped and letters raised: "12.abc.345/01de-35" is stored as
    // 12ABC34501DE35. The duplicate check below depends on comparing this plain form.
    const auto empresa = empresas.criar(dados);
    EXPECT_EQ(empresa.cnpj, "12ABC34501DE35");
    // The same company typed another way is the same company.
    EXPECT_THROW(
        empresas.criar(EmpresasCompanion::insert("12ABC34501DE35", "OUTRA", "4205407", "b@alfa.com.br")),
        CnpjDuplicadoException);

    TomadorRepo tomadores(db);
    // Type 2 goes with a CNPJ, here one with letters. Both the document and the postal code are
    // given with their masks.
    const auto id =
        tomadores.inserir(TomadoresCompanion::insert(empresa.id, "A1.B2C.3D4/E5F6-68", 2, "CLIENTE ALFA",
                                                     "Rua B", "1", "Centro", "4205407", "88010-100", "SC"));
    // value() throws if the customer is not found, which ends the test here instead of reading an
    // empty optional.
    const auto t = tomadores.obterPorId(id).value();
    EXPECT_EQ(t.documento, "A1B2C3D4E5F668");
    EXPECT_EQ(t.cep, "88010100");
    // The search text has no punctuation and matches the stored form; in the typed form, "A1.B2C",
    // it would not be found.
    EXPECT_EQ(tomadores.buscar("A1B2", empresa.id).size(), 1u);

    // A partial update is checked against the stored type: a CPF is no CNPJ.
    TomadoresCompanion troca;
    // The document is the one field set. It is a valid CPF, so the refusal must come from the
    // stored type 2, which the update does not mention.
    troca.documento = "52998224725";
    EXPECT_THROW(tomadores.atualizar(id, troca), ValidationException);
    // Read again from the database to show that the refused update changed nothing.
    EXPECT_EQ(tomadores.obterPorId(id)->documento, "A1B2C3D4E5F668");
}

}  // namespace
}  // namespace quenora::teste
