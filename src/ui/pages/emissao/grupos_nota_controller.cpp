/*
 * Holds a note's optional tax groups as typed text and converts them on demand. The setters store
 * a field and emit alterado() only when it really changes; lida() parses the fields into a
 * TributacaoNota, which feeds both previews and, through tributacao(), the issue input that
 * preencher() fills. erro() reads the same fields and also checks for missing choices, so it has
 * to come back empty before preencher() is used. aplicar() runs the other way, from stored numbers
 * back to text.
 */
#include "ui/pages/emissao/grupos_nota_controller.h"

#include <QRegularExpression>

#include <stdexcept>

#include "core/formatters/moeda_formatter.h"
#include "services/emissao/emissao_service.h"
#include "services/fiscal/valores_nota.h"

namespace quenora {

namespace {

// Blank text gives no `valor` but stays `valido`, so callers test `valido` first: a missing
// `valor` alone does not tell blank from unreadable.
struct Leitura {
    std::optional<std::int64_t> valor;
    bool valido = true;
};

// Money as typed ("1.234,56", "10,5", "10"); blank is no value.
Leitura lerMoeda(const QString& texto) {
    const QString t = texto.trimmed();
    if (t.isEmpty()) {
        return {};
    }
    // A dot is accepted only in front of three digits, so "1.234" and "1234" both pass while
    // "10.5" is refused rather than read as 105 or 10,50. A leading "R$" is optional.
    static const QRegularExpression kMoeda(
        QStringLiteral("^(R\\$\\s*)?[0-9]{1,3}(\\.?[0-9]{3})*(,[0-9]{1,2})?$"));
    if (!kMoeda.match(t).hasMatch()) {
        return {std::nullopt, false};
    }
    try {
        return {MoedaFormatter::parse(t.toStdString()), true};
    } catch (const std::out_of_range&) {
        // The pattern puts no limit on the length, so a number too large for the parser is
        // reported as unreadable instead of throwing out of a property read.
        return {std::nullopt, false};
    }
}

// A rate in percent with up to two decimals ("0,65", "3", "7.6") → scaled by 100.
Leitura lerAliquota(const QString& texto) {
    const QString t = texto.trimmed();
    if (t.isEmpty()) {
        return {};
    }
    static const QRegularExpression kAliquota(QStringLiteral("^([0-9]{1,3})([,.]([0-9]{1,2}))?$"));
    const auto m = kAliquota.match(t);
    if (!m.hasMatch()) {
        return {std::nullopt, false};
    }
    QString decimais = m.captured(3);
    // Padding on the right keeps the weight of the digits: "7.6" gives "60" and 7 * 100 + 60 =
    // 760, while "3" gives "00" and 300.
    while (decimais.size() < 2) {
        decimais += QLatin1Char('0');
    }
    const std::int64_t escalada = m.captured(1).toLongLong() * 100 + decimais.toLongLong();
    // The pattern lets three whole digits through, so the ceiling of 100% is checked here: "100"
    // gives 10000 and passes, "100,01" gives 10001 and does not.
    return {escalada, escalada <= 10000};
}

// Tests the shape only: "01" passes, "1" and "001" do not.
bool cstValido(const QString& cst) {
    static const QRegularExpression kCst(QStringLiteral("^[0-9]{2}$"));
    return kCst.match(cst).hasMatch();
}

QString moeda(std::int64_t centavos) {
    return QString::fromStdString(MoedaFormatter::format(centavos));
}

}  // namespace

GruposNotaController::GruposNotaController(QObject* pai) : QObject(pai) {}

// Shared by the text setters. Leaving an equal value alone keeps a field that writes its own text
// back from setting off another round of notifications.
void GruposNotaController::definir(QString& campo, const QString& valor) {
    if (campo != valor) {
        campo = valor;
        emit alterado();
    }
}

void GruposNotaController::definirTribIssqn(int valor) {
    // The taxation kinds form a contiguous range of constants; a value outside it is ignored
    // without a signal and the previous kind stays.
    if (valor < kTribIssqnTributavel || valor > kTribIssqnNaoIncidencia || valor == _tribIssqn) {
        return;
    }
    _tribIssqn = valor;
    emit alterado();
}

void GruposNotaController::definirTipoImunidade(int valor) {
    if (valor != _tipoImunidade) {
        _tipoImunidade = valor;
        emit alterado();
    }
}

void GruposNotaController::definirPaisResultado(const QString& valor) {
    // Normalising before the comparison makes " us" equal to a stored "US", and lets erro() test
    // the length without trimming again.
    definir(_paisResultado, valor.trimmed().toUpper());
}
void GruposNotaController::definirDescontoIncondicionado(const QString& valor) {
    definir(_descontoIncondicionado, valor);
}
void GruposNotaController::definirDescontoCondicionado(const QString& valor) {
    definir(_descontoCondicionado, valor);
}
void GruposNotaController::definirRetencaoIrrf(const QString& valor) {
    definir(_retencaoIrrf, valor);
}
void GruposNotaController::definirRetencaoCsll(const QString& valor) {
    definir(_retencaoCsll, valor);
}
void GruposNotaController::definirRetencaoCp(const QString& valor) {
    definir(_retencaoCp, valor);
}
void GruposNotaController::definirCstPisCofins(const QString& valor) {
    definir(_cstPisCofins, valor.trimmed());
}
void GruposNotaController::definirAliquotaPis(const QString& valor) {
    definir(_aliquotaPis, valor);
}
void GruposNotaController::definirAliquotaCofins(const QString& valor) {
    definir(_aliquotaCofins, valor);
}
void GruposNotaController::definirPisCofinsRetido(bool valor) {
    if (valor != _pisCofinsRetido) {
        _pisCofinsRetido = valor;
        emit alterado();
    }
}
void GruposNotaController::definirMotivoSubstituicao(int valor) {
    if (valor != _motivoSubstituicao) {
        _motivoSubstituicao = valor;
        emit alterado();
    }
}
void GruposNotaController::definirJustificativaSubstituicao(const QString& valor) {
    definir(_justificativaSubstituicao, valor);
}

void GruposNotaController::definirBase(std::int64_t valorCentavos, std::int64_t issRetidoCentavos) {
    // Either amount moves the previews, so one signal covers both, and repeating the same base
    // costs nothing.
    if (valorCentavos != _valorCentavos || issRetidoCentavos != _issRetidoCentavos) {
        _valorCentavos = valorCentavos;
        _issRetidoCentavos = issRetidoCentavos;
        emit alterado();
    }
}

// All or nothing: one unreadable field yields no result, so the previews never show a total that
// leaves a typed amount out. Missing choices, such as the immunity type, do not stop it; only
// erro() reports those.
std::optional<TributacaoNota> GruposNotaController::lida() const {
    TributacaoNota t;
    t.tribIssqn = _tribIssqn;
    // The immunity type and the country stay in the form when the kind changes, but each is passed
    // on only with the kind it belongs to.
    if (_tribIssqn == kTribIssqnImunidade && _tipoImunidade >= 0) {
        t.tipoImunidade = _tipoImunidade;
    }
    if (_tribIssqn == kTribIssqnExportacao && !_paisResultado.isEmpty()) {
        t.paisResultado = _paisResultado.toStdString();
    }
    const std::pair<const QString*, std::optional<std::int64_t>*> valores[] = {
        {&_descontoIncondicionado, &t.descontoIncondicionadoCentavos},
        {&_descontoCondicionado, &t.descontoCondicionadoCentavos},
        {&_retencaoIrrf, &t.retencaoIrrfCentavos},
        {&_retencaoCsll, &t.retencaoCsllCentavos},
        {&_retencaoCp, &t.retencaoCpCentavos},
    };
    for (const auto& [texto, destino] : valores) {
        const Leitura l = lerMoeda(*texto);
        if (!l.valido) {
            return std::nullopt;
        }
        *destino = l.valor;
    }
    // An empty CST switches the whole PIS/COFINS group off: the rates are not even parsed and the
    // withheld flag keeps its default, whatever those fields hold.
    if (!_cstPisCofins.isEmpty()) {
        if (!cstValido(_cstPisCofins)) {
            return std::nullopt;
        }
        t.cstPisCofins = _cstPisCofins.toStdString();
        const Leitura pis = lerAliquota(_aliquotaPis);
        const Leitura cofins = lerAliquota(_aliquotaCofins);
        if (!pis.valido || !cofins.valido) {
            return std::nullopt;
        }
        t.aliquotaPisEscalada = pis.valor;
        t.aliquotaCofinsEscalada = cofins.valor;
        t.pisCofinsRetido = _pisCofinsRetido;
    }
    return t;
}

// Returns the first problem in a fixed order: amounts, PIS/COFINS, immunity, export, substitution.
// The amounts listed here are the ones lida() parses, so a new money field belongs in both lists;
// otherwise lida() could fail with no message to explain it.
QString GruposNotaController::erro() const {
    const std::pair<const QString*, const char*> valores[] = {
        {&_descontoIncondicionado, "Desconto incondicionado"},
        {&_descontoCondicionado, "Desconto condicionado"},
        {&_retencaoIrrf, "IRRF retido"},
        {&_retencaoCsll, "CSLL retida"},
        {&_retencaoCp, "Contribuição previdenciária retida"},
    };
    for (const auto& [texto, rotulo] : valores) {
        if (!lerMoeda(*texto).valido) {
            // The labels are narrow UTF-8 literals with accents, so they need fromUtf8() to
            // display correctly.
            return QString::fromUtf8(rotulo) + QStringLiteral(": informe um valor como 1.234,56.");
        }
    }
    // Same condition as in lida(): without a CST, a badly typed rate is not an error because it is
    // not used.
    if (!_cstPisCofins.isEmpty()) {
        if (!cstValido(_cstPisCofins)) {
            return QStringLiteral("CST do PIS/COFINS: informe dois dígitos, como 01.");
        }
        if (!lerAliquota(_aliquotaPis).valido || !lerAliquota(_aliquotaCofins).valido) {
            return QStringLiteral("Alíquota de PIS/COFINS: informe de 0 a 100, como 0,65.");
        }
    }
    if (_tribIssqn == kTribIssqnImunidade && _tipoImunidade < 0) {
        return QStringLiteral("Escolha o tipo de imunidade.");
    }
    // Only the length is checked, so a two-character text passes whether or not such a country
    // exists.
    if (_tribIssqn == kTribIssqnExportacao && _paisResultado.size() != 2) {
        return QStringLiteral("Informe o país onde o resultado do serviço se verifica (ex.: US).");
    }
    // The text is required only for this reason and only while substituting; blanks do not count
    // as a description.
    if (_notaSubstituidaId && _motivoSubstituicao == kMotivoSubstituicaoOutros &&
        _justificativaSubstituicao.trimmed().isEmpty()) {
        return QStringLiteral("Descreva o motivo da substituição.");
    }
    return {};
}

// Parsed and calculated again at each read, with nothing cached; the text is empty while some
// field cannot be read.
QString GruposNotaController::previaRetencoesFederaisTexto() const {
    const auto t = lida();
    return t ? moeda(calcularValoresNota(_valorCentavos, _issRetidoCentavos, *t).retencoesFederaisCentavos)
             : QString();
}

QString GruposNotaController::previaValorLiquidoTexto() const {
    const auto t = lida();
    return t ? moeda(calcularValoresNota(_valorCentavos, _issRetidoCentavos, *t).valorLiquidoCentavos)
             : QString();
}

// Short enough for two lines of the narrowest window.
QStringList GruposNotaController::tiposImunidade() {
    // Each entry's position equals its leading number, so index 0 is a real choice and "none
    // chosen" needs the separate value -1.
    return {QStringLiteral("0 - Imunidade (tipo não informado)"),
            QStringLiteral("1 - Entes federados (patrimônio, renda ou serviços)"),
            QStringLiteral("2 - Templos de qualquer culto"),
            QStringLiteral("3 - Partidos, sindicatos, educação e assistência social"),
            QStringLiteral("4 - Livros, jornais, periódicos e papel de impressão"),
            QStringLiteral("5 - Fonogramas e videofonogramas musicais brasileiros")};
}

QStringList GruposNotaController::motivosSubstituicao() {
    // Position and leading code differ here: "01" is at index 0 and "99" at index 5, so an index
    // cannot serve as the code.
    return {QStringLiteral("01 - Desenquadramento do Simples Nacional"),
            QStringLiteral("02 - Enquadramento no Simples Nacional"),
            QStringLiteral("03 - Inclusão retroativa de imunidade/isenção"),
            QStringLiteral("04 - Exclusão retroativa de imunidade/isenção"),
            QStringLiteral("05 - Rejeição pelo tomador ou intermediário"),
            QStringLiteral("99 - Outros")};
}

TributacaoNota GruposNotaController::tributacao() const {
    // With an unreadable field the default groups come back, dropping everything typed, which is
    // why erro() has to be empty first.
    return lida().value_or(TributacaoNota{});
}

void GruposNotaController::preencher(EmissaoInput& entrada) const {
    entrada.tributacao = tributacao();
    // For an ordinary note the substitution fields of `entrada` are left as the caller set them.
    if (_notaSubstituidaId) {
        entrada.notaSubstituidaId = _notaSubstituidaId;
        entrada.motivoSubstituicao = _motivoSubstituicao;
        const QString texto = _justificativaSubstituicao.trimmed();
        // A blank justification is passed as absent rather than as an empty string.
        entrada.justificativaSubstituicao =
            texto.isEmpty() ? std::nullopt : std::optional(texto.toStdString());
    }
}

// Writes the fields directly instead of through the setters, so listeners get one signal once the
// whole set is consistent. The substitution fields are not touched.
void GruposNotaController::aplicar(const TributacaoNota& t) {
    const auto texto = [](const std::optional<std::int64_t>& centavos) {
        return centavos ? QString::fromStdString(MoedaFormatter::formatSemSimbolo(*centavos)) : QString();
    };
    // The inverse of lerAliquota(): 760 becomes "7,60" and 5 becomes "0,05". Without the zero
    // padding, 5 would read "0,5" and parse back as 50.
    const auto aliquota = [](const std::optional<std::int64_t>& escalada) {
        return escalada ? QStringLiteral("%1,%2")
                              .arg(*escalada / 100)
                              .arg(*escalada % 100, 2, 10, QLatin1Char('0'))
                        : QString();
    };
    _tribIssqn = t.tribIssqn;
    _tipoImunidade = t.tipoImunidade.value_or(-1);
    _paisResultado = QString::fromStdString(t.paisResultado.value_or(""));
    _descontoIncondicionado = texto(t.descontoIncondicionadoCentavos);
    _descontoCondicionado = texto(t.descontoCondicionadoCentavos);
    _retencaoIrrf = texto(t.retencaoIrrfCentavos);
    _retencaoCsll = texto(t.retencaoCsllCentavos);
    _retencaoCp = texto(t.retencaoCpCentavos);
    _cstPisCofins = QString::fromStdString(t.cstPisCofins.value_or(""));
    _aliquotaPis = aliquota(t.aliquotaPisEscalada);
    _aliquotaCofins = aliquota(t.aliquotaCofinsEscalada);
    _pisCofinsRetido = t.pisCofinsRetido;
    emit alterado();
}

// Sets only the note and its title; the reason and the justification keep their current values.
void GruposNotaController::substituir(std::int64_t notaId, const QString& titulo) {
    _notaSubstituidaId = notaId;
    _notaSubstituidaTitulo = titulo;
    emit alterado();
}

void GruposNotaController::limpar() {
    const bool substituindo = _notaSubstituidaId.has_value();
    const QString titulo = _notaSubstituidaTitulo;
    // This already emits alterado(); the signal at the end is still needed for the substitution
    // fields changed after it.
    aplicar(TributacaoNota{});
    // A substitute form stays one: only the groups are cleared.
    if (substituindo) {
        _justificativaSubstituicao.clear();
        _motivoSubstituicao = 1;
    }
    _notaSubstituidaTitulo = titulo;
    emit alterado();
}

}  // namespace quenora
