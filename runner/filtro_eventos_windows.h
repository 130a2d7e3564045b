#pragma once

#ifdef _WIN32

#include <QAbstractNativeEventFilter>
#include <QWindow>

namespace quenora::runner {

// Routes the host window's native messages to the Windows-only handlers (non-client DPI
// scaling at creation, the suggested rectangle on a DPI change, the title-bar theme on a
// colourisation change) and themes the title bar once the window exists.
class FiltroEventosWindows final : public QAbstractNativeEventFilter {
  public:
    explicit FiltroEventosWindows(QWindow& janela);
    bool nativeEventFilter(const QByteArray& tipo, void* mensagem, qintptr* resultado) override;

    // Creates the native window now and applies the title-bar theme to it.
    void prepararJanela();

  private:
    QWindow& _janela;
};

}  // namespace quenora::runner

#endif
