/*
 * Builds, as text, the XML documents the sandbox produces: the NFS-e for an accepted DPS, the
 * event for a cancellation request and the event for a substitution. Input comes from the
 * structures filled when a DPS or request is read, plus processing data supplied by the caller.
 * Money and rates stay integers scaled by 100 until formatarCentavos turns them into text.
 * Elements appear in the order of the writer calls, and each iniciarElemento needs its
 * encerrarElemento, so moving a call changes the document. Received XML goes in as raw text
 * instead of being rebuilt.
 */
#include "documentos_nfse.h"

#include <stdexcept>

#include "services/arquivos/xml_nfse_p.h"
#include "services/fiscal/xml_writer.h"

namespace quenora::sandbox {

namespace {

// Pads with zeros on the left and never cuts: "42" at width 5 gives "00042", while a longer value
// comes back whole. gerarChaveAcesso relies on its final length test to notice such a value.
std::string preencher(std::string valor, std::size_t largura) {
    return valor.size() >= largura ? valor : std::string(largura - valor.size(), '0') + valor;
}

void elemento(XmlWriter& xml, std::string_view nome, std::string_view valor) {
    xml.elementoComTexto(nome, valor);
}

// Writes the emitter from the registered company data when there is any, and otherwise from what
// the DPS and DadosNfse hold, so the mandatory-looking address fields get a value on both paths.
void emitente(XmlWriter& xml, const DpsRecebida& dps, const DadosNfse& dados) {
    xml.iniciarElemento("emit");
    elemento(xml, dps.documentoPrestador.size() == 14 ? "CNPJ" : "CPF", dps.documentoPrestador);
    const auto& cadastro = dados.emitente;
    // The registered municipal registration wins over the one stated in the DPS; when neither
    // exists the IM element is left out instead of being written empty.
    const std::optional<std::string> im =
        cadastro && cadastro->inscricaoMunicipal ? cadastro->inscricaoMunicipal : dps.imPrestador;
    if (im) {
        elemento(xml, "IM", *im);
    }
    elemento(xml, "xNome", cadastro ? cadastro->razaoSocial : "PRESTADOR " + dps.documentoPrestador);
    if (cadastro && !cadastro->nomeFantasia.empty()) {
        elemento(xml, "xFant", cadastro->nomeFantasia);
    }
    xml.iniciarElemento("enderNac");
    if (cadastro) {
        // Avoids repeating the street type: with type "RUA", "RUA DAS FLORES" stays as it is and
        // "DAS FLORES" becomes "RUA DAS FLORES". The space added to the prefix keeps "RUANDA" from
        // being taken as already having its type.
        const std::string logradouro = cadastro->logradouro.rfind(cadastro->tipoLogradouro + " ", 0) == 0
                                           ? cadastro->logradouro
                                           : cadastro->tipoLogradouro + " " + cadastro->logradouro;
        elemento(xml, "xLgr", logradouro);
        // The number is a JSON value, so its type is tested before get<std::string>(), which
        // throws on another type. Null, a non-string or an empty string is written as "S/N".
        elemento(xml, "nro",
                 cadastro->numero.is_string() && !cadastro->numero.get<std::string>().empty()
                     ? cadastro->numero.get<std::string>()
                     : "S/N");
        if (cadastro->complemento.is_string() && !cadastro->complemento.get<std::string>().empty()) {
            elemento(xml, "xCpl", cadastro->complemento.get<std::string>());
        }
        elemento(xml, "xBairro", cadastro->bairro);
        elemento(xml, "cMun", cadastro->codigoMunicipio);
        elemento(xml, "UF", cadastro->uf);
        // Keeps digits only, so "01310-100" is written as "01310100".
        std::string cep;
        for (const char c : cadastro->cep) {
            if (c >= '0' && c <= '9') {
                cep += c;
            }
        }
        elemento(xml, "CEP", cep);
    } else {
        // Without registered data the address is filled with fixed text, and only the municipality
        // and the UF carry real values, from the DPS and from DadosNfse.
        elemento(xml, "xLgr", "NAO INFORMADO");
        elemento(xml, "nro", "S/N");
        elemento(xml, "xBairro", "NAO INFORMADO");
        elemento(xml, "cMun", dps.cLocEmi);
        elemento(xml, "UF", dados.ufEmitente);
        elemento(xml, "CEP", "00000000");
    }
    xml.encerrarElemento();
    if (cadastro) {
        elemento(xml, "fone", cadastro->telefone);
        if (cadastro->email.is_string()) {
            elemento(xml, "email", cadastro->email.get<std::string>());
        }
    }
    xml.encerrarElemento();
}

}  // namespace

// Expects decimal digits only, since each character is converted by subtracting '0'. For "123" the
// sum is 3×2 + 2×3 + 1×4 = 16, the remainder 5 and the digit 11 - 5 = 6. Remainders 0 and 1 would
// give 11 and 10, which don't fit in one position, hence the 0.
int digitoVerificador(std::string_view digitos) {
    int soma = 0;
    int peso = 2;
    for (auto it = digitos.rbegin(); it != digitos.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    const int digito = 11 - resto;
    return digito >= 10 ? 0 : digito;
}

// Joins fixed-width fields, 7 + 1 + 1 + 14 + 13 + 4 + 9 = 49 digits, and computes the check digit
// over all of them, so it has to be appended last.
std::string gerarChaveAcesso(const std::string& cLocEmi, const std::string& cnpj, std::int64_t nNfse, int ano,
                             unsigned mes, std::uint32_t codigoAleatorio) {
    std::string chave = preencher(cLocEmi, 7);
    chave += '2';  // generating environment: the national issuer (Sefin Nacional)
    // Decided on the document's length before padding, because an 11-digit CPF also fills 14
    // positions afterwards.
    chave += cnpj.size() == 14 ? '2' : '1';
    chave += preencher(cnpj, 14);
    chave += preencher(std::to_string(nNfse), 13);
    chave += preencher(std::to_string(ano % 100), 2) + preencher(std::to_string(mes), 2);
    // The modulo keeps the code within nine digits: 4294967295, the largest 32-bit value, becomes
    // 294967295.
    chave += preencher(std::to_string(codigoAleatorio % 1'000'000'000u), 9);
    // Reached when a field outgrew its width, such as an NFS-e number of 14 digits; the key would
    // otherwise have its later fields shifted.
    if (chave.size() != 49) {
        throw std::logic_error("chave de acesso com tamanho inválido: " + chave);
    }
    return chave + std::to_string(digitoVerificador(chave));
}

// Padding the remainder keeps the cents at two digits: 5 gives "0.05". Rates scaled by 100 go
// through here too, so 200 is written as "2.00".
std::string formatarCentavos(std::int64_t centavos) {
    return std::to_string(centavos / 100) + "." + preencher(std::to_string(centavos % 100), 2);
}

std::string montarNfse(const DpsRecebida& dps, const DadosNfse& dados) {
    // No ISSQN is due outside a taxable operation; the unconditional discount lowers the base.
    const bool tributavel = dps.tribIssqn == 1;
    // The rate stated in the DPS takes precedence over the default in DadosNfse; a non-taxable
    // operation gets 0 even if a rate is present, which makes the ISS 0 as well.
    const std::int64_t aliquota = tributavel ? dps.pAliqEscalada.value_or(dados.aliquotaEscalada) : 0;
    const std::int64_t base = dps.vServCentavos - dps.vDescIncondCentavos;
    // The rate is a percentage times 100, hence the division by 10000, and adding 5000 rounds half
    // up. A base of 12345 at 250 gives 3086250, then 3091250 / 10000 = 309, that is 3.09.
    const std::int64_t iss = (base * aliquota + 5000) / 10000;
    // With tpRetIssqn 1 the ISS isn't withheld: it still appears in vISSQN but doesn't reduce the
    // net value.
    const std::int64_t retido = (dps.tpRetIssqn == 1 ? 0 : iss) + dps.vRetFederalCentavos;
    // Example with 1000.00 of service, 100.00 of unconditional discount, 2% ISS withheld and
    // nothing else: base 90000, ISS 1800, net 100000 - 10000 - 1800 = 88200.
    const std::int64_t liquido = dps.vServCentavos - dps.vDescIncondCentavos - dps.vDescCondCentavos - retido;

    XmlWriter xml(dps.elementoDps.size() + 4096);
    xml.declaracao();
    xml.iniciarElemento("NFSe");
    xml.atributo("versao", "1.01");
    xml.atributo("xmlns", xmlnfse::kNamespaceNfse);
    xml.iniciarElemento("infNFSe");
    xml.atributo("Id", "NFS" + dados.chaveAcesso);
    elemento(xml, "xLocEmi", dados.xLocEmi);
    elemento(xml, "xLocPrestacao", dados.xLocPrestacao);
    elemento(xml, "nNFSe", std::to_string(dados.nNfse));
    elemento(xml, "cLocIncid", dps.cLocPrestacao);
    elemento(xml, "xLocIncid", dados.xLocPrestacao);
    elemento(xml, "xTribNac", dados.xTribNac);
    elemento(xml, "verAplic", dados.versaoAplicativo);
    elemento(xml, "ambGer", "2");
    elemento(xml, "tpEmis", "1");
    elemento(xml, "procEmi", "1");
    elemento(xml, "cStat", "100");
    elemento(xml, "dhProc", dados.dhProc);
    elemento(xml, "nDFSe", std::to_string(dados.nDfse));
    emitente(xml, dps, dados);
    xml.iniciarElemento("valores");
    elemento(xml, "vBC", formatarCentavos(base));
    elemento(xml, "pAliqAplic", formatarCentavos(aliquota));
    elemento(xml, "vISSQN", formatarCentavos(iss));
    elemento(xml, "vTotalRet", formatarCentavos(retido));
    elemento(xml, "vLiq", formatarCentavos(liquido));
    xml.encerrarElemento();
    // The text must come without its XML declaration, which is allowed only at the very start of a
    // document; semDeclaracao has removed it.
    xml.bruto(dps.elementoDps);
    xml.encerrarElemento();  // infNFSe
    xml.encerrarElemento();  // NFSe
    return std::move(xml).concluir();
}

std::string montarEvento(const EventoRecebido& pedido, std::int64_t nDfe, const std::string& dhProc,
                         const std::string& versaoAplicativo) {
    XmlWriter xml(pedido.elementoPedido.size() + 1024);
    xml.declaracao();
    xml.iniciarElemento("evento");
    xml.atributo("versao", "1.00");
    xml.atributo("xmlns", xmlnfse::kNamespaceNfse);
    xml.iniciarElemento("infEvento");
    // The "001" at the end of the Id is the event sequence and has to agree with the nSeqEvento of
    // 1 written below.
    xml.atributo("Id", "EVT" + pedido.chNfse + pedido.codigoEvento + "001");
    elemento(xml, "verAplic", versaoAplicativo);
    elemento(xml, "ambGer", "2");
    elemento(xml, "nSeqEvento", "1");
    elemento(xml, "dhProc", dhProc);
    elemento(xml, "nDFe", std::to_string(nDfe));
    xml.bruto(pedido.elementoPedido);
    xml.encerrarElemento();
    xml.encerrarElemento();
    return std::move(xml).concluir();
}

// No taxpayer request exists for this event, so the inner pedRegEvento is written here instead of
// being embedded. The event belongs to the replaced note: its key forms both Ids and chNFSe, while
// the new note's key appears only in chSubstituta.
std::string montarEventoSubstituicao(const DpsRecebida& substituta, const std::string& chaveSubstituida,
                                     const std::string& chaveSubstituta, std::int64_t nDfe,
                                     const std::string& dhProc, const std::string& versaoAplicativo) {
    constexpr const char* kCodigo = "105102";
    XmlWriter xml(2048);
    xml.declaracao();
    xml.iniciarElemento("evento");
    xml.atributo("versao", "1.00");
    xml.atributo("xmlns", xmlnfse::kNamespaceNfse);
    xml.iniciarElemento("infEvento");
    xml.atributo("Id", "EVT" + chaveSubstituida + kCodigo + "001");
    elemento(xml, "verAplic", versaoAplicativo);
    elemento(xml, "ambGer", "2");
    elemento(xml, "nSeqEvento", "1");
    elemento(xml, "dhProc", dhProc);
    elemento(xml, "nDFe", std::to_string(nDfe));
    // Registered by the API itself on the authorisation of the substitute.
    xml.iniciarElemento("pedRegEvento");
    xml.atributo("versao", "1.01");
    xml.iniciarElemento("infPedReg");
    // Same shape as the Id that lerEvento demands of a cancellation request: "PRE", the key and
    // the event code.
    xml.atributo("Id", "PRE" + chaveSubstituida + kCodigo);
    elemento(xml, "tpAmb", std::to_string(substituta.tpAmb));
    elemento(xml, "verAplic", versaoAplicativo);
    elemento(xml, "dhEvento", dhProc);
    elemento(xml, "CNPJAutor", substituta.documentoPrestador);
    elemento(xml, "chNFSe", chaveSubstituida);
    xml.iniciarElemento("e105102");
    elemento(xml, "xDesc", "Cancelamento de NFS-e por Substituição");
    elemento(xml, "cMotivo", substituta.cMotivoSubst);
    elemento(xml, "chSubstituta", chaveSubstituta);
    xml.encerrarElemento();  // e105102
    xml.encerrarElemento();  // infPedReg
    xml.encerrarElemento();  // pedRegEvento
    xml.encerrarElemento();  // infEvento
    xml.encerrarElemento();  // evento
    return std::move(xml).concluir();
}

}  // namespace quenora::sandbox
