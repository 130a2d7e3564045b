/*
 * Parses NFS-e text with libxml2 and finds elements in the resulting tree by local name. lerXml()
 * hands the caller a document to own; the lookup functions return bare pointers and views into it,
 * which are valid only while that document lives. Lookups accept a null element and answer null or
 * empty, so they can be chained without a test at each step, but nomeLocal() needs a real element.
 */
#include "services/arquivos/xml_nfse_p.h"

#include "core/utils/texto.h"

namespace quenora::xmlnfse {

namespace {

// Frees the context alone: xmlCtxtReadMemory() has already handed the document over to its own
// pointer.
struct LiberaParserCtxt {
    void operator()(xmlParserCtxt* ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};
using ParserCtxtPtr = std::unique_ptr<xmlParserCtxt, LiberaParserCtxt>;

// Stops the parser at "<!DOCTYPE", before any entity declaration is read.
void recusarDtd(void* contexto, const xmlChar*, const xmlChar*, const xmlChar*) {
    // Stopping leaves XML_ERR_USER_STOP in the context, which is how lerXml() recognises a DTD.
    xmlStopParser(static_cast<xmlParserCtxt*>(contexto));
}

// Errors are read from the context; nothing is printed.
void silenciar(void*, xmlError*) {}

// libxml2 ends its messages with a newline, hence the trimming; the fixed text serves when no
// message was recorded.
std::string ultimoErro(const xmlParserCtxt& ctxt) {
    if (ctxt.lastError.message != nullptr) {
        return aparar(ctxt.lastError.message);
    }
    return "XML inválido";
}

// A view, not a copy: it lasts as long as the libxml2 string behind it.
std::string_view comoTexto(const xmlChar* texto) {
    return texto == nullptr ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(texto));
}

// Records an element before descending into it, which gives document order, and still searches
// inside a match, so nested elements of the same name are all found. With `apenasPrimeiro`,
// `saida` must arrive empty, since a non-empty list is what ends the loops as the recursion
// unwinds.
void coletar(const xmlNode* elemento, std::string_view nome, std::vector<const xmlNode*>& saida,
             bool apenasPrimeiro) {
    for (const xmlNode* n = elemento->children; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (casaNome(n, nome)) {
            saida.push_back(n);
            if (apenasPrimeiro) {
                return;
            }
        }
        coletar(n, nome, saida, apenasPrimeiro);
        if (apenasPrimeiro && !saida.empty()) {
            return;
        }
    }
}

}  // namespace

XmlDocPtr lerXml(std::string_view textoUtf8) {
    ParserCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        throw std::bad_alloc();
    }
    // The handlers must be in place before the read below, which does the whole parse in one call.
    ctxt->sax->internalSubset = recusarDtd;
    ctxt->sax->serror = silenciar;
    // The text is already UTF-8, so an encoding named in its XML declaration, such as ISO-8859-1,
    // is ignored.
    const int opcoes = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    XmlDocPtr doc(xmlCtxtReadMemory(ctxt.get(), textoUtf8.data(), static_cast<int>(textoUtf8.size()), nullptr,
                                    "UTF-8", opcoes));
    // Tested first because a stopped parse would also fail the next check and lose its specific
    // message.
    if (ctxt->errNo == XML_ERR_USER_STOP) {
        throw XmlMalFormadoException("XML com DTD não é aceito");
    }
    if (!doc || !ctxt->wellFormed) {
        throw XmlMalFormadoException(ultimoErro(*ctxt));
    }
    if (xmlDocGetRootElement(doc.get()) == nullptr) {
        throw XmlMalFormadoException("XML sem elemento raiz");
    }
    return doc;
}

const xmlNode* raiz(const xmlDoc& doc) {
    return xmlDocGetRootElement(&doc);
}

std::string_view nomeLocal(const xmlNode* elemento) {
    const std::string_view nome = comoTexto(elemento->name);
    const auto doisPontos = nome.find(':');
    if (doisPontos == std::string_view::npos || doisPontos == 0) {
        return nome;
    }
    return nome.substr(doisPontos + 1);
}

bool casaNome(const xmlNode* elemento, std::string_view nome) {
    return elemento != nullptr && elemento->type == XML_ELEMENT_NODE && nomeLocal(elemento) == nome;
}

const xmlNode* filho(const xmlNode* elemento, std::string_view nome) {
    if (elemento == nullptr) {
        return nullptr;
    }
    for (const xmlNode* n = elemento->children; n != nullptr; n = n->next) {
        if (casaNome(n, nome)) {
            return n;
        }
    }
    return nullptr;
}

const xmlNode* caminho(const xmlNode* elemento, std::string_view caminhoComBarras) {
    const xmlNode* atual = elemento;
    std::size_t inicio = 0;
    while (atual != nullptr) {
        const auto barra = caminhoComBarras.find('/', inicio);
        // For "prest/regTrib" the first step takes "prest" (slash at 5) and the second starts at
        // 6, where the huge count from npos takes the rest. Each step follows the first matching
        // child and does not go back to try a sibling.
        atual = filho(atual, caminhoComBarras.substr(inicio, barra - inicio));
        if (barra == std::string_view::npos) {
            break;
        }
        inicio = barra + 1;
    }
    return atual;
}

const xmlNode* descendente(const xmlNode* elemento, std::string_view nome) {
    if (elemento == nullptr) {
        return nullptr;
    }
    std::vector<const xmlNode*> achados;
    coletar(elemento, nome, achados, true);
    return achados.empty() ? nullptr : achados.front();
}

std::vector<const xmlNode*> descendentes(const xmlNode* elemento, std::string_view nome) {
    std::vector<const xmlNode*> achados;
    if (elemento != nullptr) {
        coletar(elemento, nome, achados, false);
    }
    return achados;
}

std::string textoInterno(const xmlNode* elemento) {
    if (elemento == nullptr) {
        return {};
    }
    // libxml2 returns an allocated copy, so it is put into a std::string and then released with
    // xmlFree().
    xmlChar* conteudo = xmlNodeGetContent(const_cast<xmlNode*>(elemento));
    std::string texto(comoTexto(conteudo));
    xmlFree(conteudo);
    return texto;
}

std::string_view namespaceDe(const xmlNode* elemento) {
    if (elemento == nullptr || elemento->ns == nullptr) {
        return {};
    }
    return comoTexto(elemento->ns->href);
}

std::string aparar(std::string_view texto) {
    return std::string(texto::aparar(texto));
}

}  // namespace quenora::xmlnfse
