/*
 * Builds sample DPS and cancellation documents and signs them for the sandbox tests. Data goes
 * from the sample through a builder to XML text, and that text goes to XmlSigner with the
 * certificate and private key read from a test PKI file. Building and signing can also be called
 * apart, so a test can alter the XML in between and still send a signature made over the altered
 * text. No state is kept between calls: each signature extracts the key material anew.
 */
#include "dps_assinada.h"

#include "services/certificados/pkcs12_parser.h"
#include "services/certificados/xml_signer.h"
#include "services/fiscal/evento_cancelamento_builder.h"
#include "support/dps_exemplo.h"
#include "support/sandbox_fixture.h"

namespace quenora::teste {

DpsDados dpsDoTitular(std::int64_t numero, std::optional<std::string> im) {
    return DpsExemplo()
        .tomadorEmpresa()
        .competenciaAtual()
        .numero(numero)
        .inscricaoMunicipal(std::move(im))
        .descricao("Desenvolvimento de sistema & suporte <mensal>");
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

std::string cancelamentoMontado(const std::string& chaveAcesso, int ambiente) {
    EventoCancelamentoDados dados;
    dados.chaveAcesso = chaveAcesso;
    dados.ambiente = ambiente;
    dados.cnpjAutor = PkiTeste::cnpj();
    dados.motivo = "Serviço não prestado por desistência do tomador";
    return EventoCancelamentoBuilder().build(dados);
}

std::string cancelamentoAssinado(const std::string& chaveAcesso, int ambiente) {
    return assinarEvento(cancelamentoMontado(chaveAcesso, ambiente));
}

std::string assinarDps(const std::string& xml) {
    const KeyMaterial material = materialDoTitular();
    return XmlSigner().sign(material.certificateDer, material.privateKeyPem.texto(), xml);
}

// Events go through signEvento, not the sign used for a DPS, so the two helpers are not
// interchangeable.
std::string assinarEvento(const std::string& xml) {
    const KeyMaterial material = materialDoTitular();
    return XmlSigner().signEvento(material.certificateDer, material.privateKeyPem.texto(), xml);
}

}  // namespace quenora::teste
