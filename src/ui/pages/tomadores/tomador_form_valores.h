#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/db/companions.h"
#include "data/db/rows.h"

namespace quenora {

// The customer form's texts and the rules that turn them into a row: the validators of each
// field, the API's text rule on the single-line fields and the database's length limits.
struct TomadorFormValores {
    static constexpr int kCpf = 1;
    static constexpr int kCnpj = 2;
    static constexpr int kExterior = 3;
    // motivoSemNif while the customer abroad has a NIF.
    static constexpr int kComNif = -1;

    int tipoDocumento = kCpf;
    std::string documento;  // as shown: digits with the mask of the type
    // A customer abroad: its NIF (kept apart so switching kinds loses neither document), or the
    // layout's reason for none (cNaoNIF 0, 1, 2), the country and the foreign address.
    std::string nif;
    int motivoSemNif = kComNif;
    std::string paisIso;
    std::string codigoPostalExterior;
    std::string cidadeExterior;
    std::string estadoProvinciaExterior;
    std::string nomeRazaoSocial;
    std::string logradouro;
    std::string numero;
    std::string complemento;
    std::string bairro;
    std::string codigoMunicipioIbge;
    std::string cep;
    std::string uf;
    std::string email;

    bool operator==(const TomadorFormValores&) const = default;

    static TomadorFormValores deTomador(const Tomadore& tomador);

    bool exterior() const { return tipoDocumento == kExterior; }

    // The layout's reasons for a customer abroad without a NIF, by cNaoNIF.
    static constexpr std::string_view kMotivosSemNif[] = {"Não informado na nota de origem",
                                                          "Dispensado do NIF", "Não exigência do NIF"};

    // Field names, as the page and the messages use them.
    static constexpr std::string_view kCampos[] = {
        "documento", "nomeRazaoSocial",     "logradouro", "numero", "complemento",
        "bairro",    "codigoMunicipioIbge", "uf",         "cep",    "email"};
    // A customer abroad's own fields.
    static constexpr std::string_view kCamposExterior[] = {"nif", "paisIso", "codigoPostalExterior",
                                                           "cidadeExterior", "estadoProvinciaExterior"};
    // The fields the kind shows and saves: the document, CEP, UF and IBGE code only for a
    // Brazilian customer, the NIF, country and foreign address only for one abroad.
    std::vector<std::string_view> camposDoTipo() const;
    std::string* campo(std::string_view nome);
    const std::string* campo(std::string_view nome) const;

    // The field's label as the form shows it ("Bairro"); the name itself when unknown.
    static std::string rotulo(std::string_view nome);

    // The most characters the field takes while typing (the mask's for the document and the
    // CEP), 0 for no limit.
    static int limite(std::string_view nome);
    // "Limite de N caracteres." once a free-text field holds its limit, else none.
    static std::optional<std::string> avisoLimite(std::string_view nome, std::string_view texto);

    // The field's message on save, or none: its validator, then the text rule, then the
    // database's length.
    std::optional<std::string> validarCampo(std::string_view nome) const;
    // Every shown field's message at once.
    std::map<std::string, std::string> validar() const;

    // The single-line fields with the text rule applied (trimmed, collapsed, punctuation made
    // plain); a refused character is left for validarCampo to name.
    TomadorFormValores normalizados() const;
    // The text rule of one field as the user leaves it: the normalised text and the message for
    // a refused character. Fields outside the rule come back unchanged.
    struct Saida {
        std::string valor;
        std::optional<std::string> erro;
    };
    static Saida aoSairDoCampo(std::string_view nome, std::string_view texto);

    // Digits of the document with the mask of the type as they are typed (ddd.ddd.ddd-dd,
    // dd.ddd.ddd/dddd-dd); what does not fit the type (more digits, letters in a CPF) is left
    // bare, never cut.
    static std::string mascararDocumento(std::string_view texto, int tipo);

    // The row to write (documents and CEP as digits; empty complement and e-mail absent).
    // Call on valid values.
    TomadoresCompanion paraGravar(std::optional<std::int64_t> empresaId) const;
};

}  // namespace quenora
