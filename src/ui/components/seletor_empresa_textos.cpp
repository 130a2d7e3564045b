/*
 * Composes the Portuguese sentences of the company selector from a company row and fixed pieces.
 * The functions are static and hold no state; the row's std::string fields go through
 * QString::fromStdString, which reads them as UTF-8. The CNPJ is inserted as stored, with no
 * punctuation added.
 */
#include "ui/components/seletor_empresa_textos.h"

namespace quenora {

QString SeletorEmpresaTextos::faixa(const std::optional<Empresa>& ativa) {
    if (!ativa) {
        return kSemEmpresa;
    }
    return QString::fromStdString(ativa->razaoSocial) + QStringLiteral(" · CNPJ ") +
           QString::fromStdString(ativa->cnpj);
}

QString SeletorEmpresaTextos::rotuloAcessibilidade(const std::optional<Empresa>& ativa) {
    // The call to action changes too: with no company a touch is announced as registering one, not
    // as switching.
    if (!ativa) {
        return QStringLiteral("Nenhuma empresa cadastrada. Toque para cadastrar.");
    }
    return QStringLiteral("Empresa ativa: ") + QString::fromStdString(ativa->razaoSocial) +
           QStringLiteral(", CNPJ ") + QString::fromStdString(ativa->cnpj) + QStringLiteral(", ambiente ") +
           nomeAmbiente(ativa->ambienteAtivo) + QStringLiteral(". Toque para trocar de empresa.");
}

QString SeletorEmpresaTextos::mensagemDescarte(AcaoDescarte acao) {
    const QString inicio = QStringLiteral("A empresa tem alterações não salvas. ");
    switch (acao) {
        case AcaoDescarte::trocar:
            return inicio + QStringLiteral("Ao trocar de empresa, elas serão descartadas.");
        case AcaoDescarte::editar:
            return inicio + QStringLiteral("Ao editar outra empresa, elas serão descartadas.");
        case AcaoDescarte::cadastrar:
            return inicio + QStringLiteral("Ao cadastrar uma nova empresa, elas serão descartadas.");
    }
    // Reached only by a value outside the three enumerators; with no default case, a compiler can
    // warn when a new one lacks its sentence.
    return inicio;
}

QString SeletorEmpresaTextos::mensagemExcluir(const Empresa& empresa) {
    return QStringLiteral("Excluir \"") + QString::fromStdString(empresa.razaoSocial) +
           QStringLiteral("\" (CNPJ ") + QString::fromStdString(empresa.cnpj) + QStringLiteral(")?");
}

QString SeletorEmpresaTextos::nomeAmbiente(int ambiente) {
    switch (ambiente) {
        case 1:
            return QStringLiteral("Produção");
        case 2:
            return QStringLiteral("Homologação");
        // Any other code still gives a word, so rotuloAcessibilidade keeps a complete sentence.
        default:
            return QStringLiteral("Desconhecido");
    }
}

}  // namespace quenora
