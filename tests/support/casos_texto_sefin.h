#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quenora::teste {

// Text as users type or paste it into the API's single-line fields: what the rule makes of it,
// or the character it refuses.
struct CasoTextoColado {
    std::string nome;
    std::string colado;
    std::optional<std::string> esperado;  // none: refused
    std::string recusado;                 // the character named when refused
};

inline const std::vector<CasoTextoColado>& casosTextoColado() {
    static const std::vector<CasoTextoColado> casos = {
        {"digitado", "Sala 3", "Sala 3", ""},
        {"espaco_no_fim", "Sala 3 ", "Sala 3", ""},
        {"espacos_e_quebra", "  Bloco B\r\n apto 4", "Bloco B apto 4", ""},
        {"tabulacao", "Fundos\tcasa 2", "Fundos casa 2", ""},
        {"travessao", "Km 12 \u2013 B", "Km 12 - B", ""},
        {"aspas_curvas", "Edif\u00EDcio \u201CAurora\u201D", "Edif\u00EDcio \"Aurora\"", ""},
        {"apostrofo", "Pra\u00E7a d\u2019\u00C1gua", "Pra\u00E7a d'\u00C1gua", ""},
        {"reticencias", "ver anexo\u2026", "ver anexo...", ""},
        {"espaco_inseparavel", "Loja\u00A01", "Loja 1", ""},
        {"emoji", "Casa \U0001F3E0", std::nullopt, "\U0001F3E0"},
        {"euro", "Cobran\u00E7a em \u20AC", std::nullopt, "\u20AC"},
    };
    return casos;
}

}  // namespace quenora::teste
