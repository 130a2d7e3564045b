// sefin-sandbox: a local stand-in for the national NFS-e API and the CNPJ lookup service,
// for tests, support and demonstrations. Loopback addresses only.

#include <arpa/inet.h>
#include <libxml/parser.h>
#include <signal.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/configuracoes.h"
#include "servidor_sandbox.h"

namespace {

// Raw string handed to app.footer in main, so it is printed as typed, line breaks included, after
// the option list of the help. It documents routes, error codes and fault types that live in other
// sources; a change to any of them has to be repeated here by hand.
constexpr const char* kAjuda = R"(
Rotas (HTTPS com certificado de cliente obrigatório, verificado contra --ca-clientes):
  POST /SefinNacional/nfse                 {"dpsXmlGZipB64": ...} -> 201 com tipoAmbiente, versaoAplicativo,
                                           dataHoraProcessamento, idDps, chaveAcesso, nfseXmlGZipB64
  GET  /SefinNacional/dps/{idDps}          -> 200 com chaveAcesso; 404 quando desconhecida
  GET  /SefinNacional/nfse/{chave}         -> 200 com nfseXmlGZipB64; 404 quando desconhecida
  POST /SefinNacional/nfse/{chave}/eventos {"pedidoRegistroEventoXmlGZipB64": ...} -> 201 com eventoXmlGZipB64
  GET  /SefinNacional/nfse/{chave}/eventos/101101/1 -> 200 com eventoXmlGZipB64; 404 quando não há evento
  GET  /cnpj/{14 dígitos}                  consulta de CNPJ (também na --porta-cnpj, sem certificado de cliente)

Erros: POST /nfse responde {"erros":[{"codigo","descricao","complemento","mensagem"}], ...}; as consultas e
as rotas de eventos, {"erro":{"codigo","descricao","complemento","mensagem"}, "tipoAmbiente", ...}.
PUT /formato-erros {"capitalizado":true} passa a usar "Codigo", "Descricao", ... (como alguns relatam).
  E1235  corpo, Base64/gzip ou leiaute (esquema) do XML inválido
  E1206  assinatura do documento não confere
  E1207  certificado da assinatura fora da AC de teste, vencido, ou de outro CNPJ
  E0008  dhEmi posterior ao relógio do servidor (veja --desvio-relogio)
  E0014  (ambiente, CNPJ, série, nDPS, cLocEmi) já gerou uma NFS-e
  E0116  município em --municipios-exigem-im e DPS sem IM
  E0120  município fora da lista e DPS com IM
  E0801  evento para chave desconhecida; E0811 autor do evento não é o emitente; E0840 NFS-e já cancelada

Controle (HTTP simples em --porta-controle):
  GET /saude; GET|POST|DELETE /falhas; GET|PUT /relogio {"desvioSegundos":N};
  GET|PUT /municipios-exigem-im {"municipios":[...]}; GET /documentos;
  GET /requisicoes, GET /requisicoes/ultima, DELETE /requisicoes; PUT /formato-erros {"capitalizado":bool}

Falhas (POST /falhas com um objeto ou uma lista, ou --falha na partida), usadas nas próximas N requisições:
  {"rota":"emitir|eventos|consultarDps|consultarNfse|consultarEvento|cnpj|*", "tipo":..., "vezes":N, ...}
  tipo: erro (codigo, descricao, complemento, status=400) | resposta (status, corpo, contentType)
        atraso (atrasoMs) | travar (atrasoMs, padrão 10 min; depois fecha a conexão) | reset | soltar
        vazio500 | jsonMalformado (status=200) | gzipInvalido | 429 | aceitarESoltar (emite e fecha sem responder)
        alterarResposta (processa e sobrepõe à resposta os membros do objeto JSON em corpo; null remove)

Ambiente de Dados Nacional (ADN), mesmo servidor e certificado de cliente; o contribuinte é o CNPJ do certificado:
  GET  [/producao]/contribuintes/DFe/{NSU}?lote=true[&cnpjConsulta=]  até 50 documentos após o NSU
  GET  [/producao]/contribuintes/NFSe/{chave}/Eventos                 eventos da NFS-e
  (sem /producao: homologação; rotas de falha adnDfe e adnEventos; 404 NENHUM_DOCUMENTO_LOCALIZADO)
  Controle: POST /adn/nfse {"cnpjPrestador", "tomador":{...}, ...} NFS-e emitida fora (emissor nacional);
            POST /adn/cancelamento {"chaveAcesso", "tipoEvento"} cancelamento pelo município (por ofício);
            POST /adn/dfe {"cnpj", "tipoDocumento", "xml"|"arquivoXml", ...} documento bruto

Ao escutar, escreve {"porta":..,"portaCnpj":..,"portaControle":..} numa linha da saída padrão e em
--arquivo-portas. Termina com SIGTERM ou SIGINT.
)";

// Decides by the address itself and resolves no names: besides the literal "localhost", a host
// must parse as a numeric IPv4 or IPv6 address, so any other name is refused.
bool ehLoopback(const std::string& host) {
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Splits on commas, skips empty items and drops repeats through the set: "4205407,,4205407" yields
// one code. Spaces are kept as part of the item, so "a, b" stores " b", which would not equal a
// code without the space.
std::set<std::string> listaDeMunicipios(const std::string& texto) {
    std::set<std::string> municipios;
    std::stringstream entrada(texto);
    std::string item;
    while (std::getline(entrada, item, ',')) {
        if (!item.empty()) {
            municipios.insert(item);
        }
    }
    return municipios;
}

// Writes to a sibling ".tmp" file and renames it over the target. Both are in the same directory,
// so the rename replaces the name in one step and a process polling for the file does not find it
// half written.
void gravarAtomico(const std::filesystem::path& arquivo, const std::string& conteudo) {
    const auto temporario = arquivo.string() + ".tmp";
    {
        std::ofstream saida(temporario, std::ios::trunc);
        saida << conteudo << "\n";
        if (!saida) {
            throw std::runtime_error("não foi possível gravar " + temporario);
        }
    }
    // Must stay outside the inner block: closing the stream at the end of that block flushes the
    // text, and only then may the file take its final name.
    std::filesystem::rename(temporario, arquivo);
}

}  // namespace

// Parses the options, starts the servers, announces their ports and then sleeps until SIGTERM or
// SIGINT. Failures after the parse end in the catch below, with a message on standard error and
// exit status 1.
int main(int argc, char** argv) {
    using quenora::sandbox::ConfiguracaoSandbox;

    CLI::App app{"sefin-sandbox: servidor local que imita a API nacional da NFS-e e a consulta de CNPJ"};
    app.footer(kAjuda);
    ConfiguracaoSandbox cfg;
    std::string pki;
    std::string municipios;
    std::string arquivoPortas;
    std::vector<std::string> falhas;
    long long desvio = 0;
    // Set before the options are declared, so this is the default and --assets overrides it during
    // the parse.
    cfg.pastaAssets = quenora::configuracoes::pastaAssets();
    app.add_option("--banco", cfg.banco, "Arquivo SQLite dos documentos emitidos (mantidos entre execuções)")
        ->required();
    app.add_option("--pki", pki, "Pasta da PKI de teste (servidor.pem, servidor.key, cadeia.pem)");
    app.add_option("--certificado", cfg.certificado, "Certificado do servidor (PEM, com a cadeia)");
    app.add_option("--chave", cfg.chave, "Chave privada do servidor (PEM)");
    app.add_option("--ca-clientes", cfg.caClientes,
                   "AC em que os certificados de cliente devem confiar (PEM)");
    app.add_option("--host", cfg.host, "Endereço de loopback")->capture_default_str();
    app.add_option("--porta", cfg.porta, "Porta da API (TLS mútuo); 0 = livre")->capture_default_str();
    app.add_option("--porta-cnpj", cfg.portaCnpj, "Porta da consulta de CNPJ (TLS); 0 = livre")
        ->capture_default_str();
    app.add_option("--porta-controle", cfg.portaControle, "Porta de controle (HTTP); 0 = livre")
        ->capture_default_str();
    app.add_option("--arquivo-portas", arquivoPortas, "Arquivo onde gravar as portas escolhidas");
    app.add_option("--assets", cfg.pastaAssets,
                   "Pasta dos assets (tabelas/municipios.json, tabelas/ctribnac.json)");
    app.add_option("--municipios-exigem-im", municipios,
                   "Códigos IBGE, separados por vírgula, que exigem a IM");
    app.add_option("--desvio-relogio", desvio,
                   "Segundos somados ao relógio do servidor (negativo: atrasado)");
    app.add_option("--aliquota-padrao", cfg.aliquotaPadrao,
                   "Alíquota do ISS × 100 quando a DPS não traz pAliq")
        ->capture_default_str();
    app.add_option("--falha", falhas, "Falha programada na partida (JSON, como em POST /falhas)");
    app.add_flag("--verboso", cfg.verboso, "Escreve cada requisição na saída de erro");
    // The macro returns from main by itself when the help is asked for or the arguments are wrong,
    // so nothing below runs in those cases. The variables bound above have their final values only
    // after this line.
    CLI11_PARSE(app, argc, argv);

    try {
        // --pki fills just the paths not given explicitly: with --pki p and --chave k.pem, the key
        // is k.pem while the certificate and the CA come from p.
        if (!pki.empty()) {
            if (cfg.certificado.empty()) {
                cfg.certificado = std::filesystem::path(pki) / "servidor.pem";
            }
            if (cfg.chave.empty()) {
                cfg.chave = std::filesystem::path(pki) / "servidor.key";
            }
            if (cfg.caClientes.empty()) {
                cfg.caClientes = std::filesystem::path(pki) / "cadeia.pem";
            }
        }
        if (cfg.certificado.empty() || cfg.chave.empty() || cfg.caClientes.empty()) {
            throw std::runtime_error("informe --pki ou --certificado, --chave e --ca-clientes");
        }
        // Checked before any socket is opened, so a wrong --host ends the program without having
        // listened anywhere.
        if (!ehLoopback(cfg.host)) {
            throw std::runtime_error(
                "o sandbox só escuta em endereços de loopback (127.0.0.0/8, ::1, localhost)");
        }
        cfg.municipiosExigemIm = listaDeMunicipios(municipios);
        cfg.desvioRelogio = std::chrono::seconds(desvio);
        for (const auto& falha : falhas) {
            // Malformed JSON throws here, so a mistyped --falha stops the start instead of being
            // ignored.
            cfg.falhasIniciais.push_back(quenora::sandbox::Falha::deJson(nlohmann::json::parse(falha)));
        }

        // Signals are taken by sigwait below; every thread started later inherits the mask.
        sigset_t sinais;
        sigemptyset(&sinais);
        sigaddset(&sinais, SIGTERM);
        sigaddset(&sinais, SIGINT);
        // Has to come before the server creates its threads. A thread started earlier would keep
        // the signals unblocked and could be given SIGTERM, whose default action ends the process
        // without passing through sigwait.
        pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
        // Writing to a socket whose peer has gone raises SIGPIPE, which by default ends the
        // process; ignored, the write just returns an error.
        signal(SIGPIPE, SIG_IGN);

        // libxml2's global state is set up here, before the server threads parse anything.
        xmlInitParser();
        quenora::sandbox::ServidorSandbox servidor(cfg);
        servidor.iniciar();
        // Read after iniciar, because a port given as 0 is only known once the socket is bound.
        const std::string portas = nlohmann::json{
            {"porta", servidor.porta()},
            {"portaCnpj", servidor.portaCnpj()},
            {"portaControle",
             servidor.portaControle()}}.dump();
        // The file comes before the line on standard output, so whoever waits for that line can
        // already open the file.
        if (!arquivoPortas.empty()) {
            gravarAtomico(arquivoPortas, portas);
        }
        // endl flushes the line, which matters when the output is a pipe: a parent process waiting
        // for the ports would otherwise see nothing while main blocks in sigwait.
        std::cout << portas << std::endl;

        int sinal = 0;
        sigwait(&sinais, &sinal);
        // Idle keep-alive connections hold worker threads; the documents are already committed,
        // so the process may end without waiting for them.
        std::thread([] {
            // A deadline for the stop below: after 300 ms the process ends with status 0, skipping
            // destructors and exit handlers. If parar finishes sooner, main returns 0 first and
            // this thread dies with the process.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::_Exit(0);
        }).detach();
        servidor.parar();
        return 0;
    } catch (const std::exception& erro) {
        std::cerr << "sefin-sandbox: " << erro.what() << std::endl;
        return 1;
    }
}
