#pragma once

#include <QObject>
#include <QThread>

#include <memory>
#include <utility>

namespace quenora {

// A QObject owned by shared_ptrs (the registry, work in flight, a page). The last owner may be
// a pool thread: then the object is deleted later on its own thread, never across threads.
template <class T, class... Args>
std::shared_ptr<T> criarQObjectCompartilhado(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* objeto) {
        if (QThread::currentThread() == objeto->thread()) {
            delete objeto;
        } else {
            objeto->deleteLater();
        }
    });
}

}  // namespace quenora
