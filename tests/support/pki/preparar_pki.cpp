// The CTest fixture that makes the shared test PKI before the tests that use it.
#include <exception>
#include <iostream>

#include "support/pki/pki_compartilhada.h"

int main() {
    try {
        std::cout << quenora::teste::pastaPkiCompartilhada().string() << '\n';
        return 0;
    } catch (const std::exception& erro) {
        std::cerr << erro.what() << '\n';
        return 1;
    }
}
