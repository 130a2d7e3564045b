#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// Text the database keeps and the documents carry is UTF-8. A name typed or pasted in another
// encoding (Latin-1 from an old terminal or file) is refused where it enters, naming the field,
// before it can be stored and later sent with replacement characters in it.
class Utf8Validator {
  public:
    // Well-formed UTF-8: no stray continuation byte, no truncated sequence, no overlong form, no
    // surrogate, nothing above U+10FFFF.
    static bool isValid(std::string_view texto) noexcept;

    // "<rotulo> contém caracteres fora do padrão UTF-8 ..." when the text is malformed, else none.
    static std::optional<std::string> validate(std::string_view texto, std::string_view rotulo);

    // As validate, throwing ValidationException with `campo` as the field.
    static void exigir(std::string_view texto, std::string_view campo, std::string_view rotulo);
};

}  // namespace quenora
