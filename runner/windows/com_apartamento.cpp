#include "com_apartamento.h"

#include <objbase.h>

namespace quenora::runner::windows {

ComApartamento::ComApartamento() {
    _inicializado = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComApartamento::~ComApartamento() {
    // Only a successful initialisation (S_OK or S_FALSE) is balanced.
    if (_inicializado) {
        CoUninitialize();
    }
}

}  // namespace quenora::runner::windows
