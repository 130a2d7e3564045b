/*
 * Validates XML text against the schema built into the program, using libxml2. The schema is
 * compiled on the first use of padrao() and kept for the rest of the run; each validar() call
 * parses its own document and creates its own context over it. A callback shared by compilation
 * and validation collects the first error message for the caller.
 */
#include "esquema_nfse.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <stdexcept>

#include "services/arquivos/xml_nfse_p.h"

namespace quenora::sandbox {

// These stay outside the unnamed namespace so that they link to the definitions elsewhere in the
// program; inside it they would name different, internal objects.
extern const char kTextoEsquemaNfse[];
extern const std::size_t kTamanhoEsquemaNfse;

namespace {

// libxml2 objects have to be released by their own free functions, so each unique_ptr here gets a
// matching deleter.
struct LiberaParserEsquema {
    void operator()(xmlSchemaParserCtxt* c) const noexcept { xmlSchemaFreeParserCtxt(c); }
};
struct LiberaEsquema {
    void operator()(xmlSchema* s) const noexcept { xmlSchemaFree(s); }
};
struct LiberaValidacao {
    void operator()(xmlSchemaValidCtxt* c) const noexcept { xmlSchemaFreeValidCtxt(c); }
};

// libxml2's messages end with a line feed; the first error is the one the API reports.
void guardarPrimeiro(void* destino, xmlError* erro) {
    // The pointer is the std::optional registered along with the callback; once it holds a value,
    // later errors are ignored.
    auto* mensagem = static_cast<std::optional<std::string>*>(destino);
    if (mensagem->has_value() || erro == nullptr || erro->message == nullptr) {
        return;
    }
    std::string texto = erro->message;
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == ' ')) {
        texto.pop_back();
    }
    *mensagem = std::move(texto);
}

}  // namespace

struct EsquemaNfse::Impl {
    std::unique_ptr<xmlSchema, LiberaEsquema> esquema;
};

std::string_view textoEsquemaNfse() {
    return {kTextoEsquemaNfse, kTamanhoEsquemaNfse};
}

EsquemaNfse::EsquemaNfse() : _impl(std::make_unique<Impl>()) {
    std::unique_ptr<xmlSchemaParserCtxt, LiberaParserEsquema> parser(
        xmlSchemaNewMemParserCtxt(kTextoEsquemaNfse, static_cast<int>(kTamanhoEsquemaNfse)));
    std::optional<std::string> erro;
    // A null parser skips compilation and ends in the same exception below, with "sem detalhe" for
    // lack of a message.
    if (parser) {
        xmlSchemaSetParserStructuredErrors(parser.get(), guardarPrimeiro, &erro);
        _impl->esquema.reset(xmlSchemaParse(parser.get()));
    }
    if (!_impl->esquema) {
        throw std::runtime_error("esquema do leiaute da NFS-e inválido: " + erro.value_or("sem detalhe"));
    }
}

EsquemaNfse::~EsquemaNfse() = default;

const EsquemaNfse& EsquemaNfse::padrao() {
    // The language makes this initialisation run once even with concurrent callers; if the
    // constructor throws, the next call tries again.
    static const EsquemaNfse esquema;
    return esquema;
}

std::optional<std::string> EsquemaNfse::validar(std::string_view xml) const {
    xmlnfse::XmlDocPtr documento;
    try {
        documento = xmlnfse::lerXml(xml);
    } catch (const std::exception& erro) {
        // Malformed XML comes back as a message like a schema violation, so callers handle a bad
        // document without catching anything.
        return std::string("XML mal formado: ") + erro.what();
    }
    std::unique_ptr<xmlSchemaValidCtxt, LiberaValidacao> contexto(
        xmlSchemaNewValidCtxt(_impl->esquema.get()));
    if (!contexto) {
        throw std::bad_alloc();
    }
    std::optional<std::string> erro;
    xmlSchemaSetValidStructuredErrors(contexto.get(), guardarPrimeiro, &erro);
    const int resultado = xmlSchemaValidateDoc(contexto.get(), documento.get());
    if (resultado == 0) {
        return std::nullopt;
    }
    // Any non-zero result counts as a failure, including libxml2's negative internal errors, which
    // may arrive without a message.
    return erro.value_or("documento fora do esquema (código " + std::to_string(resultado) + ")");
}

}  // namespace quenora::sandbox
