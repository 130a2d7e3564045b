/*
 * Gates what may be stored for companies, customers, services and notes: each public function
 * walks the fields present in a companion, and the first refusal throws, so later fields go
 * unchecked. Validators return an optional message, which exigirNada turns into an exception tied
 * to the field name. Text is checked for valid UTF-8 before other validators read it. Companies
 * and customers are also normalised in place, so the caller must store the same companion object
 * it passed in. Customers abroad take a separate path that fills gaps from the stored row before
 * checking.
 */
#include "data/repositories/regras_cadastro.h"

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "core/errors/app_exception.h"
#include "core/utils/texto.h"
#include "core/validators/cadastro_validator.h"
#include "core/validators/cnpj_validator.h"
#include "core/validators/cpf_validator.h"
#include "core/validators/nbs_validator.h"
#include "core/validators/obrigatorio_validator.h"
#include "core/validators/regime_tributario_validator.h"
#include "core/validators/serie_dps_validator.h"
#include "core/validators/utf8_validator.h"
#include "platform/configuracoes.h"
#include "services/fiscal/municipios_ibge.h"

namespace quenora::regras_cadastro {

namespace {

// Selects the CPF rules in validarTomador; other types that reach that test are checked as a CNPJ.
constexpr int kTipoCpf = 1;

// No message means the value passed. Callers that pass a fixed text instead of a validator's
// result always get the exception, so the code after such a call may rely on the condition having
// held.
void exigirNada(const std::optional<std::string>& mensagem, std::string_view campo) {
    if (mensagem) {
        throw ValidationException(*mensagem, {.field = std::string(campo)});
    }
}

// Covers fields that can't be null: an empty optional means the write doesn't carry the field, and
// it passes.
void exigirUtf8(const Campo<std::string>& valor, std::string_view campo, std::string_view rotulo) {
    if (valor) {
        Utf8Validator::exigir(*valor, campo, rotulo);
    }
}

// Here the outer optional tells whether the field is written and the inner one whether it is null.
// Absent and null both pass; only real text is checked, hence the double dereference.
void exigirUtf8(const Campo<Nulavel<std::string>>& valor, std::string_view campo, std::string_view rotulo) {
    if (valor && *valor) {
        Utf8Validator::exigir(**valor, campo, rotulo);
    }
}

// Refuses a blank value but not a missing field, even for a new record: absence is not detected
// here.
void exigirPreenchido(const Campo<std::string>& valor, std::string_view campo, std::string_view rotulo) {
    if (valor) {
        Utf8Validator::exigir(*valor, campo, rotulo);
        exigirNada(ObrigatorioValidator::validate(*valor, rotulo), campo);
    }
}

// The shipped municipality table, read once; it never changes while the program runs.
const MunicipiosIbge& municipios() {
    // If loading throws, the static stays uninitialised and the next call tries again, so one
    // failure is not remembered. Once loaded, the pointer lives until the program ends, which
    // keeps the returned reference valid.
    static const std::shared_ptr<const MunicipiosIbge> tabela = [] {
        try {
            return MunicipiosIbge::carregar(configuracoes::pastaAssets());
        } catch (const std::exception& erro) {
            // A BusinessException rather than a ValidationException, because the fault lies with
            // the installation and not with a field the user can correct.
            throw BusinessException(
                "Não foi possível ler a tabela de municípios do IBGE instalada com o Quenora. Reinstale o "
                "programa.",
                {.code = "TABELA_MUNICIPIOS", .detail = erro.what()});
        }
    }();
    return *tabela;
}

// The format is checked before the lookup, so a malformed code gets its own message and never
// causes the table to be loaded.
void exigirMunicipio(const Campo<std::string>& codigo, std::string_view campo) {
    if (!codigo) {
        return;
    }
    exigirNada(ObrigatorioValidator::validateCodigoIbge(*codigo), campo);
    if (!municipios().contem(*codigo)) {
        exigirNada(CadastroValidator::kMunicipioDesconhecido, campo);
    }
}

void exigirValor(const Campo<std::int64_t>& centavos, std::string_view campo, std::string_view rotulo) {
    if (centavos) {
        exigirNada(CadastroValidator::validateValor(*centavos, rotulo), campo);
    }
}

// A null amount passes like an absent one; a present zero still goes to the validator.
void exigirValor(const Campo<Nulavel<std::int64_t>>& centavos, std::string_view campo,
                 std::string_view rotulo) {
    if (centavos && *centavos) {
        exigirNada(CadastroValidator::validateValor(**centavos, rotulo), campo);
    }
}

// The canonical CNPJ (no mask) when valid; the validator's message otherwise.
std::string cnpjValido(const std::string& cnpj, std::string_view campo) {
    // The mask is removed last, so the validator sees the text as it was given and sanitize only
    // receives an accepted CNPJ.
    Utf8Validator::exigir(cnpj, campo, "CNPJ");
    exigirNada(CnpjValidator::validate(cnpj), campo);
    return CnpjValidator::sanitize(cnpj);
}

}  // namespace

void validarEmpresa(EmpresasCompanion& d) {
    if (d.cnpj) {
        d.cnpj = cnpjValido(*d.cnpj, "cnpj");
    }
    exigirPreenchido(d.razaoSocial, "razaoSocial", "Razão social");
    exigirUtf8(d.inscricaoMunicipal, "inscricaoMunicipal", "Inscrição municipal");
    exigirMunicipio(d.codigoMunicipioIbge, "codigoMunicipioIbge");
    if (d.opcaoSimplesNacional) {
        exigirNada(CadastroValidator::validateOpcaoSimples(*d.opcaoSimplesNacional), "opcaoSimplesNacional");
    }
    if (d.regimeEspecialTributacao) {
        exigirNada(CadastroValidator::validateRegimeEspecial(*d.regimeEspecialTributacao),
                   "regimeEspecialTributacao");
    }
    // Null is accepted as well as 1 to 3; 0 or 4, for example, is refused with the request to
    // choose a regime.
    if (d.regimeApuracaoSimplesNacional && *d.regimeApuracaoSimplesNacional) {
        const int regime = **d.regimeApuracaoSimplesNacional;
        if (regime < 1 || regime > 3) {
            exigirNada(RegimeTributarioValidator::kEscolhaRegimeApuracao,
                       RegimeTributarioValidator::kCampoRegimeApuracao);
        }
    }
    if (d.pTotTribSnEscalada) {
        exigirNada(CadastroValidator::validatePTotTribSn(*d.pTotTribSnEscalada), "pTotTribSn");
    }
    if (d.email) {
        Utf8Validator::exigir(*d.email, "email", "E-mail");
        exigirNada(ObrigatorioValidator::validateEmail(*d.email), "email");
    }
    exigirUtf8(d.telefone, "telefone", "Telefone");
    if (d.ambienteAtivo) {
        exigirNada(CadastroValidator::validateAmbiente(*d.ambienteAtivo), "ambienteAtivo");
    }
    if (d.serieDps) {
        Utf8Validator::exigir(*d.serieDps, "serieDps", "Série da DPS");
        exigirNada(SerieDpsValidator::validate(*d.serieDps), "serieDps");
    }
    if (d.ultimaNfseEmitida) {
        exigirNada(CadastroValidator::validateUltimaNfse(*d.ultimaNfseEmitida), "ultimaNfseEmitida");
    }
}

// A customer abroad: a NIF or the layout's reason for none, a country other than Brazil and a
// foreign address; the Brazilian address fields stay empty.
void validarTomadorExterior(TomadoresCompanion& d, const std::optional<Tomadore>& atual) {
    // The update's document wins, then the stored one, then empty text. The copy into a
    // std::string is made before the temporary from value_or is destroyed.
    const std::string documento(
        texto::aparar(d.documento.value_or(atual ? atual->documento : std::string())));
    Utf8Validator::exigir(documento, "documento", "NIF");
    // Measured after trimming, so surrounding spaces don't count: 40 passes and 41 is refused.
    if (texto::contarCaracteres(documento) > 40) {
        exigirNada("O NIF deve ter no máximo 40 caracteres.", "documento");
    }
    // Written even when the update carried no document, so the stored value is saved again in
    // trimmed form.
    d.documento = documento;
    // A reason explicitly set to null counts as none and does not fall back to the stored one;
    // only an absent field does.
    const auto motivo = d.motivoSemNif ? *d.motivoSemNif : (atual ? atual->motivoSemNif : std::nullopt);
    // The reason matters only without a NIF: an empty document with reason 2 passes, with reason 3
    // or none it is refused.
    if (documento.empty() && (!motivo || *motivo < 0 || *motivo > 2)) {
        exigirNada("Informe o NIF ou o motivo de não informá-lo.", "motivoSemNif");
    }
    if (!documento.empty()) {
        // emplace() makes the field present with a null inside, so the write clears the column.
        // Leaving it absent would keep an old reason beside the new NIF.
        d.motivoSemNif.emplace();
    }
    const auto pais = d.paisIso ? *d.paisIso : (atual ? atual->paisIso : std::nullopt);
    // The length test comes first so that both characters exist when they are indexed. The casts
    // are needed because std::isupper is undefined for negative char values. "US" passes; "us",
    // "USA" and "BR" are refused.
    if (!pais || pais->size() != 2 || !std::isupper(static_cast<unsigned char>((*pais)[0])) ||
        !std::isupper(static_cast<unsigned char>((*pais)[1])) || *pais == "BR") {
        exigirNada("Escolha o país do tomador no exterior.", "paisIso");
    }
    // Ties a companion field, held by reference so the loop can write to it, to the same column of
    // the stored row through a member pointer.
    struct Obrigatorio {
        Campo<Nulavel<std::string>>& valor;
        std::optional<std::string> Tomadore::*atual;
        const char* campo;
        const char* rotulo;
        const char* mensagem;
    };
    Obrigatorio obrigatorios[] = {
        {d.codigoPostalExterior, &Tomadore::codigoPostalExterior, "codigoPostalExterior", "Código postal",
         "Informe o código postal."},
        {d.cidadeExterior, &Tomadore::cidadeExterior, "cidadeExterior", "Cidade", "Informe a cidade."},
        {d.estadoProvinciaExterior, &Tomadore::estadoProvinciaExterior, "estadoProvinciaExterior",
         "Estado, província ou região", "Informe o estado, província ou região."},
    };
    // Takes the update's value or else the stored one, trims it and requires something to remain:
    // "  " is refused like null. The result is written back, so these three columns are saved on
    // each such update.
    for (auto& o : obrigatorios) {
        auto valor = o.valor ? *o.valor : (atual ? (*atual).*o.atual : std::nullopt);
        if (valor) {
            Utf8Validator::exigir(*valor, o.campo, o.rotulo);
            valor = std::string(texto::aparar(*valor));
        }
        if (!valor || valor->empty()) {
            exigirNada(o.mensagem, o.campo);
        }
        o.valor = valor;
    }
    // Overwrites whatever the caller sent. validarTomador returns before its municipality, CEP and
    // UF checks on this path, so these empty values are never put through them.
    d.codigoMunicipioIbge = "";
    d.cep = "";
    d.uf = "";
}

void validarTomador(TomadoresCompanion& d, const std::optional<Tomadore>& atual) {
    if (d.tipoDocumento) {
        exigirNada(CadastroValidator::validateTipoDocumento(*d.tipoDocumento), "tipoDocumento");
    }
    // The effective type is the update's, then the stored one, then CNPJ. A partial update of a
    // customer already abroad therefore follows the foreign rules without naming the type.
    if (d.tipoDocumento.value_or(atual ? atual->tipoDocumento : kTomadorCnpj) == kTomadorExterior) {
        validarTomadorExterior(d, atual);
        exigirPreenchido(d.nomeRazaoSocial, "nomeRazaoSocial", "Nome / Razão social");
        exigirPreenchido(d.logradouro, "logradouro", "Logradouro");
        exigirPreenchido(d.numero, "numero", "Número");
        exigirUtf8(d.complemento, "complemento", "Complemento");
        exigirPreenchido(d.bairro, "bairro", "Bairro");
        // The e-mail is optional for customers: null and empty text both skip validation.
        if (d.email && *d.email && !(*d.email)->empty()) {
            Utf8Validator::exigir(**d.email, "email", "E-mail");
            exigirNada(ObrigatorioValidator::validateEmail(**d.email), "email");
        }
        return;
    }
    // A Brazilian customer has no foreign data (a customer that was abroad loses it).
    if (d.tipoDocumento) {
        // Present but null, so that the columns are cleared rather than left as they were.
        for (auto* campo :
             {&d.paisIso, &d.codigoPostalExterior, &d.cidadeExterior, &d.estadoProvinciaExterior}) {
            campo->emplace();
        }
        d.motivoSemNif.emplace();
    }
    // A change of type alone also rechecks the document. Switching a stored CNPJ customer to type
    // 1 without a new document runs the CPF check on the old CNPJ and is refused.
    if (d.documento || d.tipoDocumento) {
        const int tipo = d.tipoDocumento.value_or(atual ? atual->tipoDocumento : 2);
        const std::string documento = d.documento.value_or(atual ? atual->documento : std::string());
        Utf8Validator::exigir(documento, "documento", "Documento");
        if (tipo == kTipoCpf) {
            exigirNada(CpfValidator::validate(documento), "documento");
            d.documento = texto::extrairDigitos(documento);
        } else {
            exigirNada(CnpjValidator::validate(documento), "documento");
            // A CNPJ may contain letters, so it needs its own sanitize; keeping only digits, as
            // for a CPF, would corrupt it.
            d.documento = CnpjValidator::sanitize(documento);
        }
    }
    exigirPreenchido(d.nomeRazaoSocial, "nomeRazaoSocial", "Nome / Razão social");
    exigirPreenchido(d.logradouro, "logradouro", "Logradouro");
    exigirPreenchido(d.numero, "numero", "Número");
    exigirUtf8(d.complemento, "complemento", "Complemento");
    exigirPreenchido(d.bairro, "bairro", "Bairro");
    exigirMunicipio(d.codigoMunicipioIbge, "codigoMunicipioIbge");
    if (d.cep) {
        Utf8Validator::exigir(*d.cep, "cep", "CEP");
        exigirNada(ObrigatorioValidator::validateCep(*d.cep), "cep");
        // Stored as digits only: "12345-678" becomes "12345678".
        d.cep = texto::extrairDigitos(*d.cep);
    }
    if (d.uf) {
        exigirNada(CadastroValidator::validateUf(*d.uf), "uf");
    }
    if (d.email && *d.email && !(*d.email)->empty()) {
        Utf8Validator::exigir(**d.email, "email", "E-mail");
        exigirNada(ObrigatorioValidator::validateEmail(**d.email), "email");
    }
}

void validarServico(ServicosCompanion& d) {
    exigirPreenchido(d.descricao, "descricao", "Descrição");
    if (d.codigoNbs) {
        Utf8Validator::exigir(*d.codigoNbs, "codigoNbs", "Código NBS");
        exigirNada(NbsValidator::validate(*d.codigoNbs), "codigoNbs");
    }
    if (d.codigoTributacaoNacionalIss) {
        Utf8Validator::exigir(*d.codigoTributacaoNacionalIss, "codigoTributacaoNacionalIss",
                              "Código de tributação nacional");
        exigirNada(CTribNacValidator::validate(*d.codigoTributacaoNacionalIss),
                   "codigoTributacaoNacionalIss");
    }
    exigirValor(d.valorPadraoCentavos, "valorPadraoCentavos", "Valor padrão");
}

// Takes the companion as const: notes are checked but never normalised. The service codes are
// tested only for encoding here, while validarServico also validates their content.
void validarNota(const NotasCompanion& d) {
    if (d.ambiente) {
        exigirNada(CadastroValidator::validateAmbiente(*d.ambiente), "ambiente");
    }
    if (d.numeroDps) {
        exigirNada(CadastroValidator::validateNumeroDps(*d.numeroDps), "numeroDps");
    }
    // Notes synchronised from the national system may carry any series the layout allows.
    exigirUtf8(d.serieDps, "serieDps", "Série da DPS");
    exigirUtf8(d.competencia, "competencia", "Competência");
    exigirUtf8(d.descricaoServico, "descricaoServico", "Descrição do serviço");
    exigirUtf8(d.codigoNbs, "codigoNbs", "Código NBS");
    exigirUtf8(d.codigoTribIss, "codigoTribIss", "Código de tributação nacional");
    exigirUtf8(d.codigoMunicipioIbgePrestacao, "codigoMunicipioIbgePrestacao", "Local da prestação");
    exigirUtf8(d.observacoes, "observacoes", "Informações complementares");
    exigirValor(d.valorCentavos, "valorCentavos", "Valor do serviço");
    exigirValor(d.baseIssCentavos, "baseIssCentavos", "Base de cálculo do ISS");
    exigirValor(d.issRetidoCentavos, "issRetidoCentavos", "ISS retido");
    exigirValor(d.valorLiquidoCentavos, "valorLiquidoCentavos", "Valor líquido");
}

}  // namespace quenora::regras_cadastro
