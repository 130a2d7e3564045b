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

// Text and attribute values as exclusive C14N writes them.
void textoCanonico(std::string& destino, std::string_view valor) {
    for (const char c : valor) {
        switch (c) {
            case '&':
                destino += "&amp;";
                break;
            case '<':
                destino += "&lt;";
                break;
            case '>':
                destino += "&gt;";
                break;
            case '\r':
                destino += "&#xD;";
                break;
            default:
                destino.push_back(c);
        }
    }
}

void atributoCanonico(std::string& destino, std::string_view valor) {
    for (const char c : valor) {
        switch (c) {
            case '&':
                destino += "&amp;";
                break;
            case '<':
                destino += "&lt;";
                break;
            case '"':
                destino += "&quot;";
                break;
            case '\t':
                destino += "&#x9;";
                break;
            case '\n':
                destino += "&#xA;";
                break;
            case '\r':
                destino += "&#xD;";
                break;
            default:
                destino.push_back(c);
        }
    }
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

class Leitor {
  public:
    Leitor(std::string_view xml, std::string_view nomeRaiz, std::string_view nomeAssinado)
        : _s(xml),
          _nomeRaiz(nomeRaiz),
          _nomeAssinado(nomeAssinado),
          _r{XmlWriter(xml.size() + 4096), {}, {}} {
        _r.canonico.reserve(xml.size());
    }

    std::optional<Leitura> ler() {
        if (_s.size() > kTamanhoMaximo || !documento() || !_assinadoVisto) {
            return std::nullopt;
        }
        return std::move(_r);
    }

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
            _r.saida.bruto(XmlWriter::kDeclaracao);
            _p = XmlWriter::kDeclaracao.size();
        }
        pularEspacos();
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
        pularEspacos();
        return fim();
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

    // At "&": a predefined entity or a character reference, appended decoded.
    bool referencia(std::string& destino) {
        static constexpr std::array<std::pair<std::string_view, char>, 5> kEntidades = {
            {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
        const auto resto = _s.substr(_p);
        for (const auto& [entidade, caractere] : kEntidades) {
            if (resto.starts_with(entidade)) {
                destino.push_back(caractere);
                _p += entidade.size();
                return true;
            }
        }
        if (!resto.starts_with("&#")) {
            return false;
        }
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

    // A character that is not markup, appended as is; false when it is not an XML character.
    bool caractere(std::string& destino) {
        const char c = _s[_p];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const auto n = sequenciaNaoAscii(_s.substr(_p));
            destino.append(_s.substr(_p, n));
            _p += n;
            return n != 0;
        }
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
            return false;
        }
        destino.push_back(c);
        ++_p;
        return true;
    }

    // An attribute value in quotes, decoded; literal tabs and line feeds become spaces.
    bool valorDeAtributo(std::string& destino) {
        const char aspas = _s[_p++];
        while (!fim()) {
            const char c = _s[_p];
            if (c == aspas) {
                ++_p;
                return true;
            }
            if (c == '<') {
                return false;
            }
            if (c == '&') {
                if (!referencia(destino)) {
                    return false;
                }
            } else if (c == '\t' || c == '\n') {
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
            const bool separado = pularEspacos();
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
            pularEspacos();
            if (!em('=')) {
                return false;
            }
            ++_p;
            pularEspacos();
            if (!em('"') && !em('\'')) {
                return false;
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

        _r.saida.iniciarElemento(nomeElemento);
        for (const auto& atributo : _atributos) {
            _r.saida.atributo(atributo.nome, atributo.valor);
        }
        if (temNs) {
            _r.saida.atributo("xmlns", ns);
        }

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
            _r.saida.encerrarElemento(forma);
        }
    }

    bool marcaDeFim() {
        _p += 2;
        const auto nomeElemento = nome();
        pularEspacos();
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
        std::string_view resto = _texto;
        for (auto cr = resto.find('\r'); cr != std::string_view::npos; cr = resto.find('\r')) {
            _r.saida.texto(resto.substr(0, cr));
            _r.saida.bruto("&#xD;");
            resto.remove_prefix(cr + 1);
        }
        _r.saida.texto(resto);
        if (_capturando) {
            textoCanonico(_r.canonico, _texto);
        }
        return true;
    }

    std::string_view _s;
    std::size_t _p = 0;
    std::string_view _nomeRaiz;
    std::string_view _nomeAssinado;
    Leitura _r;
    std::vector<Aberto> _abertos;
    std::vector<Atributo> _atributos;
    std::vector<std::size_t> _ordem;
    std::string _texto;
    bool _capturando = false;
    bool _assinadoVisto = false;
};

}  // namespace

std::optional<Leitura> ler(std::string_view xml, std::string_view nomeRaiz, std::string_view nomeAssinado) {
    return Leitor(xml, nomeRaiz, nomeAssinado).ler();
}

}  // namespace quenora::leitura_direta
