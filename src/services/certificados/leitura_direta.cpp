#include "services/certificados/leitura_direta_p.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quenora::leitura_direta {

namespace {

// Beyond these the general reader decides (libxml2 has its own limits on depth and sizes).
constexpr std::size_t kTamanhoMaximo = std::size_t{1} << 20;
constexpr std::size_t kProfundidadeMaxima = 128;

bool inicioDeNome(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool parteDeNome(char c) {
    return inicioDeNome(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool espaco(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool caractereXml(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

void acrescentarUtf8(std::string& destino, char32_t cp) {
    if (cp < 0x80) {
        destino.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        destino.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        destino.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        destino.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        destino.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        destino.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        destino.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        destino.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        destino.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        destino.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the well-formed UTF-8 sequence of an XML character at the start of `s` (a lead
// byte ≥ 0x80), or 0.
std::size_t sequenciaNaoAscii(std::string_view s) {
    const auto c0 = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    char32_t cp = 0;
    char32_t minimo = 0;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        n = 2, cp = c0 & 0x1F, minimo = 0x80;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        n = 3, cp = c0 & 0x0F, minimo = 0x800;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        n = 4, cp = c0 & 0x07, minimo = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < n) {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp >= minimo && caractereXml(cp) ? n : 0;
}

// The exclusive C14N spelling of a character of text or of an attribute value; empty when it is
// written as is.
std::string_view substitutoCanonico(char c, bool emAtributo) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return emAtributo ? "" : "&gt;";
        case '"':
            return emAtributo ? "&quot;" : "";
        case '\t':
            return emAtributo ? "&#x9;" : "";
        case '\n':
            return emAtributo ? "&#xA;" : "";
        case '\r':
            return "&#xD;";
        default:
            return {};
    }
}

void escreverCanonico(std::string& destino, std::string_view valor, bool emAtributo) {
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < valor.size(); ++i) {
        // Every character with a substitute is below 'A'.
        if (static_cast<unsigned char>(valor[i]) >= 'A') {
            continue;
        }
        if (const auto substituto = substitutoCanonico(valor[i], emAtributo); !substituto.empty()) {
            destino.append(valor.substr(inicio, i - inicio)).append(substituto);
            inicio = i + 1;
        }
    }
    destino.append(valor.substr(inicio));
}

void textoCanonico(std::string& destino, std::string_view valor) {
    escreverCanonico(destino, valor, false);
}

// A namespace URI we accept as is: absolute http(s), characters that need no escaping.
bool uriSimples(std::string_view uri) {
    const bool esquema = uri.starts_with("http://") || uri.starts_with("https://");
    return esquema && std::all_of(uri.begin(), uri.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view(":/._#~-").find(c) != std::string_view::npos;
           });
}

bool prefixoXml(std::string_view nome) {
    return nome.size() >= 3 && (nome[0] | 0x20) == 'x' && (nome[1] | 0x20) == 'm' && (nome[2] | 0x20) == 'l';
}

struct Atributo {
    std::string_view nome;
    std::string valor;
};

struct Aberto {
    std::string_view nome;
    std::string_view ns;  // the default namespace in scope
};

// With `reescrever`, the document is rewritten by XmlWriter's rules as it is read. Without, the
// reader only notes whether that rewrite would give back the input's own bytes (`identico`).
class Leitor {
  public:
    Leitor(std::string_view xml, std::string_view nomeRaiz, std::string_view nomeAssinado, bool reescrever)
        : _s(xml),
          _nomeRaiz(nomeRaiz),
          _nomeAssinado(nomeAssinado),
          _reescrever(reescrever),
          _r{{}, XmlWriter(reescrever ? xml.size() + 4096 : 0), {}, {}} {
        _r.canonico.reserve(xml.size());
    }

    std::optional<Leitura> ler() {
        if (_s.size() > kTamanhoMaximo || !documento() || !_assinadoVisto) {
            return std::nullopt;
        }
        if (!_reescrever) {
            _r.original = _s.substr(0, _inicioDoFimDaRaiz);
        }
        return std::move(_r);
    }

    bool identico() const { return _identico; }

  private:
    bool fim() const { return _p >= _s.size(); }
    bool em(char c) const { return _p < _s.size() && _s[_p] == c; }
    bool pularEspacos() {
        const auto inicio = _p;
        while (!fim() && espaco(_s[_p])) {
            ++_p;
        }
        return _p != inicio;
    }

    bool documento() {
        if (_s.starts_with("<?xml")) {
            if (!_s.starts_with(XmlWriter::kDeclaracao)) {
                return false;
            }
            escrever([&] { _r.saida.bruto(XmlWriter::kDeclaracao); });
            _p = XmlWriter::kDeclaracao.size();
        }
        if (pularEspacos()) {
            _identico = false;  // the rewrite drops blanks outside the root
        }
        if (!em('<') || !marcaDeInicio()) {
            return false;
        }
        while (!_abertos.empty()) {
            if (fim()) {
                return false;
            }
            if (_s[_p] != '<') {
                if (!texto()) {
                    return false;
                }
            } else if (_p + 1 < _s.size() && _s[_p + 1] == '/') {
                if (!marcaDeFim()) {
                    return false;
                }
            } else if (!marcaDeInicio()) {
                return false;
            }
        }
        if (pularEspacos()) {
            _identico = false;
        }
        return fim();
    }

    template <class Escrita>
    void escrever(Escrita escrita) {
        if (_reescrever) {
            escrita();
        }
    }

    std::string_view nome() {
        const auto inicio = _p;
        if (fim() || !inicioDeNome(_s[_p])) {
            return {};
        }
        while (!fim() && parteDeNome(_s[_p])) {
            ++_p;
        }
        return _s.substr(inicio, _p - inicio);
    }

    // At "&": a predefined entity or a character reference, appended decoded. The writer spells
    // "&amp;" and "&lt;" the same way everywhere and "&quot;" in attribute values; nothing else.
    bool referencia(std::string& destino, bool emAtributo = false) {
        static constexpr std::array<std::pair<std::string_view, char>, 5> kEntidades = {
            {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
        const auto resto = _s.substr(_p);
        for (const auto& [entidade, caractere] : kEntidades) {
            if (resto.starts_with(entidade)) {
                if (caractere != '&' && caractere != '<' && !(emAtributo && caractere == '"')) {
                    _identico = false;
                }
                destino.push_back(caractere);
                _p += entidade.size();
                return true;
            }
        }
        if (!resto.starts_with("&#")) {
            return false;
        }
        _identico = false;
        const bool hexa = resto.size() > 2 && resto[2] == 'x';
        std::size_t i = hexa ? 3 : 2;
        char32_t cp = 0;
        const std::size_t primeiro = i;
        for (; i < resto.size() && i - primeiro < 8; ++i) {
            const char c = resto[i];
            int digito = -1;
            if (c >= '0' && c <= '9') {
                digito = c - '0';
            } else if (hexa && c >= 'a' && c <= 'f') {
                digito = c - 'a' + 10;
            } else if (hexa && c >= 'A' && c <= 'F') {
                digito = c - 'A' + 10;
            } else {
                break;
            }
            cp = cp * (hexa ? 16 : 10) + static_cast<char32_t>(digito);
        }
        if (i == primeiro || i >= resto.size() || resto[i] != ';' || !caractereXml(cp)) {
            return false;
        }
        acrescentarUtf8(destino, cp);
        _p += i + 1;
        return true;
    }

    // The length of the run of printable ASCII at the cursor that needs no decoding and is no
    // markup (nor `aspas`, nor ">" that could end "]]>"); most of a document's text.
    std::size_t corridaSimples(char aspas = '<') const {
        std::size_t fimDaCorrida = _p;
        while (fimDaCorrida < _s.size()) {
            const char c = _s[fimDaCorrida];
            if (c < 0x20 || c == 0x7F || c == '<' || c == '&' || c == '>' || c == aspas) {
                break;
            }
            ++fimDaCorrida;
        }
        return fimDaCorrida - _p;
    }

    // A character that is not markup, appended as is; false when it is not an XML character.
    bool caractere(std::string& destino) {
        const char c = _s[_p];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const auto n = sequenciaNaoAscii(_s.substr(_p));
            // U+0080–U+009F but U+0085: the writer spells them as references.
            if (c == '\xC2' && n == 2 && static_cast<unsigned char>(_s[_p + 1]) <= 0x9F &&
                _s[_p + 1] != '\x85') {
                _identico = false;
            }
            destino.append(_s.substr(_p, n));
            _p += n;
            return n != 0;
        }
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
            return false;
        }
        if (c == 0x7F) {
            _identico = false;
        }
        destino.push_back(c);
        ++_p;
        return true;
    }

    // An attribute value in quotes, decoded; literal tabs and line feeds become spaces.
    bool valorDeAtributo(std::string& destino) {
        const char aspas = _s[_p++];
        while (!fim()) {
            if (const auto n = corridaSimples(aspas); n != 0) {
                destino.append(_s.substr(_p, n));
                _p += n;
                continue;
            }
            const char c = _s[_p];
            if (c == aspas) {
                ++_p;
                return true;
            }
            if (c == '<') {
                return false;
            }
            if (c == '&') {
                if (!referencia(destino, true)) {
                    return false;
                }
            } else if (c == '\t' || c == '\n') {
                _identico = false;
                destino.push_back(' ');
                ++_p;
            } else if (!caractere(destino)) {
                return false;
            }
        }
        return false;
    }

    bool declaracaoDeNamespace(std::string_view& uri) {
        const char aspas = _s[_p];
        const auto fimDoValor = _s.find(aspas, _p + 1);
        if (fimDoValor == std::string_view::npos) {
            return false;
        }
        uri = _s.substr(_p + 1, fimDoValor - _p - 1);
        _p = fimDoValor + 1;
        return uriSimples(uri);
    }

    bool atributos(std::string_view& ns, bool& temNs, bool& vazio) {
        _atributos.clear();
        while (true) {
            const auto antes = _p;
            const bool separado = pularEspacos();
            // The writer puts one space before each attribute and none before the end of the tag.
            const bool umEspaco = _p == antes + 1 && _s[antes] == ' ';
            if (separado && (!umEspaco || em('>') || em('/'))) {
                _identico = false;
            }
            if (em('>')) {
                ++_p;
                vazio = false;
                return true;
            }
            if (em('/')) {
                ++_p;
                vazio = true;
                return em('>') && (++_p, true);
            }
            const auto nomeAtributo = nome();
            if (!separado || nomeAtributo.empty()) {
                return false;
            }
            if (pularEspacos()) {
                _identico = false;
            }
            if (!em('=')) {
                return false;
            }
            ++_p;
            if (pularEspacos() || em('\'')) {
                _identico = false;
            }
            if (!em('"') && !em('\'')) {
                return false;
            }
            if (temNs) {
                _identico = false;  // the writer declares the namespace after the attributes
            }
            if (nomeAtributo == "xmlns") {
                if (temNs || !declaracaoDeNamespace(ns)) {
                    return false;
                }
                temNs = true;
                continue;
            }
            const bool repetido = std::any_of(_atributos.begin(), _atributos.end(),
                                              [&](const Atributo& a) { return a.nome == nomeAtributo; });
            if (prefixoXml(nomeAtributo) || repetido) {
                return false;
            }
            _atributos.push_back({nomeAtributo, {}});
            if (!valorDeAtributo(_atributos.back().valor)) {
                return false;
            }
        }
    }

    std::optional<std::string> idDoAssinado() const {
        for (const std::string_view nomeId : {"Id", "ID", "id"}) {
            for (const auto& atributo : _atributos) {
                if (atributo.nome == nomeId) {
                    return atributo.valor;
                }
            }
        }
        return std::nullopt;
    }

    void inicioCanonico(std::string_view nomeElemento, std::string_view ns, std::string_view nsDoPai) {
        auto& c = _r.canonico;
        c.push_back('<');
        c.append(nomeElemento);
        if (ns != nsDoPai) {
            c.append(" xmlns=\"").append(ns).push_back('"');
        }
        _ordem.clear();
        for (std::size_t i = 0; i < _atributos.size(); ++i) {
            _ordem.push_back(i);
        }
        std::sort(_ordem.begin(), _ordem.end(),
                  [&](std::size_t a, std::size_t b) { return _atributos[a].nome < _atributos[b].nome; });
        for (const auto i : _ordem) {
            c.push_back(' ');
            c.append(_atributos[i].nome).append("=\"");
            atributoCanonico(c, _atributos[i].valor);
            c.push_back('"');
        }
        c.push_back('>');
    }

    bool marcaDeInicio() {
        ++_p;
        const auto nomeElemento = nome();
        std::string_view ns;
        bool temNs = false;
        bool vazio = false;
        if (nomeElemento.empty() || !atributos(ns, temNs, vazio) || _abertos.size() >= kProfundidadeMaxima) {
            return false;
        }
        const std::size_t nivel = _abertos.size();
        if (nivel == 0 && (nomeElemento != _nomeRaiz || vazio)) {
            return false;
        }
        if (!temNs) {
            ns = nivel == 0 ? std::string_view() : _abertos.back().ns;
        }

        escrever([&] {
            _r.saida.iniciarElemento(nomeElemento);
            for (const auto& atributo : _atributos) {
                _r.saida.atributo(atributo.nome, atributo.valor);
            }
            if (temNs) {
                _r.saida.atributo("xmlns", ns);
            }
        });

        if (!_capturando && !_assinadoVisto && nivel == 1 && nomeElemento == _nomeAssinado) {
            auto id = idDoAssinado();
            if (!id) {
                return false;
            }
            _r.id = std::move(*id);
            _assinadoVisto = _capturando = true;
            inicioCanonico(nomeElemento, ns, {});
        } else if (_capturando) {
            inicioCanonico(nomeElemento, ns, _abertos.back().ns);
        }
        _abertos.push_back({nomeElemento, ns});
        if (vazio) {
            fecharElemento(XmlWriter::FormaVazia::tagVazia);
        }
        return true;
    }

    void fecharElemento(XmlWriter::FormaVazia forma) {
        const Aberto aberto = _abertos.back();
        _abertos.pop_back();
        if (_capturando) {
            _r.canonico.append("</").append(aberto.nome).push_back('>');
            _capturando = _abertos.size() > 1;
        }
        if (!_abertos.empty()) {
            escrever([&] { _r.saida.encerrarElemento(forma); });
        }
    }

    bool marcaDeFim() {
        if (_abertos.size() == 1) {
            _inicioDoFimDaRaiz = _p;
        }
        _p += 2;
        const auto nomeElemento = nome();
        if (pularEspacos()) {
            _identico = false;
        }
        if (!em('>') || nomeElemento != _abertos.back().nome) {
            return false;
        }
        ++_p;
        fecharElemento(XmlWriter::FormaVazia::inicioEFim);
        return true;
    }

    bool texto() {
        _texto.clear();
        while (!fim() && _s[_p] != '<') {
            if (const auto n = corridaSimples(); n != 0) {
                _texto.append(_s.substr(_p, n));
                _p += n;
                continue;
            }
            if (_s[_p] == '&') {
                if (!referencia(_texto)) {
                    return false;
                }
                continue;
            }
            // "]]>" may not appear literally in text.
            if (_s[_p] == '>' && _p >= 2 && _s[_p - 1] == ']' && _s[_p - 2] == ']') {
                return false;
            }
            if (!caractere(_texto)) {
                return false;
            }
        }
        // A carriage return can only come from a reference; written raw it would be read
        // back as a line feed, so it stays a reference.
        escrever([&] {
            std::string_view resto = _texto;
            for (auto cr = resto.find('\r'); cr != std::string_view::npos; cr = resto.find('\r')) {
                _r.saida.texto(resto.substr(0, cr));
                _r.saida.bruto("&#xD;");
                resto.remove_prefix(cr + 1);
            }
            _r.saida.texto(resto);
        });
        if (_capturando) {
            textoCanonico(_r.canonico, _texto);
        }
        return true;
    }

    std::string_view _s;
    std::size_t _p = 0;
    std::string_view _nomeRaiz;
    std::string_view _nomeAssinado;
    bool _reescrever;
    bool _identico = true;
    std::size_t _inicioDoFimDaRaiz = 0;
    Leitura _r;
    std::vector<Aberto> _abertos;
    std::vector<Atributo> _atributos;
    std::vector<std::size_t> _ordem;
    std::string _texto;
    bool _capturando = false;
    bool _assinadoVisto = false;
};

}  // namespace

void atributoCanonico(std::string& destino, std::string_view valor) {
    escreverCanonico(destino, valor, true);
}

std::optional<Leitura> ler(std::string_view xml, std::string_view nomeRaiz, std::string_view nomeAssinado) {
    // Our builders' output reads back unchanged, so it is only read; anything else is read again,
    // rewritten as it goes.
    Leitor leitor(xml, nomeRaiz, nomeAssinado, false);
    auto leitura = leitor.ler();
    if (!leitura || leitor.identico()) {
        return leitura;
    }
    return Leitor(xml, nomeRaiz, nomeAssinado, true).ler();
}

}  // namespace quenora::leitura_direta
