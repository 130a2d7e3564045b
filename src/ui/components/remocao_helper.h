#pragma once

#include <QJSValue>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace quenora {

// The decisions and texts of the one removal flow for catalogue entries that notes may still
// reference (confirmarRemocaoComNotas in QML).
struct RemocaoHelper {
    struct Aviso {
        QString titulo;
        QString mensagem;
        QString detalhe;
        QString confirmar;

        bool operator==(const Aviso&) const = default;
    };

    // The question: "Remover <tipo>" / "Deseja remover "<nome>"?" / "Remover", destructive.
    static QString tituloPergunta(const QString& tipo);
    static QString mensagemPergunta(const QString& nome);
    static inline const QString kConfirmar = QStringLiteral("Remover");

    // After the removal operation: the notice to show when notes blocked it (a count came
    // back), none when the entry was removed.
    static std::optional<Aviso> avisoDeBloqueio(std::optional<int> contagemNotas, const QString& tipo,
                                                const QString& nome,
                                                const std::optional<QString>& detalheBloqueio);

    // A list controller's removal answer for QML: calls `aoConcluir` (when it is a function)
    // with the count of notes that blocked the removal, or null once the entry was removed.
    // The answer holds the function as a RetornoQml: copy, call and release it on the UI
    // thread only; moving it through the pool is fine.
    static std::function<void(std::optional<std::int64_t>)> respostaParaQml(const QJSValue& aoConcluir);
};

}  // namespace quenora
