/*
 * Converts a logical rectangle to physical pixels with one factor for both position and size.
 */
#include "geometria_janela.h"

namespace quenora::runner {

namespace {

int escalar(int valor, double fator) {
    // The cast drops the fraction: at 120 dpi, 390 × 1.25 = 487.5 becomes 487.
    return static_cast<int>(valor * fator);
}

}  // namespace

RetanguloJanela retanguloFisico(PontoJanela origem, TamanhoJanela tamanho, unsigned dpi) {
    const double fator = static_cast<double>(dpi == 0 ? kDpiPadrao : dpi) / kDpiPadrao;
    return {{escalar(origem.x, fator), escalar(origem.y, fator)},
            {escalar(tamanho.largura, fator), escalar(tamanho.altura, fator)}};
}

}  // namespace quenora::runner
