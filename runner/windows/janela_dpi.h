#pragma once

#include <windows.h>

#include "../geometria_janela.h"

namespace quenora::runner::windows {

// The window's physical rectangle on the monitor nearest to the logical origin.
RetanguloJanela retanguloNoMonitor(PontoJanela origem, TamanhoJanela tamanho);

// EnableNonClientDpiScaling, looked up in User32.dll at run time so older systems still run.
void habilitarEscalaNaoCliente(HWND janela);

// The top-level messages the host handles itself: a DPI change moves the window to the
// rectangle Windows suggests; a colourisation change re-applies the title-bar theme.
// Returns true when the message was handled (the caller then returns `resultado`).
bool tratarMensagemJanela(HWND janela, UINT mensagem, WPARAM wparam, LPARAM lparam, LRESULT* resultado);

}  // namespace quenora::runner::windows
