/*
 * Deals with monitor scaling and the window messages tied to it. The rectangle comes from the
 * nearest monitor's DPI and the shared geometry code, while the message handler applies later
 * changes and tells its caller whether default processing is still needed.
 */
#include "janela_dpi.h"

#include <shellscalingapi.h>

#include "tema_barra_titulo.h"

namespace quenora::runner::windows {

namespace {

// WM_DWMCOLORIZATIONCOLORCHANGED, named by number for older SDK headers.
constexpr UINT kMensagemColorizacao = 0x0320;

unsigned dpiDoMonitor(HMONITOR monitor) {
    UINT dpiX = 0;
    UINT dpiY = 0;
    // With no monitor or a failed query the DPI counts as 96, so the rectangle stays unscaled.
    if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) {
        return static_cast<unsigned>(kDpiPadrao);
    }
    return dpiX;
}

}  // namespace

RetanguloJanela retanguloNoMonitor(PontoJanela origem, TamanhoJanela tamanho) {
    const POINT ponto{origem.x, origem.y};
    const HMONITOR monitor = MonitorFromPoint(ponto, MONITOR_DEFAULTTONEAREST);
    return retanguloFisico(origem, tamanho, dpiDoMonitor(monitor));
}

void habilitarEscalaNaoCliente(HWND janela) {
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    const HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (user32 == nullptr) {
        return;
    }
    const auto funcao = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    // Systems without this export skip the call.
    if (funcao != nullptr) {
        funcao(janela);
    }
    // Balances LoadLibraryW; funcao must not be used after this.
    FreeLibrary(user32);
}

bool tratarMensagemJanela(HWND janela, UINT mensagem, WPARAM /*wparam*/, LPARAM lparam, LRESULT* resultado) {
    switch (mensagem) {
        case WM_DPICHANGED: {
            // For this message lparam points to the suggested rectangle, given as edges: left 100
            // and right 685 make a width of 585.
            const auto* sugerido = reinterpret_cast<const RECT*>(lparam);
            // SWP_NOZORDER makes the null second argument ignored, and SWP_NOACTIVATE keeps the
            // focus where it is.
            SetWindowPos(janela, nullptr, sugerido->left, sugerido->top, sugerido->right - sugerido->left,
                         sugerido->bottom - sugerido->top, SWP_NOZORDER | SWP_NOACTIVATE);
            *resultado = 0;
            return true;
        }
        case kMensagemColorizacao:
            aplicarTemaBarraTitulo(janela);
            *resultado = 0;
            return true;
        default:
            return false;
    }
}

}  // namespace quenora::runner::windows
