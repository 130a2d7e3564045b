/*
 * Turns one note's data into the DPS document as XML text, or refuses it with an exception. build
 * fixes the clock, checks the data on its own, then checks it against the municipality and country
 * tables, finds the IBS/CBS classification when the competence calls for it, and only then writes
 * the elements. The writing half depends on that order, because it dereferences optional fields
 * whose presence the checks have established. Amounts and rates stay integers with two implied
 * decimals until they are written.
 */
#include "services/fiscal/dps_builder.h"

#include <stdexcept>

#include "core/errors/app_exception.h"
#include "core/formatters/data_formatter.h"
#include "core/utils/texto.h"
#include "core/utils/texto_sefin.h"
#include "core/validators/cadastro_validator.h"
#include "core/validators/cnpj_validator.h"
#include "core/validators/competencia_validator.h"
#include "core/validators/cpf_validator.h"
#include "core/validators/nbs_validator.h"
#include "core/validators/obrigatorio_validator.h"
#include "core/validators/regime_tributario_validator.h"
#include "core/validators/serie_dps_validator.h"
#include "core/validators/utf8_validator.h"
#include "services/fiscal/iss_retention_calculator.h"
#include "services/fiscal/tabelas_oficiais_service.h"
#include "services/fiscal/valores_nota.h"
#include "services/fiscal/xml_writer.h"

namespace quenora {

namespace {

constexpr int kTipoCpf = kTomadorCpf;
constexpr int kOpcaoMeEpp = 3;
constexpr std::size_t kMaximoNif = 40;
constexpr std::size_t kMaximoCodigoPostal = 11;
constexpr std::size_t kMaximoCidadeEstado = 60;
// Both limits count characters of the text after exigirLinha, so blanks around a short reason do
// not help it reach 15.
constexpr std::size_t kMinimoMotivoSubstituicao = 15;
constexpr std::size_t kMaximoMotivoSubstituicao = 255;
constexpr std::int64_t kAliquotaFederalMaxima = 10000;  // 100,00 %

// The second member opens the sentences shown to the user, as in "A cidade do tomador excede 60
// caracteres.", which is why it carries its article and a capital.
const texto_sefin::CampoLinha kNif{"tomadorDocumento", "O NIF do tomador"};
const texto_sefin::CampoLinha kCodigoPostal{"tomadorCodigoPostal", "O código postal do tomador"};
const texto_sefin::CampoLinha kCidade{"tomadorCidade", "A cidade do tomador"};
const texto_sefin::CampoLinha kEstadoProvincia{"tomadorEstadoProvincia",
                                               "O estado, província ou região do tomador"};
const texto_sefin::CampoLinha kMotivoSubstituicao{"justificativaSubstituicao", "O motivo da substituição"};

// The field name travels with the message so that whoever catches the exception can tell which
// input to point at.
[[noreturn]] void falhar(std::string mensagem, const char* campo) {
    throw ValidationException(std::move(mensagem), {.field = campo});
}

// Bridges the validators that return an optional message to the exceptions used here: no message
// means the value passed.
void exigirNada(const std::optional<std::string>& mensagem, const char* campo) {
    if (mensagem) {
        falhar(*mensagem, campo);
    }
}

// Names and the description: the layout takes no blank at either end and no empty element.
std::string exigirTexto(std::string_view valor, const char* campo, const char* mensagemVazio) {
    // Only the ends are trimmed; whatever lies between them reaches the document as typed.
    const auto aparado = texto::aparar(valor);
    if (aparado.empty()) {
        falhar(mensagemVazio, campo);
    }
    return std::string(aparado);
}

// The layout's single-line fields, trimmed and checked by its rule; required ones may not end up empty.
std::string exigirLinhaPreenchida(std::string_view valor, const texto_sefin::CampoLinha& campo,
                                  const char* campoDados, const char* mensagemVazio) {
    auto linha = texto_sefin::exigirLinha(valor, campo);
    if (linha.empty()) {
        falhar(mensagemVazio, campoDados);
    }
    return linha;
}

// No regime, 0 and codes outside the list do not block withholding. This function does not judge
// whether the code exists; _validarLimites passes it to CadastroValidator for that.
bool regimeImpedeRetencao(const std::optional<int>& regime) {
    if (!regime) {
        return false;
    }
    switch (*regime) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 9:
            return true;
        default:
            return false;
    }
}

bool presenteENaoVazio(const std::optional<std::string>& valor) {
    return valor && !valor->empty();
}

// Two implied decimals: sign, integer part, ".", two digits.
std::string comDuasCasas(std::int64_t valor) {
    // The sign is removed in unsigned arithmetic because negating the smallest int64 would
    // overflow. The digits are then taken from the magnitude alone, so -5 becomes "-0.05" rather
    // than losing its sign in the zero integer part.
    const std::uint64_t magnitude =
        valor < 0 ? 0 - static_cast<std::uint64_t>(valor) : static_cast<std::uint64_t>(valor);
    std::string texto = valor < 0 ? "-" : "";
    texto += std::to_string(magnitude / 100);
    texto.push_back('.');
    // Both decimals are written one by one, which keeps a leading zero: 123405 gives "1234", then
    // 05 / 10 = 0 and 5, hence "1234.05".
    texto.push_back(static_cast<char>('0' + magnitude % 100 / 10));
    texto.push_back(static_cast<char>('0' + magnitude % 10));
    return texto;
}

}  // namespace

// A null clock or null official tables are replaced here, but a null classification is kept as
// null: _classificacaoIbsCbs then falls back to the application's table on the first note that
// needs it, so constructing the builder does not load that file.
DpsBuilder::DpsBuilder(std::shared_ptr<const Relogio> relogio,
                       std::shared_ptr<const TabelaClassificacaoIbsCbs> classificacao,
                       std::shared_ptr<TabelasOficiaisService> tabelas)
    : _relogio(relogio ? std::move(relogio) : Relogio::sistema()),
      _classificacao(std::move(classificacao)),
      _tabelas(tabelas ? std::move(tabelas) : std::make_shared<TabelasOficiaisService>()) {}

// The parts add up to 3 + 7 + 1 + 14 + 5 + 15 = 45 characters when each fits its width. The
// municipality comes before the CNPJ here, the reverse of EmissaoService::_gerarIdDps; both are
// string views, so swapped arguments still compile.
std::string DpsBuilder::_gerarIdDps(std::string_view codigoMunicipioIbge, std::string_view cnpj,
                                    std::string_view serie, std::int64_t numeroDps) {
    const auto ibge = texto::preencherEsquerda(codigoMunicipioIbge, 7);
    const auto cnpjPad = texto::preencherEsquerda(cnpj, 14);
    const auto seriePad = texto::preencherEsquerda(serie, 5);
    const auto numero = texto::preencherEsquerda(std::to_string(numeroDps), 15);
    std::string id = "DPS" + ibge + "2" + cnpjPad + seriePad + numero;
    const auto tamanho = texto::contarCaracteres(id);
    // Padding only lengthens short parts, so the total is what reveals a part wider than its slot.
    // This is a logic_error and not a ValidationException: it tells of a caller passing unsuitable
    // parts, not of a field for the user to correct.
    if (tamanho != kTamanhoIdDps) {
        throw std::logic_error("Id do infDPS com tamanho inválido: " + std::to_string(tamanho) +
                               " chars (esperado " + std::to_string(kTamanhoIdDps) + "). IBGE=" + ibge +
                               ", CNPJ=" + cnpjPad + ", série=" + seriePad + ", nDPS=" + numero + ".");
    }
    return id;
}

// Returns the refusal instead of throwing it, so it can be asked before there is a complete
// DpsDados; nullopt means there is nothing against this CNPJ. _validar turns the text into an
// exception.
std::optional<std::string> DpsBuilder::recusaCnpjAlfanumericoPrestador(std::string_view cnpj) {
    if (!CnpjValidator::ehAlfanumerico(cnpj)) {
        return std::nullopt;
    }
    return "O CNPJ alfanumérico do prestador (" + CnpjValidator::format(cnpj) +
           ") ainda não é aceito pelo leiaute nacional da NFS-e. A nota não foi enviada.";
}

// The document type is looked at first, so a CPF or a foreign number is not judged as a CNPJ
// whatever characters it holds.
std::optional<std::string> DpsBuilder::recusaCnpjAlfanumericoTomador(std::string_view nome, int tipoDocumento,
                                                                     std::string_view documento) {
    if (tipoDocumento == kTipoCpf || tipoDocumento == kTomadorExterior ||
        !CnpjValidator::ehAlfanumerico(documento)) {
        return std::nullopt;
    }
    return "O tomador " + std::string(texto::aparar(nome)) + " tem CNPJ alfanumérico (" +
           CnpjValidator::format(documento) +
           "), que o leiaute nacional da NFS-e ainda não aceita. A nota não foi enviada.";
}

// Stops at the first failure, so the user hears of one field at a time and the order below decides
// which. It reads no table file itself; _validarMunicipios does that afterwards, on codes whose
// form has already been accepted here.
void DpsBuilder::_validar(const DpsDados& d, const Relogio& relogio) {
    if (d.ambiente != 1 && d.ambiente != 2) {
        falhar("Ambiente inválido: " + std::to_string(d.ambiente) + ". Use 1 (produção) ou 2 (homologação).",
               "ambiente");
    }
    if (!CnpjValidator::isValid(d.cnpjPrestador)) {
        falhar("CNPJ do prestador inválido.", "cnpjPrestador");
    }
    // Asked after the validity check, so a malformed CNPJ gets the plain "inválido" message and
    // only a valid one with letters gets the explanation about the layout.
    if (auto recusa = recusaCnpjAlfanumericoPrestador(d.cnpjPrestador)) {
        falhar(*recusa, "cnpjPrestador");
    }
    const bool exterior = d.tomadorTipoDocumento == kTomadorExterior;
    const bool cpf = d.tomadorTipoDocumento == kTipoCpf;
    if (exterior) {
        _validarTomadorExterior(d);
    } else if (!(cpf ? CpfValidator::isValid(d.tomadorDocumento)
                     : CnpjValidator::isValid(d.tomadorDocumento))) {
        falhar(std::string("Documento do tomador inválido para o tipo informado (") + (cpf ? "CPF" : "CNPJ") +
                   ").",
               "tomadorDocumento");
    }
    // The refusal that follows quotes the customer's name, so its UTF-8 has to be checked now; the
    // general pass over the texts in _validarLimites would come too late for that message.
    if (!cpf && !exterior && CnpjValidator::ehAlfanumerico(d.tomadorDocumento)) {
        Utf8Validator::exigir(d.tomadorNome, "tomadorNome", "O nome do tomador");
    }
    if (auto recusa = exterior ? std::nullopt
                               : recusaCnpjAlfanumericoTomador(d.tomadorNome, d.tomadorTipoDocumento,
                                                               d.tomadorDocumento)) {
        falhar(*recusa, "tomadorDocumento");
    }
    // A customer abroad has neither CEP nor IBGE municipality. The equivalent fields were checked
    // by _validarTomadorExterior.
    if (!exterior) {
        exigirNada(ObrigatorioValidator::validateCep(d.tomadorCep), "tomadorCep");
        exigirNada(ObrigatorioValidator::validateCodigoIbge(d.tomadorMunicipioIbge), "tomadorMunicipioIbge");
    }
    exigirNada(ObrigatorioValidator::validateCodigoIbge(d.codigoMunicipioIbgePrestador),
               "codigoMunicipioIbgePrestador");
    exigirNada(ObrigatorioValidator::validateCodigoIbge(d.codigoMunicipioIbgePrestacao),
               "codigoMunicipioIbgePrestacao");
    exigirNada(NbsValidator::validate(d.codigoNbs), "codigoNbs");
    exigirNada(CTribNacValidator::validate(d.codigoTributacaoIss), "codigoTributacaoIss");
    // Uses the clock handed in by build, so "not in the future" is judged at the same instant that
    // is written as dhEmi.
    if (!CompetenciaValidator::isValid(d.competencia, relogio)) {
        falhar("Competência inválida: \"" + d.competencia + "\". Use AAAA-MM com mês 01-12 e não no futuro.",
               "competencia");
    }
    // Counts characters rather than bytes, so accented letters weigh one each. The text is
    // measured as typed, before build trims it.
    if (d.observacoes && texto::contarCaracteres(*d.observacoes) > kMaximoObservacoes) {
        falhar("Observações excedem 2000 caracteres.", "observacoes");
    }
    // The API refuses a description with nothing to read; pasted text may hold only zero-width
    // or other invisible characters, which trimming alone does not see.
    if (texto::semCaractereVisivel(d.descricaoServico)) {
        falhar(
            "Descrição do serviço é obrigatória: o texto informado está em branco ou só tem caracteres "
            "invisíveis.",
            "descricaoServico");
    }
    // Zero is refused along with negatives: the smallest amount accepted is 1, which is written as
    // "0.01".
    if (d.valorCentavos < 1) {
        falhar("Valor do serviço deve ser maior que zero.", "valorCentavos");
    }
    // Withholding needs the ME/EPP option, no blocking special regime and a rate within inclusive
    // bounds. Without withholding the rate is not looked at, and _informaAliquota keeps it out of
    // the document, so a leftover value does no harm.
    if (d.issRetido) {
        if (d.opcaoSimplesNacional != 3) {
            falhar("Retenção de ISS só é permitida para ME/EPP optante do Simples Nacional.", "issRetido");
        }
        if (regimeImpedeRetencao(d.regimeEspecialTributacao)) {
            falhar("Retenção de ISS não é permitida com regime especial de tributação (E0588).", "issRetido");
        }
        // The missing rate is tested first, since the comparisons after it dereference the
        // optional. build also dereferences it later and relies on this refusal.
        if (!d.aliquotaIssEscalada ||
            *d.aliquotaIssEscalada < IssRetentionCalculator::kAliquotaMinimaRetencao ||
            *d.aliquotaIssEscalada > IssRetentionCalculator::kAliquotaMaximaRetencao) {
            falhar("Informe uma alíquota de ISS entre 1,80% e 5,00% para retenção.", "aliquotaIssEscalada");
        }
    }
    // These run after the withholding checks because _validarTributacao uses the ISS rate to work
    // out the net value, and by now a rate that will be withheld is known to be present and within
    // bounds.
    _validarRegimeTributario(d);
    _validarTributacao(d);
    _validarSubstituicao(d);
    _validarLimites(d);
}

// A customer abroad is identified either by a NIF or by the reason for not giving one. A NIF that
// is present wins: the reason is then neither checked here nor written by build.
void DpsBuilder::_validarTomadorExterior(const DpsDados& d) {
    const auto nif = texto::aparar(d.tomadorDocumento);
    if (nif.empty()) {
        if (!d.tomadorMotivoSemNif || *d.tomadorMotivoSemNif < 0 || *d.tomadorMotivoSemNif > 2) {
            falhar("Informe o NIF do tomador no exterior ou o motivo de não informá-lo (0, 1 ou 2).",
                   "tomadorMotivoSemNif");
        }
    } else if (texto::contarCaracteres(texto_sefin::exigirLinha(nif, kNif)) > kMaximoNif) {
        falhar("O NIF do tomador excede 40 caracteres.", "tomadorDocumento");
    }
    // Checks only the form and that it is not Brazil; whether the country exists is settled in
    // _validarMunicipios, which has the table.
    if (d.tomadorPais.size() != 2 || d.tomadorPais == "BR") {
        falhar("Informe o país do tomador no exterior (código ISO de duas letras, diferente de BR).",
               "tomadorPais");
    }
    // Holds references into d and to the field constants above, so a list of these is only good
    // while d is alive.
    struct Campo {
        const std::string& valor;
        const texto_sefin::CampoLinha& campo;
        const char* nome;
        std::size_t maximo;
        const char* vazio;
    };
    const Campo campos[] = {
        {d.tomadorCodigoPostal, kCodigoPostal, "tomadorCodigoPostal", kMaximoCodigoPostal,
         "Informe o código postal do tomador."},
        {d.tomadorCidade, kCidade, "tomadorCidade", kMaximoCidadeEstado, "Informe a cidade do tomador."},
        {d.tomadorEstadoProvincia, kEstadoProvincia, "tomadorEstadoProvincia", kMaximoCidadeEstado,
         "Informe o estado, província ou região do tomador."},
    };
    for (const auto& c : campos) {
        // The length is measured on the line that exigirLinha returns, the same text build writes,
        // so surrounding blanks do not count against the maximum.
        const auto linha = exigirLinhaPreenchida(c.valor, c.campo, c.nome, c.vazio);
        if (texto::contarCaracteres(linha) > c.maximo) {
            falhar(std::string(c.campo.rotulo) + " excede " + std::to_string(c.maximo) + " caracteres.",
                   c.nome);
        }
    }
}

// Checks the municipal taxation first, then the amounts one by one, and last their sum against the
// service value. The final step needs the earlier ones, because it adds up discounts and
// withholdings that must already be non-negative.
void DpsBuilder::_validarTributacao(const DpsDados& d) {
    const TributacaoNota& t = d.tributacao;
    if (t.tribIssqn < kTribIssqnTributavel || t.tribIssqn > kTribIssqnNaoIncidencia) {
        falhar("Tributação do ISSQN inválida: " + std::to_string(t.tribIssqn) +
                   ". Use 1 (operação tributável), 2 (imunidade), 3 (exportação) ou 4 (não incidência).",
               "tribIssqn");
    }
    // Immunity, export and non-incidence leave no ISSQN due, so neither a special regime nor a
    // withholding can go with them. A missing special regime counts as 0, the value build writes
    // for it.
    if (t.tribIssqn != kTribIssqnTributavel) {
        if (d.regimeEspecialTributacao.value_or(0) != 0) {
            falhar(
                "Imunidade, exportação e não incidência não admitem regime especial de tributação: o "
                "regime especial só vale para operação tributável (E0172).",
                "tribIssqn");
        }
        if (d.issRetido) {
            falhar("Sem ISSQN devido (imunidade, exportação ou não incidência) não há ISS a reter.",
                   "issRetido");
        }
    }
    // True when exactly one side holds: immunity without its type, or a type without immunity. The
    // message is then chosen by which of the two is present.
    if ((t.tribIssqn == kTribIssqnImunidade) != t.tipoImunidade.has_value()) {
        falhar(t.tipoImunidade ? "O tipo de imunidade só se informa com tributação por imunidade."
                               : "Informe o tipo de imunidade (0 a 5).",
               "tipoImunidade");
    }
    if (t.tipoImunidade && (*t.tipoImunidade < 0 || *t.tipoImunidade > 5)) {
        falhar("Tipo de imunidade inválido: " + std::to_string(*t.tipoImunidade) + ". Use 0 a 5.",
               "tipoImunidade");
    }
    // The same pairing as for immunity: an export must name the country of the result, and another
    // kind of taxation must not. Together the two rules mean that a note cannot carry both an
    // immunity type and a result country.
    if ((t.tribIssqn == kTribIssqnExportacao) != t.paisResultado.has_value()) {
        falhar(t.paisResultado ? "O país do resultado só se informa na exportação de serviço."
                               : "Informe o país onde se verifica o resultado do serviço exportado.",
               "paisResultado");
    }
    if (t.paisResultado && (t.paisResultado->size() != 2 || *t.paisResultado == "BR")) {
        falhar("O país do resultado da exportação deve ser um código ISO de duas letras diferente de BR.",
               "paisResultado");
    }
    struct Valor {
        const std::optional<std::int64_t>& valor;
        const char* campo;
        const char* rotulo;
    };
    const Valor valores[] = {
        {t.descontoIncondicionadoCentavos, "descontoIncondicionadoCentavos", "Desconto incondicionado"},
        {t.descontoCondicionadoCentavos, "descontoCondicionadoCentavos", "Desconto condicionado"},
        {t.retencaoCpCentavos, "retencaoCpCentavos", "Retenção da contribuição previdenciária"},
        {t.retencaoIrrfCentavos, "retencaoIrrfCentavos", "Retenção do IRRF"},
        {t.retencaoCsllCentavos, "retencaoCsllCentavos", "Retenção da CSLL"},
    };
    // An absent amount is skipped and zero is accepted. build treats both alike and writes no
    // element for them.
    for (const auto& v : valores) {
        if (v.valor && *v.valor < 0) {
            falhar(std::string(v.rotulo) + " não pode ser negativo.", v.campo);
        }
        if (v.valor) {
            exigirNada(CadastroValidator::validateValor(*v.valor, v.rotulo), v.campo);
        }
    }
    // The CST governs the whole PIS/COFINS group. With one, the rates are optional unless the tax
    // is withheld; without one, a rate or a withholding is refused, since build would have nowhere
    // to write it.
    if (t.cstPisCofins) {
        const auto& cst = *t.cstPisCofins;
        if (cst.size() != 2 || !std::isdigit(static_cast<unsigned char>(cst[0])) ||
            !std::isdigit(static_cast<unsigned char>(cst[1]))) {
            falhar("CST do PIS/COFINS inválido: use dois dígitos.", "cstPisCofins");
        }
        // One rate is enough: withholding PIS alone or COFINS alone passes.
        if (t.pisCofinsRetido && !t.aliquotaPisEscalada && !t.aliquotaCofinsEscalada) {
            falhar("Informe a alíquota do PIS ou da COFINS retidos.", "aliquotaPisEscalada");
        }
    } else if (t.aliquotaPisEscalada || t.aliquotaCofinsEscalada || t.pisCofinsRetido) {
        falhar("Informe o CST do PIS/COFINS para declarar alíquotas ou retenção.", "cstPisCofins");
    }
    // Each pair holds the address of an optional, so *aliquota asks whether there is a rate and
    // **aliquota reads it. Both limits are accepted: 0 and 10000 pass, 10001 does not.
    for (const auto& [aliquota, campo] : {std::pair{&t.aliquotaPisEscalada, "aliquotaPisEscalada"},
                                          std::pair{&t.aliquotaCofinsEscalada, "aliquotaCofinsEscalada"}}) {
        if (*aliquota && (**aliquota < 0 || **aliquota > kAliquotaFederalMaxima)) {
            falhar("Alíquota de PIS/COFINS deve estar entre 0% e 100%.", campo);
        }
    }
    // The discounts may use up the service value but not exceed it: on 10000, discounts of 6000
    // and 4000 pass, while 6000 and 4001 are refused.
    const std::int64_t descontos =
        t.descontoIncondicionadoCentavos.value_or(0) + t.descontoCondicionadoCentavos.value_or(0);
    if (descontos > d.valorCentavos) {
        falhar("Os descontos excedem o valor do serviço.", "descontoIncondicionadoCentavos");
    }
    std::int64_t issRetido = 0;
    if (d.issRetido && d.aliquotaIssEscalada) {
        // The rate has two implied decimals of a percentage, hence the division by 10000; adding
        // 5000 first rounds half up. With a rate of 500 (5,00 %), 12350 gives 6180000 / 10000 =
        // 618, while 12345 gives 6177500 / 10000 = 617.
        issRetido = (d.valorCentavos * *d.aliquotaIssEscalada + 5000) / 10000;
    }
    // Each amount may be acceptable by itself and the sum still exceed the service. A net value of
    // exactly zero passes; only a negative one is refused.
    if (calcularValoresNota(d.valorCentavos, issRetido, t).valorLiquidoCentavos < 0) {
        falhar("Descontos e retenções excedem o valor do serviço: o valor líquido ficaria negativo.",
               "valorCentavos");
    }
}

// With no replaced key the note is an ordinary one, and a stray reason or text is refused rather
// than silently dropped, since build writes them only inside the group that the key opens.
void DpsBuilder::_validarSubstituicao(const DpsDados& d) {
    if (!d.chaveSubstituida) {
        if (d.motivoSubstituicao || d.justificativaSubstituicao) {
            falhar("Motivo de substituição sem a chave da NFS-e substituída.", "chaveSubstituida");
        }
        return;
    }
    const auto& chave = *d.chaveSubstituida;
    // Both halves are needed: the size alone would accept letters, and comparing with the
    // extracted digits alone would accept a key of another length.
    if (chave.size() != 50 || texto::extrairDigitos(chave) != chave) {
        falhar("A chave de acesso da NFS-e substituída deve ter 50 dígitos.", "chaveSubstituida");
    }
    // A missing reason becomes 0, which falls outside the accepted codes, so it is refused by the
    // same test. build dereferences the reason on the strength of this.
    const int motivo = d.motivoSubstituicao.value_or(0);
    if (!((motivo >= 1 && motivo <= 5) || motivo == kMotivoSubstituicaoOutros)) {
        falhar("Motivo de substituição inválido: use 01 a 05 ou 99.", "motivoSubstituicao");
    }
    const auto justificativa =
        d.justificativaSubstituicao
            ? texto_sefin::exigirLinha(*d.justificativaSubstituicao, kMotivoSubstituicao)
            : std::string();
    // Reasons 1 to 5 may go without a text, 99 may not.
    if (justificativa.empty() && motivo == kMotivoSubstituicaoOutros) {
        falhar("Descreva o motivo da substituição (motivo 99 - Outros).", "justificativaSubstituicao");
    }
    const auto tamanho = texto::contarCaracteres(justificativa);
    // A text that is given has to meet the limits whatever the reason: "Erro de valor" has 13
    // characters and is refused even with reason 1, where leaving it out would have passed.
    if (!justificativa.empty() &&
        (tamanho < kMinimoMotivoSubstituicao || tamanho > kMaximoMotivoSubstituicao)) {
        falhar("O motivo da substituição deve ter entre 15 e 255 caracteres.", "justificativaSubstituicao");
    }
}

// Applies the register's own rules to the values copied into the DPS, then checks that each text
// is valid UTF-8 before it goes into the XML.
void DpsBuilder::_validarLimites(const DpsDados& d) {
    exigirNada(CadastroValidator::validateOpcaoSimples(d.opcaoSimplesNacional), "opcaoSimplesNacional");
    exigirNada(CadastroValidator::validateRegimeEspecial(d.regimeEspecialTributacao),
               "regimeEspecialTributacao");
    exigirNada(CadastroValidator::validatePTotTribSn(d.pTotTribSnEscalada), "pTotTribSnEscalada");
    exigirNada(CadastroValidator::validateValor(d.valorCentavos, "Valor do serviço"), "valorCentavos");
    exigirNada(CadastroValidator::validateNumeroDps(d.numeroDps), "numeroDps");
    exigirNada(SerieDpsValidator::validate(d.serie), "serie");
    struct Texto {
        const std::string* valor;
        const char* campo;
        const char* rotulo;
    };
    const Texto textos[] = {
        {&d.tomadorNome, "tomadorNome", "O nome do tomador"},
        {&d.descricaoServico, "descricaoServico", "A descrição do serviço"},
        {&d.tomadorLogradouro, "tomadorLogradouro", "O logradouro"},
        {&d.tomadorNumero, "tomadorNumero", "O número"},
        {&d.tomadorBairro, "tomadorBairro", "O bairro"},
        {d.tomadorComplemento ? &*d.tomadorComplemento : nullptr, "tomadorComplemento", "O complemento"},
        {d.tomadorEmail ? &*d.tomadorEmail : nullptr, "tomadorEmail", "O e-mail"},
        {d.observacoes ? &*d.observacoes : nullptr, "observacoes", "O campo Informações complementares"},
        {d.imPrestador ? &*d.imPrestador : nullptr, "imPrestador", "A inscrição municipal"},
    };
    for (const auto& t : textos) {
        if (t.valor != nullptr) {
            Utf8Validator::exigir(*t.valor, t.campo, t.rotulo);
        }
    }
    // An empty e-mail counts as none. Otherwise it is judged after normalisation, so blanks around
    // an address that is otherwise good do not cause a refusal.
    if (presenteENaoVazio(d.tomadorEmail)) {
        exigirNada(ObrigatorioValidator::validateEmail(texto_sefin::normalizarLinha(*d.tomadorEmail).valor),
                   "tomadorEmail");
    }
}

void DpsBuilder::_validarRegimeTributario(const DpsDados& d) {
    // A regime de apuração left over for another option is never written (E0162), so it is not
    // held against the DPS either.
    RegimeTributarioValidator::exigir(d.opcaoSimplesNacional,
                                      RegimeTributarioValidator::regimeApuracaoEfetivo(
                                          d.opcaoSimplesNacional, d.regimeApuracaoSimplesNacional),
                                      d.regimeEspecialTributacao);
}

// Needs the instance's tables, unlike the static checks, and build calls it after them: here a
// code of the right form is looked up to see whether it really exists.
void DpsBuilder::_validarMunicipios(const DpsDados& d) const {
    std::shared_ptr<const MunicipiosIbge> municipios;
    try {
        // A table that cannot be read is a problem of the installation, not of the data typed, so
        // it becomes a BusinessException with its own code instead of a refusal that blames a
        // field. The original message is kept as the detail.
        municipios = _tabelas->municipios();
    } catch (const std::exception& erro) {
        throw BusinessException(
            "Não foi possível ler a tabela de municípios do IBGE instalada com o Quenora. Reinstale o "
            "programa.",
            {.code = "TABELA_MUNICIPIOS", .detail = erro.what()});
    }
    struct Codigo {
        const std::string& valor;
        const char* campo;
        const char* deQue;
    };
    const Codigo codigos[] = {
        {d.codigoMunicipioIbgePrestador, "codigoMunicipioIbgePrestador", "do município do prestador"},
        {d.codigoMunicipioIbgePrestacao, "codigoMunicipioIbgePrestacao", "do local da prestação"},
        {d.tomadorMunicipioIbge, "tomadorMunicipioIbge", "do município do tomador"},
    };
    const bool exterior = d.tomadorTipoDocumento == kTomadorExterior;
    for (const auto& codigo : codigos) {
        // Compares addresses, not codes: it picks out the customer's entry even when the company's
        // or the service's municipality has the same text, and those two are still checked for a
        // customer abroad.
        if (exterior && &codigo.valor == &d.tomadorMunicipioIbge) {
            continue;  // a customer abroad has a country instead
        }
        if (!municipios->contem(codigo.valor)) {
            falhar(std::string("Código IBGE ") + codigo.deQue + " (" + codigo.valor +
                       ") não consta na tabela de municípios do IBGE. Confira o código.",
                   codigo.campo);
        }
    }
    // A country that does not apply to this note is a null pointer: the customer's for one in
    // Brazil, the result's when the service is not exported.
    const std::pair<const std::string*, const char*> paises[] = {
        {exterior ? &d.tomadorPais : nullptr, "tomadorPais"},
        {d.tributacao.paisResultado ? &*d.tributacao.paisResultado : nullptr, "paisResultado"}};
    for (const auto& [pais, campo] : paises) {
        if (pais != nullptr && !_tabelas->paisConhecido(*pais)) {
            falhar("O país " + *pais + " não consta na tabela de países (ISO 3166). Confira o código.",
                   campo);
        }
    }
}

// Finds the classification for the service or refuses the note; it does not fall back to a default
// one. Other failures, such as an unreadable table file, pass through as they are.
ClassificacaoIbsCbs DpsBuilder::_classificacaoIbsCbs(const DpsDados& dados) const {
    const auto nbs = texto::extrairDigitos(dados.codigoNbs);
    const auto ctrib = texto::extrairDigitos(dados.codigoTributacaoIss);
    std::string chave;
    if (ctrib.size() >= 4) {
        // Only the first four digits of the taxation code enter the key: "010102" with NBS
        // "115021000" looks up "01.01|115021000". With fewer than four the key stays empty, and
        // the note is refused just as for a key the table lacks.
        chave = ctrib.substr(0, 2) + "." + ctrib.substr(2, 2) + "|" + nbs;
    }
    // This local copy of the shared pointer keeps the table alive while the entry found in it is
    // in use; the entry is then returned by value.
    const auto tabela = _classificacao ? _classificacao : TabelaClassificacaoIbsCbs::padrao();
    const auto* classificacao = chave.empty() ? nullptr : tabela->procurar(chave);
    if (classificacao == nullptr) {
        falhar(
            "Não há classificação IBS/CBS configurada para este serviço. Verifique o código NBS e a "
            "tributação "
            "nacional.",
            "codigoNbs");
    }
    return *classificacao;
}

// The layout wants a full date, so the month is given its first day: "2026-03" becomes
// "2026-03-01". It validates again because it can be called without _validar, and the cut is only
// meaningful on a well-formed month.
std::string DpsBuilder::_competenciaToDate(std::string_view competencia, const Relogio& relogio) {
    if (!CompetenciaValidator::isValid(competencia, relogio)) {
        falhar("Competência inválida: \"" + std::string(competencia) +
                   "\". Use o formato AAAA-MM com mês entre 01 e 12 e não no futuro.",
               "competencia");
    }
    return std::string(competencia.substr(0, 7)) + "-01";
}

// build dereferences the rate whenever this is true. That holds because issRetido is part of the
// condition, and _validar refuses a withholding without a rate.
bool DpsBuilder::_informaAliquota(const DpsDados& d) {
    // With an agreement active (every municipality the API serves), only an ME/EPP that apportions the
    // ISS through the Simples states the rate, and only when the customer withholds it.
    return d.issRetido && d.opcaoSimplesNacional == kOpcaoMeEpp && d.regimeApuracaoSimplesNacional == 1;
}

std::string DpsBuilder::_formatValor(std::int64_t centavos) {
    return comDuasCasas(centavos);
}

// Rates share the scale of amounts, two implied decimals, so 250 is written as "2.50", meaning per
// cent and not a fraction.
std::string DpsBuilder::_formatAliquota(std::int64_t escalada) {
    return comDuasCasas(escalada);
}

// Returns the document only when complete: the checks and the preparation of the texts come before
// the first element. The data is not modified, so trimmed texts live in locals and those, not the
// fields of d, must be written.
std::string DpsBuilder::build(const DpsDados& d) const {
    // One reading of the clock for the whole document: the checks and dhEmi see the same instant.
    const auto agora = _relogio->agora();
    // The offset from UTC is frozen together with the instant, so the month used to judge the
    // competence and the time in dhEmi cannot fall on different sides of a change.
    const RelogioFixo relogio{agora, _relogio->offsetLocal(agora)};
    _validar(d, relogio);
    _validarMunicipios(d);
    std::optional<ClassificacaoIbsCbs> ibsCbs;
    // Compared as text, which orders months correctly because _validar has already required the
    // AAAA-MM form: "2025-12" sorts before "2026-01". Earlier competences carry no IBS/CBS group
    // and need no classification.
    if (d.competencia >= kInicioIbsCbs) {
        ibsCbs = _classificacaoIbsCbs(d);
    }
    const auto dCompet = _competenciaToDate(d.competencia, relogio);
    // Text elements are never empty and never start or end with a blank; a required one that would
    // be empty is refused naming its field.
    using texto_sefin::exigirLinha;
    // An absent optional and one that is blank both end as an empty string, and that is what the
    // writing below tests to leave the element out.
    const auto opcional = [](const std::optional<std::string>& valor, const texto_sefin::CampoLinha& campo) {
        return valor ? exigirLinha(*valor, campo) : std::string();
    };
    const auto nome =
        exigirTexto(d.tomadorNome, "tomadorNome", "Informe o nome ou a razão social do tomador.");
    const auto logradouro = exigirLinhaPreenchida(d.tomadorLogradouro, texto_sefin::kLogradouro,
                                                  "tomadorLogradouro", "Informe o logradouro do tomador.");
    const auto numero =
        exigirLinhaPreenchida(d.tomadorNumero, texto_sefin::kNumero, "tomadorNumero",
                              "Informe o número do endereço do tomador (use \"S/N\" se não houver).");
    const auto complemento = opcional(d.tomadorComplemento, texto_sefin::kComplemento);
    const auto bairro = exigirLinhaPreenchida(d.tomadorBairro, texto_sefin::kBairro, "tomadorBairro",
                                              "Informe o bairro do tomador.");
    const auto email = opcional(d.tomadorEmail, texto_sefin::kEmail);
    const auto observacoes = opcional(d.observacoes, texto_sefin::kObservacoes);
    // Unlike the single-line fields, the description is only trimmed, so it does not go through
    // exigirLinha.
    const std::string descricao(texto::aparar(d.descricaoServico));  // not blank: checked above
    const auto motivoSubstituicao = opcional(d.justificativaSubstituicao, kMotivoSubstituicao);
    const bool exterior = d.tomadorTipoDocumento == kTomadorExterior;
    // Empty for a customer in Brazil, and also for one abroad without a NIF; the writing below
    // therefore has to look at exterior first.
    const auto nif =
        exterior ? texto_sefin::exigirLinha(texto::aparar(d.tomadorDocumento), kNif) : std::string();

    XmlWriter w(2048 + descricao.size() + observacoes.size());
    w.declaracao();
    // The national layout defines its elements as a sequence, so the order of the calls below is
    // part of the format: moving one yields a document that its schema refuses. Each
    // iniciarElemento needs its encerrarElemento at the right depth.
    w.iniciarElemento("DPS");
    w.atributo("versao", kVersao);
    w.atributo("xmlns", kNamespace);
    w.iniciarElemento("infDPS");
    w.atributo("Id", d.idDps);
    w.elementoComTexto("tpAmb", std::to_string(d.ambiente));
    w.elementoComTexto("dhEmi", DataFormatter::formatIso8601WithOffset(agora, relogio));
    w.elementoComTexto("verAplic", kVerAplic);
    // The series and the number go out as they are, while _gerarIdDps pads them to 5 and 15
    // positions inside the Id; the two forms must still describe the same DPS.
    w.elementoComTexto("serie", d.serie);
    w.elementoComTexto("nDPS", std::to_string(d.numeroDps));
    w.elementoComTexto("dCompet", dCompet);
    w.elementoComTexto("tpEmit", "1");
    w.elementoComTexto("cLocEmi", d.codigoMunicipioIbgePrestador);
    // The whole group depends on the key. Its reason is present by then, as _validarSubstituicao
    // demanded, and is written with two digits: 1 becomes "01".
    if (d.chaveSubstituida) {
        w.iniciarElemento("subst");
        w.elementoComTexto("chSubstda", *d.chaveSubstituida);
        w.elementoComTexto("cMotivo", texto::preencherEsquerda(std::to_string(*d.motivoSubstituicao), 2));
        if (!motivoSubstituicao.empty()) {
            w.elementoComTexto("xMotivo", motivoSubstituicao);
        }
        w.encerrarElemento();  // subst
    }

    w.iniciarElemento("prest");
    w.elementoComTexto("CNPJ", d.cnpjPrestador);
    // With no municipal registration the element is left out altogether, since an empty one would
    // break the rule on text elements.
    if (presenteENaoVazio(d.imPrestador)) {
        w.elementoComTexto("IM", *d.imPrestador);
    }
    w.iniciarElemento("regTrib");
    w.elementoComTexto("opSimpNac", std::to_string(d.opcaoSimplesNacional));
    // Only an ME/EPP declares how it apportions its taxes; the API refuses it for the other options (E0162).
    if (d.opcaoSimplesNacional == kOpcaoMeEpp) {
        w.elementoComTexto("regApTribSN", std::to_string(*d.regimeApuracaoSimplesNacional));
    }
    // The element is written in any case; a company without a special regime declares 0.
    w.elementoComTexto("regEspTrib", std::to_string(d.regimeEspecialTributacao.value_or(0)));
    w.encerrarElemento();  // regTrib
    w.encerrarElemento();  // prest

    w.iniciarElemento("toma");
    // Exactly one identification is written: CPF or CNPJ for a customer in Brazil, and for one
    // abroad the NIF or, failing that, the reason for its absence.
    if (!exterior) {
        w.elementoComTexto(d.tomadorTipoDocumento == kTipoCpf ? "CPF" : "CNPJ", d.tomadorDocumento);
    } else if (!nif.empty()) {
        w.elementoComTexto("NIF", nif);
    } else {
        w.elementoComTexto("cNaoNIF", std::to_string(*d.tomadorMotivoSemNif));
    }
    w.elementoComTexto("xNome", nome);
    w.iniciarElemento("end");
    // Only this inner group differs between the two kinds of address. Street, number, complement
    // and district follow it for both, which is why they are required of customers abroad as well.
    if (exterior) {
        w.iniciarElemento("endExt");
        w.elementoComTexto("cPais", d.tomadorPais);
        // Validation checked these lines but did not keep the result, so the rule is applied again
        // here to write the trimmed text.
        w.elementoComTexto("cEndPost", exigirLinha(d.tomadorCodigoPostal, kCodigoPostal));
        w.elementoComTexto("xCidade", exigirLinha(d.tomadorCidade, kCidade));
        w.elementoComTexto("xEstProvReg", exigirLinha(d.tomadorEstadoProvincia, kEstadoProvincia));
        w.encerrarElemento();  // endExt
    } else {
        w.iniciarElemento("endNac");
        w.elementoComTexto("cMun", d.tomadorMunicipioIbge);
        w.elementoComTexto("CEP", d.tomadorCep);
        w.encerrarElemento();  // endNac
    }
    w.elementoComTexto("xLgr", logradouro);
    w.elementoComTexto("nro", numero);
    if (!complemento.empty()) {
        w.elementoComTexto("xCpl", complemento);
    }
    w.elementoComTexto("xBairro", bairro);
    w.encerrarElemento();  // end
    if (!email.empty()) {
        w.elementoComTexto("email", email);
    }
    w.encerrarElemento();  // toma

    w.iniciarElemento("serv");
    w.iniciarElemento("locPrest");
    w.elementoComTexto("cLocPrestacao", d.codigoMunicipioIbgePrestacao);
    w.encerrarElemento();  // locPrest
    w.iniciarElemento("cServ");
    w.elementoComTexto("cTribNac", d.codigoTributacaoIss);
    w.elementoComTexto("xDescServ", descricao);
    w.elementoComTexto("cNBS", d.codigoNbs);
    w.encerrarElemento();  // cServ
    // The group exists only for this text, so it is left out as a whole instead of being written
    // empty.
    if (!observacoes.empty()) {
        w.iniciarElemento("infoCompl");
        w.elementoComTexto("xInfComp", observacoes);
        w.encerrarElemento();
    }
    w.encerrarElemento();  // serv

    w.iniciarElemento("valores");
    w.iniciarElemento("vServPrest");
    // The service value goes out in full; discounts are not subtracted from it but declared in
    // their own group below.
    w.elementoComTexto("vServ", _formatValor(d.valorCentavos));
    w.encerrarElemento();  // vServPrest
    const TributacaoNota& t = d.tributacao;
    // Treats an absent amount and a zero alike, so a field left at 0 produces neither its element
    // nor, on its own, the group around it.
    const auto positivo = [](const std::optional<std::int64_t>& v) { return v && *v > 0; };
    if (positivo(t.descontoIncondicionadoCentavos) || positivo(t.descontoCondicionadoCentavos)) {
        w.iniciarElemento("vDescCondIncond");
        if (positivo(t.descontoIncondicionadoCentavos)) {
            w.elementoComTexto("vDescIncond", _formatValor(*t.descontoIncondicionadoCentavos));
        }
        if (positivo(t.descontoCondicionadoCentavos)) {
            w.elementoComTexto("vDescCond", _formatValor(*t.descontoCondicionadoCentavos));
        }
        w.encerrarElemento();  // vDescCondIncond
    }
    w.iniciarElemento("trib");
    w.iniciarElemento("tribMun");
    w.elementoComTexto("tribISSQN", std::to_string(t.tribIssqn));
    // At most one of the country and the immunity type is present, since _validarTributacao ties
    // each to a different kind of taxation.
    if (t.paisResultado) {
        w.elementoComTexto("cPaisResult", *t.paisResultado);
    }
    if (t.tipoImunidade) {
        w.elementoComTexto("tpImunidade", std::to_string(*t.tipoImunidade));
    }
    w.elementoComTexto("tpRetISSQN", d.issRetido ? "2" : "1");
    // Withholding alone does not bring the rate into the document: for an ME/EPP with another way
    // of apportioning its taxes it is validated and used for the net value, yet not written.
    if (_informaAliquota(d)) {
        w.elementoComTexto("pAliq", _formatAliquota(*d.aliquotaIssEscalada));
    }
    w.encerrarElemento();  // tribMun
    const bool retencaoFederal = positivo(t.retencaoCpCentavos) || positivo(t.retencaoIrrfCentavos) ||
                                 positivo(t.retencaoCsllCentavos);
    // A CST alone opens the group, and so does a withholding alone; in the second case the
    // PIS/COFINS part is skipped and only the withheld amounts are written.
    if (t.cstPisCofins || retencaoFederal) {
        // Zero is passed as the withheld ISS because only the PIS/COFINS base and amounts are read
        // from this result, not the net value.
        const ValoresNota valores = calcularValoresNota(d.valorCentavos, 0, t);
        w.iniciarElemento("tribFed");
        if (t.cstPisCofins) {
            w.iniciarElemento("piscofins");
            w.elementoComTexto("CST", *t.cstPisCofins);
            // The base is shared by both taxes and written once if either has a rate. The layout
            // then wants both rates before both amounts, hence the separate tests on the same
            // fields instead of one block per tax.
            if (t.aliquotaPisEscalada || t.aliquotaCofinsEscalada) {
                w.elementoComTexto("vBCPisCofins", _formatValor(valores.basePisCofinsCentavos));
            }
            if (t.aliquotaPisEscalada) {
                w.elementoComTexto("pAliqPis", _formatAliquota(*t.aliquotaPisEscalada));
            }
            if (t.aliquotaCofinsEscalada) {
                w.elementoComTexto("pAliqCofins", _formatAliquota(*t.aliquotaCofinsEscalada));
            }
            if (t.aliquotaPisEscalada) {
                w.elementoComTexto("vPis", _formatValor(valores.pisCentavos));
            }
            if (t.aliquotaCofinsEscalada) {
                w.elementoComTexto("vCofins", _formatValor(valores.cofinsCentavos));
            }
            // Without rates the group holds only the CST. No withholding is lost by that, because
            // _validarTributacao refuses one that comes without a rate.
            if (t.aliquotaPisEscalada || t.aliquotaCofinsEscalada) {
                // 1 retido, 2 não retido
                w.elementoComTexto("tpRetPisCofins", t.pisCofinsRetido ? "1" : "2");
            }
            w.encerrarElemento();  // piscofins
        }
        // These three sit beside the PIS/COFINS group, not inside it, and each is written only
        // when greater than zero.
        if (positivo(t.retencaoCpCentavos)) {
            w.elementoComTexto("vRetCP", _formatValor(*t.retencaoCpCentavos));
        }
        if (positivo(t.retencaoIrrfCentavos)) {
            w.elementoComTexto("vRetIRRF", _formatValor(*t.retencaoIrrfCentavos));
        }
        if (positivo(t.retencaoCsllCentavos)) {
            w.elementoComTexto("vRetCSLL", _formatValor(*t.retencaoCsllCentavos));
        }
        w.encerrarElemento();  // tribFed
    }
    w.iniciarElemento("totTrib");
    // The choice depends on whether the percentage is present, not on its size: a stored 0 is
    // written as "0.00" in pTotTribSN. Without it the three totals are declared as zero, so this
    // part is not left empty.
    if (d.pTotTribSnEscalada) {
        w.elementoComTexto("pTotTribSN", _formatAliquota(*d.pTotTribSnEscalada));
    } else {
        w.iniciarElemento("vTotTrib");
        w.elementoComTexto("vTotTribFed", "0.00");
        w.elementoComTexto("vTotTribEst", "0.00");
        w.elementoComTexto("vTotTribMun", "0.00");
        w.encerrarElemento();  // vTotTrib
    }
    w.encerrarElemento();  // totTrib
    w.encerrarElemento();  // trib
    w.encerrarElemento();  // valores

    // Filled exactly when the competence reached kInicioIbsCbs, since a missing classification has
    // already stopped the build. The valores and trib opened here belong to this group and are
    // separate from the ones closed above.
    if (ibsCbs) {
        w.iniciarElemento("IBSCBS");
        w.elementoComTexto("finNFSe", "0");
        w.elementoComTexto("cIndOp", ibsCbs->cIndOp);
        w.elementoComTexto("indDest", "0");
        w.iniciarElemento("valores");
        w.iniciarElemento("trib");
        w.iniciarElemento("gIBSCBS");
        w.elementoComTexto("CST", ibsCbs->cst);
        w.elementoComTexto("cClassTrib", ibsCbs->cClassTrib);
        w.encerrarElemento();  // gIBSCBS
        w.encerrarElemento();  // trib
        w.encerrarElemento();  // valores
        w.encerrarElemento();  // IBSCBS
    }

    w.encerrarElemento();  // infDPS
    w.encerrarElemento();  // DPS
    // Concluding consumes the writer, so nothing may be written to it after this point; further
    // elements belong before infDPS is closed.
    return std::move(w).concluir();
}

}  // namespace quenora
