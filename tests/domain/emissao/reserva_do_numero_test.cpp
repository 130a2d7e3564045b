// Two processes issuing for one company at once: each has its own connection to the same
// database file (and the same keyring). The reservation of the DPS number must hold across
// them, and a conflict must never reach the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <functional>
#include <set>
#include <thread>

#include "cenario_emissao.h"

namespace quenora::teste {
namespace {

// Hears the pipeline's diagnostic lines, so a test can act when one is written.
class LoggerObservado : public AppLogger {
  public:
    LoggerObservado() : AppLogger(false) {}

    bool esperarLinhaCom(const std::string& trecho, const std::function<bool()>& desistir) {
        std::unique_lock trava(_mutex);
        _mudou.wait(trava, [&] { return contem(trecho) || desistir(); });
        return contem(trecho);
    }
    void acordar() { _mudou.notify_all(); }

  protected:
    void escrever(std::string_view linha) noexcept override {
        {
            std::lock_guard trava(_mutex);
            _linhas.emplace_back(linha);
        }
        _mudou.notify_all();
    }

  private:
    bool contem(const std::string& trecho) const {
        return std::any_of(_linhas.begin(), _linhas.end(),
                           [&](const std::string& linha) { return linha.find(trecho) != std::string::npos; });
    }

    std::mutex _mutex;
    std::condition_variable _mudou;
    std::vector<std::string> _linhas;
};

using ReservaDoNumero = ComSandbox;

TEST_F(ReservaDoNumero, DoisProcessosEmitindoJuntosTemNumerosDistintosESemConflito) {
    const std::int64_t tomadorId = prepararEmissao();
    Cenario outro(documentos(), tempos(), cenario->store);
    constexpr int kRodadas = 8;
    // Each round both start together, so both reach the reservation at about the same moment.
    std::barrier largada(2);
    auto emitirEm = [&](Cenario& processo, std::vector<EmissaoOutput>& saidas) {
        for (int i = 0; i < kRodadas; ++i) {
            largada.arrive_and_wait();
            try {
                saidas.push_back(processo.emissao->emitir(processo.entrada(tomadorId)));
            } catch (const std::exception& erro) {
                saidas.push_back({.erros = {textoDoErro(erro)}});
            }
        }
    };
    std::vector<EmissaoOutput> saidasA;
    std::vector<EmissaoOutput> saidasB;
    {
        std::jthread a(emitirEm, std::ref(*cenario), std::ref(saidasA));
        std::jthread b(emitirEm, std::ref(outro), std::ref(saidasB));
    }

    std::set<std::int64_t> numeros;
    for (const auto* saidas : {&saidasA, &saidasB}) {
        for (const auto& saida : *saidas) {
            EXPECT_TRUE(saida.sucesso) << (saida.erros.empty() ? "" : saida.erros.front());
            ASSERT_TRUE(saida.notaId.has_value());
            const Nota nota = cenario->nota(*saida.notaId);
            EXPECT_EQ(nota.status, 2);
            numeros.insert(nota.numeroDps);
        }
    }
    EXPECT_EQ(numeros.size(), 2u * kRodadas);
    const auto documentosEmitidos = emitidas();
    std::set<std::int64_t> numerosEmitidos;
    for (const auto& documento : documentosEmitidos) {
        numerosEmitidos.insert(documento.at("nDps").get<std::int64_t>());
    }
    EXPECT_EQ(documentosEmitidos.size(), 2u * kRodadas) << "uma NFS-e por emissão, nenhuma em dobro";
    EXPECT_EQ(numerosEmitidos, numeros);
}

// Another process holds the database past the busy timeout: the reservation is tried again
// once it is free, and the user sees an ordinary issue.
TEST_F(ReservaDoNumero, BancoOcupadoPorOutroProcessoEhEsperadoSemErro) {
    auto logger = std::make_shared<LoggerObservado>();
    Cenario processo(documentos(), tempos(), nullptr, logger);
    processo.criarEmpresa();
    processo.importarCertificado();
    const std::int64_t tomadorId = processo.criarTomador();

    AppDatabase outraConexao(documentos() / "quenora.sqlite");
    std::mutex mutex;
    std::condition_variable sinal;
    bool ocupado = false;
    std::atomic<bool> terminou = false;
    std::jthread escritor([&] {
        outraConexao.transaction([&] {
            {
                std::lock_guard trava(mutex);
                ocupado = true;
            }
            sinal.notify_all();
            logger->esperarLinhaCom("reserva do número em conflito", [&] { return terminou.load(); });
        });
    });
    {
        std::unique_lock trava(mutex);
        sinal.wait(trava, [&] { return ocupado; });
    }

    EmissaoOutput saida;
    try {
        saida = processo.emissao->emitir(processo.entrada(tomadorId));
    } catch (const std::exception& erro) {
        saida.erros.push_back(textoDoErro(erro));
    }
    terminou = true;
    logger->acordar();
    escritor.join();

    EXPECT_TRUE(saida.sucesso) << (saida.erros.empty() ? "" : saida.erros.front());
    EXPECT_EQ(emitidas().size(), 1u);
}

}  // namespace
}  // namespace quenora::teste
