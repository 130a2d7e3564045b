#pragma once

#include <string>

#include "services/resumo/resumo_service.h"

namespace quenora {

// The monthly report's figures as CSV for a spreadsheet: ";" between fields, decimal comma,
// UTF-8 with a byte order mark (what spreadsheets in Brazil open without asking), CRLF lines.
class RelatorioMesCsv {
  public:
    static std::string gerar(const Resumo& resumo);
};

}  // namespace quenora
