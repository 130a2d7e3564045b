/*
 * Declares the state behind the optional groups and the conversions around it. Text and choices
 * enter through the setters or aplicar(), and leave as a TributacaoNota through tributacao() or
 * preencher(). The owner supplies the service value and the ISS withheld through definirBase(),
 * since the previews start from zero until then. One signal, alterado(), announces changes to the
 * fields and to what is derived from them.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

#include "data/db/rows.h"

namespace quenora {

// A forward declaration is enough because preencher() takes a reference; the implementation file
// includes the full definition.
struct EmissaoInput;

// The issuing form's optional groups: the ISSQN taxation kind (immunity, export, non-incidence),
// the discounts, the federal withholdings and the substitution of an authorised note. Fields are
// kept as typed; the net value and the withholdings are previewed as they change.
class GruposNotaController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int tribIssqn READ tribIssqn WRITE definirTribIssqn NOTIFY alterado)
    Q_PROPERTY(int tipoImunidade READ tipoImunidade WRITE definirTipoImunidade NOTIFY alterado)
    Q_PROPERTY(QString paisResultado READ paisResultado WRITE definirPaisResultado NOTIFY alterado)
    Q_PROPERTY(QString descontoIncondicionado READ descontoIncondicionado WRITE definirDescontoIncondicionado
                   NOTIFY alterado)
    Q_PROPERTY(QString descontoCondicionado READ descontoCondicionado WRITE definirDescontoCondicionado NOTIFY
                   alterado)
    Q_PROPERTY(QString retencaoIrrf READ retencaoIrrf WRITE definirRetencaoIrrf NOTIFY alterado)
    Q_PROPERTY(QString retencaoCsll READ retencaoCsll WRITE definirRetencaoCsll NOTIFY alterado)
    Q_PROPERTY(QString retencaoCp READ retencaoCp WRITE definirRetencaoCp NOTIFY alterado)
    Q_PROPERTY(QString cstPisCofins READ cstPisCofins WRITE definirCstPisCofins NOTIFY alterado)
    Q_PROPERTY(QString aliquotaPis READ aliquotaPis WRITE definirAliquotaPis NOTIFY alterado)
    Q_PROPERTY(QString aliquotaCofins READ aliquotaCofins WRITE definirAliquotaCofins NOTIFY alterado)
    Q_PROPERTY(bool pisCofinsRetido READ pisCofinsRetido WRITE definirPisCofinsRetido NOTIFY alterado)
    Q_PROPERTY(QString previaRetencoesFederaisTexto READ previaRetencoesFederaisTexto NOTIFY alterado)
    Q_PROPERTY(QString previaValorLiquidoTexto READ previaValorLiquidoTexto NOTIFY alterado)
    Q_PROPERTY(QString erro READ erro NOTIFY alterado)
    Q_PROPERTY(bool substituindo READ substituindo NOTIFY alterado)
    Q_PROPERTY(QString notaSubstituidaTitulo READ notaSubstituidaTitulo NOTIFY alterado)
    Q_PROPERTY(int motivoSubstituicao READ motivoSubstituicao WRITE definirMotivoSubstituicao NOTIFY alterado)
    Q_PROPERTY(QString justificativaSubstituicao READ justificativaSubstituicao WRITE
                   definirJustificativaSubstituicao NOTIFY alterado)
    Q_PROPERTY(QStringList tiposImunidade READ tiposImunidade CONSTANT)
    Q_PROPERTY(QStringList motivosSubstituicao READ motivosSubstituicao CONSTANT)

  public:
    explicit GruposNotaController(QObject* pai = nullptr);

    int tribIssqn() const { return _tribIssqn; }
    int tipoImunidade() const { return _tipoImunidade; }
    QString paisResultado() const { return _paisResultado; }
    QString descontoIncondicionado() const { return _descontoIncondicionado; }
    QString descontoCondicionado() const { return _descontoCondicionado; }
    QString retencaoIrrf() const { return _retencaoIrrf; }
    QString retencaoCsll() const { return _retencaoCsll; }
    QString retencaoCp() const { return _retencaoCp; }
    QString cstPisCofins() const { return _cstPisCofins; }
    QString aliquotaPis() const { return _aliquotaPis; }
    QString aliquotaCofins() const { return _aliquotaCofins; }
    bool pisCofinsRetido() const { return _pisCofinsRetido; }
    // Derived from the stored id, so the flag and the substituted note cannot disagree.
    bool substituindo() const { return _notaSubstituidaId.has_value(); }
    QString notaSubstituidaTitulo() const { return _notaSubstituidaTitulo; }
    int motivoSubstituicao() const { return _motivoSubstituicao; }
    QString justificativaSubstituicao() const { return _justificativaSubstituicao; }

    // Ignores a value outside the known taxation kinds.
    void definirTribIssqn(int valor);
    void definirTipoImunidade(int valor);
    // Stores the text trimmed and in upper case, so the getter may return something other than
    // what was typed.
    void definirPaisResultado(const QString& valor);
    void definirDescontoIncondicionado(const QString& valor);
    void definirDescontoCondicionado(const QString& valor);
    void definirRetencaoIrrf(const QString& valor);
    void definirRetencaoCsll(const QString& valor);
    void definirRetencaoCp(const QString& valor);
    // Stores the text trimmed; leaving it empty takes the PIS/COFINS rates and withheld flag out
    // of the result.
    void definirCstPisCofins(const QString& valor);
    void definirAliquotaPis(const QString& valor);
    void definirAliquotaCofins(const QString& valor);
    void definirPisCofinsRetido(bool valor);
    void definirMotivoSubstituicao(int valor);
    void definirJustificativaSubstituicao(const QString& valor);

    // The service value and the ISS withheld the previews start from.
    void definirBase(std::int64_t valorCentavos, std::int64_t issRetidoCentavos);
    // Both previews are empty text while a field cannot be read, which differs from a zero amount.
    // They may still show a value when erro() reports a missing choice.
    QString previaRetencoesFederaisTexto() const;
    QString previaValorLiquidoTexto() const;
    // The first field that cannot be read (empty when all can).
    QString erro() const;

    static QStringList tiposImunidade();
    static QStringList motivosSubstituicao();

    // The groups as the pipeline takes them; only when erro() is empty.
    TributacaoNota tributacao() const;
    // Also carries the substituted note, its reason and its justification when the form issues a
    // substitute.
    void preencher(EmissaoInput& entrada) const;
    // A note loaded into the form brings its groups.
    void aplicar(const TributacaoNota& tributacao);
    // The form issues the substitute of that authorised note.
    void substituir(std::int64_t notaId, const QString& titulo);
    // Resets the groups to their defaults. In a substitute form the reason and justification are
    // reset too, but the link to the substituted note stays.
    Q_INVOKABLE void limpar();

  signals:
    // Notifies for each property except the two constant lists, so a change to one field makes
    // bindings read the previews and `erro` again.
    void alterado();

  private:
    // Assigns and signals only when `valor` differs from `campo`.
    void definir(QString& campo, const QString& valor);
    // The parsed groups, or nothing when some field in use is unreadable. Previews and
    // tributacao() both go through it, so they read the form alike.
    std::optional<TributacaoNota> lida() const;

    int _tribIssqn = kTribIssqnTributavel;
    int _tipoImunidade = -1;  // none chosen
    QString _paisResultado;
    // Amounts stay as text so that half-typed input survives in the field; they become centavos
    // only when lida() parses them.
    QString _descontoIncondicionado;
    QString _descontoCondicionado;
    QString _retencaoIrrf;
    QString _retencaoCsll;
    QString _retencaoCp;
    QString _cstPisCofins;
    // Percent as typed, such as "0,65"; parsed as hundredths of a percent, here 65.
    QString _aliquotaPis;
    QString _aliquotaCofins;
    bool _pisCofinsRetido = false;
    // Set by substituir() and not reset by this class: the form remains a substitute for as long
    // as the object lives.
    std::optional<std::int64_t> _notaSubstituidaId;
    QString _notaSubstituidaTitulo;
    // limpar() returns to this same initial value in a substitute form.
    int _motivoSubstituicao = 1;
    QString _justificativaSubstituicao;
    // Base of the previews, in centavos. It is not part of the groups, so neither aplicar() nor
    // limpar() changes it.
    std::int64_t _valorCentavos = 0;
    std::int64_t _issRetidoCentavos = 0;
};

}  // namespace quenora
