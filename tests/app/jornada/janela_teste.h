#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>

class QQuickItem;
class QQuickWindow;

namespace quenora::teste {

// A check of a step that did not hold: the message already names the step and the screenshot.
class FalhaPasso : public std::runtime_error {
  public:
    FalhaPasso(const std::string& mensagem, std::source_location onde)
        : std::runtime_error(mensagem), _onde(onde) {}
    const std::source_location& onde() const { return _onde; }

  private:
    std::source_location _onde;
};

// Drives the real window as a user does: finds items by objectName among what is visible,
// brings them into view, clicks their centre and types with key events, and waits on what
// the window shows. A check that fails throws FalhaPasso after writing a screenshot of the
// window to the output folder ("jornada-falha-<passo>.png").
class JanelaTeste {
  public:
    static constexpr int kEsperaMs = 20000;

    JanelaTeste(QQuickWindow& janela, QString pastaSaida);

    // The step being carried out, named in every failure.
    void passo(const QString& nome);
    const QString& passoAtual() const { return _passo; }

    // The one visible item with that objectName, waiting for it.
    QQuickItem* item(const QString& nome, std::source_location onde = std::source_location::current());
    // A visible item whose objectName starts with `prefixo` showing `texto` (a list row).
    QQuickItem* itemComTexto(const QString& prefixo, const QString& texto,
                             std::source_location onde = std::source_location::current());
    // Whether a visible item has that objectName now (no wait).
    bool visivel(const QString& nome) const;

    void clicar(const QString& nome, std::source_location onde = std::source_location::current());
    void clicar(QQuickItem* alvo, std::source_location onde = std::source_location::current());
    // Focuses the field (an AppTextField's inner field), selects what it holds and types `texto`.
    void digitar(const QString& nome, const QString& texto,
                 std::source_location onde = std::source_location::current());
    QString texto(const QString& nome, std::source_location onde = std::source_location::current());

    void esperar(const std::function<bool()>& condicao, const QString& descricao, int ms = kEsperaMs,
                 std::source_location onde = std::source_location::current());
    void conferir(bool condicao, const QString& descricao,
                  std::source_location onde = std::source_location::current());
    void conferirIgual(const QString& atual, const QString& esperado, const QString& descricao,
                       std::source_location onde = std::source_location::current());

    // Writes the screenshot and throws FalhaPasso naming the step, `descricao` and the file.
    [[noreturn]] void falhar(const QString& descricao, std::source_location onde);
    // The window as it is now, saved as "jornada-<nome>.png"; the file's path.
    QString capturar(const QString& nome);

  private:
    QList<QQuickItem*> visiveis(const std::function<bool(QQuickItem*)>& filtro) const;
    void trazerParaVista(QQuickItem* alvo);
    // The page stack is still moving a page in or out.
    bool pilhaOcupada() const;
    QString motivoDaEspera(const QString& nome, const QList<QQuickItem*>& achados) const;
    // The dimmer of a modal popup (open or closing) covers the page.
    bool sobDialogoModal() const;

    QQuickWindow& _janela;
    QString _pastaSaida;
    QString _passo;
};

}  // namespace quenora::teste
