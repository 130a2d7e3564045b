#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/fiscal/xml_writer.h"

namespace quenora::leitura_direta {

// What signing needs of a document, read in one pass over its text.
struct Leitura {
    // When XmlWriter's rules give the input back unchanged: its text up to the root's end tag.
    std::string_view original;
    XmlWriter saida;       // otherwise the document rewritten by those rules, its root still open
    std::string id;        // the Id of the element to sign
    std::string canonico;  // that element in exclusive canonical form (no comments)
};

// Reads a document in the plain form our builders write: UTF-8 with at most the standard
// declaration, unprefixed names, a default namespace with an http(s) URI, text and attribute
// values with the five predefined entities and character references, nothing else (no DTD,
// comments, processing instructions or CDATA sections). `xml` has no carriage returns. The
// result is byte for byte what a libxml2 tree rewrite and its exclusive C14N give. None when
// the text goes beyond that form, is not well-formed, or lacks the root, the element or its
// Id: the general reader then handles it (and reports the error).
std::optional<Leitura> ler(std::string_view xml, std::string_view nomeRaiz, std::string_view nomeAssinado);

// Appends an attribute value as exclusive C14N writes it.
void atributoCanonico(std::string& destino, std::string_view valor);

}  // namespace quenora::leitura_direta
