// The Windows host's own code, run on Windows (or Wine): the window class and the host window at
// its logical size, the suggested rectangle of a DPI change, the title-bar theme from the
// registry, the COM apartment and the decoding of UTF-16 arguments.
//   teste_host_windows.exe          every check; exit code 0 when all pass
//   teste_host_windows.exe --filho  (started by the argument check) compares its own arguments
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "../../geometria_janela.h"
#include "../argumentos_windows.h"
#include "../com_apartamento.h"
#include "../janela_dpi.h"
#include "../tema_barra_titulo.h"

namespace {

using namespace quenora::runner;
using namespace quenora::runner::windows;

// Counts failures instead of stopping at the first, so one run reports on the later checks too.
// The check functions take it by reference to share one count, which main() turns into the exit
// code.
class Verificador {
  public:
    void operator()(bool condicao, const std::string& descricao) {
        std::printf("%s %s\n", condicao ? "ok    " : "FALHOU", descricao.c_str());
        _falhas += condicao ? 0 : 1;
    }
    int falhas() const { return _falhas; }

  private:
    int _falhas = 0;
};

// Gives position and size instead of the right and bottom edges, to match the wording of the
// checks: {15, 15, 600, 1281} becomes "(15, 15) 585 x 1266".
std::string texto(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ") " +
           std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top);
}

// Offers each message to the host's own handler first; what it does not handle goes to
// DefWindowProcW. The checks can thus send a message and see the handler's answer as the window's.
LRESULT CALLBACK procedimentoJanela(HWND janela, UINT mensagem, WPARAM wparam, LPARAM lparam) {
    if (mensagem == WM_NCCREATE) {
        // The message is not consumed here. It still goes on below, because a zero result for
        // WM_NCCREATE would abort the creation of the window.
        habilitarEscalaNaoCliente(janela);
    }
    LRESULT resultado = 0;
    if (tratarMensagemJanela(janela, mensagem, wparam, lparam, &resultado)) {
        return resultado;
    }
    return DefWindowProcW(janela, mensagem, wparam, lparam);
}

// unique_ptr does not call its deleter for a null handle, so a failed creation never reaches
// DestroyWindow. Windows must be destroyed by the thread that created them, which holds here as
// each one is local to its check.
struct DestruirJanela {
    void operator()(HWND janela) const { DestroyWindow(janela); }
};
using JanelaPtr = std::unique_ptr<std::remove_pointer_t<HWND>, DestruirJanela>;

constexpr wchar_t kClasse[] = L"QuenoraTesteHost";

// Needs kClasse to be registered already, which verificarJanela() does. Returns an empty pointer
// when creation fails. The style has no WS_VISIBLE, so the window exists without being shown.
JanelaPtr criarJanela() {
    const RetanguloJanela r = retanguloNoMonitor(kOrigemLogica, kTamanhoLogico);
    return JanelaPtr(CreateWindowExW(0, kClasse, L"Quenora", WS_OVERLAPPEDWINDOW, r.origem.x, r.origem.y,
                                     r.tamanho.largura, r.tamanho.altura, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr));
}

void verificarJanela(Verificador& verificar) {
    WNDCLASSEXW classe{};
    classe.cbSize = sizeof(classe);
    classe.lpfnWndProc = procedimentoJanela;
    classe.hInstance = GetModuleHandleW(nullptr);
    classe.lpszClassName = kClasse;
    classe.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    verificar(RegisterClassExW(&classe) != 0, "a classe de janela é registrada");

    const JanelaPtr janela = criarJanela();
    verificar(janela != nullptr, "a janela é criada");
    if (!janela) {
        return;
    }
    // At 96 DPI (Wine's default) the physical rectangle is the logical one.
    RECT r{};
    GetWindowRect(janela.get(), &r);
    verificar(r.left == 10 && r.top == 10 && r.right - r.left == 390 && r.bottom - r.top == 844,
              "a janela nasce em (10, 10) 390 x 844: " + texto(r));

    // WM_DPICHANGED to 150 %: the window takes exactly the rectangle Windows suggests.
    RECT sugerido{15, 15, 15 + 585, 15 + 1266};
    // 144 DPI is 144 / 96 = 1.5 times the base, so 10 becomes 15, 390 becomes 585 and 844 becomes
    // 1266. The window belongs to this thread, so SendMessageW returns after the procedure has run
    // and the new rectangle can be read at once.
    const LRESULT resposta =
        SendMessageW(janela.get(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&sugerido));
    GetWindowRect(janela.get(), &r);
    verificar(resposta == 0 && EqualRect(&r, &sugerido),
              "WM_DPICHANGED leva a janela ao retângulo sugerido (15, 15) 585 x 1266: " + texto(r));
}

constexpr wchar_t kChaveTema[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Writes to the same per-user key that appsUsamTemaClaro() reads, so the theme check goes through
// the real registry and not a substitute.
bool gravarTemaClaro(DWORD valor) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, kChaveTema, L"AppsUseLightTheme", REG_DWORD, &valor,
                           sizeof(valor)) == ERROR_SUCCESS;
}

// Drives the three outcomes of the setting (dark, light, unreadable) and compares the attribute
// calls recorded for each. It relies on the window class registered by verificarJanela().
void verificarTema(Verificador& verificar) {
    const JanelaPtr janela = criarJanela();
    struct Chamada {
        HWND janela;
        DWORD atributo;
        BOOL valor;
        DWORD tamanho;
    };
    std::vector<Chamada> chamadas;
    // Copies the BOOL out during the call: the pointer refers to a local of
    // aplicarTemaBarraTitulo() that is gone once it returns.
    const DefinirAtributoJanela registrar = [&](HWND alvo, DWORD atributo, const void* valor, DWORD tamanho) {
        chamadas.push_back({alvo, atributo, *static_cast<const BOOL*>(valor), tamanho});
        return S_OK;
    };
    struct Caso {
        DWORD valorRegistro;
        bool claro;
        BOOL escuro;
    };
    // Registry and attribute run in opposite directions: 0 reads as not light and must give TRUE,
    // 1 reads as light and must give FALSE.
    for (const Caso caso : {Caso{0, false, TRUE}, Caso{1, true, FALSE}}) {
        const std::string nome = "AppsUseLightTheme=" + std::to_string(caso.valorRegistro);
        verificar(gravarTemaClaro(caso.valorRegistro), nome + " gravado no registro");
        const auto claro = appsUsamTemaClaro();
        verificar(claro.has_value() && *claro == caso.claro,
                  nome + " é lido como " + (caso.claro ? "claro" : "escuro"));
        // Emptied for each case, so a size of 1 below means exactly one call for this value.
        chamadas.clear();
        aplicarTemaBarraTitulo(janela.get(), registrar);
        verificar(chamadas.size() == 1 && chamadas[0].janela == janela.get() &&
                      chamadas[0].atributo == kAtributoModoEscuro && chamadas[0].valor == caso.escuro &&
                      chamadas[0].tamanho == sizeof(BOOL),
                  nome + ": atributo 20 da barra de título = " + std::to_string(caso.escuro));
        // The real call, as on a colourisation change: handled, whatever DWM answers.
        LRESULT resultado = 1;
        // The result starts at 1, so finding 0 afterwards shows that the handler wrote it.
        verificar(tratarMensagemJanela(janela.get(), 0x0320, 0, 0, &resultado) && resultado == 0,
                  nome + ": a mudança de cor do sistema reaplica o tema");
    }
    // With the value gone the read fails, and the theme function must return before making a call:
    // the record stays empty.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kChaveTema, L"AppsUseLightTheme");
    chamadas.clear();
    aplicarTemaBarraTitulo(janela.get(), registrar);
    verificar(!appsUsamTemaClaro().has_value() && chamadas.empty(),
              "sem AppsUseLightTheme a barra de título fica como está");
}

void verificarCom(Verificador& verificar) {
    {
        // The inner block ends this object's life before the second half, which tests what its
        // destructor leaves behind.
        const ComApartamento com;
        verificar(com.inicializado(), "COM é iniciado");
        // A single-threaded apartment refuses to become multi-threaded.
        const HRESULT outro = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        verificar(outro == RPC_E_CHANGED_MODE, "o apartamento é single-threaded");
        // A successful CoInitializeEx has to be paired with CoUninitialize. This keeps the count
        // balanced even when the check above fails, so the second half is not disturbed.
        if (SUCCEEDED(outro)) {
            CoUninitialize();
        }
    }
    // Balanced on destruction: the thread can now choose another model.
    const HRESULT depois = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    verificar(SUCCEEDED(depois), "o apartamento é encerrado com o objeto");
    if (SUCCEEDED(depois)) {
        CoUninitialize();
    }
}

// What the child receives after its "--filho": accents, spaces, quotes and backslashes.
const std::vector<std::string> kArgumentosEsperados = {
    "--filho",     "C:\\Usuários\\José\\Certificado A1 da Empresa.pfx",
    "ação fiscal", "aspas \"internas\"",
    "barra\\",     "€ 1.234,56"};
constexpr wchar_t kLinhaComando[] =
    L"--filho \"C:\\Usuários\\José\\Certificado A1 da Empresa.pfx\" \"ação fiscal\" \"aspas "
    L"\\\"internas\\\"\" "
    L"barra\\ \"€ 1.234,56\"";

// Runs in the child process. The whole list is compared, so a wrong count or order fails as well
// as a wrong character. The parent reads just the exit code; the printed lines show which argument
// differed.
int verificarArgumentosDoFilho() {
    const std::vector<std::string> recebidos = argumentosUtf8();
    if (recebidos == kArgumentosEsperados) {
        return 0;
    }
    for (const std::string& argumento : recebidos) {
        std::printf("recebido: [%s]\n", argumento.c_str());
    }
    return 1;
}

void verificarArgumentos(Verificador& verificar) {
    struct Caso {
        const wchar_t* entrada;
        std::string esperado;
        const char* nome;
    };
    // 0xD800 is the first half of a surrogate pair, here followed by 'b' instead of its second
    // half. The expected result is an empty string for the whole input, not the "a" and "b" around
    // it.
    const wchar_t invalido[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    for (const Caso& caso :
         {Caso{L"Conceição", "Conceição", "acentos"}, Caso{L"São Paulo - SP", "São Paulo - SP", "espaços"},
          Caso{L"\U0001F600", "\xF0\x9F\x98\x80", "par substituto"},
          Caso{invalido, "", "substituto sozinho fica vazio"}, Caso{nullptr, "", "nulo fica vazio"}}) {
        verificar(paraUtf8(caso.entrada) == caso.esperado, std::string("UTF-16 para UTF-8: ") + caso.nome);
    }

    wchar_t programa[MAX_PATH]{};
    GetModuleFileNameW(nullptr, programa, MAX_PATH);
    // The program path is quoted because it may contain spaces. CreateProcessW may write to the
    // command line, so it gets the buffer of a local wstring and not a constant.
    std::wstring linha = L"\"" + std::wstring(programa) + L"\" " + kLinhaComando;
    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    PROCESS_INFORMATION processo{};
    if (!CreateProcessW(programa, linha.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &inicio,
                        &processo)) {
        verificar(false, "o processo filho inicia");
        return;
    }
    // Bounds the wait to 30 seconds. A child still running then reports STILL_ACTIVE (259), which
    // is not 0, so the check fails instead of hanging.
    WaitForSingleObject(processo.hProcess, 30000);
    DWORD codigo = 1;
    GetExitCodeProcess(processo.hProcess, &codigo);
    // Both handles belong to the caller once CreateProcessW succeeds; closing them does not end
    // the child.
    CloseHandle(processo.hThread);
    CloseHandle(processo.hProcess);
    verificar(codigo == 0,
              "a linha de comando com acentos, espaços e aspas chega ao filho argumento a argumento");
}

}  // namespace

// The child mode is decided before anything else, so a child never starts another child. In the
// normal run verificarJanela() comes before verificarTema(), which needs the window class it
// registers.
int main() {
    const std::vector<std::string> argumentos = argumentosUtf8();
    if (!argumentos.empty() && argumentos.front() == "--filho") {
        return verificarArgumentosDoFilho();
    }
    Verificador verificar;
    verificarJanela(verificar);
    verificarTema(verificar);
    verificarCom(verificar);
    verificarArgumentos(verificar);
    std::printf("%s\n", verificar.falhas() == 0 ? "todas as verificações passaram" : "houve falhas");
    return verificar.falhas() == 0 ? 0 : 1;
}
