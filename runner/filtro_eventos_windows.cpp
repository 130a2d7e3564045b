/*
 * Filters the application's native messages and passes on those of the host window. A true result
 * ends the processing of a message with the value in resultado; false leaves it to the toolkit.
 */
#include "filtro_eventos_windows.h"

#ifdef _WIN32

#include <windows.h>

#include "windows/janela_dpi.h"
#include "windows/tema_barra_titulo.h"

namespace quenora::runner {

FiltroEventosWindows::FiltroEventosWindows(QWindow& janela) : _janela(janela) {}

void FiltroEventosWindows::prepararJanela() {
    // winId() creates the native window if it does not exist yet.
    const auto hwnd = reinterpret_cast<HWND>(_janela.winId());
    windows::aplicarTemaBarraTitulo(hwnd);
}

bool FiltroEventosWindows::nativeEventFilter(const QByteArray& tipo, void* mensagem, qintptr* resultado) {
    if (tipo != "windows_generic_MSG") {
        return false;
    }
    const MSG* msg = static_cast<const MSG*>(mensagem);
    // Tested before the handle comparison, so it covers any window being created; returning false
    // lets creation go on.
    if (msg->message == WM_NCCREATE) {
        windows::habilitarEscalaNaoCliente(msg->hwnd);
        return false;
    }
    if (msg->hwnd != reinterpret_cast<HWND>(_janela.winId())) {
        return false;
    }
    LRESULT retorno = 0;
    if (windows::tratarMensagemJanela(msg->hwnd, msg->message, msg->wParam, msg->lParam, &retorno)) {
        *resultado = static_cast<qintptr>(retorno);
        return true;
    }
    return false;
}

}  // namespace quenora::runner

#endif
