/*
 * Names the routes in one place, for the page table and for code that opens pages. A name without
 * a ":" segment is also the path to open, while one with it is a pattern whose segment must be
 * filled in first.
 */
#pragma once

#include <QString>

#include <cstdint>

namespace quenora {

// The route names of the application.
struct AppRoutes {
    static inline const QString configuracao = QStringLiteral("/configuracao");
    static inline const QString emissao = QStringLiteral("/emissao");
    static inline const QString notas = QStringLiteral("/notas");
    // "/notas/7" matches this and yields the parameter "id" with the text "7".
    static inline const QString notaDetalhe = QStringLiteral("/notas/:id");
    static inline const QString tomadores = QStringLiteral("/tomadores");
    static inline const QString tomadorForm = QStringLiteral("/tomadores/form");
    static inline const QString servicos = QStringLiteral("/servicos");
    static inline const QString servicoForm = QStringLiteral("/servicos/form");
    static inline const QString exportacao = QStringLiteral("/exportacao");
    static inline const QString resumo = QStringLiteral("/resumo");

    // "/notas/" followed by the id in decimal.
    static QString notaDetalheFor(std::int64_t id) { return QStringLiteral("/notas/") + QString::number(id); }
};

}  // namespace quenora
