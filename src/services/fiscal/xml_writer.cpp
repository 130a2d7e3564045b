/*
 * Writes XML into one growing string and escapes values on the way. A start tag is left without
 * its ">" until the next call shows whether an attribute, content or the end follows. The open
 * elements form a stack, which supplies the names for the end tags and exposes calls made out of
 * order as std::logic_error. Text and attribute values share one escaping routine that differs
 * only where XML treats the two contexts differently.
 */
#include "services/fiscal/xml_writer.h"

#include <stdexcept>

namespace quenora {

namespace {

enum class Contexto { texto, atributo };

constexpr std::string_view kSubstituto = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at `pos` (no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when malformed; `cp` receives the code point.
std::size_t sequenciaUtf8(std::string_view s, std::size_t pos, char32_t& cp) noexcept {
    const auto c0 = static_cast<unsigned char>(s[pos]);
    std::size_t n = 0;
    char32_t minimo = 0;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        n = 2;
        cp = c0 & 0x1F;
        minimo = 0x80;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        n = 3;
        cp = c0 & 0x0F;
        minimo = 0x800;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        n = 4;
        cp = c0 & 0x07;
        minimo = 0x10000;
    } else {
        return 0;
    }
    // Comes before the loop so that a sequence cut off by the end of the text is not read past it.
    if (pos + n > s.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[pos + i]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (c & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 has a valid shape but decodes to 0,
    // below the 0x800 minimum for three bytes, and F4 90 80 80 decodes to 0x110000.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return n;
}

// Writes at most two hexadecimal digits, so `cp` must not exceed 0xFF. A tab becomes "&#x9;" and
// U+007F becomes "&#x7F;".
void referencia(std::string& destino, char32_t cp) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    destino.append("&#x");
    if (cp >= 0x10) {
        destino.push_back(kHex[(cp >> 4) & 0xF]);
    }
    destino.push_back(kHex[cp & 0xF]);
    destino.push_back(';');
}

// Legal in XML 1.0 but invisible controls: written as references so they survive any reader.
constexpr bool ehControleReferenciado(char32_t cp) noexcept {
    // U+0085 is left out and is written as its own bytes.
    return cp >= 0x7F && cp <= 0x9F && cp != 0x85;
}

// Printable ASCII that both contexts write as is: everything but & < > ".
constexpr bool ehSimples(unsigned char u) noexcept {
    return u >= 0x20 && u < 0x7F && u != '&' && u != '<' && u != '>' && u != '"';
}

// Appends `valor` to `destino` in one pass: plain runs are copied whole, special ASCII is handled
// by character, and the rest is decoded as UTF-8. What XML 1.0 cannot carry is dropped, and
// malformed bytes are replaced, so bad input does not throw.
void escapar(std::string& destino, std::string_view valor, Contexto contexto) {
    destino.reserve(destino.size() + valor.size());
    for (std::size_t pos = 0; pos < valor.size();) {
        // Runs of plain characters (most of a document) go in one append.
        std::size_t fim = pos;
        while (fim < valor.size() && ehSimples(static_cast<unsigned char>(valor[fim]))) {
            ++fim;
        }
        if (fim != pos) {
            destino.append(valor.substr(pos, fim - pos));
            pos = fim;
            if (pos == valor.size()) {
                break;
            }
        }
        const char c = valor[pos];
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            ++pos;
            switch (c) {
                case '&':
                    destino.append("&amp;");
                    continue;
                case '<':
                    destino.append("&lt;");
                    continue;
                case '>':
                    // XML forbids "]]>" in text, and elsewhere ">" may stand as is. Looking at the
                    // output instead of `valor` also catches a "]]" written by an earlier call.
                    if (contexto == Contexto::texto && destino.ends_with("]]")) {
                        destino.append("&gt;");
                    } else {
                        destino.push_back(c);
                    }
                    continue;
                case '"':
                    destino.append(contexto == Contexto::atributo ? "&quot;" : "\"");
                    continue;
                case '\t':
                case '\n':
                case '\r':
                    // A parser turns a literal tab or line break in an attribute into a space, so
                    // only a reference preserves it there.
                    if (contexto == Contexto::atributo) {
                        referencia(destino, static_cast<char32_t>(u));
                    } else {
                        destino.push_back(c);
                    }
                    continue;
                default:
                    break;
            }
            if (u < 0x20) {
                continue;  // not an XML 1.0 character, not even as a reference
            }
            if (u == 0x7F) {
                referencia(destino, u);
            } else {
                destino.push_back(c);
            }
            continue;
        }
        char32_t cp = 0;
        const auto n = sequenciaUtf8(valor, pos, cp);
        if (n == 0) {
            destino.append(kSubstituto);
            // Moves on by a single byte so that a valid character right after the bad one is still
            // found. A cut-off E2 82 therefore gives two replacement characters.
            ++pos;
            continue;
        }
        if (ehControleReferenciado(cp)) {
            // U+FFFE and U+FFFF are well-formed UTF-8 but not XML characters, so they match
            // neither branch and are skipped.
            referencia(destino, cp);
        } else if (cp != 0xFFFE && cp != 0xFFFF) {
            destino.append(valor.substr(pos, n));
        }
        pos += n;
    }
}

}  // namespace

XmlWriter::XmlWriter(std::size_t capacidade) {
    _saida.reserve(capacidade);
}

void XmlWriter::_fecharInicioPendente() {
    if (_inicioPendente) {
        _saida.push_back('>');
        _inicioPendente = false;
    }
}

// Appends the XML without escaping or checking it, so the caller must pass a well-formed fragment.
// It counts as content of the open element, even when empty.
void XmlWriter::bruto(std::string_view xml) {
    _fecharInicioPendente();
    if (!_abertos.empty()) {
        _abertos.back().temConteudo = true;
    }
    _saida.append(xml);
}

void XmlWriter::iniciarElemento(std::string_view nome) {
    _fecharInicioPendente();
    if (!_abertos.empty()) {
        _abertos.back().temConteudo = true;
    }
    _saida.push_back('<');
    _saida.append(nome);
    // The name is copied because the end tag needs it after the caller's view may be gone.
    _abertos.push_back({std::string(nome), false});
    _inicioPendente = true;
}

void XmlWriter::atributo(std::string_view nome, std::string_view valor) {
    if (!_inicioPendente) {
        throw std::logic_error("XmlWriter: atributo fora de uma marca de início");
    }
    _saida.push_back(' ');
    _saida.append(nome);
    _saida.append("=\"");
    escaparAtributoEm(_saida, valor);
    _saida.push_back('"');
}

// Even an empty value closes the start tag, so the element then ends as <a></a> and not as <a/>.
void XmlWriter::texto(std::string_view valor) {
    if (_abertos.empty()) {
        throw std::logic_error("XmlWriter: texto fora de um elemento");
    }
    _fecharInicioPendente();
    _abertos.back().temConteudo = true;
    escaparTextoEm(_saida, valor);
}

void XmlWriter::encerrarElemento(FormaVazia forma) {
    if (_abertos.empty()) {
        throw std::logic_error("XmlWriter: nenhum elemento aberto");
    }
    // Taken out before the pop, which destroys the stack's entry while the name is still needed
    // for the end tag.
    const Aberto aberto = std::move(_abertos.back());
    _abertos.pop_back();
    // The short form is possible only while the start tag is still pending. Otherwise an empty
    // element gets a separate end tag.
    if (_inicioPendente && !aberto.temConteudo && forma == FormaVazia::tagVazia) {
        _saida.append("/>");
        _inicioPendente = false;
        return;
    }
    _fecharInicioPendente();
    _saida.append("</");
    _saida.append(aberto.nome);
    _saida.push_back('>');
}

void XmlWriter::elementoComTexto(std::string_view nome, std::string_view valor) {
    // What iniciarElemento, texto and encerrarElemento write, without keeping the element open.
    _fecharInicioPendente();
    // The parent has to be marked here because this path skips iniciarElemento, which would
    // otherwise do it.
    if (!_abertos.empty()) {
        _abertos.back().temConteudo = true;
    }
    _saida.push_back('<');
    _saida.append(nome);
    _saida.push_back('>');
    escaparTextoEm(_saida, valor);
    _saida.append("</");
    _saida.append(nome);
    _saida.push_back('>');
}

// Callable only on an rvalue, as in std::move(w).concluir(), because it moves the buffer out and
// the writer is finished afterwards. An element left open throws, so an incomplete document is not
// returned.
std::string XmlWriter::concluir() && {
    if (!_abertos.empty()) {
        throw std::logic_error("XmlWriter: elemento " + _abertos.back().nome + " não foi encerrado");
    }
    return std::move(_saida);
}

std::string XmlWriter::escaparTexto(std::string_view valor) {
    std::string destino;
    escaparTextoEm(destino, valor);
    return destino;
}

std::string XmlWriter::escaparAtributo(std::string_view valor) {
    std::string destino;
    escaparAtributoEm(destino, valor);
    return destino;
}

void XmlWriter::escaparTextoEm(std::string& destino, std::string_view valor) {
    escapar(destino, valor, Contexto::texto);
}

void XmlWriter::escaparAtributoEm(std::string& destino, std::string_view valor) {
    escapar(destino, valor, Contexto::atributo);
}

}  // namespace quenora
