#include "ui/pages/tomadores/tomador_form_valores.h"

#include <algorithm>
#include <cctype>

#include "core/utils/texto.h"
#include "core/utils/texto_sefin.h"
#include "core/validators/cadastro_validator.h"
#include "core/validators/cnpj_validator.h"
#include "core/validators/cpf_validator.h"
#include "core/validators/obrigatorio_validator.h"
#include "data/db/tables.h"

namespace quenora {

namespace {

namespace ts = texto_sefin;

// The name goes into the same single-line fields of the API as the address.
constexpr ts::CampoLinha kNome{"nomeRazaoSocial", "O nome"};

struct Regra {
    std::string_view campo;
    std::string_view rotulo;      // the field's label, for the required and length messages
    std::string_view coluna;      // the column whose length limit applies
    const ts::CampoLinha* linha;  // the text rule, when the field is one of the API's single lines
    int limiteDigitacao;          // 0: the column's limit (none when it has none)
    bool textoLivre;              // reaching the limit is worth a notice
};

constexpr Regra kRegras[] = {
    {"documento", "Documento", "documento", nullptr, 18, false},
    {"nomeRazaoSocial", "Nome / Razão social", "nome_razao_social", &kNome, 0, true},
    {"logradouro", "Logradouro", "logradouro", &ts::kLogradouro, 0, true},
    {"numero", "Número", "numero", &ts::kNumero, 0, true},
    {"complemento", "Complemento", "complemento", &ts::kComplemento, 0, true},
    {"bairro", "Bairro", "bairro", &ts::kBairro, 0, true},
    {"codigoMunicipioIbge", "Código IBGE", "codigo_municipio_ibge", nullptr, 0, false},
    {"uf", "UF", "uf", nullptr, 0, false},
    {"cep", "CEP", "cep", nullptr, 9, false},
    {"email", "E-mail", "email", &ts::kEmail, 0, true},
    {"nif", "NIF", "documento", nullptr, 0, true},
    {"paisIso", "País", "pais_iso", nullptr, 0, false},
    {"codigoPostalExterior", "Código postal", "codigo_postal_exterior", nullptr, 0, true},
    {"cidadeExterior", "Cidade", "cidade_exterior", nullptr, 0, true},
    {"estadoProvinciaExterior", "Estado, província ou região", "estado_provincia_exterior", nullptr, 0, true},
};

// The messages of the repository, said under the field before the save reaches it.
constexpr std::pair<std::string_view, std::string_view> kObrigatoriosExterior[] = {
    {"nif", "Informe o NIF ou o motivo de não informá-lo."},
    {"paisIso", "Escolha o país do tomador no exterior."},
    {"codigoPostalExterior", "Informe o código postal."},
    {"cidadeExterior", "Informe a cidade."},
    {"estadoProvinciaExterior", "Informe o estado, província ou região."},
};

const Regra* regra(std::string_view campo) {
    const auto it = std::find_if(std::begin(kRegras), std::end(kRegras),
                                 [campo](const Regra& r) { return r.campo == campo; });
    return it == std::end(kRegras) ? nullptr : &*it;
}

const ColunaDef* coluna(const Regra& r) {
    return tabelas::tomadores().coluna(r.coluna);
}

std::size_t caracteres(std::string_view texto) {
    return static_cast<std::size_t>(std::count_if(
        texto.begin(), texto.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string digitos(std::string_view texto) {
    std::string resultado;
    std::copy_if(texto.begin(), texto.end(), std::back_inserter(resultado),
                 [](char c) { return c >= '0' && c <= '9'; });
    return resultado;
}

// The value as it is written to its column.
std::string valorGravado(std::string_view campo, const std::string& texto) {
    if (campo == "documento") {
        return CnpjValidator::sanitize(texto);
    }
    if (campo == "cep") {
        return digitos(texto);
    }
    return texto;
}

// Two capitals other than Brazil's; the country table is the controller's to check.
bool paisValido(std::string_view codigo) {
    return codigo.size() == 2 && std::isupper(static_cast<unsigned char>(codigo[0])) &&
           std::isupper(static_cast<unsigned char>(codigo[1])) && codigo != "BR";
}

std::optional<std::string> mensagemComprimento(const Regra& r, const std::string& valor) {
    const ColunaDef* c = coluna(r);
    if (c == nullptr || valor.empty()) {
        return std::nullopt;
    }
    const auto n = caracteres(valor);
    const std::string rotulo(r.rotulo);
    if (c->comprimentoMaximo && c->comprimentoMinimo && *c->comprimentoMaximo == *c->comprimentoMinimo &&
        n != static_cast<std::size_t>(*c->comprimentoMaximo)) {
        return rotulo + " deve ter " + std::to_string(*c->comprimentoMaximo) + " caracteres";
    }
    if (c->comprimentoMaximo && n > static_cast<std::size_t>(*c->comprimentoMaximo)) {
        return rotulo + " deve ter no máximo " + std::to_string(*c->comprimentoMaximo) + " caracteres";
    }
    return std::nullopt;
}

std::optional<std::string> aparadoOuNulo(const std::string& texto) {
    std::string aparado(texto::aparar(texto));
    return aparado.empty() ? std::nullopt : std::optional<std::string>(std::move(aparado));
}

}  // namespace

TomadorFormValores TomadorFormValores::deTomador(const Tomadore& t) {
    TomadorFormValores v;
    if (t.exterior()) {
        v.tipoDocumento = kExterior;
        v.nif = t.documento;
        v.motivoSemNif = t.documento.empty() ? t.motivoSemNif.value_or(0) : kComNif;
        v.paisIso = t.paisIso.value_or("");
        v.codigoPostalExterior = t.codigoPostalExterior.value_or("");
        v.cidadeExterior = t.cidadeExterior.value_or("");
        v.estadoProvinciaExterior = t.estadoProvinciaExterior.value_or("");
    } else {
        v.tipoDocumento = t.tipoDocumento == kCnpj ? kCnpj : kCpf;
        v.documento = mascararDocumento(t.documento, v.tipoDocumento);
    }
    v.nomeRazaoSocial = t.nomeRazaoSocial;
    v.logradouro = t.logradouro;
    v.numero = t.numero;
    v.complemento = t.complemento.value_or("");
    v.bairro = t.bairro;
    v.codigoMunicipioIbge = t.codigoMunicipioIbge;
    v.cep = t.cep;
    v.uf = t.uf;
    v.email = t.email.value_or("");
    return v;
}

std::string* TomadorFormValores::campo(std::string_view nome) {
    return const_cast<std::string*>(static_cast<const TomadorFormValores*>(this)->campo(nome));
}

const std::string* TomadorFormValores::campo(std::string_view nome) const {
    const std::pair<std::string_view, const std::string*> campos[] = {
        {"documento", &documento},
        {"nomeRazaoSocial", &nomeRazaoSocial},
        {"logradouro", &logradouro},
        {"numero", &numero},
        {"complemento", &complemento},
        {"bairro", &bairro},
        {"codigoMunicipioIbge", &codigoMunicipioIbge},
        {"uf", &uf},
        {"cep", &cep},
        {"email", &email},
        {"nif", &nif},
        {"paisIso", &paisIso},
        {"codigoPostalExterior", &codigoPostalExterior},
        {"cidadeExterior", &cidadeExterior},
        {"estadoProvinciaExterior", &estadoProvinciaExterior},
    };
    for (const auto& [chave, valor] : campos) {
        if (chave == nome) {
            return valor;
        }
    }
    return nullptr;
}

std::string TomadorFormValores::rotulo(std::string_view nome) {
    const Regra* r = regra(nome);
    return std::string(r == nullptr ? nome : r->rotulo);
}

int TomadorFormValores::limite(std::string_view nome) {
    const Regra* r = regra(nome);
    if (r == nullptr) {
        return 0;
    }
    if (r->limiteDigitacao > 0) {
        return r->limiteDigitacao;
    }
    const ColunaDef* c = coluna(*r);
    return c != nullptr && c->comprimentoMaximo ? *c->comprimentoMaximo : 0;
}

std::optional<std::string> TomadorFormValores::avisoLimite(std::string_view nome, std::string_view texto) {
    const Regra* r = regra(nome);
    const int maximo = limite(nome);
    if (r == nullptr || !r->textoLivre || maximo <= 0 ||
        caracteres(texto) < static_cast<std::size_t>(maximo)) {
        return std::nullopt;
    }
    return "Limite de " + std::to_string(maximo) + " caracteres.";
}

std::optional<std::string> TomadorFormValores::validarCampo(std::string_view nome) const {
    const Regra* r = regra(nome);
    const std::string* texto = campo(nome);
    if (r == nullptr || texto == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> mensagem;
    const auto obrigatorio = std::find_if(std::begin(kObrigatoriosExterior), std::end(kObrigatoriosExterior),
                                          [nome](const auto& o) { return o.first == nome; });
    if (obrigatorio != std::end(kObrigatoriosExterior)) {
        // Without a NIF the reason chosen stands for it.
        const bool dispensado = nome == "nif" && motivoSemNif != kComNif;
        if (!dispensado && texto::aparar(*texto).empty()) {
            return std::string(obrigatorio->second);
        }
        if (dispensado) {
            return std::nullopt;
        }
        if (nome == "paisIso" && !paisValido(*texto)) {
            return std::string(obrigatorio->second);
        }
        return mensagemComprimento(*r, std::string(texto::aparar(*texto)));
    }
    if (nome == "documento") {
        mensagem = tipoDocumento == kCpf ? CpfValidator::validate(*texto) : CnpjValidator::validate(*texto);
    } else if (nome == "codigoMunicipioIbge") {
        mensagem = ObrigatorioValidator::validateCodigoIbge(*texto);
    } else if (nome == "cep") {
        // The column holds 8 digits: a shorter CEP could not be stored nor sent.
        mensagem = ObrigatorioValidator::validateCep(*texto);
    } else if (nome == "email") {
        // Optional, but an address the API would refuse is caught here.
        if (!texto->empty()) {
            mensagem = ObrigatorioValidator::validateEmail(ts::normalizarLinha(*texto).valor);
        }
    } else if (nome != "complemento") {
        mensagem = ObrigatorioValidator::validate(*texto, r->rotulo);
    }
    if (mensagem) {
        return mensagem;
    }
    if (r->linha != nullptr) {
        const auto normalizada = ts::normalizarLinha(*texto);
        if (normalizada.caractereRecusado) {
            return ts::mensagemCaractereRecusado(*r->linha, *normalizada.caractereRecusado);
        }
        return mensagemComprimento(*r, normalizada.valor);
    }
    if (auto comprimento = mensagemComprimento(*r, valorGravado(nome, *texto))) {
        return comprimento;
    }
    // The repository refuses any other UF with this text; the form says it under the field.
    return nome == "uf" ? CadastroValidator::validateUf(*texto) : std::nullopt;
}

std::vector<std::string_view> TomadorFormValores::camposDoTipo() const {
    if (!exterior()) {
        return {std::begin(kCampos), std::end(kCampos)};
    }
    return {"nomeRazaoSocial",
            "nif",
            "paisIso",
            "logradouro",
            "numero",
            "complemento",
            "bairro",
            "codigoPostalExterior",
            "cidadeExterior",
            "estadoProvinciaExterior",
            "email"};
}

std::map<std::string, std::string> TomadorFormValores::validar() const {
    std::map<std::string, std::string> erros;
    for (const auto nome : camposDoTipo()) {
        if (auto mensagem = validarCampo(nome)) {
            erros.emplace(std::string(nome), std::move(*mensagem));
        }
    }
    return erros;
}

TomadorFormValores TomadorFormValores::normalizados() const {
    TomadorFormValores v = *this;
    for (const auto& r : kRegras) {
        if (r.linha != nullptr) {
            std::string* texto = v.campo(r.campo);
            auto normalizada = ts::normalizarLinha(*texto);
            if (!normalizada.caractereRecusado) {
                *texto = std::move(normalizada.valor);
            }
        }
    }
    return v;
}

TomadorFormValores::Saida TomadorFormValores::aoSairDoCampo(std::string_view nome, std::string_view texto) {
    const Regra* r = regra(nome);
    if (r == nullptr || r->linha == nullptr) {
        return {std::string(texto), std::nullopt};
    }
    auto normalizada = ts::normalizarLinha(texto);
    Saida saida{std::move(normalizada.valor), std::nullopt};
    if (normalizada.caractereRecusado) {
        saida.erro = ts::mensagemCaractereRecusado(*r->linha, *normalizada.caractereRecusado);
    }
    return saida;
}

std::string TomadorFormValores::mascararDocumento(std::string_view texto, int tipo) {
    // A CNPJ may carry letters (registrations from July 2026); a CPF is digits only. Nothing
    // typed is dropped: what does not fit the type is shown bare and refused on save.
    const std::string d = CnpjValidator::sanitize(texto);
    const std::string_view mascara = tipo == kCnpj ? "dd.ddd.ddd/dddd-dd" : "ddd.ddd.ddd-dd";
    const std::size_t maximo = tipo == kCnpj ? 14 : 11;
    if (d.size() > maximo || (tipo == kCpf && d != digitos(d))) {
        return d;
    }
    std::string resultado;
    std::size_t i = 0;
    for (const char c : mascara) {
        if (i == d.size()) {
            break;
        }
        resultado += c == 'd' ? d[i++] : c;
    }
    return resultado;
}

TomadoresCompanion TomadorFormValores::paraGravar(std::optional<std::int64_t> empresaId) const {
    TomadoresCompanion c;
    if (empresaId) {
        c.empresaId = *empresaId;
    }
    c.tipoDocumento = tipoDocumento;
    c.nomeRazaoSocial = nomeRazaoSocial;
    c.logradouro = logradouro;
    c.numero = numero;
    // Present even when empty: an update must clear the column.
    c.complemento.emplace(complemento.empty() ? Nulavel<std::string>() : Nulavel<std::string>(complemento));
    c.bairro = bairro;
    c.email.emplace(email.empty() ? Nulavel<std::string>() : Nulavel<std::string>(email));
    if (exterior()) {
        // The Brazilian fields typed before switching kinds are not saved; the repository
        // leaves them empty for a customer abroad.
        const bool comNif = motivoSemNif == kComNif;
        c.documento = comNif ? std::string(texto::aparar(nif)) : std::string();
        c.motivoSemNif.emplace(comNif ? Nulavel<int>() : Nulavel<int>(motivoSemNif));
        c.paisIso.emplace(aparadoOuNulo(paisIso));
        c.codigoPostalExterior.emplace(aparadoOuNulo(codigoPostalExterior));
        c.cidadeExterior.emplace(aparadoOuNulo(cidadeExterior));
        c.estadoProvinciaExterior.emplace(aparadoOuNulo(estadoProvinciaExterior));
        return c;
    }
    c.documento = tipoDocumento == kCnpj ? CnpjValidator::sanitize(documento) : digitos(documento);
    c.codigoMunicipioIbge = codigoMunicipioIbge;
    c.cep = digitos(cep);
    c.uf = uf;
    return c;
}

}  // namespace quenora
