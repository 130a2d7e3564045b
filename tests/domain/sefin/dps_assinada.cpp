#include "dps_assinada.h"

#include <chrono>

#include "platform/relogio.h"
#include "services/certificados/pkcs12_parser.h"
#include "services/certificados/xml_signer.h"
#include "services/fiscal/evento_cancelamento_builder.h"
#include "support/sandbox_fixture.h"

namespace quenora::teste {

namespace {

std::string competenciaAtual() {
    const auto relogio = Relogio::sistema();
    const std::chrono::year_month_day hoje{
        std::chrono::floor<std::chrono::days>(relogio->paraLocal(relogio->agora()))};
    char texto[8];
    std::snprintf(texto, sizeof texto, "%04d-%02u", static_cast<int>(hoje.year()),
                  static_cast<unsigned>(hoje.month()));
    return texto;
}

}  // namespace

DpsDados dpsDoTitular(std::int64_t numero, std::optional<std::string> im) {
    DpsDados d;
    d.ambiente = 2;
    d.cnpjPrestador = PkiTeste::cnpj();
    d.imPrestador = std::move(im);
    d.codigoMunicipioIbgePrestador = "4205407";
    d.codigoMunicipioIbgePrestacao = "4205407";
    d.opcaoSimplesNacional = 3;
    d.codigoNbs = "115021000";
    d.codigoTributacaoIss = "010101";
    d.competencia = competenciaAtual();
    d.valorCentavos = 150000;
    d.descricaoServico = "Desenvolvimento de sistema & suporte <mensal>";
    d.tomadorDocumento = "11444777000161";
    d.tomadorTipoDocumento = 2;
    d.tomadorNome = "COMERCIO EXEMPLO LTDA";
    d.tomadorMunicipioIbge = "3550308";
    d.tomadorCep = "01310100";
    d.tomadorLogradouro = "AVENIDA PAULISTA";
    d.tomadorNumero = "S/N";
    d.tomadorBairro = "BELA VISTA";
    d.serie = "00001";
    d.numeroDps = numero;
    d.idDps = DpsBuilder::_gerarIdDps(d.codigoMunicipioIbgePrestador, d.cnpjPrestador, "1", numero);
    return d;
}

KeyMaterial materialDoTitular(const std::string& arquivo) {
    const auto& pki = PkiTeste::compartilhada();
    return Pkcs12Parser().extrairKeyMaterial(pki.bytes(arquivo), pki.senha());
}

std::string dpsAssinada(const DpsDados& dados, const std::string& arquivo) {
    const KeyMaterial material = materialDoTitular(arquivo);
    return XmlSigner().sign(material.certificateDer, material.privateKeyPem.texto(),
                            DpsBuilder().build(dados));
}

std::string cancelamentoAssinado(const std::string& chaveAcesso, int ambiente) {
    EventoCancelamentoDados dados;
    dados.chaveAcesso = chaveAcesso;
    dados.ambiente = ambiente;
    dados.cnpjAutor = PkiTeste::cnpj();
    dados.motivo = "Serviço não prestado por desistência do tomador";
    const KeyMaterial material = materialDoTitular();
    return XmlSigner().signEvento(material.certificateDer, material.privateKeyPem.texto(),
                                  EventoCancelamentoBuilder().build(dados));
}

}  // namespace quenora::teste
