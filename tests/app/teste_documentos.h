#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

// A fresh documents folder (QUENORA_DOCUMENTS_DIR) for the lifetime of the object.
class DocumentosTemporarios {
  public:
    DocumentosTemporarios() { qputenv("QUENORA_DOCUMENTS_DIR", _pasta.path().toUtf8()); }
    ~DocumentosTemporarios() { qunsetenv("QUENORA_DOCUMENTS_DIR"); }
    QString caminho() const { return _pasta.path(); }

  private:
    QTemporaryDir _pasta;
};
