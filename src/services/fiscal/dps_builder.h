#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/db/rows.h"
#include "platform/relogio.h"
#include "services/fiscal/classificacao_ibs_cbs.h"

namespace quenora {

class TabelasOficiaisService;

// The data of one DPS, gathered by the issuing pipeline for every attempt.
struct DpsDados {
    std::string idDps;
    int ambiente = 2;  // 1 produção, 2 homologação
    std::string cnpjPrestador;
    std::optional<std::string> imPrestador;
    std::string codigoMunicipioIbgePrestador;
    std::string codigoMunicipioIbgePrestacao;
    int opcaoSimplesNacional = 0;
    std::optional<int> regimeEspecialTributacao;
    // regApTribSN: 1, 2 or 3 for an ME/EPP (opção 3); absent for any other option.
    std::optional<int> regimeApuracaoSimplesNacional;
    std::string codigoNbs;
    std::string codigoTributacaoIss;
    std::string competencia;  // "AAAA-MM"
    std::int64_t valorCentavos = 0;
    std::string descricaoServico;
    std::string tomadorDocumento;
    int tomadorTipoDocumento = 2;  // 1 CPF, otherwise CNPJ
    std::string tomadorNome;
    std::string tomadorMunicipioIbge;
    std::string tomadorCep;
    std::string tomadorLogradouro;
    std::string tomadorNumero;
    std::string tomadorBairro;
    std::optional<std::string> tomadorComplemento;
    std::optional<std::string> tomadorEmail;
    std::optional<std::string> observacoes;
    std::string serie;  // five characters, zero-padded
    std::int64_t numeroDps = 0;
    bool issRetido = false;
    std::optional<std::int64_t> aliquotaIssEscalada;  // only when issRetido
    std::optional<std::int64_t> pTotTribSnEscalada;
    // A customer abroad (tomadorTipoDocumento 3): tomadorDocumento is the NIF, empty with the
    // reason for none (cNaoNIF); the address is foreign.
    std::optional<int> tomadorMotivoSemNif;
    std::string tomadorPais;
    std::string tomadorCodigoPostal;
    std::string tomadorCidade;
    std::string tomadorEstadoProvincia;
    TributacaoNota tributacao;
    // The subst group: the substituted NFS-e's access key, the reason (01-05, 99) and its text.
    std::optional<std::string> chaveSubstituida;
    std::optional<int> motivoSubstituicao;
    std::optional<std::string> justificativaSubstituicao;

    bool operator==(const DpsDados&) const = default;
};

// Writes the DPS (layout 1.01, as the API validates it in 2026) for the national NFS-e API. The bytes are
// fixed: the signer signs exactly this text. Validation failures are ValidationException with the field name.
class DpsBuilder {
  public:
    static constexpr std::string_view kNamespace = "http://www.sped.fazenda.gov.br/nfse";
    static constexpr std::string_view kVersao = "1.01";
    static constexpr std::string_view kVerAplic = "1.0.0";
    // Competências from this month on carry the IBS/CBS group.
    static constexpr std::string_view kInicioIbsCbs = "2026-10";
    static constexpr std::size_t kMaximoObservacoes = 2000;
    static constexpr std::size_t kTamanhoIdDps = 45;

    // `classificacao` defaults to the shipped table, read only when a DPS needs it; `tabelas` (the
    // IBGE municipality table) to a service of the application's assets held by this builder.
    explicit DpsBuilder(std::shared_ptr<const Relogio> relogio = Relogio::sistema(),
                        std::shared_ptr<const TabelaClassificacaoIbsCbs> classificacao = nullptr,
                        std::shared_ptr<TabelasOficiaisService> tabelas = nullptr);

    // Validates, then returns the complete XML text, declaration included.
    std::string build(const DpsDados& dados) const;

    // Steps of build, public for the issuing pipeline and the tests.

    // "DPS" + IBGE(7) + "2" + CNPJ(14) + série(5) + número(15), zero-padded on the left; anything
    // but 45 characters throws std::logic_error naming the padded parts.
    static std::string _gerarIdDps(std::string_view codigoMunicipioIbge, std::string_view cnpj,
                                   std::string_view serie, std::int64_t numeroDps);
    static void _validar(const DpsDados& dados, const Relogio& relogio);
    // The layout's CNPJ is still numeric: the refusal for an alphanumeric provider or customer
    // CNPJ, so the pipeline can refuse before it numbers a note.
    static std::optional<std::string> recusaCnpjAlfanumericoPrestador(std::string_view cnpj);
    static std::optional<std::string> recusaCnpjAlfanumericoTomador(std::string_view nome, int tipoDocumento,
                                                                    std::string_view documento);
    // Simples Nacional option, apportionment regime and special regime as the API combines them
    // (E0166, E0174, E0175).
    static void _validarRegimeTributario(const DpsDados& dados);
    // Code lists and the layout's limits (money 15+2 digits, nDPS 1 to 15 digits, pTotTribSN
    // 0,01 to 99,99), the series, well-formed UTF-8 text and the customer's e-mail.
    static void _validarLimites(const DpsDados& dados);
    // tribISSQN and what depends on it, discounts, PIS/COFINS and the federal withholdings, as the
    // API combines them (E0172 for a special regime outside a taxable operation).
    static void _validarTributacao(const DpsDados& dados);
    // A customer abroad: NIF or a reason for none, and the foreign address.
    static void _validarTomadorExterior(const DpsDados& dados);
    // The subst group: the key of the substituted NFS-e, a reason of the layout and its text.
    static void _validarSubstituicao(const DpsDados& dados);
    // pAliq goes only with a withheld ISS of an ME/EPP that apportions it through the Simples.
    static bool _informaAliquota(const DpsDados& dados);
    // Every IBGE code the DPS carries must be a municipality of the shipped table.
    void _validarMunicipios(const DpsDados& dados) const;
    ClassificacaoIbsCbs _classificacaoIbsCbs(const DpsDados& dados) const;
    static std::string _competenciaToDate(std::string_view competencia, const Relogio& relogio);
    // 150000 → "1500.00", 5 → "0.05"; no grouping.
    static std::string _formatValor(std::int64_t centavos);
    // 500 → "5.00", 1234 → "12.34".
    static std::string _formatAliquota(std::int64_t escalada);

  private:
    std::shared_ptr<const Relogio> _relogio;
    std::shared_ptr<const TabelaClassificacaoIbsCbs> _classificacao;
    std::shared_ptr<TabelasOficiaisService> _tabelas;
};

}  // namespace quenora
