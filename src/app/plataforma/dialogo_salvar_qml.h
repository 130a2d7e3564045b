#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>

#include "platform/save_file_dialog.h"

namespace quenora {

// The save-as dialog for the domain (SaveFileDialog), shown by the root view. salvarComo runs on
// a pool thread: it asks the UI thread (solicitado), which opens the dialog and answers with
// responder or cancelar, and waits for that answer. Closing the application answers "cancelled".
// A chosen file that exists is replaced only after substituicaoSolicitada is answered "yes"
// (confirmarSubstituicao); "no" opens the dialog again on that name. The dialog opens in the
// folder the last file of the same kind went to (kept between runs), else pastaInicial().
class DialogoSalvarQml : public QObject, public SaveFileDialog {
    Q_OBJECT

  public:
    explicit DialogoSalvarQml(QObject* pai = nullptr);
    ~DialogoSalvarQml() override;

    // Never on the UI thread (it would wait for itself): std::logic_error there.
    std::optional<std::filesystem::path> salvarComo(const std::string& titulo,
                                                    const std::string& nomeSugerido,
                                                    const std::string& extensao) override;

    // The chosen file; the extension is added when the name lacks it.
    Q_INVOKABLE void responder(int pedido, const QUrl& arquivo);
    Q_INVOKABLE void cancelar(int pedido);
    Q_INVOKABLE void confirmarSubstituicao(int pedido, bool substituir);
    // Answers every open request with "cancelled" (the application is closing).
    void cancelarTodos();

    // Where the dialog opens: the user's documents folder, or the home folder when there is none.
    static QString pastaInicial();

  signals:
    // `sugestao`: the suggested file in pastaInicial(); `filtro`: the dialog's
    // name filter allowing only that extension, e.g. "PDF (*.pdf)".
    void solicitado(int pedido, const QString& titulo, const QUrl& pastaInicial, const QUrl& sugestao,
                    const QString& filtro);
    // The chosen file exists: "Substituir arquivo?" before it is replaced.
    void substituicaoSolicitada(int pedido, const QString& nomeArquivo, const QString& pasta);

  private:
    struct Pedido {
        std::promise<std::optional<std::filesystem::path>> resposta;
        std::string extensao;
        QString titulo;
        QString filtro;
        std::optional<std::filesystem::path> aSubstituir;
    };

    void abrir(int pedido, const QString& titulo, const QString& pasta, const QString& arquivo,
               const QString& filtro);
    void concluir(int pedido, std::optional<std::filesystem::path> arquivo);

    std::mutex _mutex;
    std::map<int, Pedido> _pendentes;
    int _proximo = 1;
};

}  // namespace quenora
