/*
 * Links text fields to controller properties at run time through Qt's meta-object system. Both
 * bind methods reduce to vincular with a formatting function; it checks the property, creates a
 * VinculoTexto, writes the first text and connects the notify signal. From then on each signal
 * makes the link read the property again. The links are children of the RxTextControllerSync and
 * are also listed in _vinculos, which dispose uses to delete them.
 */
#include "ui/mixins/rx_text_controller_sync.h"

#include <QJSEngine>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QtDebug>

namespace quenora {

namespace {

// One field following one observable property.
class VinculoTexto : public QObject {
    Q_OBJECT

  public:
    VinculoTexto(QObject* campo, QObject* fonte, QMetaProperty propriedade,
                 std::function<QString(const QVariant&)> formatar, QObject* pai)
        : QObject(pai),
          _campo(campo),
          _fonte(fonte),
          _propriedade(propriedade),
          _formatar(std::move(formatar)) {}

  public slots:
    void aplicar() {
        // Either object can be destroyed before the link; its QPointer then turns null and the
        // update is dropped.
        if (!_campo || !_fonte) {
            return;
        }
        const QString novo = _formatar(_propriedade.read(_fonte));
        // An equal text is left alone: the caret and selection stay where they are.
        if (_campo->property("text").toString() != novo) {
            _campo->setProperty("text", novo);
        }
    }

  private:
    QPointer<QObject> _campo;
    QPointer<QObject> _fonte;
    QMetaProperty _propriedade;
    std::function<QString(const QVariant&)> _formatar;
};

}  // namespace

RxTextControllerSync::~RxTextControllerSync() {
    // The QPointers turn null as links die, so calling dispose earlier and again here deletes
    // nothing twice.
    dispose();
}

bool RxTextControllerSync::bindString(QObject* campo, QObject* fonte, const QString& propriedade) {
    return vincular(campo, fonte, propriedade, [](const QVariant& valor) { return valor.toString(); });
}

bool RxTextControllerSync::bindTransformed(QObject* campo, QObject* fonte, const QString& propriedade,
                                           const QJSValue& formatar) {
    if (!formatar.isCallable()) {
        qWarning("[RxTextControllerSync] bindTransformed sem função de formatação");
        return false;
    }
    QPointer<RxTextControllerSync> guarda(this);
    return vincular(campo, fonte, propriedade, [formatar, guarda](const QVariant& valor) {
        QJSValue funcao = formatar;
        // The engine is looked up at each call, not captured; without one the formatter receives
        // the value as text.
        QJSEngine* motor = guarda ? qjsEngine(guarda.data()) : nullptr;
        const QJSValue argumento =
            motor != nullptr ? motor->toScriptValue(valor) : QJSValue(valor.toString());
        return funcao.call({argumento}).toString();
    });
}

bool RxTextControllerSync::vincular(QObject* campo, QObject* fonte, const QString& propriedade,
                                    std::function<QString(const QVariant&)> formatar) {
    if (campo == nullptr || fonte == nullptr) {
        qWarning("[RxTextControllerSync] campo ou fonte ausente");
        return false;
    }
    const QMetaObject* meta = fonte->metaObject();
    const int indice = meta->indexOfProperty(propriedade.toUtf8().constData());
    // Without a notify signal the field would show the first value and never follow, so such a
    // property is refused.
    if (indice < 0 || !meta->property(indice).hasNotifySignal()) {
        qWarning("[RxTextControllerSync] propriedade observável inexistente: %s",
                 qUtf8Printable(propriedade));
        return false;
    }
    const QMetaProperty metaPropriedade = meta->property(indice);
    auto* vinculo = new VinculoTexto(campo, fonte, metaPropriedade, std::move(formatar), this);
    vinculo->aplicar();
    const int slot = vinculo->metaObject()->indexOfSlot("aplicar()");
    // The signal is known only at run time, so the connection takes QMetaMethod objects; the slot
    // has no parameters and therefore fits a notify signal with or without arguments.
    QObject::connect(fonte, metaPropriedade.notifySignal(), vinculo, vinculo->metaObject()->method(slot));
    _vinculos.append(vinculo);
    return true;
}

void RxTextControllerSync::dispose() {
    // Deleting a link disconnects it; links already gone are skipped.
    for (const auto& vinculo : std::as_const(_vinculos)) {
        delete vinculo.data();
    }
    _vinculos.clear();
}

}  // namespace quenora

#include "rx_text_controller_sync.moc"
