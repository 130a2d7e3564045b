#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "app/registro_servicos.h"
#include "app/routes/app_pages.h"
#include "app/routes/contexto_rota.h"

namespace quenora {

// One open page as QML sees it: its route, parameters and arguments, and its controller.
// Holds what the page looked up until the page's view is destroyed (liberar), so a view in
// its exit transition never sees its controller vanish.
class PaginaContexto : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString rota READ rota CONSTANT)
    Q_PROPERTY(QString caminho READ caminho CONSTANT)
    Q_PROPERTY(QVariantMap parametros READ parametros CONSTANT)
    Q_PROPERTY(QVariantMap argumentos READ argumentos CONSTANT)
    Q_PROPERTY(QString titulo READ titulo CONSTANT)
    Q_PROPERTY(QString icone READ icone CONSTANT)
    Q_PROPERTY(int indiceNavegacao READ indiceNavegacao CONSTANT)
    Q_PROPERTY(QUrl pagina READ pagina CONSTANT)
    Q_PROPERTY(QObject* controlador READ controlador CONSTANT)

  public:
    PaginaContexto(RegistroServicos& registro, const Rota& rota, ContextoRota contexto, QObject* pai);

    RegistroServicos::PaginaId paginaId() const { return _contexto.pagina; }
    const ContextoRota& contexto() const { return _contexto; }
    QString rota() const { return _contexto.nome; }
    QString caminho() const { return _contexto.caminho; }
    QVariantMap parametros() const { return _contexto.parametros; }
    QVariantMap argumentos() const { return _contexto.argumentos; }
    QString titulo() const { return _titulo; }
    QString icone() const { return _rota.icone; }
    int indiceNavegacao() const { return _rota.indiceNavegacao; }
    QUrl pagina() const { return _rota.pagina; }

    // The page's controller from the registry, looked up once, on first use.
    QObject* controlador();

    // The page's view is gone: drop what it held, then this object.
    Q_INVOKABLE void liberar();

  signals:
    // The page is on top again after the page above it was closed.
    void visivelNovamente();

  private:
    RegistroServicos& _registro;
    const Rota& _rota;
    ContextoRota _contexto;
    QString _titulo;
    std::shared_ptr<QObject> _controlador;
    bool _controladorBuscado = false;
    bool _liberado = false;
};

}  // namespace quenora
