#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "services/arquivos/nfse_valores_iss.h"
#include "services/arquivos/prestador_xml.h"

namespace quenora {

// The XML given as an NFS-e is well-formed but not an NFS-e of the national layout.
class NfseFormatoException : public std::runtime_error {
  public:
    NfseFormatoException() : std::runtime_error("XML não é uma NFS-e Nacional válida.") {}
};

// Reads documents of the national NFS-e layout: the provider of an NFS-e or DPS chosen for
// import, and the final ISS figures of an authorised NFS-e. Stateless. Documents carrying a
// DTD are refused; nothing is ever fetched or expanded.
class NfseXmlParser {
  public:
    // Throws XmlImportException with the category of the first failing stage.
    PrestadorXml extrairPrestador(std::string_view bytes, std::string nomeArquivo) const;

    // Throws NfseFormatoException when the root is not an NFSe of the national layout, and
    // the reader's error (std::runtime_error) when the text is not well-formed.
    NfseValoresIss extrairValoresIss(std::string_view xml) const;

    // Bytes of an NFS-e file to the UTF-8 text every reader parses: ISO-8859-1 or windows-1252
    // when the XML declaration says so, else UTF-8 with malformed sequences replaced.
    static std::string textoDoArquivo(std::string_view bytes) { return _decodificar(bytes); }

  private:
    static std::string _decodificar(std::string_view bytes);
};

}  // namespace quenora
