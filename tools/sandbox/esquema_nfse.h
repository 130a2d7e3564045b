#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quenora::sandbox {

// The national layout's schema of the documents a taxpayer sends (the DPS and the cancellation
// request), compiled once from the copy built into the program. Validation is thread-safe: each
// call has its own validation context over the shared, read-only schema.
class EsquemaNfse {
  public:
    static const EsquemaNfse& padrao();

    // The validator's first message when `xml` breaks the schema (or is not well-formed XML);
    // none when it is valid.
    std::optional<std::string> validar(std::string_view xml) const;

    ~EsquemaNfse();
    EsquemaNfse(const EsquemaNfse&) = delete;
    EsquemaNfse& operator=(const EsquemaNfse&) = delete;

  private:
    EsquemaNfse();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// The schema's text as shipped in tools/sandbox (for xmllint and the error messages).
std::string_view textoEsquemaNfse();

}  // namespace quenora::sandbox
