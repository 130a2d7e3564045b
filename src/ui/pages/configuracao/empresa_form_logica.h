#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quenora {

// QML type EmpresaFormLogica: the company form's validators (each gives "" when the text is
// valid, else the message shown under the field) and the conversions between the numeric
// fields' texts and their values.
class EmpresaFormLogica : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    Q_INVOKABLE QString validarCnpj(const QString& texto) const;
    Q_INVOKABLE QString validarRazaoSocial(const QString& texto) const;
    Q_INVOKABLE QString validarCodigoIbge(const QString& texto) const;
    Q_INVOKABLE QString validarOpcaoSimples(const QString& texto) const;
    Q_INVOKABLE QString validarPercentual(const QString& texto) const;
    Q_INVOKABLE QString validarEmail(const QString& texto) const;
    Q_INVOKABLE QString validarSerieDps(const QString& texto) const;

    static inline const QString kMensagemPercentual =
        QStringLiteral("Informe um percentual entre 0,01 e 99,99.");

    // The typed rate as percent × 100: trimmed, "," read as ".", the decimal number × 100
    // rounded half away from zero (computed on the digits, never in binary floating point).
    // None when the text is not a plain decimal number.
    static std::optional<std::int64_t> percentualEscalada(std::string_view texto);
    // 600 → "6,00"; none → "".
    static QString formatarPercentual(std::optional<std::int64_t> escalada);

    // A decimal integer (blanks around it allowed), or none.
    static std::optional<std::int64_t> inteiro(const QString& texto);
    static QString formatarInteiro(std::optional<std::int64_t> valor);
};

}  // namespace quenora
