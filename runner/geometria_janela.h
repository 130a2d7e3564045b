#pragma once

// The host window's rectangle, portable (no toolkit or system headers): used by the Windows
// window code and by the Linux host alike.
namespace quenora::runner {

struct PontoJanela {
    int x = 0;
    int y = 0;
    bool operator==(const PontoJanela&) const = default;
};

struct TamanhoJanela {
    int largura = 0;
    int altura = 0;
    bool operator==(const TamanhoJanela&) const = default;
};

struct RetanguloJanela {
    PontoJanela origem;
    TamanhoJanela tamanho;
    bool operator==(const RetanguloJanela&) const = default;
};

inline constexpr int kDpiPadrao = 96;  // 100 %
inline constexpr PontoJanela kOrigemLogica{10, 10};
inline constexpr TamanhoJanela kTamanhoLogico{390, 844};

// Logical origin and size scaled by dpi / 96, each value truncated to whole physical pixels
// (150 %: (10, 10) 390 × 844 → (15, 15) 585 × 1266). A dpi of 0 counts as 96.
RetanguloJanela retanguloFisico(PontoJanela origem, TamanhoJanela tamanho, unsigned dpi);

}  // namespace quenora::runner
