#include "ui/components/area_sem_foco.h"

#include <QMouseEvent>
#include <QQuickWindow>

namespace quenora {

namespace {

bool ehCampoDeTexto(const QObject* item) {
    return item != nullptr && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

// The item a pointer grabber acts for: the item itself, or a pointer handler's item.
const QQuickItem* itemDoAgarrador(const QObject* agarrador) {
    for (const QObject* o = agarrador; o != nullptr; o = o->parent()) {
        if (const auto* item = qobject_cast<const QQuickItem*>(o)) {
            return item;
        }
    }
    return nullptr;
}

// A control that takes taps for itself, or sits inside one (a button's label).
bool consomeToque(const QQuickItem* item) {
    for (const QQuickItem* i = item; i != nullptr; i = i->parentItem()) {
        if (ehCampoDeTexto(i) || i->inherits("QQuickAbstractButton")) {
            return true;
        }
    }
    return false;
}

}  // namespace

AreaSemFoco::AreaSemFoco(QQuickItem* pai) : QQuickItem(pai) {}

bool AreaSemFoco::deveRemoverFoco(const QQuickItem* foco, const QQuickItem* alvoDoToque,
                                  QPointF pontoNaCena) {
    if (!ehCampoDeTexto(foco)) {
        return false;
    }
    const QRectF areaDoCampo = foco->mapRectToScene(foco->boundingRect());
    if (areaDoCampo.contains(pontoNaCena)) {
        return false;
    }
    return !consomeToque(alvoDoToque);
}

void AreaSemFoco::itemChange(ItemChange mudanca, const ItemChangeData& dados) {
    if (mudanca == ItemSceneChange) {
        if (_janela) {
            _janela->removeEventFilter(this);
        }
        _janela = dados.window;
        if (_janela) {
            _janela->installEventFilter(this);
        }
    }
    QQuickItem::itemChange(mudanca, dados);
}

bool AreaSemFoco::eventFilter(QObject* observado, QEvent* evento) {
    if (observado == _janela && evento->type() == QEvent::MouseButtonRelease) {
        // Seen before delivery: the press's grabber is the item (or handler) that took it.
        auto* soltura = static_cast<QMouseEvent*>(evento);
        const QPointF ponto = soltura->scenePosition();
        const QQuickItem* alvo = itemDoAgarrador(soltura->exclusiveGrabber(soltura->point(0)));
        const bool dentro = mapRectToScene(boundingRect()).contains(ponto);
        if (dentro && deveRemoverFoco(_janela->activeFocusItem(), alvo, ponto)) {
            forceActiveFocus(Qt::MouseFocusReason);
        }
    }
    return QQuickItem::eventFilter(observado, evento);
}

}  // namespace quenora
