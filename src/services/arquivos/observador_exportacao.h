#pragma once

#include <cstdint>

namespace quenora {

// Follows one export while it runs, on the exporting thread.
class ObservadorExportacao {
  public:
    virtual ~ObservadorExportacao() = default;

    // `concluidas` of the `total` selected notes are done (in the zip, or passed over for want
    // of a file). Never decreases; the last call, once the zip is in place, has concluidas ==
    // total.
    virtual void progresso(std::int64_t concluidas, std::int64_t total) = 0;

    // Asked between blocks of the work: true stops the export before the zip takes its name,
    // leaving no zip, no temporary file and no history row.
    virtual bool cancelado() const = 0;
};

}  // namespace quenora
