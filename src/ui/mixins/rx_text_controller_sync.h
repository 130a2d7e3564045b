#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace quenora {

// QML type RxTextControllerSync, for form views: keeps a text field in step with an observable
// property of a controller. A change of the property rewrites the field only when the text
// differs, so the caret and selection stay put and no feedback loop arises. The way back
// (field → property) is the form's own (on save, or its change handler).
class RxTextControllerSync : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    ~RxTextControllerSync() override;

    // The field's text starts as `fonte.propriedade` and follows it.
    Q_INVOKABLE bool bindString(QObject* campo, QObject* fonte, const QString& propriedade);
    // As bindString, through `formatar` (value → text) applied to every value.
    Q_INVOKABLE bool bindTransformed(QObject* campo, QObject* fonte, const QString& propriedade,
                                     const QJSValue& formatar);
    // Cancels every subscription (each once), then forgets the fields.
    Q_INVOKABLE void dispose();

    int vinculos() const { return static_cast<int>(_vinculos.size()); }

  private:
    bool vincular(QObject* campo, QObject* fonte, const QString& propriedade,
                  std::function<QString(const QVariant&)> formatar);

    QList<QPointer<QObject>> _vinculos;
};

}  // namespace quenora
