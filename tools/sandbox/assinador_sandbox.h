#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quenora::sandbox {

// Signs the documents the sandbox issues (NFS-e, event) the way the API does: an enveloped
// XML-DSig over the root's first child element, referenced by its Id, with exclusive C14N,
// SHA-256 and RSA-SHA256, and the signing certificate in KeyInfo.
class AssinadorSandbox {
  public:
    // The first certificate of `certificadoPem` and its private key.
    AssinadorSandbox(const std::filesystem::path& certificadoPem, const std::filesystem::path& chavePem);
    ~AssinadorSandbox();
    AssinadorSandbox(const AssinadorSandbox&) = delete;
    AssinadorSandbox& operator=(const AssinadorSandbox&) = delete;

    // The document with the Signature appended as the root's last child.
    std::string assinar(std::string_view xml) const;

  private:
    struct Chave;
    std::unique_ptr<Chave> _chave;
};

}  // namespace quenora::sandbox
