#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "services/sefin/sefin_client.h"
#include "support/ambiente_teste.h"
#include "support/sandbox_fixture.h"

namespace quenora::teste {

// Time-outs far below the real ones, with room for a loaded machine.
inline TemposHttp temposDeTeste() {
    return {std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::seconds(20)};
}

// For the tests that wait for a time-out on purpose.
inline TemposHttp temposCurtos() {
    return {std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::milliseconds(1500)};
}

// A running sandbox with the program's settings pointed at it, and a client of the API.
class ComSandbox : public TesteComDocumentos {
  protected:
    void SetUp() override {
        TesteComDocumentos::SetUp();
        sandbox = std::make_unique<SandboxSefin>(opcoesSandbox());
        sandbox->apontarConfiguracoes();
        client = std::make_shared<SefinClient>(nullptr, temposDeTeste());
    }
    void TearDown() override {
        client.reset();
        sandbox.reset();
        TesteComDocumentos::TearDown();
    }
    virtual OpcoesSandbox opcoesSandbox() const { return {}; }

    void configurarTitular(const std::string& arquivo = "a1-3des.pfx", int ambiente = 2,
                           std::int64_t empresa = 1) {
        const auto& pki = PkiTeste::compartilhada();
        client->configurar(ambiente, pki.bytes(arquivo), empresa, pki.senha());
    }

    std::unique_ptr<SandboxSefin> sandbox;
    std::shared_ptr<SefinClient> client;
};

}  // namespace quenora::teste
