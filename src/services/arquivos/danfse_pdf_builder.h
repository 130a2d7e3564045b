#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/relogio.h"

namespace quenora {

// What the DANFSe says of the note: authorised, or no longer valid (then a watermark crosses
// the page, so a printed copy never passes for a valid note).
enum class SituacaoNfse { gerada, cancelada, substituida };

// The situation of a note's status (notas.status): 4 cancelled, 5 substituted, else authorised.
SituacaoNfse situacaoDoStatus(int statusNota);

// Renders the DANFSe, the one-page A4 PDF of an authorised NFS-e, from the NFS-e XML the API
// returned and the note's access key. Every value comes from the XML; missing elements show
// "-". Dates and times are the wall-clock time the document carries, in its own offset. Fonts, logo and
// municipality table are read from the assets folder by the first call that succeeds and kept by the
// instance, with the page's shaped labels; renderings by one instance run one at a time. Every value is cut
// to what its field can show ("…" marks a cut).
class DanfsePdfBuilder {
  public:
    // Assets folder and portal address from the settings, the system clock's time zone.
    DanfsePdfBuilder();
    DanfsePdfBuilder(std::filesystem::path pastaAssets, std::string urlPortal,
                     std::shared_ptr<const Relogio> relogio);

    // The PDF bytes. Throws when an asset cannot be loaded, the XML is not well-formed
    // (or carries a DTD), or the PDF cannot be written.
    std::string gerar(std::string_view chaveAcesso, std::string_view xmlNfse,
                      SituacaoNfse situacao = SituacaoNfse::gerada) const;

    // The address the QR code encodes: the portal's public consultation with the key.
    std::string urlConsulta(std::string_view chaveAcesso) const;

  private:
    struct Assets;
    std::shared_ptr<const Assets> _carregarAssets() const;

    std::filesystem::path _pastaAssets;
    std::string _urlPortal;
    std::shared_ptr<const Relogio> _relogio;
    mutable std::mutex _mutex;
    mutable std::shared_ptr<const Assets> _assets;
};

}  // namespace quenora
