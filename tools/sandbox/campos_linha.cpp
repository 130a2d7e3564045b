/*
 * Walks an XML tree in document order and checks the text of selected single-line fields, throwing
 * ErroLayout at the first bad value. Fields outside the list are not checked.
 */
#include "campos_linha.h"

#include <libxml/xmlstring.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "layout_dps.h"

namespace quenora::sandbox {

namespace {

// Compared with the local element name, case included, wherever the element sits.
constexpr std::array<std::string_view, 7> kCamposDeLinha = {"xLgr",  "nro",      "xCpl",   "xBairro",
                                                            "email", "xInfComp", "xMotivo"};

bool campoDeLinha(const xmlNode* n) {
    const std::string_view nome(reinterpret_cast<const char*>(n->name));
    for (const auto campo : kCamposDeLinha) {
        if (nome == campo) {
            return true;
        }
    }
    return false;
}

// Pads to four digits: a tab gives "U+0009".
std::string codigo(int cp) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "U+%04X", static_cast<unsigned>(cp));
    return texto;
}

// An empty value passes.
void conferir(const xmlNode* n) {
    xmlChar* conteudo = xmlNodeGetContent(n);
    const std::string valor = conteudo == nullptr ? std::string() : reinterpret_cast<const char*>(conteudo);
    // libxml returns an allocated copy, freed once the string holds it.
    xmlFree(conteudo);
    const std::string nome(reinterpret_cast<const char*>(n->name));
    if (!valor.empty() && (valor.front() == ' ' || valor.back() == ' ')) {
        throw ErroLayout("O valor de '" + nome + "' não pode começar nem terminar com espaço.");
    }
    const auto* bytes = reinterpret_cast<const xmlChar*>(valor.data());
    int restante = static_cast<int>(valor.size());
    while (restante > 0) {
        int tamanho = restante;
        // The length goes in as the bytes left and comes out as the bytes used: "é" takes 2 and
        // gives 0xE9.
        const int cp = xmlGetUTF8Char(bytes, &tamanho);
        if (cp < 0 || tamanho <= 0) {
            throw ErroLayout("O valor de '" + nome + "' não é UTF-8 válido.");
        }
        // Tabs and line breaks fall below the range; "€" (U+20AC) lies above it.
        if (cp < 0x20 || cp > 0xFF) {
            throw ErroLayout("O valor de '" + nome + "' contém o caractere " + codigo(cp) +
                             ", fora do padrão [ -ÿ] do leiaute.");
        }
        bytes += tamanho;
        restante -= tamanho;
    }
}

void percorrer(const xmlNode* n) {
    for (; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (campoDeLinha(n)) {
            conferir(n);
        } else {
            percorrer(n->children);
        }
    }
}

}  // namespace

// Starts at the children, so the root's own name is never tested; null is accepted.
void conferirCamposDeLinha(const xmlNode* raiz) {
    if (raiz != nullptr) {
        percorrer(raiz->children);
    }
}

}  // namespace quenora::sandbox
