/*
 * Builds the Portuguese sentences the configuration screen shows from values such as a CNPJ, an
 * import failure or a certificate. The functions are stateless: results depend on the arguments
 * and a constant label table. Messages are composed from the smaller helpers, so the CNPJ mask and
 * the field labels are each defined in one place.
 */
#include "ui/pages/configuracao/configuracao_textos.h"

#include <QString>
#include <QUrl>

#include "core/formatters/data_formatter.h"

namespace quenora {

// Only the length is checked, not that the characters are digits. "11222333000181" is cut at 2, 5,
// 8 and 12 and gives "11.222.333/0001-81".
std::string ConfiguracaoTextos::formatarCnpj(const std::string& cnpj) {
    if (cnpj.size() != 14) {
        return cnpj;
    }
    return cnpj.substr(0, 2) + "." + cnpj.substr(2, 3) + "." + cnpj.substr(5, 3) + "/" + cnpj.substr(8, 4) +
           "-" + cnpj.substr(12, 2);
}

std::string ConfiguracaoTextos::mensagemCnpjDivergente(const std::string& cnpjXml,
                                                       const std::string& cnpjCadastrado) {
    return "O CNPJ do XML (" + formatarCnpj(cnpjXml) + ") difere da empresa cadastrada (" +
           formatarCnpj(cnpjCadastrado) + "). Substituir a empresa cadastrada?";
}

std::string ConfiguracaoTextos::mensagemErroImportacao(const XmlImportException& erro,
                                                       const std::string& dominioPortal) {
    switch (erro.categoria()) {
        case XmlImportErroCategoria::arquivoNaoXml:
            return "Arquivo selecionado não é um XML válido. Selecione o XML da NFS-e emitida.";
        case XmlImportErroCategoria::xmlCorrompido:
            return "O XML está corrompido. Obtenha uma nova cópia do arquivo da nota e tente novamente.";
        case XmlImportErroCategoria::formatoNaoReconhecido:
            return "O formato do XML não é reconhecido como NFS-e do Sistema Nacional. Selecione um XML "
                   "emitido pelo padrão nacional (" +
                   dominioPortal + ").";
        // The braces give `campos` its own scope inside the switch. The separator is added only
        // once the list has text, so the keys "cnpj" and "email" give "CNPJ, E-mail".
        case XmlImportErroCategoria::campoObrigatorioAusente: {
            std::string campos;
            for (const auto& campo : erro.campos()) {
                campos += (campos.empty() ? "" : ", ") + rotuloDoCampo(campo);
            }
            return "O XML não contém o(s) campo(s) obrigatório(s): " + campos +
                   ". Preencha manualmente os campos destacados.";
        }
    }
    // Reached only by a category without a case above; the exception's own message is then shown.
    return erro.message();
}

std::string ConfiguracaoTextos::dominioDoPortal(const std::string& urlPortal) {
    const QUrl url(QString::fromStdString(urlPortal));
    const QString host = url.host();
    return host.isEmpty() ? urlPortal : host.toStdString();
}

std::string ConfiguracaoTextos::rotuloDoCampo(const std::string& chave) {
    static const std::pair<const char*, const char*> rotulos[] = {
        {"cnpj", "CNPJ"},
        {"razaoSocial", "Razão social"},
        {"inscricaoMunicipal", "Inscrição municipal"},
        {"codigoMunicipioIbge", "Código IBGE do município"},
        {"opcaoSimplesNacional", "Opção pelo Simples Nacional"},
        {"regimeApuracaoSimplesNacional", "Regime de apuração do Simples Nacional"},
        {"regimeEspecialTributacao", "Regime especial de tributação"},
        {"pTotTribSn", "Alíquota aproximada de tributos do Simples"},
        {"email", "E-mail"},
        {"telefone", "Telefone"},
        {"serieDps", "Série da DPS"},
        {"ultimaNfseEmitida", "Última NFS-e emitida"}};
    for (const auto& [campo, rotulo] : rotulos) {
        // Compares contents, exactly and with case: "Email" does not match "email" and would come
        // back as the raw key.
        if (chave == campo) {
            return rotulo;
        }
    }
    return chave;
}

std::string ConfiguracaoTextos::cnpjDuplicado(const std::string& razaoSocialExistente) {
    return "CNPJ já cadastrado para " + razaoSocialExistente + ".";
}

std::string ConfiguracaoTextos::ambienteAtivo(int ambiente) {
    return "Ambiente ativo: " + rotuloAmbiente(ambiente);
}

std::string ConfiguracaoTextos::validade(const CertificadoInfo& info) {
    return "Válido de " + DataFormatter::formatDate(info.validoDe) + " a " +
           DataFormatter::formatDate(info.validoAte);
}

// The 16 characters kept are 10 of the date, one space and 5 of "HH:mm".
std::string ConfiguracaoTextos::ultimaImportacao(DataHora instante) {
    // "dd/MM/yyyy HH:mm:ss" without the seconds.
    return "Última importação: " + DataFormatter::formatDateTimeWithSeconds(instante).substr(0, 16);
}

}  // namespace quenora
