#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/resumo/tetos_simples.h"

namespace quenora {

class AppDatabase;

// A competência's figures. Only authorised notes count towards the totals; cancelled and
// substituted notes are counted apart (a substitute is itself an authorised note).
struct FigurasCompetencia {
    std::string competencia;  // AAAA-MM
    std::int64_t quantidade = 0;
    std::int64_t totalCentavos = 0;
    std::int64_t issRetidoCentavos = 0;
    // ISS of the notes not withheld whose base and rate are known (the provider pays it).
    std::int64_t issDevidoCentavos = 0;
    std::int64_t valorLiquidoCentavos = 0;
    std::int64_t canceladas = 0;
    std::int64_t canceladasCentavos = 0;
    std::int64_t substituidas = 0;
    std::int64_t substituidasCentavos = 0;

    bool operator==(const FigurasCompetencia&) const = default;
};

struct TotalAno {
    int ano = 0;
    std::int64_t quantidade = 0;
    std::int64_t totalCentavos = 0;
    std::int64_t issRetidoCentavos = 0;

    bool operator==(const TotalAno&) const = default;
};

struct ClienteResumo {
    std::int64_t tomadorId = 0;
    std::string nome;
    std::int64_t quantidade = 0;
    std::int64_t totalCentavos = 0;

    bool operator==(const ClienteResumo&) const = default;
};

// The revenue the ceiling is measured against and how close it is.
struct SituacaoTeto {
    enum class Nivel { normal, atencao, excedido };
    static constexpr int kAtencaoPercentual = 80;

    TetoSimples teto;
    std::int64_t receitaCentavos = 0;
    double fracao = 0;  // receita / limite
    Nivel nivel = Nivel::normal;

    bool operator==(const SituacaoTeto&) const = default;
};

struct Resumo {
    std::string competencia;
    std::vector<FigurasCompetencia> meses;  // the 12 competências up to `competencia`, oldest first
    std::int64_t receita12MesesCentavos = 0;
    TotalAno ano;
    std::vector<ClienteResumo> principaisClientes;  // the 12 months' biggest, at most five
    std::optional<SituacaoTeto> teto;               // none for a company outside the Simples

    const FigurasCompetencia& mes() const { return meses.back(); }

    bool operator==(const Resumo&) const = default;
};

// What a company earned and owes in one environment, read from its notes: one query for the
// months (the year's figures come from them) and one for the customers, each served by the
// covering index idx_notas_resumo.
class ResumoService {
  public:
    static constexpr int kMeses = 12;
    static constexpr int kPrincipaisClientes = 5;

    ResumoService(std::shared_ptr<AppDatabase> db, TetosSimples tetos);

    // Figures up to the competência "AAAA-MM" (ValidationException otherwise; a competência in the
    // future is allowed, it simply has no notes).
    Resumo resumir(std::int64_t empresaId, int ambiente, const std::string& competencia) const;

    // The statements, for checking their query plans.
    static const char* sqlMeses();
    static const char* sqlPrincipaisClientes();

  private:
    std::vector<FigurasCompetencia> _meses(std::int64_t empresaId, int ambiente,
                                           const std::vector<std::string>& competencias) const;
    std::vector<ClienteResumo> _principaisClientes(std::int64_t empresaId, int ambiente,
                                                   const std::string& de, const std::string& ate) const;
    std::optional<SituacaoTeto> _teto(std::int64_t empresaId, const std::string& competencia,
                                      std::int64_t receita12Meses, const TotalAno& ano) const;

    std::shared_ptr<AppDatabase> _db;
    TetosSimples _tetos;
};

}  // namespace quenora
