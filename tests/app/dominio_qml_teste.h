#pragma once

#include <QObject>

#include "app/executor_dominio.h"

// "Dominio" in the Qt Quick Tests: waits for the domain calls and for their answers on the UI
// thread, instead of sleeping.
class DominioQmlTeste : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    Q_INVOKABLE bool aguardarRespostas(int msTimeout = 8000) const {
        return quenora::ExecutorDominio::aguardarRespostas(msTimeout);
    }
};
