#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenora {

// Writes XML text without indentation, deciding every byte of the documents we send:
// - character data: "&" → &amp;, "<" → &lt;, ">" only after "]]" → &gt;; quotes, tabs and line
//   breaks as they are;
// - attribute values (in double quotes): '"' → &quot;, "&" → &amp;, "<" → &lt;, tab, line feed and
//   carriage return → &#x9; &#xA; &#xD;;
// - U+007F–U+0084 and U+0086–U+009F → "&#x" + upper-case hex + ";" in both;
// - characters XML 1.0 does not allow even as references (NUL, the other C0 controls, U+FFFE,
//   U+FFFF) are dropped, and malformed UTF-8 becomes U+FFFD, so the output always parses;
// - an element closes with a start and an end tag, even when empty, unless the caller asks for
//   the empty-element form ("<X/>", no blank before "/>"), and then only if it has no content.
class XmlWriter {
  public:
    enum class FormaVazia { inicioEFim, tagVazia };

    // `<?xml version="1.0" encoding="UTF-8"?>`
    static constexpr std::string_view kDeclaracao = R"(<?xml version="1.0" encoding="UTF-8"?>)";

    explicit XmlWriter(std::size_t capacidade = 0);

    void declaracao() { bruto(kDeclaracao); }
    // Appends text exactly as given (a declaration kept as received, an already serialised part).
    void bruto(std::string_view xml);

    void iniciarElemento(std::string_view nome);
    // Only right after iniciarElemento or another atributo.
    void atributo(std::string_view nome, std::string_view valor);
    // Character data; an empty text still counts as content.
    void texto(std::string_view valor);
    void encerrarElemento(FormaVazia forma = FormaVazia::inicioEFim);

    // Start tag, text, end tag.
    void elementoComTexto(std::string_view nome, std::string_view valor);

    const std::string& xml() const noexcept { return _saida; }
    // The document; throws std::logic_error while an element is still open.
    std::string concluir() &&;

    static std::string escaparTexto(std::string_view valor);
    static std::string escaparAtributo(std::string_view valor);
    static void escaparTextoEm(std::string& destino, std::string_view valor);
    static void escaparAtributoEm(std::string& destino, std::string_view valor);

  private:
    struct Aberto {
        std::string nome;
        bool temConteudo = false;
    };

    void _fecharInicioPendente();

    std::string _saida;
    std::vector<Aberto> _abertos;
    bool _inicioPendente = false;
};

}  // namespace quenora
