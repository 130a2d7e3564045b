#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// Whether a distributed document was signed by the national system: its enveloped signature
// holds, and the certificate that made it chains to the certificates the client trusts for
// the national servers (the chain shipped with the program, plus QUENORA_EXTRA_CA_FILE).
class AssinaturaNacional {
  public:
    // SefinException when the trusted certificates cannot be read.
    explicit AssinaturaNacional(std::string_view pemsConfiaveis);
    ~AssinaturaNacional();
    AssinaturaNacional(const AssinaturaNacional&) = delete;
    AssinaturaNacional& operator=(const AssinaturaNacional&) = delete;

    // None when the document is signed by the national system; otherwise why not. The
    // certificate is judged at `assinadoEm` when given (the time the system processed the
    // document: a document stays valid after its signing certificate expires), else now.
    std::optional<std::string> recusa(
        std::string_view xml, std::optional<std::chrono::sys_seconds> assinadoEm = std::nullopt) const;

  private:
    struct Confiaveis;
    std::unique_ptr<Confiaveis> _confiaveis;
};

}  // namespace quenora
