/*
 * Builds the wording for removing a catalogue entry and turns the removal's outcome into a value
 * for QML. An absent count means the entry was removed, a present one that notes blocked it;
 * avisoDeBloqueio and respostaParaQml both follow that convention. Nothing is stored between
 * calls.
 */
#include "ui/components/remocao_helper.h"

#include "app/retorno_qml.h"
#include "data/repositories/remocao_cadastro.h"

namespace quenora {

QString RemocaoHelper::tituloPergunta(const QString& tipo) {
    return QStringLiteral("Remover ") + tipo;
}

QString RemocaoHelper::mensagemPergunta(const QString& nome) {
    return QStringLiteral("Deseja remover \"") + nome + QStringLiteral("\"?");
}

std::optional<RemocaoHelper::Aviso> RemocaoHelper::avisoDeBloqueio(
    std::optional<int> contagemNotas, const QString& tipo, const QString& nome,
    const std::optional<QString>& detalheBloqueio) {
    if (!contagemNotas) {
        return std::nullopt;
    }
    Aviso aviso;
    aviso.titulo = QStringLiteral("Não é possível remover");
    aviso.mensagem = QString::fromStdString(mensagemRemocaoComNotas(nome.toStdString(), *contagemNotas));
    // value_or replaces only an absent detail; a present but empty one would be kept as it is.
    aviso.detalhe =
        detalheBloqueio.value_or(QStringLiteral("O ") + tipo +
                                 QStringLiteral(" foi mantido para preservar o histórico fiscal das "
                                                "notas vinculadas."));
    aviso.confirmar = QStringLiteral("Entendi");
    return aviso;
}

std::function<void(std::optional<std::int64_t>)> RemocaoHelper::respostaParaQml(const QJSValue& aoConcluir) {
    return [retorno = RetornoQml(aoConcluir)](std::optional<std::int64_t> contagem) {
        // QJSValue has no 64-bit integer constructor, hence the double, which is exact for counts
        // up to 2^53.
        retorno({contagem ? QJSValue(static_cast<double>(*contagem)) : QJSValue(QJSValue::NullValue)});
    };
}

}  // namespace quenora
