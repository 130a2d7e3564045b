/*
 * Keeps a fixed company table in memory and shapes a row of it as the JSON answer of a CNPJ
 * lookup. A caller finds a row by CNPJ and passes it to the answer builder, which copies the
 * uneven fields exactly as the table holds them. The odd rows are therefore deliberate test data:
 * tidying them would remove the cases they provide.
 */
#include "cadastro_empresas.h"

#include <algorithm>

namespace quenora::sandbox {

using nlohmann::json;

const std::vector<EmpresaCadastro>& empresasCadastradas() {
    // Built on the first call, and thread-safe as a local static. Rows are filled by position, so
    // a new field in the struct must be placed in the same order here. Only the JSON fields
    // (number, complement, IBGE code, e-mail) may take nullptr, which becomes JSON null; an absent
    // municipal registration is std::nullopt.
    static const std::vector<EmpresaCadastro> empresas = {
        // The provider of the test PKI's A1 certificates.
        {"11222333000181", "EMPRESA TESTE LTDA", "EMPRESA TESTE", "RUA", "DAS FLORES", "100", "SALA 2",
         "CENTRO", "88010000", "SC", "Santa Catarina", "Florianópolis", 4205407, "4205407",
         "contato@empresateste.com.br", "4833334444", "12345"},
        // No number, empty complement, no e-mail, CEP with a hyphen.
        {"11444777000161", "COMERCIO EXEMPLO LTDA", "", "AVENIDA", "PAULISTA", nullptr, "", "BELA VISTA",
         "01310-100", "SP", "São Paulo", "São Paulo", 3550308, "3550308", nullptr, "1130304040",
         std::nullopt},
        // Street type already in the street name, empty number, IBGE code as text.
        {"12345678000195", "SERVICOS AUGUSTA LTDA", "AUGUSTA", "RUA", "RUA AUGUSTA", "", nullptr,
         "CONSOLACAO", "01305000", "SP", "São Paulo", "São Paulo", "3550308", "3550308",
         "financeiro@augusta.com.br", "1132325050", std::nullopt},
        // IBGE code of six characters.
        {"98765432000198", "IBGE INCOMPLETO LTDA", "", "RUA", "DAS PALMEIRAS", "20", nullptr, "CENTRO",
         "88015100", "SC", "Santa Catarina", "Florianópolis", "420540", "4205407", nullptr, "4832320000",
         std::nullopt},
        // CEP of seven digits.
        {"33815606000134", "CEP INCOMPLETO LTDA", "", "RUA", "DOS ANDRADAS", "500", nullptr, "CENTRO",
         "8801000", "SC", "Santa Catarina", "Florianópolis", 4205407, "4205407", nullptr, "4832321111",
         std::nullopt},
        {"60546091000197", "TOMADOR EXEMPLO SA", "TOMADOR EXEMPLO", "RUA", "XV DE NOVEMBRO", "1500",
         "ANDAR 3", "CENTRO", "80020310", "PR", "Paraná", "Curitiba", 4106902, "4106902",
         "nfe@tomadorexemplo.com.br", "4130301010", std::nullopt},
        // Alphanumeric CNPJ (registrations from July 2026).
        {"12ABC34501DE35", "ALFA NOVA SERVICOS LTDA", "ALFA NOVA", "RUA", "DAS GAIVOTAS", "77", nullptr,
         "CENTRO", "88010100", "SC", "Santa Catarina", "Florianópolis", 4205407, "4205407",
         "contato@alfanova.com.br", "4833335555", std::nullopt},
    };
    return empresas;
}

// Compares the whole text, so the CNPJ must come without punctuation and with capital letters:
// "11222333000181" is found, "11.222.333/0001-81" is not. The result is a copy, which the caller
// may change without touching the table.
std::optional<EmpresaCadastro> buscarEmpresa(const std::string& cnpj) {
    const auto& empresas = empresasCadastradas();
    const auto it =
        std::find_if(empresas.begin(), empresas.end(), [&](const auto& e) { return e.cnpj == cnpj; });
    if (it == empresas.end()) {
        return std::nullopt;
    }
    return *it;
}

// Expects a CNPJ of 14 characters and a phone that starts with a two-digit area code; substr
// throws std::out_of_range when the CNPJ has fewer than 12 characters or the phone fewer than 2.
// The row's own municipality code and municipal registration are not part of the answer.
json respostaConsultaCnpj(const EmpresaCadastro& empresa) {
    // The CNPJ is cut by position, which also suits letters: "12ABC34501DE35" gives root
    // "12ABC345", order "01DE" and check digits "35".
    const std::string raiz = empresa.cnpj.substr(0, 8);
    // Each inner pair must keep a text key and one value, or the library would build an array
    // instead of an object. Size, legal nature, dates and activity are the same for each company.
    // An empty trade name is sent as null, while an empty number or complement stays as the row
    // has it. The phone "4833334444" is split into "48" and "33334444", and the IBGE code keeps
    // its type, number or text.
    return json{
        {"cnpj_raiz", raiz},
        {"razao_social", empresa.razaoSocial},
        {"capital_social", "10000.00"},
        {"responsavel_federativo", ""},
        {"atualizado_em", "2025-01-15T03:00:00.000Z"},
        {"porte", {{"id", "03"}, {"descricao", "Empresa de Pequeno Porte"}}},
        {"natureza_juridica", {{"id", "2062"}, {"descricao", "Sociedade Empresária Limitada"}}},
        {"simples", {{"simples", "Sim"}, {"mei", "Não"}}},
        {"estabelecimento",
         {
             {"cnpj", empresa.cnpj},
             {"cnpj_raiz", raiz},
             {"cnpj_ordem", empresa.cnpj.substr(8, 4)},
             {"cnpj_digito_verificador", empresa.cnpj.substr(12, 2)},
             {"tipo", "Matriz"},
             {"nome_fantasia", empresa.nomeFantasia.empty() ? json(nullptr) : json(empresa.nomeFantasia)},
             {"situacao_cadastral", "Ativa"},
             {"data_situacao_cadastral", "2015-03-10"},
             {"data_inicio_atividade", "2015-03-10"},
             {"tipo_logradouro", empresa.tipoLogradouro},
             {"logradouro", empresa.logradouro},
             {"numero", empresa.numero},
             {"complemento", empresa.complemento},
             {"bairro", empresa.bairro},
             {"cep", empresa.cep},
             {"ddd1", empresa.telefone.substr(0, 2)},
             {"telefone1", empresa.telefone.substr(2)},
             {"email", empresa.email},
             {"atividade_principal",
              {{"id", "6201501"},
               {"secao", "J"},
               {"descricao", "Desenvolvimento de programas de computador sob encomenda"}}},
             {"pais", {{"id", "1"}, {"iso2", "BR"}, {"nome", "Brasil"}}},
             {"estado", {{"id", 1}, {"nome", empresa.nomeEstado}, {"sigla", empresa.uf}}},
             {"cidade", {{"id", 1}, {"nome", empresa.nomeCidade}, {"ibge_id", empresa.ibgeId}}},
             {"inscricoes_estaduais", json::array()},
         }},
    };
}

}  // namespace quenora::sandbox
