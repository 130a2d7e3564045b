#pragma once

// Private to the services that read NFS-e documents: safe parsing with libxml2 and
// element lookup by local name. Include only from .cpp files.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenora::xmlnfse {

// The namespace of the national NFS-e layout.
inline constexpr std::string_view kNamespaceNfse = "http://www.sped.fazenda.gov.br/nfse";

struct LiberaXmlDoc {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, LiberaXmlDoc>;

// The XML reader refused the text (ill-formed, or carrying a DTD, which we never process).
class XmlMalFormadoException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses UTF-8 text without network access, without entity substitution and without
// any DTD: a document that declares one is refused before its declarations are read.
XmlDocPtr lerXml(std::string_view textoUtf8);

const xmlNode* raiz(const xmlDoc& doc);

// An element's name after its first colon (unless the colon is the first character),
// so a prefix the parser could not resolve is ignored like a resolved one.
std::string_view nomeLocal(const xmlNode* elemento);

bool casaNome(const xmlNode* elemento, std::string_view nome);

// First child element with that local name, or nullptr.
const xmlNode* filho(const xmlNode* elemento, std::string_view nome);

// Steps through direct children along a slash-separated path; nullptr when a step fails.
const xmlNode* caminho(const xmlNode* elemento, std::string_view caminhoComBarras);

// First descendant element (document order, the element itself excluded) with that name.
const xmlNode* descendente(const xmlNode* elemento, std::string_view nome);

// All descendant elements with that name, in document order.
std::vector<const xmlNode*> descendentes(const xmlNode* elemento, std::string_view nome);

// The concatenated text of the element's descendants; empty for nullptr.
std::string textoInterno(const xmlNode* elemento);

std::string_view namespaceDe(const xmlNode* elemento);

// Surrounding white space removed (Unicode white space and the BOM included).
std::string aparar(std::string_view texto);

}  // namespace quenora::xmlnfse
