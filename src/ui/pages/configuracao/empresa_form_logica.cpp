/*
 * Checks the company form's texts one field at a time and converts its numeric texts to numbers
 * and back. Each check turns the QString into UTF-8 and returns the message of a core validator,
 * or an empty string when there is none. The rate alone is judged here: validarPercentual parses
 * it with percentualEscalada and tests the range on the scaled integer. No state is held between
 * calls, so they can come in any order.
 */
#include "ui/pages/configuracao/empresa_form_logica.h"

#include <string>

#include "core/utils/texto.h"
#include "core/validators/cnpj_validator.h"
#include "core/validators/obrigatorio_validator.h"
#include "core/validators/serie_dps_validator.h"

namespace quenora {

namespace {

// Most digits an integer part may have: far beyond any rate, well inside int64 once × 100.
constexpr std::size_t kMaxDigitosInteiros = 15;

QString mensagem(const std::optional<std::string>& erro) {
    return erro ? QString::fromStdString(*erro) : QString();
}

std::string paraUtf8(const QString& texto) {
    return texto.toStdString();
}

}  // namespace

QString EmpresaFormLogica::validarCnpj(const QString& texto) const {
    return mensagem(CnpjValidator::validate(paraUtf8(texto)));
}

QString EmpresaFormLogica::validarRazaoSocial(const QString& texto) const {
    return mensagem(ObrigatorioValidator::validate(paraUtf8(texto), "Razão social"));
}

QString EmpresaFormLogica::validarCodigoIbge(const QString& texto) const {
    return mensagem(ObrigatorioValidator::validateCodigoIbge(paraUtf8(texto)));
}

QString EmpresaFormLogica::validarOpcaoSimples(const QString& texto) const {
    return mensagem(ObrigatorioValidator::validate(paraUtf8(texto), "Código do Simples"));
}

QString EmpresaFormLogica::validarPercentual(const QString& texto) const {
    const std::string valor = paraUtf8(texto);
    // The rate is optional: a blank text is accepted before parsing, which would give none for it.
    if (texto::emBranco(std::string_view(valor))) {
        return {};
    }
    const auto escalada = percentualEscalada(valor);
    // The range is tested after rounding: "0,005" scales to 1 and passes, while "0,004" gives 0
    // and "99,995" gives 10000, both refused.
    if (!escalada || *escalada < 1 || *escalada > 9999) {
        return kMensagemPercentual;
    }
    return {};
}

QString EmpresaFormLogica::validarEmail(const QString& texto) const {
    return mensagem(ObrigatorioValidator::validateEmail(paraUtf8(texto)));
}

QString EmpresaFormLogica::validarSerieDps(const QString& texto) const {
    const std::string valor = paraUtf8(texto);
    // Presence comes first, so an empty series gets the required-field message instead of one
    // about its format.
    if (auto obrigatorio = ObrigatorioValidator::validate(valor, "Série da DPS")) {
        return mensagem(obrigatorio);
    }
    return mensagem(SerieDpsValidator::validate(valor));
}

std::optional<std::int64_t> EmpresaFormLogica::percentualEscalada(std::string_view texto) {
    std::string numero(texto::aparar(texto));
    for (char& c : numero) {
        if (c == ',') {
            c = '.';
        }
    }
    std::string_view resto = numero;
    bool negativo = false;
    if (!resto.empty() && (resto.front() == '+' || resto.front() == '-')) {
        negativo = resto.front() == '-';
        resto.remove_prefix(1);
    }
    const auto ponto = resto.find('.');
    const std::string_view inteiros = resto.substr(0, ponto);
    const std::string_view fracao =
        ponto == std::string_view::npos ? std::string_view() : resto.substr(ponto + 1);
    // A second separator ends up inside fracao and fails the digit test, so "1.234,56" is refused
    // rather than read as a thousands group. A lone sign or separator leaves both parts empty and
    // is refused too.
    if ((inteiros.empty() && fracao.empty()) || !texto::somenteDigitos(inteiros) ||
        !texto::somenteDigitos(fracao) || inteiros.size() > kMaxDigitosInteiros) {
        return std::nullopt;
    }
    std::int64_t valor = 0;
    for (char c : inteiros) {
        valor = valor * 10 + (c - '0');
    }
    // Two decimals are appended whatever was typed, with zeros for missing ones: "6,5" goes 6, 65,
    // 650, and "12,345" reaches 1234 before rounding to 1235.
    for (std::size_t i = 0; i < 2; ++i) {
        valor = valor * 10 + (i < fracao.size() ? fracao[i] - '0' : 0);
    }
    // Half away from zero: the third decimal decides, on the magnitude.
    if (fracao.size() > 2 && fracao[2] >= '5') {
        ++valor;
    }
    return negativo ? -valor : valor;
}

QString EmpresaFormLogica::formatarPercentual(std::optional<std::int64_t> escalada) {
    if (!escalada) {
        return {};
    }
    const std::int64_t absoluto = *escalada < 0 ? -*escalada : *escalada;
    // The sign is written apart because integer division loses it below one percent: -5 splits
    // into 0 and 5 and shows as "-0,05".
    return QStringLiteral("%1%2,%3")
        .arg(*escalada < 0 ? QStringLiteral("-") : QString())
        .arg(absoluto / 100)
        .arg(absoluto % 100, 2, 10, QLatin1Char('0'));
}

std::optional<std::int64_t> EmpresaFormLogica::inteiro(const QString& texto) {
    bool ok = false;
    // toLongLong clears ok for an empty text, stray characters or a value beyond 64 bits, so these
    // all give none.
    const qlonglong valor = texto.trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(valor) : std::nullopt;
}

QString EmpresaFormLogica::formatarInteiro(std::optional<std::int64_t> valor) {
    return valor ? QString::number(*valor) : QString();
}

}  // namespace quenora
