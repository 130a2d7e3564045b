#include "services/arquivos/dps_da_nfse.h"

#include <libxml/xmlsave.h>

#include <memory>

#include "services/arquivos/xml_nfse_p.h"

namespace quenora {

namespace {

struct LiberaBuffer {
    void operator()(xmlBuffer* buffer) const noexcept { xmlBufferFree(buffer); }
};

}  // namespace

std::optional<std::string> dpsDaNfse(std::string_view xmlNfse) noexcept {
    using namespace xmlnfse;
    try {
        const auto doc = lerXml(xmlNfse);
        const xmlNode* topo = raiz(*doc);
        if (topo == nullptr) {
            return std::nullopt;
        }
        auto* dps = const_cast<xmlNode*>(casaNome(topo, "DPS") ? topo : descendente(topo, "DPS"));
        if (dps == nullptr || dps->ns == nullptr) {
            return std::nullopt;
        }
        // The namespace the element inherits from the NFS-e is declared on it, with the same
        // prefix, so the element's canonical form (and so its signature) does not change.
        bool declarado = false;
        for (const xmlNs* ns = dps->nsDef; ns != nullptr && !declarado; ns = ns->next) {
            declarado = ns == dps->ns;
        }
        if (!declarado) {
            xmlNs* proprio = xmlNewNs(dps, dps->ns->href, dps->ns->prefix);
            if (proprio == nullptr) {
                return std::nullopt;
            }
        }
        std::unique_ptr<xmlBuffer, LiberaBuffer> buffer(xmlBufferCreate());
        if (!buffer || xmlNodeDump(buffer.get(), doc.get(), dps, 0, 0) < 0) {
            return std::nullopt;
        }
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
               reinterpret_cast<const char*>(xmlBufferContent(buffer.get()));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quenora
