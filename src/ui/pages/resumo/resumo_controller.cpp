/*
 * Runs the monthly summary page: it follows the active company, loads a Resumo for the chosen
 * month and shapes it into bars, cards, ceiling texts and client lines for QML. onInit starts the
 * observation; company changes, route notifications and month changes all lead to carregar, which
 * calls ResumoService on the executor and emits resumoChanged. The list and ceiling getters only
 * format the _resumo held at that moment. _geracao discards replies to older loads, and _fechado
 * stops company updates after onClose. gerarRelatorio works on copies of this state and writes a
 * PDF with a CSV beside it.
 */
#include "ui/pages/resumo/resumo_controller.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/executor_dominio.h"
#include "app/routes/app_routes.h"
#include "core/formatters/moeda_formatter.h"
#include "core/validators/competencia_validator.h"
#include "data/repositories/empresa_repo.h"
#include "platform/relogio.h"
#include "platform/save_file_dialog.h"
#include "services/arquivos/arquivo_atomico.h"
#include "services/arquivos/relatorio_mes_pdf_builder.h"
#include "services/resumo/relatorio_mes_csv.h"

namespace quenora {

namespace {

// Both month tables are indexed by the month number minus one, so month 3 gives "março" and "mar".
constexpr std::array<const char*, 12> kMeses = {"janeiro",  "fevereiro", "março",    "abril",
                                                "maio",     "junho",     "julho",    "agosto",
                                                "setembro", "outubro",   "novembro", "dezembro"};
constexpr std::array<const char*, 12> kMesesCurtos = {"jan", "fev", "mar", "abr", "mai", "jun",
                                                      "jul", "ago", "set", "out", "nov", "dez"};

QString q(const std::string& texto) {
    return QString::fromStdString(texto);
}

std::string moeda(std::int64_t centavos) {
    return MoedaFormatter::format(centavos);
}

// Only exactly 1 takes the singular: "1 nota", but "0 notas".
std::string plural(std::int64_t n, const char* singular, const char* plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// Takes a fraction, not a percentage: 0.8534 becomes "85,3 %", with the decimal comma used in
// Portuguese.
std::string percentual(double fracao) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%.1f", fracao * 100);
    std::string s = texto;
    std::replace(s.begin(), s.end(), '.', ',');
    return s + " %";
}

// The zero padding matters beyond looks: "2024-09" sorts before "2024-10" as plain text, and
// podeAvancar compares months that way.
std::string competenciaDe(std::chrono::year_month mes) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d-%02u", static_cast<int>(mes.year()),
                  static_cast<unsigned>(mes.month()));
    return texto;
}

std::optional<std::chrono::year_month> anoMes(const std::string& competencia) {
    const auto am = CompetenciaValidator::lerPadrao(competencia);
    if (!am) {
        return std::nullopt;
    }
    return std::chrono::year{am->ano} / std::chrono::month{static_cast<unsigned>(am->mes)};
}

// Only the first byte is changed, which is enough for the month names because each begins with an
// ASCII letter ("março" becomes "Março").
std::string capitalizada(std::string texto) {
    if (!texto.empty()) {
        texto[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(texto[0])));
    }
    return texto;
}

std::string rotuloCurto(const std::string& competencia) {
    const auto am = CompetenciaValidator::lerPadrao(competencia);
    // The year is in the title and the tooltip; a narrow bar has room for the month only.
    return am ? std::string(kMesesCurtos[static_cast<std::size_t>(am->mes - 1)]) : competencia;
}

// The authorised count is shown even when it is zero, the other two only when above zero: "3 notas
// autorizadas · 1 cancelada".
std::string resumoDaFiguras(const FigurasCompetencia& m) {
    std::string texto = plural(m.quantidade, "nota autorizada", "notas autorizadas");
    if (m.canceladas > 0) {
        texto += " · " + plural(m.canceladas, "cancelada", "canceladas");
    }
    if (m.substituidas > 0) {
        texto += " · " + plural(m.substituidas, "substituída", "substituídas");
    }
    return texto;
}

// The report's CSV beside the PDF under the same name; an existing file of that name is kept
// (the user chose to replace the PDF, not anything else).
std::filesystem::path gravarCsvAoLado(const std::filesystem::path& pdf, const std::string& csv) {
    auto destino = pdf;
    destino.replace_extension(".csv");
    // The content goes to a temporary file first, so a half-written CSV does not appear under the
    // final name.
    const auto temporario = arquivo_atomico::criarTemporarioAoLado(destino);
    try {
        std::ofstream saida(temporario, std::ios::binary | std::ios::trunc);
        saida.write(csv.data(), static_cast<std::streamsize>(csv.size()));
        // Closing flushes what is still buffered, so the check comes after it and catches a failed
        // open, write or flush alike.
        saida.close();
        if (!saida) {
            throw std::filesystem::filesystem_error("Falha ao gravar o CSV", temporario,
                                                    std::make_error_code(std::errc::io_error));
        }
        // The path that comes back is passed on, and the final message names that file instead of
        // assuming destino.
        return arquivo_atomico::colocarSemSubstituir(temporario, destino);
    } catch (...) {
        // The overload with an error code does not throw, so a failed clean-up cannot replace the
        // error being passed on.
        std::error_code ignorado;
        std::filesystem::remove(temporario, ignorado);
        throw;
    }
}

}  // namespace

ResumoController::ResumoController(Servicos servicos, QObject* pai)
    : QObject(pai), _servicos(std::move(servicos)) {
    // The clock has to be in place before competenciaAtual, which the constructor calls to start
    // on the current month.
    if (!_servicos.relogio) {
        _servicos.relogio = Relogio::sistema();
    }
    _competencia = competenciaAtual();
}

ResumoController::~ResumoController() = default;

// The instant is converted to local time before it is cut to a day, so the month turns at local
// midnight: 22:00 on 30 April in a UTC-3 zone is still April, though already May in UTC.
std::string ResumoController::competenciaAtual() const {
    const auto local = _servicos.relogio->paraLocal(_servicos.relogio->agora());
    const std::chrono::year_month_day dia{std::chrono::floor<std::chrono::days>(local)};
    return competenciaDe(dia.year() / dia.month());
}

std::string ResumoController::mesPorExtenso(const std::string& competencia) {
    const auto am = CompetenciaValidator::lerPadrao(competencia);
    return am ? std::string(kMeses[static_cast<std::size_t>(am->mes - 1)]) + " de " + std::to_string(am->ano)
              : competencia;
}

void ResumoController::onInit() {
    if (_servicos.observador) {
        // The guarded pointer turns null when the controller is destroyed, so a notification that
        // comes later does nothing.
        QPointer<ResumoController> guarda(this);
        _inscricaoRota = _servicos.observador->inscrever(_servicos.pagina, [guarda] {
            if (guarda) {
                guarda->carregar();
            }
        });
    }
    QPointer<ResumoController> guarda(this);
    auto empresas = _servicos.empresas;
    // Loading is shown while the company is still awaited. carregar clears it after aplicarEmpresa
    // delivers one, or none; the failure branch below clears it itself.
    definirCarregando(true);
    ExecutorDominio::executar(
        this,
        [empresas, guarda] {
            return std::make_shared<Observacao>(
                empresas->observarAtiva([guarda](const std::optional<Empresa>& e) {
                    // The observer's callback is not assumed to run on the interface thread, and
                    // aplicarEmpresa changes state and emits signals, so the company is handed
                    // over to that thread first.
                    ExecutorDominio::naThreadDaInterface(guarda, [guarda, e] { guarda->aplicarEmpresa(e); });
                }));
        },
        [this](std::shared_ptr<Observacao> observacao) {
            // After onClose the observation is not kept, as nothing would cancel it later;
            // aplicarEmpresa ignores updates from then on too.
            if (!_fechado) {
                _observacaoEmpresa = std::move(observacao);
            }
        },
        [this](std::exception_ptr falha) {
            definirCarregando(false);
            definirErro(textoDaFalha(falha));
        });
}

void ResumoController::onClose() {
    // Set before cancelling, so that an update already queued for the interface thread is ignored
    // when it arrives.
    _fechado = true;
    if (_observacaoEmpresa) {
        _observacaoEmpresa->cancelar();
    }
    _inscricaoRota = {};
}

void ResumoController::aplicarEmpresa(const std::optional<Empresa>& empresa) {
    if (_fechado) {
        return;
    }
    _empresa = empresa;
    carregar();
}

void ResumoController::carregar(std::function<void()> aoConcluir) {
    // Switching quickly from one month to another leaves two loads in flight; only the one holding
    // the latest number may change the page. Unlike the state, aoConcluir is not tied to the
    // number: an overtaken load still calls it.
    const std::uint64_t geracao = ++_geracao;
    definirErro({});
    if (!_empresa) {
        // Without a company the old figures must go, or the page would go on showing those of the
        // company that was active before.
        _resumo.reset();
        definirCarregando(false);
        definirErro(kSemEmpresa);
        emit resumoChanged();
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    definirCarregando(true);
    // The task gets copies, so it reads no member from another thread and a later change of month
    // or company does not alter a load already started.
    auto servico = _servicos.resumo;
    const auto empresaId = _empresa->id;
    const auto ambiente = _empresa->ambienteAtivo;
    const auto competencia = _competencia;
    ExecutorDominio::executar(
        this,
        [servico, empresaId, ambiente, competencia] {
            return servico->resumir(empresaId, ambiente, competencia);
        },
        [this, geracao, aoConcluir](Resumo resumo) {
            if (geracao == _geracao) {
                _resumo = std::move(resumo);
                definirCarregando(false);
                emit resumoChanged();
            }
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, geracao, aoConcluir](std::exception_ptr falha) {
            // _resumo is left as it was, so the figures loaded earlier remain beside the error
            // text.
            if (geracao == _geracao) {
                definirCarregando(false);
                definirErro(textoDaFalha(falha));
            }
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

void ResumoController::mudarMes(int delta) {
    const auto atual = anoMes(_competencia);
    const auto limite = anoMes(competenciaAtual());
    if (!atual || !limite) {
        return;
    }
    // Month arithmetic carries over the year, and the result is capped at the current month but
    // has no lower limit. From 2024-11 with a delta of 3 it gives 2025-02, cut to 2025-01 if that
    // is the current month.
    auto novo = *atual + std::chrono::months{delta};
    novo = std::min(novo, *limite);
    // A step forward from the current month ends here after the cap, without a needless reload.
    if (novo == *atual) {
        return;
    }
    _competencia = competenciaDe(novo);
    // Emitted before the load because tituloMes and podeAvancar read _competencia and can change
    // at once; the figures follow when carregar emits again.
    emit resumoChanged();
    carregar();
}

void ResumoController::abrirCompetencia(int indice) {
    // The index is a position in barras, which lists the months in the order of _resumo->meses.
    // One that no longer fits the summary held now is ignored.
    if (!_resumo || indice < 0 || indice >= static_cast<int>(_resumo->meses.size())) {
        return;
    }
    emit rotaSolicitada(
        AppRoutes::notas,
        {{QStringLiteral("competencia"), q(_resumo->meses[static_cast<std::size_t>(indice)].competencia)}});
}

void ResumoController::gerarRelatorio(std::function<void()> aoConcluir) {
    // Every outcome ends here, so relatorioConcluido is emitted for refused requests too. An empty
    // message means there is nothing to tell: no summary, a report already running, or a dialog
    // the user cancelled.
    const auto concluir = [this, aoConcluir](const QString& mensagem) {
        emit relatorioConcluido(mensagem);
        if (aoConcluir) {
            aoConcluir();
        }
    };
    if (!_resumo || !_empresa || _gerandoRelatorio) {
        return concluir({});
    }
    if (!_servicos.dialogo) {
        return concluir(QString::fromUtf8(kSemDialogo));
    }
    _gerandoRelatorio = true;
    emit gerandoRelatorioChanged();
    auto dialogo = _servicos.dialogo;
    auto pdf = _servicos.pdf;
    // The report is made from copies taken now, so changing the month or the company while the
    // dialog is open does not affect it.
    const Resumo resumo = *_resumo;
    const IdentificacaoRelatorio empresa{_empresa->razaoSocial, _empresa->cnpj, _empresa->ambienteAtivo};
    const auto terminar = [this, concluir](const QString& mensagem) {
        // Cleared before concluir, so whoever is told of the end can start another report straight
        // away.
        _gerandoRelatorio = false;
        emit gerandoRelatorioChanged();
        concluir(mensagem);
    };
    ExecutorDominio::executar(
        this,
        [dialogo, pdf, resumo, empresa]() -> std::string {
            const auto destino = dialogo->salvarComo("Salvar relatório do mês",
                                                     "relatorio_" + resumo.competencia + ".pdf", "pdf");
            // Cancelling the dialog is not a failure: the empty text passes through terminar and
            // becomes an empty message.
            if (!destino) {
                return {};
            }
            // The PDF is written first, so a failure in the CSV step leaves it in place. For
            // "relatorio_2024-05.pdf" the CSV is to be called "relatorio_2024-05.csv".
            arquivo_atomico::gravar(*destino, pdf->gerar(empresa, resumo));
            const auto csv = gravarCsvAoLado(*destino, RelatorioMesCsv::gerar(resumo));
            return "Relatório salvo: " + destino->filename().string() + " e " + csv.filename().string() + ".";
        },
        [terminar](std::string mensagem) { terminar(q(mensagem)); },
        [terminar](std::exception_ptr falha) {
            terminar(q("Não foi possível salvar o relatório: " + textoDaFalha(falha)));
        });
}

void ResumoController::definirCarregando(bool valor) {
    if (_carregando != valor) {
        _carregando = valor;
        emit carregandoChanged();
    }
}

void ResumoController::definirErro(std::string texto) {
    if (_erro != texto) {
        _erro = std::move(texto);
        emit erroChanged();
    }
}

QString ResumoController::tituloMes() const {
    return q(capitalizada(mesPorExtenso(_competencia)));
}

bool ResumoController::podeAvancar() const {
    return _competencia < competenciaAtual();
}

QVariantList ResumoController::barras() const {
    QVariantList lista;
    if (!_resumo) {
        return lista;
    }
    // The highest total has to be known before any bar is built, as each proportion is relative to
    // it: totals of 30000 and 60000 centavos give 0.5 and 1. When no month has a positive total,
    // it stays 0 and the division is skipped.
    std::int64_t maior = 0;
    for (const auto& m : _resumo->meses) {
        maior = std::max(maior, m.totalCentavos);
    }
    for (const auto& m : _resumo->meses) {
        const std::string dica = capitalizada(mesPorExtenso(m.competencia)) + ": " + moeda(m.totalCentavos) +
                                 ", " + plural(m.quantidade, "nota", "notas") + "; ISS retido " +
                                 moeda(m.issRetidoCentavos);
        // The current bar is chosen by the summary's own month, not by _competencia, which may
        // already have moved on while a load is under way.
        lista.append(QVariantMap{
            {QStringLiteral("competencia"), q(m.competencia)},
            {QStringLiteral("rotulo"), q(rotuloCurto(m.competencia))},
            {QStringLiteral("proporcao"),
             maior > 0 ? static_cast<double>(m.totalCentavos) / static_cast<double>(maior) : 0.0},
            {QStringLiteral("valor"), q(moeda(m.totalCentavos))},
            {QStringLiteral("dica"), q(dica)},
            {QStringLiteral("atual"), m.competencia == _resumo->competencia},
        });
    }
    return lista;
}

QVariantList ResumoController::cartoes() const {
    QVariantList lista;
    if (!_resumo) {
        return lista;
    }
    const auto& mes = _resumo->mes();
    // Cards are appended as cartao is called, so the order of the calls below is the order QML
    // receives.
    const auto cartao = [&](const std::string& titulo, std::int64_t valor, const std::string& detalhe) {
        lista.append(QVariantMap{{QStringLiteral("titulo"), q(titulo)},
                                 {QStringLiteral("valor"), q(moeda(valor))},
                                 {QStringLiteral("detalhe"), q(detalhe)}});
    };
    cartao("Faturado no mês", mes.totalCentavos, resumoDaFiguras(mes));
    cartao("Faturado em " + std::to_string(_resumo->ano.ano), _resumo->ano.totalCentavos,
           plural(_resumo->ano.quantidade, "nota autorizada", "notas autorizadas"));
    cartao("ISS retido no mês", mes.issRetidoCentavos,
           "No ano: " + moeda(_resumo->ano.issRetidoCentavos) + " retidos pelos tomadores");
    cartao("ISS devido no mês", mes.issDevidoCentavos,
           "Valor líquido do mês: " + moeda(mes.valorLiquidoCentavos));
    return lista;
}

QString ResumoController::tetoTitulo() const {
    // temTeto has to come first here and in the other ceiling getters, because they go on to
    // dereference _resumo and its teto.
    if (!temTeto()) {
        return {};
    }
    const auto& teto = _resumo->teto->teto;
    return q("Limite do " + teto.nome +
             (teto.base == BaseTeto::anoCalendario ? ": receita de " + std::to_string(_resumo->ano.ano)
                                                   : ": receita dos últimos 12 meses"));
}

QString ResumoController::tetoValor() const {
    if (!temTeto()) {
        return {};
    }
    const auto& t = *_resumo->teto;
    // The fraction is shown uncapped, so a company over the limit reads for instance "105,3 %",
    // while tetoProporcao stops at 1.
    return q(moeda(t.receitaCentavos) + " de " + moeda(t.teto.limiteCentavos) + " (" + percentual(t.fracao) +
             ")");
}

QString ResumoController::tetoExplicacao() const {
    if (!temTeto()) {
        return {};
    }
    switch (_resumo->teto->nivel) {
        case SituacaoTeto::Nivel::excedido:
            return QStringLiteral(
                "Limite ultrapassado: fale com seu contador, a empresa pode ter de sair do regime.");
        case SituacaoTeto::Nivel::atencao:
            // The 80 % is fixed text, while the level itself arrives with the summary; if that
            // threshold changes, this sentence has to change with it.
            return QStringLiteral("Acima de 80 % do limite: acompanhe o faturamento com seu contador.");
        // The level is listed without a default branch, so a compiler can warn when a new one is
        // added and not handled here.
        case SituacaoTeto::Nivel::normal:
            break;
    }
    return QStringLiteral("Faturamento dentro do limite do regime.");
}

double ResumoController::tetoProporcao() const {
    // Kept between 0 and 1 so that it can serve as the filled share of a bar; the text from
    // tetoValor keeps the real figure.
    return temTeto() ? std::clamp(_resumo->teto->fracao, 0.0, 1.0) : 0.0;
}

// The results are unaccented keys for QML to compare, not text to display. Without a ceiling the
// key is "normal", the same as for a company within its limit.
QString ResumoController::tetoNivel() const {
    if (!temTeto()) {
        return QStringLiteral("normal");
    }
    switch (_resumo->teto->nivel) {
        case SituacaoTeto::Nivel::excedido:
            return QStringLiteral("excedido");
        case SituacaoTeto::Nivel::atencao:
            return QStringLiteral("atencao");
        case SituacaoTeto::Nivel::normal:
            break;
    }
    return QStringLiteral("normal");
}

QVariantList ResumoController::clientes() const {
    QVariantList lista;
    if (!_resumo) {
        return lista;
    }
    // The clients keep the order in which the summary holds them; nothing is sorted or cut here.
    for (const auto& c : _resumo->principaisClientes) {
        lista.append(QVariantMap{{QStringLiteral("nome"), q(c.nome)},
                                 {QStringLiteral("valor"), q(moeda(c.totalCentavos))},
                                 {QStringLiteral("detalhe"), q(plural(c.quantidade, "nota", "notas"))}});
    }
    return lista;
}

}  // namespace quenora
