/*
 * Holds the fixed labels of the company selector and declares the functions that build its
 * variable texts. SeletorEmpresaController passes labels to the confirmations it asks for, or
 * emits them as the outcome of a deletion. There is no need for an instance, as the data and
 * functions are static.
 */
#pragma once

#include <QString>

#include <optional>

#include "data/db/rows.h"

namespace quenora {

// The texts of the company selector.
struct SeletorEmpresaTextos {
    // inline lets the header define each constant once for the whole program, without a definition
    // in the .cpp file.
    static inline const QString kSemEmpresa = QStringLiteral("Nenhuma empresa cadastrada");
    static inline const QString kCadastrarNova = QStringLiteral("Cadastrar nova empresa");
    static inline const QString kTituloDescartar = QStringLiteral("Descartar alterações?");
    static inline const QString kDescartar = QStringLiteral("Descartar");
    static inline const QString kTituloExcluir = QStringLiteral("Excluir empresa?");
    static inline const QString kExcluir = QStringLiteral("Excluir");
    static inline const QString kDetalheExcluir = QStringLiteral(
        "Esta ação é local e permanente: os dados da empresa e o certificado serão removidos. Notas já "
        "autorizadas pela SEFIN não são canceladas.");
    static inline const QString kEmpresaExcluida = QStringLiteral("Empresa excluída.");
    static inline const QString kFalhaExcluir = QStringLiteral("Não foi possível excluir a empresa.");

    // One value per flow that can throw away unsaved changes; a new one also needs its sentence in
    // mensagemDescarte.
    enum class AcaoDescarte { trocar, editar, cadastrar };

    // "Nenhuma empresa cadastrada", or razão social + " · CNPJ " + cnpj.
    static QString faixa(const std::optional<Empresa>& ativa);
    static QString rotuloAcessibilidade(const std::optional<Empresa>& ativa);
    static QString mensagemDescarte(AcaoDescarte acao);
    // "Excluir "<razão social>" (CNPJ <cnpj>)?"
    static QString mensagemExcluir(const Empresa& empresa);
    // "Produção" (1), "Homologação" (2), else "Desconhecido".
    static QString nomeAmbiente(int ambiente);
};

}  // namespace quenora
