/*
 * Builds the XML text that asks for an NFS-e to be cancelled. The reason is checked first, then
 * the writer is driven through three nested elements in layout order, and the finished text is
 * moved out. The clock given at construction supplies the event's time, so a fixed clock makes the
 * output repeatable.
 */
#include "services/fiscal/evento_cancelamento_builder.h"

#include "core/formatters/data_formatter.h"
#include "core/utils/texto_sefin.h"
#include "services/fiscal/dps_builder.h"
#include "services/fiscal/xml_writer.h"

namespace quenora {

// A null clock is replaced by the system one, so build can dereference _relogio without a check.
EventoCancelamentoBuilder::EventoCancelamentoBuilder(std::shared_ptr<const Relogio> relogio)
    : _relogio(relogio ? std::move(relogio) : Relogio::sistema()) {}

std::string EventoCancelamentoBuilder::_gerarIdInfPedReg(const EventoCancelamentoDados& dados) {
    return "PRE" + dados.chaveAcesso + std::string(kCodigoEvento);
}

std::string EventoCancelamentoBuilder::build(const EventoCancelamentoDados& dados) const {
    // The justification is a single-line field of the layout.
    const std::string motivo = texto_sefin::exigirLinha(dados.motivo, texto_sefin::kJustificativa);
    // The fixed part covers the tags and short values. It only reserves space, and the text can
    // still grow beyond it.
    XmlWriter w(1024 + motivo.size());
    w.declaracao();
    w.iniciarElemento("pedRegEvento");
    // Attributes have to follow their iniciarElemento directly: once a child is written the start
    // tag is closed and atributo throws.
    w.atributo("versao", kVersao);
    w.atributo("xmlns", DpsBuilder::kNamespace);
    w.iniciarElemento("infPedReg");
    w.atributo("Id", _gerarIdInfPedReg(dados));
    w.elementoComTexto("tpAmb", std::to_string(dados.ambiente));
    w.elementoComTexto("verAplic", DpsBuilder::kVerAplic);
    w.elementoComTexto("dhEvento", DataFormatter::formatIso8601WithOffset(_relogio->agora(), *_relogio));
    w.elementoComTexto("CNPJAutor", dados.cnpjAutor);
    w.elementoComTexto("chNFSe", dados.chaveAcesso);
    // The element's name is "e" followed by kCodigoEvento, which also ends the Id, so the two have
    // to change together.
    w.iniciarElemento("e101101");
    w.elementoComTexto("xDesc", "Cancelamento de NFS-e");
    w.elementoComTexto("cMotivo", std::to_string(dados.codigoMotivo));
    w.elementoComTexto("xMotivo", motivo);
    w.encerrarElemento();  // e101101
    w.encerrarElemento();  // infPedReg
    w.encerrarElemento();  // pedRegEvento
    return std::move(w).concluir();
}

}  // namespace quenora
