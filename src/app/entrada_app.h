#pragma once

#include <QStringList>

#include "app/plataforma/plugins_plataforma.h"

class QQuickView;

#if defined(_WIN32)
#define QUENORA_APP_EXPORT __declspec(dllexport)
#else
#define QUENORA_APP_EXPORT __attribute__((visibility("default")))
#endif

// The application library's one exported entry: the host's view (engine and window), the
// command-line arguments without the program name, and the platform plug-ins. Returns 0 once
// the root view is loaded (the host then shows the window and runs the event loop), non-zero
// when it could not be created.
extern "C" QUENORA_APP_EXPORT int quenoraMain(QQuickView* view, const QStringList& argumentos,
                                              const quenora::PluginsPlataforma& plugins);

using QuenoraMainFn = int (*)(QQuickView*, const QStringList&, const quenora::PluginsPlataforma&);

inline constexpr const char* kQuenoraMainSimbolo = "quenoraMain";
