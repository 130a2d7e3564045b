#pragma once

#include <filesystem>

namespace quenora::teste {

// The folder of the test PKI (tools/pki/make-test-pki.sh), made once per day and script version
// and shared read-only by every test process: CTest runs each case in its own process, and the
// script's RSA keys take seconds. It lives under QUENORA_TEST_PKI_DIR, else under the build's
// tests/pki; the CTest fixture "pki_teste" makes it before the tests, and a test program run by
// hand makes it itself under a lock when it is missing. Tests never write into it: a test that
// needs a changed file copies it first.
std::filesystem::path pastaPkiCompartilhada();

}  // namespace quenora::teste
