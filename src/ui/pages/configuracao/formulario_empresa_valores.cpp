/*
 * Carries the company form's values between three places: the stored row, the form itself and the
 * provider data read from an XML. deEmpresa fills the values from a row, the two aplicar methods
 * lay XML data over them, and paraGravar turns them back into columns, undoing the masks and
 * turning empty optional texts into NULL. assinatura flattens the values into one comparable text.
 * Applying an XML changes only these values in memory; environment, DPS series and last NFS-e
 * number are left as they were.
 */
#include "ui/pages/configuracao/formulario_empresa_valores.h"

#include "core/utils/texto.h"
#include "core/validators/cnpj_validator.h"
#include "core/validators/regime_tributario_validator.h"
#include "ui/pages/configuracao/comparativo_campo.h"
#include "ui/pages/configuracao/validacao_empresa.h"
#include "ui/pages/tomadores/tomador_form_valores.h"

namespace quenora {

namespace {

// An absent number must not look like zero in the signature: none gives "null", 0 gives "0".
template <class T>
std::string textoOuNull(const std::optional<T>& valor) {
    return valor ? std::to_string(*valor) : std::string("null");
}

// The CNPJ as the customer form shows it: dd.ddd.ddd/dddd-dd.
std::string mascararCnpj(const std::string& cnpj) {
    return TomadorFormValores::mascararDocumento(cnpj, TomadorFormValores::kCnpj);
}

// Counterpart of the value_or("") in deEmpresa: a column read as NULL and left empty in the form
// goes back as NULL, not as an empty text.
Nulavel<std::string> vazioComoNulo(const std::string& valor) {
    return valor.empty() ? Nulavel<std::string>{} : Nulavel<std::string>{valor};
}

}  // namespace

FormularioEmpresaValores FormularioEmpresaValores::deEmpresa(const Empresa& empresa) {
    FormularioEmpresaValores valores;
    // The CNPJ is masked here, but the phone below is taken as stored, so a caller that shows it
    // must mask it.
    valores.cnpj = mascararCnpj(empresa.cnpj);
    valores.razaoSocial = empresa.razaoSocial;
    valores.inscricaoMunicipal = empresa.inscricaoMunicipal.value_or("");
    valores.codigoMunicipioIbge = empresa.codigoMunicipioIbge;
    valores.opcaoSimplesNacional = empresa.opcaoSimplesNacional;
    valores.regimeApuracaoSimplesNacional = empresa.regimeApuracaoSimplesNacional;
    valores.regimeEspecialTributacao = empresa.regimeEspecialTributacao;
    valores.pTotTribSnEscalada = empresa.pTotTribSnEscalada;
    valores.email = empresa.email;
    valores.telefone = empresa.telefone.value_or("");
    valores.ambienteAtivo = empresa.ambienteAtivo;
    valores.serieDps = empresa.serieDps;
    valores.ultimaNfseEmitida = empresa.ultimaNfseEmitida;
    return valores;
}

// Parts follow the order of the struct's fields. With option 3, regime 1, no special regime and a
// rate of 600, the middle reads "3|1|null|600". The regime goes in as held, not as
// regimeApuracaoEfetivo() would give it, so a change to a hidden regime also changes the
// signature.
std::string FormularioEmpresaValores::assinatura() const {
    // The mask is presentation: typed with or without it, the CNPJ is the same.
    const std::string partes[] = {CnpjValidator::sanitize(cnpj),
                                  razaoSocial,
                                  inscricaoMunicipal,
                                  codigoMunicipioIbge,
                                  std::to_string(opcaoSimplesNacional),
                                  textoOuNull(regimeApuracaoSimplesNacional),
                                  textoOuNull(regimeEspecialTributacao),
                                  textoOuNull(pTotTribSnEscalada),
                                  email,
                                  telefone,
                                  std::to_string(ambienteAtivo),
                                  serieDps,
                                  textoOuNull(ultimaNfseEmitida)};
    std::string texto = partes[0];
    for (std::size_t i = 1; i < std::size(partes); ++i) {
        texto += '|';
        texto += partes[i];
    }
    return texto;
}

// Computed on request, leaving the field untouched, so going from option 3 to 2 and back finds the
// earlier choice again.
std::optional<int> FormularioEmpresaValores::regimeApuracaoEfetivo() const {
    return RegimeTributarioValidator::regimeApuracaoEfetivo(opcaoSimplesNacional,
                                                            regimeApuracaoSimplesNacional);
}

// The phone goes through digitosTelefone: "(11) 3456-7890" is stored as "1134567890", a text with
// letters is kept as typed because no digits come back, and one without digits becomes NULL.
// Nothing is validated here, so the caller must have checked the values first.
EmpresasCompanion FormularioEmpresaValores::paraGravar(const std::optional<Empresa>& existente) const {
    EmpresasCompanion dados;
    dados.ambienteAtivo = ambienteAtivo;
    // Documents are stored without the mask typed (a CNPJ may carry upper-case letters).
    dados.cnpj = CnpjValidator::sanitize(cnpj);
    // Reduced to digits before the comparison with the stored row further down; otherwise a stray
    // blank in the form would count as a change of municipality.
    dados.codigoMunicipioIbge = texto::extrairDigitos(codigoMunicipioIbge);
    dados.email = email;
    dados.inscricaoMunicipal = vazioComoNulo(inscricaoMunicipal);
    dados.opcaoSimplesNacional = opcaoSimplesNacional;
    dados.regimeApuracaoSimplesNacional = regimeApuracaoEfetivo();
    dados.pTotTribSnEscalada = pTotTribSnEscalada;
    dados.razaoSocial = razaoSocial;
    dados.regimeEspecialTributacao = regimeEspecialTributacao;
    dados.serieDps = serieDps;
    // The phone is kept as digits; the form shows it masked.
    dados.telefone = vazioComoNulo(ValidacaoEmpresa::digitosTelefone(telefone).value_or(telefone));
    dados.ultimaNfseEmitida = ultimaNfseEmitida;
    // The column is touched only on a real change of municipality. For an insert, or an unchanged
    // code, it stays unset in the companion.
    if (existente && existente->codigoMunicipioIbge != *dados.codigoMunicipioIbge) {
        // Another municipality may or may not require the registration: unknown again.
        dados.imExigidaMunicipio.emplace();
    }
    return dados;
}

// The name of an XML without one: the typed name stays for the same CNPJ; any other company's
// name goes, and the user is asked for it.
void FormularioEmpresaValores::aplicarNomeAusente(const std::string& cnpjXml) {
    // Only the form's side is sanitized, so cnpjXml must come without a mask; a masked one would
    // never match and the name would be cleared.
    if (CnpjValidator::sanitize(cnpj) != cnpjXml) {
        razaoSocial.clear();
    }
}

void FormularioEmpresaValores::aplicarPrestador(const PrestadorXml& prestador) {
    if (prestador.razaoSocial) {
        razaoSocial = *prestador.razaoSocial;
    } else {
        // This must run before cnpj is overwritten below: it compares the XML's CNPJ with the one
        // still in the form, and afterwards the two would be equal and another company's name
        // would stay.
        aplicarNomeAusente(prestador.cnpj);
    }
    cnpj = mascararCnpj(prestador.cnpj);
    // These three are copied with no presence test, so the XML's values replace whatever the form
    // held. The fields after them keep the form's value when the XML has none.
    codigoMunicipioIbge = prestador.codigoMunicipioIbge;
    opcaoSimplesNacional = prestador.opcaoSimplesNacional;
    regimeEspecialTributacao = prestador.regimeEspecialTributacao;
    if (prestador.regimeApuracaoSimplesNacional) {
        regimeApuracaoSimplesNacional = prestador.regimeApuracaoSimplesNacional;
    }
    if (prestador.pTotTribSnEscalada) {
        pTotTribSnEscalada = prestador.pTotTribSnEscalada;
    }
    if (prestador.inscricaoMunicipal) {
        inscricaoMunicipal = *prestador.inscricaoMunicipal;
    }
    if (prestador.email) {
        email = *prestador.email;
    }
    if (prestador.telefone) {
        telefone = *prestador.telefone;
    }
}

void FormularioEmpresaValores::aplicarPrestadorSeletivo(const PrestadorXml& prestador,
                                                        const std::set<std::string>& aceitos) {
    // Labels are matched exactly against the ComparativoCampo constants, so a field whose label is
    // not in the set keeps its value.
    const auto aceito = [&aceitos](const std::string& rotulo) { return aceitos.count(rotulo) > 0; };
    if (aceito(ComparativoCampo::kRazaoSocial) && prestador.razaoSocial) {
        razaoSocial = *prestador.razaoSocial;
    }
    if (aceito(ComparativoCampo::kCnpj)) {
        // Same order as in aplicarPrestador: the name is settled while the old CNPJ is still
        // there. When the XML does carry a name that was not accepted, the form's name stays
        // beside the new CNPJ.
        if (!prestador.razaoSocial) {
            aplicarNomeAusente(prestador.cnpj);
        }
        cnpj = mascararCnpj(prestador.cnpj);
    }
    if (aceito(ComparativoCampo::kInscricaoMunicipal) && prestador.inscricaoMunicipal) {
        inscricaoMunicipal = *prestador.inscricaoMunicipal;
    }
    if (aceito(ComparativoCampo::kCodigoIbge)) {
        codigoMunicipioIbge = prestador.codigoMunicipioIbge;
    }
    if (aceito(ComparativoCampo::kSimplesNacional)) {
        opcaoSimplesNacional = prestador.opcaoSimplesNacional;
    }
    // Option and regime are accepted separately, so the form may end up with a regime under an
    // option other than 3; paraGravar drops it through regimeApuracaoEfetivo().
    if (aceito(ComparativoCampo::kRegimeApuracao) && prestador.regimeApuracaoSimplesNacional) {
        regimeApuracaoSimplesNacional = prestador.regimeApuracaoSimplesNacional;
    }
    if (aceito(ComparativoCampo::kRegimeEspecial)) {
        regimeEspecialTributacao = prestador.regimeEspecialTributacao;
    }
    if (aceito(ComparativoCampo::kAliquotaSimples) && prestador.pTotTribSnEscalada) {
        pTotTribSnEscalada = prestador.pTotTribSnEscalada;
    }
    if (aceito(ComparativoCampo::kEmail) && prestador.email) {
        email = *prestador.email;
    }
    if (aceito(ComparativoCampo::kTelefone) && prestador.telefone) {
        telefone = *prestador.telefone;
    }
}

}  // namespace quenora
