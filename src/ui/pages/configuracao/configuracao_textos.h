#pragma once

#include <optional>
#include <string>

#include "core/errors/app_exception.h"
#include "data/db/rows.h"
#include "services/certificados/certificado_info.h"

namespace quenora {

// The configuration screen's texts that are built from values.
class ConfiguracaoTextos {
  public:
    static inline const std::string kSalveAntesDoCertificado =
        "Salve a empresa antes de importar o certificado.";
    static inline const std::string kAcessoNegado =
        "Acesso ao armazenamento negado. Conceda a permissão nas configurações do dispositivo para "
        "selecionar o arquivo.";
    static inline const std::string kTituloCnpjDivergente = "CNPJ divergente";
    static inline const std::string kSubstituirEmpresa = "Substituir empresa cadastrada";
    static inline const std::string kSelecioneCertificado = "Selecione um arquivo de certificado.";
    static inline const std::string kSenhaOuArquivoInvalido =
        "Senha incorreta ou arquivo de certificado inválido.";
    static inline const std::string kCorrijaOsCampos = "Empresa não salva: corrija os campos destacados.";
    static inline const std::string kNaoSalva = "Empresa não salva: ";
    static inline const std::string kChaveiroIndisponivel =
        "Não foi possível guardar o certificado no chaveiro do sistema. Verifique se o chaveiro está "
        "desbloqueado e tente novamente.";
    static inline const std::string kAusenteNoXml = "Não consta no XML: preencha este campo.";
    // Under the emptied name after importing a DPS without it (prest/xNome is optional).
    static inline const std::string kRazaoSocialAusenteNoXml =
        "O XML não traz a razão social: informe-a como consta no cadastro do CNPJ.";
    static inline const std::string kTituloProducao = "Usar o ambiente de Produção?";
    static inline const std::string kMensagemProducao =
        "Em Produção, as notas emitidas têm validade jurídica e geram obrigações fiscais. Para testes, "
        "use Homologação.";
    static inline const std::string kUsarProducao = "Usar Produção";

    // The form's label of a field key ("razaoSocial" → "Razão social"); an unknown key as given.
    static std::string rotuloDoCampo(const std::string& chave);

    // 14 characters become dd.ddd.ddd/dddd-dd; any other length is returned unchanged.
    static std::string formatarCnpj(const std::string& cnpj);

    // The question asked when the XML's CNPJ is not the stored company's.
    static std::string mensagemCnpjDivergente(const std::string& cnpjXml, const std::string& cnpjCadastrado);

    // The user's guidance for each category of import failure; `dominioPortal` is the national
    // portal's domain named in the format message.
    static std::string mensagemErroImportacao(const XmlImportException& erro,
                                              const std::string& dominioPortal);

    // The host of the portal's address ("www.nfse.gov.br" of "https://www.nfse.gov.br").
    static std::string dominioDoPortal(const std::string& urlPortal);

    static std::string cnpjDuplicado(const std::string& razaoSocialExistente);
    static std::string ambienteAtivo(int ambiente);
    // "Válido de dd/MM/yyyy a dd/MM/yyyy" in local dates.
    static std::string validade(const CertificadoInfo& info);
    // "Última importação: dd/MM/yyyy HH:mm" in local time.
    static std::string ultimaImportacao(DataHora instante);
};

}  // namespace quenora
