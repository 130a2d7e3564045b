#pragma once

#include <QPointer>
#include <QQuickItem>

namespace quenora {

// QML type AreaSemFoco, the application-wide wrapper around the page stack: a tap inside it that
// no control consumes takes the keyboard focus away from the text field that holds it, ending
// its editing. Controls consume their taps (a button, another field, the field itself); pages
// and empty areas do not, though they accept the press.
class AreaSemFoco : public QQuickItem {
    Q_OBJECT

  public:
    explicit AreaSemFoco(QQuickItem* pai = nullptr);

    // The decision, given the item that holds the focus, the item that took the tap and where
    // the tap ended (scene coordinates).
    static bool deveRemoverFoco(const QQuickItem* foco, const QQuickItem* alvoDoToque, QPointF pontoNaCena);

  protected:
    void itemChange(ItemChange mudanca, const ItemChangeData& dados) override;
    bool eventFilter(QObject* observado, QEvent* evento) override;

  private:
    QPointer<QQuickWindow> _janela;
};

}  // namespace quenora
