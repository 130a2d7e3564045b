/*
 * Finds items in a live Qt Quick window, waits until they can be used and sends them mouse and key
 * events. A lookup walks the visible item tree again on each poll until the match has settled:
 * page transition over, popup open, position steady. Clicking and typing build on that lookup, and
 * so does reading a text. Every failed wait or check ends in falhar, which saves a screenshot and
 * throws with the caller's source location. The waits process events, so the interface keeps
 * moving and items can vanish meanwhile.
 */
#include "janela_teste.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace quenora::teste {

namespace {

// "Cadastrar tomador por CNPJ" → "cadastrar-tomador-por-cnpj".
QString nomeDeArquivo(const QString& texto) {
    // Decomposition splits an accented letter into its base letter and a mark; the mark is not
    // ASCII and is dropped, so "ã" gives "a". Other ASCII characters become a hyphen, never a
    // leading or doubled one: "NFS-e nº 7" gives "nfs-e-n-7".
    QString nome;
    for (const QChar c : texto.normalized(QString::NormalizationForm_D).toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit()) {
            nome += c;
        } else if (c.unicode() < 128 && !nome.isEmpty() && !nome.endsWith(QLatin1Char('-'))) {
            nome += QLatin1Char('-');
        }
    }
    while (nome.endsWith(QLatin1Char('-'))) {
        nome.chop(1);
    }
    // A text with nothing usable in it still yields a file name.
    return nome.isEmpty() ? QStringLiteral("passo") : nome;
}

void coletar(QQuickItem* item, const std::function<bool(QQuickItem*)>& filtro, QList<QQuickItem*>& achados) {
    // A hidden item ends the search of its whole branch.
    if (!item->isVisible()) {
        return;
    }
    if (filtro(item)) {
        achados.append(item);
    }
    // The search goes on below a match, so nested matches are all collected, each parent before
    // its children.
    for (QQuickItem* filho : item->childItems()) {
        coletar(filho, filtro, achados);
    }
}

bool mostraTexto(QQuickItem* item, const QString& texto) {
    if (!item->isVisible()) {
        return false;
    }
    // An item without a text property reads as an empty string here. An empty `texto` is contained
    // in everything and would match the first visible item.
    if (item->property("text").toString().contains(texto)) {
        return true;
    }
    const auto filhos = item->childItems();
    return std::any_of(filhos.begin(), filhos.end(),
                       [&](QQuickItem* filho) { return mostraTexto(filho, texto); });
}

// An item in a popup is ready once the popup's enter transition ended (fully opaque, full size).
// The popup (dialog, sheet) item holding `item`, or null when it is on the page.
QQuickItem* popupDe(QQuickItem* item) {
    for (QQuickItem* pai = item; pai != nullptr; pai = pai->parentItem()) {
        if (pai->inherits("QQuickPopupItem")) {
            return pai;
        }
    }
    return nullptr;
}

// A dialog is open once its enter transition brought its opacity and scale to 1 (within a
// thousandth: the same place on screen for a click).
bool popupAberto(QQuickItem* item) {
    const QQuickItem* popup = popupDe(item);
    // An item outside any popup counts as ready.
    return popup == nullptr || (qAbs(popup->opacity() - 1.0) < 1e-3 && qAbs(popup->scale() - 1.0) < 1e-3);
}

bool dentroDePopup(QQuickItem* item) {
    for (QQuickItem* pai = item; pai != nullptr; pai = pai->parentItem()) {
        if (pai->inherits("QQuickPopupItem")) {
            return true;
        }
    }
    return false;
}

// An item stands still once its place on screen stayed the same for a few frames (a page, a
// drawer or a dialog may still be sliding in).
class Parado {
  public:
    // Has to be polled: the first call only starts the clock, and any change of the rectangle
    // starts it again. The isValid test covers an item whose first rectangle equals the empty
    // initial _ultimo.
    bool parado(const QRectF& agora) {
        if (agora != _ultimo || !_desde.isValid()) {
            _ultimo = agora;
            _desde.start();
            return false;
        }
        return _desde.elapsed() >= kQuadrosMs;
    }

  private:
    // About five frames at 60 Hz.
    static constexpr qint64 kQuadrosMs = 80;
    QRectF _ultimo;
    QElapsedTimer _desde;
};

// Scene coordinates also change when an ancestor moves or scales, so an item still inside a
// sliding page does not count as steady.
QRectF naCena(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

}  // namespace

JanelaTeste::JanelaTeste(QQuickWindow& janela, QString pastaSaida)
    : _janela(janela), _pastaSaida(std::move(pastaSaida)) {
    QDir().mkpath(_pastaSaida);
}

void JanelaTeste::passo(const QString& nome) {
    _passo = nome;
}

QList<QQuickItem*> JanelaTeste::visiveis(const std::function<bool(QQuickItem*)>& filtro) const {
    QList<QQuickItem*> achados;
    coletar(_janela.contentItem(), filtro, achados);
    return achados;
}

bool JanelaTeste::pilhaOcupada() const {
    const auto pilhas =
        visiveis([](QQuickItem* item) { return item->objectName() == QLatin1String("pilha"); });
    // Without a visible stack the answer is false, so windows that have none are not held up.
    return std::any_of(pilhas.begin(), pilhas.end(),
                       [](QQuickItem* pilha) { return pilha->property("busy").toBool(); });
}

bool JanelaTeste::sobDialogoModal() const {
    // Looks for direct children of the overlay that are not popups themselves, which is how the
    // dimmer is told apart from the dialog it belongs to.
    return !visiveis([](QQuickItem* item) {
                return item->parentItem() != nullptr && item->parentItem()->inherits("QQuickOverlay") &&
                       !item->inherits("QQuickPopupItem");
            }).isEmpty();
}

bool JanelaTeste::visivel(const QString& nome) const {
    return !visiveis([&](QQuickItem* item) { return item->objectName() == nome; }).isEmpty();
}

// Says which of the conditions of item() kept it waiting, so a failure under load is readable.
QString JanelaTeste::motivoDaEspera(const QString& nome, const QList<QQuickItem*>& achados) const {
    // The checks follow the order of those in item(), so the first condition that still fails is
    // the one named; what remains at the end is movement.
    if (achados.isEmpty()) {
        return QStringLiteral("nenhum item visível \"%1\"").arg(nome);
    }
    if (achados.size() > 1) {
        return QStringLiteral("%1 itens visíveis \"%2\" (esperado um)").arg(achados.size()).arg(nome);
    }
    if (pilhaOcupada()) {
        return QStringLiteral("\"%1\" visível, mas a troca de página não terminou").arg(nome);
    }
    if (!popupAberto(achados.front())) {
        // Never null here: popupAberto is false only for an item that has a popup.
        const QQuickItem* popup = popupDe(achados.front());
        return QStringLiteral(
                   "\"%1\" visível, mas o seu diálogo não terminou de abrir (opacidade %2, escala %3)")
            .arg(nome)
            .arg(popup->opacity(), 0, 'g', 9)
            .arg(popup->scale(), 0, 'g', 9);
    }
    return QStringLiteral("\"%1\" visível, mas não parou de se mover").arg(nome);
}

QQuickItem* JanelaTeste::item(const QString& nome, std::source_location onde) {
    QList<QQuickItem*> achados;
    Parado parado;
    // One match, no page moving in, its popup open and the item where it was a moment ago.
    const bool unico = QTest::qWaitFor(
        [&] {
            // Searched afresh on every poll, since pages may create and destroy items while events
            // are processed.
            achados = visiveis([&](QQuickItem* item) { return item->objectName() == nome; });
            if (achados.size() != 1 || pilhaOcupada() || !popupAberto(achados.front())) {
                return false;
            }
            return parado.parado(naCena(achados.front()));
        },
        kEsperaMs);
    if (!unico) {
        falhar(motivoDaEspera(nome, achados), onde);
    }
    // falhar never returns, so there is exactly one match at this point.
    return achados.front();
}

QQuickItem* JanelaTeste::itemComTexto(const QString& prefixo, const QString& texto,
                                      std::source_location onde) {
    QList<QQuickItem*> achados;
    Parado parado;
    const bool achou = QTest::qWaitFor(
        [&] {
            achados = visiveis([&](QQuickItem* item) {
                return item->objectName().startsWith(prefixo) && mostraTexto(item, texto);
            });
            // Unlike item(), several matches are accepted and the first in tree order is taken.
            if (achados.isEmpty() || pilhaOcupada() || !popupAberto(achados.front())) {
                return false;
            }
            return parado.parado(naCena(achados.front()));
        },
        kEsperaMs);
    if (!achou) {
        falhar(QStringLiteral("nenhum item visível \"%1…\" mostrando \"%2\"").arg(prefixo, texto), onde);
    }
    return achados.front();
}

void JanelaTeste::trazerParaVista(QQuickItem* alvo) {
    // Works from the innermost scrolling area outwards, measuring the target again each time,
    // because scrolling an inner area moves it within the outer ones.
    for (QQuickItem* pai = alvo->parentItem(); pai != nullptr; pai = pai->parentItem()) {
        if (!pai->inherits("QQuickFlickable")) {
            continue;
        }
        const QRectF area = alvo->mapRectToItem(pai, QRectF(0, 0, alvo->width(), alvo->height()));
        if (area.top() >= 0 && area.bottom() <= pai->height()) {
            continue;
        }
        // As a user scrolls: the item's centre to the middle of the list, within its bounds.
        const qreal inicio = pai->property("originY").toReal();
        const qreal fim =
            inicio + std::max<qreal>(0, pai->property("contentHeight").toReal() - pai->height());
        // Example: view 600 high, content 1000, contentY 0, item centre at 800. The wanted
        // position is 0 + 800 - 300 = 500, and the clamp brings it to 400, the end of the content.
        // The max above keeps fim from falling below inicio, which std::clamp requires.
        const qreal desejado = pai->property("contentY").toReal() + area.center().y() - pai->height() / 2;
        pai->setProperty("contentY", std::clamp(desejado, inicio, fim));
    }
    QCoreApplication::processEvents();
}

void JanelaTeste::clicar(const QString& nome, std::source_location onde) {
    clicar(item(nome, onde), onde);
}

void JanelaTeste::clicar(QQuickItem* alvo, std::source_location onde) {
    // The item may be destroyed while the wait processes events; the guarded pointer then turns
    // null and the wait ends in a named failure.
    const QPointer<QQuickItem> vigiado(alvo);
    esperar([&] { return vigiado && vigiado->isVisible() && vigiado->isEnabled(); },
            QStringLiteral("\"%1\" visível e habilitado").arg(alvo->objectName()), kEsperaMs, onde);
    // A modal dialog that is still closing takes the click: the window is awaited.
    if (!dentroDePopup(alvo)) {
        // Skipped for a target inside a popup, whose own dimmer is up for as long as it is open.
        esperar([&] { return !sobDialogoModal(); }, QStringLiteral("nenhum diálogo modal sobre a página"),
                kEsperaMs, onde);
    }
    trazerParaVista(alvo);
    const QPointF centro = alvo->mapToScene(QPointF(alvo->width() / 2, alvo->height() / 2));
    // Only vertical scrolling was attempted, so a centre can still lie outside, for instance to
    // the side; a click there would hit nothing.
    if (!QRectF(0, 0, _janela.width(), _janela.height()).contains(centro)) {
        falhar(QStringLiteral("\"%1\" fora da janela (%2, %3)")
                   .arg(alvo->objectName())
                   .arg(centro.x())
                   .arg(centro.y()),
               onde);
    }
    // The event goes to the window and not to the item, so whatever lies on top at that point
    // receives it.
    QTest::mouseClick(&_janela, Qt::LeftButton, Qt::NoModifier, centro.toPoint());
}

void JanelaTeste::digitar(const QString& nome, const QString& texto, std::source_location onde) {
    QQuickItem* alvo = item(nome, onde);
    // A control that exposes its inner editor as "campo" is typed into through that editor; any
    // other item is used directly.
    if (auto* campo = alvo->property("campo").value<QQuickItem*>()) {
        alvo = campo;
    }
    clicar(alvo, onde);
    const QPointer<QQuickItem> campo(alvo);
    // Keys go to the window, which passes them to the focused item, so typing before the focus
    // arrives would land elsewhere.
    esperar([&] { return campo && campo->hasActiveFocus(); }, QStringLiteral("foco em \"%1\"").arg(nome),
            kEsperaMs, onde);
    // Empties the field first, so an empty `texto` simply clears it.
    QTest::keyClick(&_janela, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&_janela, Qt::Key_Backspace);
    for (const QChar c : texto) {
        if (c.unicode() < 128) {
            QTest::keyClick(&_janela, c.toLatin1());
        } else {
            // Characters outside ASCII, such as "ç", cannot go through the char overload, so the
            // event carries them as text with an unknown key.
            QTest::sendKeyEvent(QTest::Click, &_janela, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

QString JanelaTeste::texto(const QString& nome, std::source_location onde) {
    return item(nome, onde)->property("text").toString();
}

void JanelaTeste::esperar(const std::function<bool()>& condicao, const QString& descricao, int ms,
                          std::source_location onde) {
    if (!QTest::qWaitFor(condicao, ms)) {
        // Whole seconds only: 20000 is shown as 20, and 1500 as 1.
        falhar(QStringLiteral("esperava %1 (em %2 s)").arg(descricao).arg(ms / 1000), onde);
    }
}

void JanelaTeste::conferir(bool condicao, const QString& descricao, std::source_location onde) {
    if (!condicao) {
        falhar(descricao, onde);
    }
}

void JanelaTeste::conferirIgual(const QString& atual, const QString& esperado, const QString& descricao,
                                std::source_location onde) {
    if (atual != esperado) {
        falhar(QStringLiteral("%1: \"%2\", esperado \"%3\"").arg(descricao, atual, esperado), onde);
    }
}

QString JanelaTeste::capturar(const QString& nome) {
    const QString arquivo =
        QDir(_pastaSaida).filePath(QStringLiteral("jornada-%1.png").arg(nomeDeArquivo(nome)));
    const QImage imagem = _janela.grabWindow();
    // A failed grab or save gives a placeholder instead of an error, so the failure being reported
    // is not hidden by one about its screenshot.
    return !imagem.isNull() && imagem.save(arquivo) ? arquivo : QStringLiteral("(captura indisponível)");
}

void JanelaTeste::falhar(const QString& descricao, std::source_location onde) {
    // The window is captured before the throw, while it still shows the failing state. A step
    // "Emitir nota" gives "jornada-falha-emitir-nota.png", and a repeated failure of that step
    // overwrites the file.
    const QString captura = capturar(QStringLiteral("falha-") + _passo);
    throw FalhaPasso(QStringLiteral("Passo \"%1\": %2. Captura da janela: %3")
                         .arg(_passo, descricao, captura)
                         .toStdString(),
                     onde);
}

}  // namespace quenora::teste
