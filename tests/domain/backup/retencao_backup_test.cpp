#include "services/backup/retencao_backup.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quenora {
namespace {

using namespace std::chrono;

std::string nome(int ano, unsigned mes, unsigned dia, int hora = 12) {
    return retencao_backup::nomeDoBackup(local_days{year{ano} / month{mes} / day{dia}} + hours{hora});
}

TEST(RetencaoBackup, NomeIdaEVoltaERecusaOutrosNomes) {
    const auto instante = local_days{year{2026} / 3 / 9} + hours{21} + minutes{5} + seconds{7};
    EXPECT_EQ(retencao_backup::nomeDoBackup(instante), "quenora-backup-20260309-210507.zip");
    EXPECT_EQ(retencao_backup::instanteDoNome("quenora-backup-20260309-210507.zip"), instante);
    for (const char* outro :
         {"quenora-backup-20260230-210507.zip", "quenora-backup-20260309-250507.zip",
          "quenora-backup-20260309-210507.zip.tmp", ".quenora-backup-20260309-210507.zip.tmp-1",
          "quenora-backup-20260309-210507 (2).zip", "notas.zip"}) {
        EXPECT_EQ(retencao_backup::instanteDoNome(outro), std::nullopt) << outro;
    }
}

struct CasoRetencao {
    const char* nome;
    std::vector<std::string> backups;
    int manterUltimos;
    std::vector<std::string> removidos;
};

class Retencao : public ::testing::TestWithParam<CasoRetencao> {};

TEST_P(Retencao, MantemOsUltimosEUmPorMesPorCincoAnos) {
    const auto hoje = local_days{year{2026} / 12 / 18};
    auto removidos = retencao_backup::aRemover(GetParam().backups, hoje, GetParam().manterUltimos);
    auto esperados = GetParam().removidos;
    std::sort(removidos.begin(), removidos.end());
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(removidos, esperados);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Retencao,
    ::testing::Values(
        // The two newest stay; of December only the newest counts as the month's, and the
        // November one is that month's.
        CasoRetencao{"ultimos_e_mensal",
                     {nome(2026, 12, 18), nome(2026, 12, 17), nome(2026, 12, 16), nome(2026, 12, 1),
                      nome(2026, 11, 30), nome(2026, 11, 2)},
                     2,
                     {nome(2026, 12, 16), nome(2026, 12, 1), nome(2026, 11, 2)}},
        // Sixty months back from December 2026 reach January 2022; December 2021 is out.
        CasoRetencao{"cinco_anos",
                     {nome(2026, 12, 18), nome(2022, 1, 5), nome(2021, 12, 31), nome(2019, 6, 1)},
                     1,
                     {nome(2021, 12, 31), nome(2019, 6, 1)}},
        // Other files in the folder are never chosen, whatever their number.
        CasoRetencao{"outros_arquivos",
                     {"notas.zip", ".quenora-backup-20261218-120000.zip.tmp-3", nome(2026, 12, 18),
                      nome(2026, 12, 17)},
                     1,
                     {nome(2026, 12, 17)}},
        CasoRetencao{"menos_que_o_limite", {nome(2026, 12, 18), nome(2026, 12, 18, 13)}, 30, {}}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace quenora
