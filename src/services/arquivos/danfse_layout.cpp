/*
 * Lays out a list of blocks on a single A4 page and returns it as PDF bytes, with cairo for
 * drawing, pango for text and qrencode for the QR code. carregarRecursos loads the fonts and the
 * logo once; renderizarPdf then borrows them for each page. A Pintor first runs with drawing off
 * to add up the block heights, searches for a line limit if they exceed the frame, and runs again
 * with drawing on. Shaped texts live in the CacheDeTextos inside Recursos, which a render changes
 * without a lock, so one Recursos serves one render at a time.
 */
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <qrencode.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

#include "services/arquivos/danfse_layout_p.h"
#include "services/arquivos/danfse_texto_p.h"

namespace quenora::danfse {

namespace {

// A4 in points (1/72 inch), the unit of cairo's PDF surface: 210 mm / 25.4 * 72 = 595.2756, and
// 297 mm gives 841.8898. The lengths below are in points too.
constexpr double kLarguraPagina = 595.2756;
constexpr double kAlturaPagina = 841.8898;
constexpr double kMargem = 5.5;
constexpr double kAlturaMoldura = kAlturaPagina - 2 * kMargem;
constexpr double kMoldura = 0.8;
constexpr double kGrade = 0.5;
constexpr double kLarguraLogo = 113;
constexpr double kLadoQr = 80;
constexpr const char* kFamilia = "Arimo";

struct Cor {
    double r, g, b;
};
constexpr Cor kPreto{0, 0, 0};
constexpr Cor kCinzaEscuro{97 / 255.0, 97 / 255.0, 97 / 255.0};
constexpr Cor kCinzaClaro{238 / 255.0, 238 / 255.0, 238 / 255.0};
constexpr Cor kVermelho{244 / 255.0, 67 / 255.0, 54 / 255.0};

// Deleters that let unique_ptr own the C libraries' objects, so an exception in the middle of
// loading or rendering still releases them. unique_ptr skips the call for a null pointer. cairo
// and GObject objects are reference counted: the deleter gives up one reference, and the object
// lives on while the library holds another.
struct LiberaSuperficie {
    void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
struct LiberaCairo {
    void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
};
struct LiberaGObject {
    void operator()(gpointer objeto) const noexcept { g_object_unref(objeto); }
};
struct LiberaFcConfig {
    void operator()(FcConfig* config) const noexcept { FcConfigDestroy(config); }
};
struct LiberaDescricaoFonte {
    void operator()(PangoFontDescription* d) const noexcept { pango_font_description_free(d); }
};
struct LiberaOpcoesFonte {
    void operator()(cairo_font_options_t* o) const noexcept { cairo_font_options_destroy(o); }
};
struct LiberaIterador {
    void operator()(PangoLayoutIter* iterador) const noexcept { pango_layout_iter_free(iterador); }
};
struct LiberaQr {
    void operator()(QRcode* qr) const noexcept { QRcode_free(qr); }
};
using SuperficiePtr = std::unique_ptr<cairo_surface_t, LiberaSuperficie>;
using CairoPtr = std::unique_ptr<cairo_t, LiberaCairo>;
template <class T>
using GObjectPtr = std::unique_ptr<T, LiberaGObject>;
using FcConfigPtr = std::unique_ptr<FcConfig, LiberaFcConfig>;
using DescricaoFontePtr = std::unique_ptr<PangoFontDescription, LiberaDescricaoFonte>;
using OpcoesFontePtr = std::unique_ptr<cairo_font_options_t, LiberaOpcoesFonte>;
using QrPtr = std::unique_ptr<QRcode, LiberaQr>;
using IteradorPtr = std::unique_ptr<PangoLayoutIter, LiberaIterador>;

// A font map that sees only the two shipped fonts, whatever the machine has installed.
GObjectPtr<PangoFontMap> criarMapaDeFontes(const ArquivosRecursos& recursos) {
    FcConfigPtr config(FcConfigCreate());
    if (!config) {
        throw std::bad_alloc();
    }
    // Success is checked twice for each file: the add must report true and the set must have
    // grown. The count is copied to an int before the add because both calls may return the same
    // set, whose nfont would by then show the new total. A first file with one face takes it from
    // 0 to 1.
    for (const auto& arquivo : {recursos.fonteRegular, recursos.fonteNegrito}) {
        const FcFontSet* antes = FcConfigGetFonts(config.get(), FcSetApplication);
        const int quantidade = antes == nullptr ? 0 : antes->nfont;
        const bool adicionou =
            FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(arquivo.c_str())) == FcTrue;
        const FcFontSet* depois = FcConfigGetFonts(config.get(), FcSetApplication);
        if (!adicionou || depois == nullptr || depois->nfont <= quantidade) {
            throw std::runtime_error("Fonte do DANFSe não carregada: " + arquivo.string());
        }
    }
    GObjectPtr<PangoFontMap> mapa(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
    if (!mapa) {
        throw std::runtime_error("Fontes FreeType indisponíveis para o DANFSe");
    }
    // The map takes its own reference to the configuration, so `config` may drop its one on
    // return.
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(mapa.get()), config.get());
    return mapa;
}

// The logo decoded and laid over the header's grey: the opaque image (no transparency mask)
// the PDF shows, which looks the same on that background.
SuperficiePtr logoSobreOFundo(const std::filesystem::path& arquivo, Cor fundo) {
    SuperficiePtr png(cairo_image_surface_create_from_png(arquivo.c_str()));
    if (cairo_surface_status(png.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("Logo do DANFSe não carregado: " + arquivo.string() + " (" +
                                 cairo_status_to_string(cairo_surface_status(png.get())) + ")");
    }
    SuperficiePtr opaco(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                                   cairo_image_surface_get_width(png.get()),
                                                   cairo_image_surface_get_height(png.get())));
    CairoPtr cr(cairo_create(opaco.get()));
    cairo_set_source_rgb(cr.get(), fundo.r, fundo.g, fundo.b);
    cairo_paint(cr.get());
    cairo_set_source_surface(cr.get(), png.get(), 0, 0);
    cairo_paint(cr.get());
    cr.reset();
    cairo_surface_flush(opaco.get());
    if (cairo_surface_status(opaco.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("Logo do DANFSe não carregado: " + arquivo.string());
    }
    return opaco;
}

// Reads four bytes, most significant first: 00 00 01 02 gives 258. The caller must have checked
// that pos + 4 does not pass the end. The cast to unsigned char keeps a byte such as 0xF0 from
// being sign-extended and filling the higher bits with ones.
std::uint32_t inteiroBigEndian(std::string_view bytes, std::size_t pos) {
    std::uint32_t valor = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        valor = (valor << 8) | static_cast<unsigned char>(bytes[pos + i]);
    }
    return valor;
}

// Whether a JP2 file holds a 3-component, 8-bit image of the given size: what cairo needs to
// embed it in place of the pixels (cairo falls back to its own compression otherwise).
bool jp2DoTamanho(std::string_view jp2, int largura, int altura) {
    constexpr std::string_view kAssinatura{"\x00\x00\x00\x0cjP  \r\n\x87\n", 12};
    if (!jp2.starts_with(kAssinatura)) {
        return false;
    }
    // Boxes: 4-byte size, 4-byte type; the header box "jp2h" holds "ihdr" first.
    for (std::size_t pos = kAssinatura.size(); pos + 8 <= jp2.size();) {
        const std::uint32_t tamanho = inteiroBigEndian(jp2, pos);
        if (jp2.substr(pos + 4, 4) == "jp2h") {
            // ihdr takes 22 bytes: size and type (8), height at 8, width at 12, the component
            // count in two bytes at 16 and 17, and the bit depth minus one at 18, so 3 and 7 mean
            // three components of 8 bits. The length test comes first so that no read passes the
            // end.
            const std::size_t ihdr = pos + 8;
            return ihdr + 22 <= jp2.size() && jp2.substr(ihdr + 4, 4) == "ihdr" &&
                   inteiroBigEndian(jp2, ihdr + 8) == static_cast<std::uint32_t>(altura) &&
                   inteiroBigEndian(jp2, ihdr + 12) == static_cast<std::uint32_t>(largura) &&
                   jp2[ihdr + 16] == 0 && jp2[ihdr + 17] == 3 && jp2[ihdr + 18] == 7;
        }
        // A size below 8 cannot cover the box's own header; refusing it also keeps a size of 0
        // from looping forever on the same box.
        if (tamanho < 8) {
            return false;
        }
        pos += tamanho;
    }
    return false;
}

// A file that does not open sets the stream's fail bit without eof, which the check after the read
// turns into an exception. An empty file gives an empty string, which the callers' format checks
// refuse.
std::string lerBinario(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    std::string conteudo;
    if (entrada) {
        conteudo.assign(std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>());
    }
    if (!entrada && !entrada.eof()) {
        throw std::runtime_error("Logo do DANFSe não carregado: " + arquivo.string());
    }
    return conteudo;
}

// Width and height from a PNG's header; nullopt when the bytes are not a PNG.
std::optional<std::pair<int, int>> tamanhoPng(std::string_view png) {
    constexpr std::string_view kAssinatura{"\x89PNG\r\n\x1a\n", 8};
    // 24 bytes reach the end of the height: signature (8), chunk length (4), the type IHDR at 12,
    // width at 16, height at 20.
    if (png.size() < 24 || !png.starts_with(kAssinatura) || png.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    const auto largura = inteiroBigEndian(png, 16);
    const auto altura = inteiroBigEndian(png, 20);
    if (largura == 0 || altura == 0 || largura > 1U << 15 || altura > 1U << 15) {
        return std::nullopt;
    }
    return std::pair(static_cast<int>(largura), static_cast<int>(altura));
}

// The logo for the PDF: a surface of the PNG's size carrying the lossless JPEG 2000 of the PNG
// laid over the header's grey, which the PDF embeds as it is instead of compressing the pixels
// again in every document. The PDF never reads the surface's own pixels, so they are only the
// header's grey: decoding the PNG was a tenth of a new builder's first page. The tests check
// that the PDF's logo decodes to the PNG over the grey, pixel for pixel.
SuperficiePtr carregarLogo(const std::filesystem::path& png, const std::filesystem::path& jp2, Cor fundo) {
    const auto tamanho = tamanhoPng(lerBinario(png));
    if (!tamanho) {
        throw std::runtime_error("Logo do DANFSe não carregado: " + png.string());
    }
    const auto [largura, altura] = *tamanho;
    auto codificado = std::make_unique<std::string>(lerBinario(jp2));
    if (!jp2DoTamanho(*codificado, largura, altura)) {
        throw std::runtime_error("Logo do DANFSe não carregado: " + jp2.string() +
                                 " não é um JPEG 2000 do tamanho de " + png.string());
    }
    SuperficiePtr logo(cairo_image_surface_create(CAIRO_FORMAT_RGB24, largura, altura));
    CairoPtr cr(cairo_create(logo.get()));
    cairo_set_source_rgb(cr.get(), fundo.r, fundo.g, fundo.b);
    cairo_paint(cr.get());
    cr.reset();
    if (cairo_surface_status(logo.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("Logo do DANFSe não carregado: " + jp2.string());
    }
    const auto* dados = reinterpret_cast<const unsigned char*>(codificado->data());
    const auto bytes = static_cast<unsigned long>(codificado->size());
    // On success the surface owns the bytes (and frees them through the callback).
    if (cairo_surface_set_mime_data(
            logo.get(), CAIRO_MIME_TYPE_JP2, dados, bytes,
            [](void* texto) { delete static_cast<std::string*>(texto); },
            codificado.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("Logo do DANFSe não carregado: " + jp2.string());
    }
    // Only after success: released earlier, a failure would leak the bytes; kept, both the surface
    // and the unique_ptr would free them.
    static_cast<void>(codificado.release());
    return logo;
}

// Version 0 lets qrencode choose the smallest symbol that holds the text at level L; mode 8 and
// the final 1 keep the text as case-sensitive bytes. Text that fits no symbol gives null and so an
// exception.
QrPtr codificarQr(const std::string& conteudo) {
    QrPtr qr(QRcode_encodeString(conteudo.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!qr) {
        throw std::runtime_error("Falha ao gerar o código QR do DANFSe");
    }
    return qr;
}

// The QR code as a black and white image of one pixel per module: drawn scaled without
// smoothing, its modules stay sharp, and the PDF carries a small 1-bit image instead of a path
// of hundreds of rectangles.
SuperficiePtr imagemQr(const std::string& conteudo) {
    const QrPtr qr = codificarQr(conteudo);
    SuperficiePtr imagem(cairo_image_surface_create(CAIRO_FORMAT_RGB24, qr->width, qr->width));
    if (cairo_surface_status(imagem.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("Falha ao gerar o código QR do DANFSe");
    }
    // Direct pixel access has to sit between this flush and the mark_dirty after the loops, which
    // tells cairo that the pixels changed behind its back.
    cairo_surface_flush(imagem.get());
    unsigned char* dados = cairo_image_surface_get_data(imagem.get());
    const int passo = cairo_image_surface_get_stride(imagem.get());
    for (int linha = 0; linha < qr->width; ++linha) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(dados + static_cast<std::ptrdiff_t>(linha) * passo);
        for (int coluna = 0; coluna < qr->width; ++coluna) {
            // qrencode packs other facts about each module in the higher bits; only bit 0 tells
            // dark from light. Its data runs row after row without padding, while the image's rows
            // are reached through the stride.
            const bool escuro = (qr->data[linha * qr->width + coluna] & 1) != 0;
            pixels[coluna] = escuro ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
    cairo_surface_mark_dirty(imagem.get());
    return imagem;
}

// Called by cairo for each piece of the PDF, with `destino` the string of renderizarPdf. An
// exception must not unwind through cairo's C frames, so a failed append becomes a status, which
// renderizarPdf later finds on the surface.
cairo_status_t acrescentar(void* destino, const unsigned char* dados, unsigned int tamanho) {
    try {
        static_cast<std::string*>(destino)->append(reinterpret_cast<const char*>(dados), tamanho);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

enum class Alinhamento { esquerda, centro };

// How one text looks. The colour is not part of the cache key: it is set on the cairo context at
// drawing time, so one shaped layout serves any colour. `limitado` does double duty: it exposes
// the text to the line limit and, through layoutLivre, marks it as not kept between renders.
struct Estilo {
    double tamanho = 7;
    bool negrito = false;
    Alinhamento alinhamento = Alinhamento::esquerda;
    Cor cor = kPreto;
    bool limitado = false;  // subject to the line limit that keeps the page within its frame
};

const Estilo kRotulo{5.5, true};
const Estilo kValor{7, false, Alinhamento::esquerda, kPreto, true};
const Estilo kTitulo{7, true};

// Text, size, bold, alignment, width (pango units), line limit (0: none).
using ChaveLayout = std::tuple<std::string, double, bool, Alinhamento, int, int>;

// The pango context, font descriptions and shaped texts kept between renders: the labels,
// titles and other fixed texts of the page are shaped by the first render only; the note's own
// texts are shaped by each render and dropped when it ends.
class CacheDeTextos {
  public:
    explicit CacheDeTextos(PangoFontMap* mapa) : _contexto(pango_font_map_create_context(mapa)) {
        OpcoesFontePtr opcoes(cairo_font_options_create());
        cairo_font_options_set_hint_style(opcoes.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(opcoes.get(), CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(_contexto.get(), opcoes.get());
        pango_context_set_round_glyph_positions(_contexto.get(), FALSE);
    }

    // Starts a render on `cr`. The context takes the PDF surface's font options and transform
    // from the first render only: every render's are the same, and updating the context again
    // would mark it changed and every kept layout would be shaped anew.
    void iniciar(cairo_t* cr) {
        if (_geracao == 0) {
            pango_cairo_update_context(cr, _contexto.get());
        }
        ++_geracao;
    }

    // Keeps the fixed texts the render just finished used, and nothing else.
    void terminar() {
        // A fixed text goes as well when this render did not use it: a notice shown in render 4
        // and absent from render 5 is dropped at the end of render 5. Whatever a render that ended
        // in an exception left behind goes by the same test at the end of the next one. Layout
        // pointers handed out for the dropped entries die here.
        std::erase_if(_layouts,
                      [this](const auto& par) { return !par.second.fixo || par.second.geracao != _geracao; });
    }

    PangoContext* contexto() const { return _contexto.get(); }

    // The descriptions are kept as long as the cache, one for each size and weight. An absolute
    // size is in pango units of 1/1024 point here, free of any dpi conversion: 7 becomes 7168.
    const PangoFontDescription* fonte(double tamanho, bool negrito) {
        auto& fonte = _fontes[{tamanho, negrito}];
        if (!fonte) {
            fonte.reset(pango_font_description_new());
            pango_font_description_set_family(fonte.get(), kFamilia);
            pango_font_description_set_weight(fonte.get(), negrito ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
            pango_font_description_set_absolute_size(fonte.get(), tamanho * PANGO_SCALE);
        }
        return fonte.get();
    }

    // A fixed text (a label, a title) is kept for the next renders.
    template <class Criar>
    PangoLayout* layout(ChaveLayout chave, bool fixo, Criar&& criar) {
        // `criar` runs only on a miss, and if it throws nothing is stored. The returned pointer
        // belongs to the cache and stays valid until terminar(): adding to a std::map moves no
        // existing entry. Stamping the current generation on a hit as well is what carries a
        // reused label past terminar().
        auto achado = _layouts.find(chave);
        if (achado == _layouts.end()) {
            achado = _layouts.emplace(std::move(chave), Entrada{criar(), _geracao, fixo}).first;
        }
        achado->second.geracao = _geracao;
        return achado->second.layout.get();
    }

  private:
    struct Entrada {
        GObjectPtr<PangoLayout> layout;
        std::uint64_t geracao = 0;
        bool fixo = false;
    };

    GObjectPtr<PangoContext> _contexto;
    std::map<std::pair<double, bool>, DescricaoFontePtr> _fontes;
    std::map<ChaveLayout, Entrada> _layouts;
    std::uint64_t _geracao = 0;
};

// Measures (desenhar off) or draws (desenhar on) the blocks with the same arithmetic, so the
// page drawn is the page measured.
class Pintor {
  public:
    Pintor(cairo_t* cr, CacheDeTextos& textos, cairo_surface_t* logo)
        : _cr(cr), _textos(textos), _logo(logo) {}

    void limitarLinhas(int limite) { _limiteLinhas = limite; }
    void desenhar(bool ligado) { _desenhar = ligado; }

    // Runs the block's own method at (x, y) and returns the height it took, which the caller adds
    // to y for the next block. `alturaDoEspaco` concerns only the last branch, a spacer, which
    // draws nothing and returns it unchanged. A new alternative in Bloco without a branch here
    // would pass as a spacer, with no compile error.
    double bloco(const Bloco& bloco, double x, double y, double largura, double alturaDoEspaco) {
        return std::visit(
            [&](const auto& b) -> double {
                using T = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<T, Cabecalho>) {
                    return cabecalho(b, x, y, largura);
                } else if constexpr (std::is_same_v<T, Identificacao>) {
                    return identificacao(b, x, y, largura);
                } else if constexpr (std::is_same_v<T, Secao>) {
                    return secao(b, x, y, largura, 0);
                } else if constexpr (std::is_same_v<T, Faixa>) {
                    return faixa(b, x, y, largura);
                } else {
                    return alturaDoEspaco;
                }
            },
            bloco);
    }

  private:
    GObjectPtr<PangoLayout> criarLayout(const std::string& conteudo, const Estilo& estilo,
                                        double largura) const {
        GObjectPtr<PangoLayout> layout(pango_layout_new(_textos.contexto()));
        pango_layout_set_font_description(layout.get(), _textos.fonte(estilo.tamanho, estilo.negrito));
        // At least 1 point: a negative width would tell pango not to wrap at all. Widths are in
        // pango units, so 100 points is 102400.
        pango_layout_set_width(layout.get(), static_cast<int>(std::max(largura, 1.0) * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(
            layout.get(), estilo.alinhamento == Alinhamento::centro ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
        pango_layout_set_text(layout.get(), conteudo.data(), static_cast<int>(conteudo.size()));
        return layout;
    }

    // The last line of the text cut to `limite` lines, ending in an ellipsis. Cut by hand rather
    // than by pango's ellipsizing, which keeps the hidden text in the PDF's text layer.
    std::string ultimaLinhaCortada(const std::string& conteudo, PangoLayout* layout, const Estilo& estilo,
                                   double largura) const {
        // Valid only because texto() takes this path when the layout has more lines than a limit
        // of at least 1. start_index is a byte offset into `conteudo`.
        const PangoLayoutLine* ultima = pango_layout_get_line_readonly(layout, _limiteLinhas - 1);
        const auto inicio = static_cast<std::size_t>(ultima->start_index);
        // What follows the last line's own text cannot fit beside it: the search stops a few
        // characters past it rather than shaping the whole rest of a long text.
        constexpr std::size_t kFolga = 16;
        const std::string_view resto =
            std::string_view(conteudo).substr(inicio, static_cast<std::size_t>(ultima->length) + kFolga);
        std::vector<std::size_t> fronteiras;  // code point boundaries of the last line's text
        // UTF-8 continuation bytes look like 10xxxxxx, so a byte that is not one starts a code
        // point. For "ação" (6 bytes) the boundaries are 0, 1, 3, 5 and 6; the end counts too, for
        // the case where the whole piece is kept.
        for (std::size_t i = 0; i <= resto.size(); ++i) {
            if (i == resto.size() || (static_cast<unsigned char>(resto[i]) & 0xC0) != 0x80) {
                fronteiras.push_back(i);
            }
        }
        const auto linhaComReticencias = [&](std::size_t bytes) {
            std::string linha(resto.substr(0, bytes));
            while (!linha.empty() && std::isspace(static_cast<unsigned char>(linha.back()))) {
                linha.pop_back();
            }
            return linha + "\u2026";
        };
        // Binary search over the boundaries: `cabe` is the longest cut known to fit, starting from
        // 0 (the ellipsis alone), and `naoCabe` starts one past the last index, a value that is
        // never tried. With the 5 boundaries of "ação", `meio` is first 2, which tries "aç…"; if
        // that stays on one line, 3 is next.
        std::size_t cabe = 0;
        std::size_t naoCabe = fronteiras.size();
        while (naoCabe - cabe > 1) {
            const std::size_t meio = (cabe + naoCabe) / 2;
            const auto teste = criarLayout(linhaComReticencias(fronteiras[meio]), estilo, largura);
            (pango_layout_get_line_count(teste.get()) == 1 ? cabe : naoCabe) = meio;
        }
        return linhaComReticencias(fronteiras[cabe]);
    }

    // Blocks measure their cells more than once; each distinct text is shaped once per page, and
    // the fixed ones (the styles without a line limit: labels, titles) once per builder.
    PangoLayout* layoutLivre(const std::string& conteudo, const Estilo& estilo, double largura) {
        // Rounding the width to pango units makes widths that differ only by floating-point noise
        // share one entry. The final 0 marks the text as laid out in full, without a line limit.
        return layoutEmCache({conteudo, estilo.tamanho, estilo.negrito, estilo.alinhamento,
                              static_cast<int>(std::lround(largura * PANGO_SCALE)), 0},
                             !estilo.limitado, [&] { return criarLayout(conteudo, estilo, largura); });
    }

    PangoLayout* layoutUltimaLinha(const std::string& conteudo, PangoLayout* livre, const Estilo& estilo,
                                   double largura) {
        // Keyed by the whole text and the limit, though the entry holds the last line alone. The
        // limit is at least 1 here, so the key cannot meet one of layoutLivre's, which end in 0.
        return layoutEmCache({conteudo, estilo.tamanho, estilo.negrito, estilo.alinhamento,
                              static_cast<int>(std::lround(largura * PANGO_SCALE)), _limiteLinhas},
                             false, [&] {
                                 return criarLayout(ultimaLinhaCortada(conteudo, livre, estilo, largura),
                                                    estilo, largura);
                             });
    }

    // The text cut to the line limit: the first lines as the whole text laid them out (not
    // shaped again), then the last line ending in an ellipsis.
    void desenharCortado(const std::string& conteudo, PangoLayout* livre, const Estilo& estilo, double x,
                         double y, double largura) {
        PangoLayout* ultima = layoutUltimaLinha(conteudo, livre, estilo, largura);
        const IteradorPtr iterador(pango_layout_get_iter(livre));
        for (int i = 1; i < _limiteLinhas; ++i) {
            PangoRectangle logico{};
            pango_layout_iter_get_line_extents(iterador.get(), nullptr, &logico);
            const double base =
                static_cast<double>(pango_layout_iter_get_baseline(iterador.get())) / PANGO_SCALE;
            // pango_cairo_show_layout_line starts from the baseline, so the line's baseline and
            // its own x offset (non-zero for centred text) are added; pango_cairo_show_layout
            // below starts from the top left corner and aligns by itself.
            cairo_move_to(_cr, x + static_cast<double>(logico.x) / PANGO_SCALE, y + base);
            pango_cairo_show_layout_line(_cr, pango_layout_iter_get_line_readonly(iterador.get()));
            pango_layout_iter_next_line(iterador.get());
        }
        int topo = 0;
        int base = 0;
        pango_layout_iter_get_line_yrange(iterador.get(), &topo, &base);
        cairo_move_to(_cr, x, y + static_cast<double>(topo) / PANGO_SCALE);
        pango_cairo_show_layout(_cr, ultima);
    }

    // Height of the first `linhas` lines, what the text cut to that many lines occupies.
    static double alturaDasLinhas(PangoLayout* layout, int linhas) {
        const IteradorPtr iterador(pango_layout_get_iter(layout));
        for (int i = 1; i < linhas && pango_layout_iter_next_line(iterador.get()); ++i) {
        }
        int topo = 0;
        int base = 0;
        pango_layout_iter_get_line_yrange(iterador.get(), &topo, &base);
        return static_cast<double>(base) / PANGO_SCALE;
    }

    template <class Criar>
    PangoLayout* layoutEmCache(ChaveLayout chave, bool fixo, Criar&& criar) {
        return _textos.layout(std::move(chave), fixo, std::forward<Criar>(criar));
    }

    double texto(const std::string& original, const Estilo& estilo, double x, double y, double largura) {
        // Each field comes cut to its own limit; this guards texts composed from several.
        const std::string conteudo = cortarTexto(original, limite::kQualquerTexto);
        PangoLayout* layout = layoutLivre(conteudo, estilo, largura);
        // The uncut layout decides whether a cut is needed and supplies the height in both cases.
        // Measuring thus needs no ellipsis search: that runs only when drawing, and the height
        // returned is the same in both modes.
        if (estilo.limitado && _limiteLinhas > 0 && pango_layout_get_line_count(layout) > _limiteLinhas) {
            if (_desenhar) {
                cairo_set_source_rgb(_cr, estilo.cor.r, estilo.cor.g, estilo.cor.b);
                desenharCortado(conteudo, layout, estilo, x, y, largura);
            }
            return alturaDasLinhas(layout, _limiteLinhas);
        }
        int larguraPango = 0;
        int alturaPango = 0;
        pango_layout_get_size(layout, &larguraPango, &alturaPango);
        if (_desenhar) {
            cairo_set_source_rgb(_cr, estilo.cor.r, estilo.cor.g, estilo.cor.b);
            cairo_move_to(_cr, x, y);
            pango_cairo_show_layout(_cr, layout);
        }
        return static_cast<double>(alturaPango) / PANGO_SCALE;
    }

    void preencher(double x, double y, double largura, double altura, Cor cor) {
        if (!_desenhar) {
            return;
        }
        cairo_set_source_rgb(_cr, cor.r, cor.g, cor.b);
        cairo_rectangle(_cr, x, y, largura, altura);
        cairo_fill(_cr);
    }

    void traco(double x1, double y1, double x2, double y2, Cor cor = kCinzaEscuro,
               double espessura = kGrade) {
        if (!_desenhar) {
            return;
        }
        cairo_set_source_rgb(_cr, cor.r, cor.g, cor.b);
        cairo_set_line_width(_cr, espessura);
        cairo_move_to(_cr, x1, y1);
        cairo_line_to(_cr, x2, y2);
        cairo_stroke(_cr);
    }

    // Label (left out when empty) above value ("-" when empty); padding 4 across, 3 down.
    double celula(const std::string& rotulo, const std::string& valor, double x, double y, double largura) {
        constexpr double kHorizontal = 4;
        constexpr double kVertical = 3;
        const double interna = largura - 2 * kHorizontal;
        // `altura` doubles as the running offset: each text starts where the one before ended.
        // With a label 6 points high and a value of 8, the cell takes 3 + 6 + 8 + 3 = 20.
        double altura = kVertical;
        if (!rotulo.empty()) {
            altura += texto(rotulo, kRotulo, x + kHorizontal, y + altura, interna);
        }
        altura += texto(valor.empty() ? "-" : valor, kValor, x + kHorizontal, y + altura, interna);
        return altura + kVertical;
    }

    double celulaTitulo(const std::string& titulo, double x, double y, double largura) {
        constexpr double kPadding = 4;
        return texto(titulo, kTitulo, x + kPadding, y + kPadding, largura - 2 * kPadding) + 2 * kPadding;
    }

    double linha(const Linha& linha, double x, double y, double largura, double alturaMinima) {
        // Widths are shares of the row: a title weighs 2 beside the cells' own flex. In a row 600
        // wide with a title and cells of flex 1, 1 and 2 the total is 6, giving 200, 100, 100 and
        // 200.
        const double flexTitulo = linha.titulo ? 2 : 0;
        const double flexTotal = std::accumulate(linha.celulas.begin(), linha.celulas.end(), flexTitulo,
                                                 [](double soma, const Celula& c) { return soma + c.flex; });
        const auto larguraDe = [&](double flex) { return largura * flex / flexTotal; };

        // Measure first so fills can span the row's full height, then draw over them.
        const bool desenhando = _desenhar;
        _desenhar = false;
        double altura = alturaMinima;
        double cx = x;
        if (linha.titulo) {
            altura = std::max(altura, celulaTitulo(*linha.titulo, cx, y, larguraDe(flexTitulo)));
            cx += larguraDe(flexTitulo);
        }
        for (const auto& c : linha.celulas) {
            altura = std::max(altura, celula(c.rotulo, c.valor, cx, y, larguraDe(c.flex)));
            cx += larguraDe(c.flex);
        }
        // The previous value is restored, not forced to true, because secao() also calls this
        // method while measuring.
        _desenhar = desenhando;
        if (!_desenhar) {
            return altura;
        }

        cx = x;
        if (linha.titulo) {
            preencher(cx, y, larguraDe(flexTitulo), altura, kCinzaClaro);
            celulaTitulo(*linha.titulo, cx, y, larguraDe(flexTitulo));
            cx += larguraDe(flexTitulo);
        }
        for (const auto& c : linha.celulas) {
            if (c.destaque) {
                preencher(cx, y, larguraDe(c.flex), altura, kCinzaClaro);
            }
            celula(c.rotulo, c.valor, cx, y, larguraDe(c.flex));
            cx += larguraDe(c.flex);
        }
        // The grid: the row's outline and a line between neighbouring cells.
        cairo_set_source_rgb(_cr, kCinzaEscuro.r, kCinzaEscuro.g, kCinzaEscuro.b);
        cairo_set_line_width(_cr, kGrade);
        cairo_rectangle(_cr, x, y, largura, altura);
        cairo_stroke(_cr);
        // Separators only fall between neighbours: the first cell gets one when a title stands to
        // its left, since otherwise the outline already covers that edge.
        cx = x + (linha.titulo ? larguraDe(flexTitulo) : 0);
        for (std::size_t i = 0; i < linha.celulas.size(); ++i) {
            if (i > 0 || linha.titulo) {
                traco(cx, y, cx, y + altura);
            }
            cx += larguraDe(linha.celulas[i].flex);
        }
        return altura;
    }

    // Rows stacked; a forced height larger than the rows' own is shared equally among them.
    double secao(const Secao& secao, double x, double y, double largura, double alturaForcada) {
        std::vector<Linha> linhas = secao.linhas;
        if (secao.titulo && !linhas.empty()) {
            linhas.front().titulo = secao.titulo;
        }
        const bool desenhando = _desenhar;
        _desenhar = false;
        std::vector<double> alturas;
        for (const auto& l : linhas) {
            alturas.push_back(linha(l, x, y, largura, 0));
        }
        _desenhar = desenhando;
        const double natural = std::accumulate(alturas.begin(), alturas.end(), 0.0);
        // Forced to 90 with three rows that need 60 in all, each row grows by 10. A forced height
        // of 0, or one below the natural height, adds nothing, and the test for an empty section
        // avoids a division by zero.
        const double extra = linhas.empty() ? 0 : std::max(0.0, alturaForcada - natural) / linhas.size();
        double cy = y;
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            cy += linha(linhas[i], x, cy, largura, alturas[i] + extra);
        }
        return cy - y;
    }

    double faixa(const Faixa& faixa, double x, double y, double largura) {
        constexpr double kPadding = 4;
        Estilo estilo{7, faixa.negrito, faixa.centro ? Alinhamento::centro : Alinhamento::esquerda, kPreto,
                      true};
        const double altura =
            texto(faixa.texto, estilo, x + kPadding, y + kPadding, largura - 2 * kPadding) + 2 * kPadding;
        traco(x, y + altura, x + largura, y + altura);
        return altura;
    }

    double cabecalho(const Cabecalho& cabecalho, double x, double y, double largura) {
        const double coluna1 = largura * 3 / 10;
        const double coluna2 = largura * 4 / 10;
        const double coluna3 = largura * 3 / 10;

        // Logo: fitted to 113 points wide, centred, padding 6.
        constexpr double kPaddingLogo = 6;
        // On the page of renderizarPdf the block is 582.68 wide, so the column has 174.80, leaves
        // 162.80 inside the padding, and the logo takes its full 113 points. The height follows
        // from the image's proportions.
        const double larguraLogo = std::min(kLarguraLogo, coluna1 - 2 * kPaddingLogo);
        const double escala = larguraLogo / cairo_image_surface_get_width(_logo);
        const double alturaLogo = cairo_image_surface_get_height(_logo) * escala;

        const bool desenhando = _desenhar;
        _desenhar = false;
        const double altura =
            std::max({alturaLogo + 2 * kPaddingLogo, colunaCentral(cabecalho, x, y, coluna2),
                      colunaDireita(cabecalho, x, y, coluna3)});
        _desenhar = desenhando;
        if (!_desenhar) {
            return altura;
        }
        preencher(x, y, largura, altura, kCinzaClaro);
        cairo_save(_cr);
        cairo_translate(_cr, x + (coluna1 - larguraLogo) / 2, y + (altura - alturaLogo) / 2);
        cairo_scale(_cr, escala, escala);
        cairo_set_source_surface(_cr, _logo, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(_cr), CAIRO_FILTER_GOOD);
        cairo_paint(_cr);
        cairo_restore(_cr);
        colunaCentral(cabecalho, x + coluna1, y, coluna2);
        colunaDireita(cabecalho, x + coluna1 + coluna2, y, coluna3);
        traco(x, y + altura, x + largura, y + altura);
        return altura;
    }

    double colunaCentral(const Cabecalho& cabecalho, double x, double y, double largura) {
        constexpr double kPadding = 4;
        const Estilo titulo{9, true, Alinhamento::centro};
        const double interna = largura - 2 * kPadding;
        double altura = kPadding;
        altura += texto("DANFSe v2.0", titulo, x + kPadding, y + altura, interna);
        altura += texto("Documento Auxiliar da NFS-e", titulo, x + kPadding, y + altura, interna);
        if (cabecalho.homologacao) {
            const Estilo aviso{9, true, Alinhamento::centro, kVermelho};
            altura += texto("NFS-e SEM VALIDADE JURÍDICA", aviso, x + kPadding, y + altura, interna);
        }
        return altura + kPadding;
    }

    double colunaDireita(const Cabecalho& cabecalho, double x, double y, double largura) {
        constexpr double kPadding = 4;
        const double interna = largura - 2 * kPadding;
        double altura = kPadding;
        altura += texto(cabecalho.municipio, {8, false, Alinhamento::esquerda, kPreto, true}, x + kPadding,
                        y + altura, interna);
        altura += texto(cabecalho.ambienteGerador, {6, false, Alinhamento::esquerda, kPreto, true},
                        x + kPadding, y + altura, interna);
        altura += texto(cabecalho.tipoAmbiente, {6, false, Alinhamento::esquerda, kPreto, true}, x + kPadding,
                        y + altura, interna);
        return altura + kPadding;
    }

    double identificacao(const Identificacao& id, double x, double y, double largura) {
        const double larguraDados = largura * 7 / 10;
        const double larguraQr = largura - larguraDados;
        const bool desenhando = _desenhar;
        _desenhar = false;
        // The taller side sets the block's height. When the QR cell wins, the height passed to
        // secao() below spreads the difference over the data rows, so their grid reaches the
        // bottom.
        const double altura =
            std::max(secao(id.dados, x, y, larguraDados, 0), celulaQr(id, x + larguraDados, y, larguraQr));
        _desenhar = desenhando;
        if (_desenhar) {
            secao(id.dados, x, y, larguraDados, altura);
            celulaQr(id, x + larguraDados, y, larguraQr);
            traco(x + larguraDados, y, x + larguraDados, y + altura);
            traco(x + larguraDados, y + altura, x + largura, y + altura);
        }
        return altura;
    }

    double celulaQr(const Identificacao& id, double x, double y, double largura) {
        constexpr double kPadding = 4;
        if (_desenhar) {
            const SuperficiePtr qr = imagemQr(id.conteudoQr);
            // Points per module, to stretch a symbol of whatever size to 80 points: 25 modules
            // give 3.2 each.
            const double modulo = kLadoQr / cairo_image_surface_get_width(qr.get());
            cairo_save(_cr);
            cairo_translate(_cr, x + (largura - kLadoQr) / 2, y + kPadding);
            cairo_scale(_cr, modulo, modulo);
            cairo_set_source_surface(_cr, qr.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(_cr), CAIRO_FILTER_NEAREST);
            cairo_paint(_cr);
            cairo_restore(_cr);
        }
        const double alturaTexto = texto(id.textoQr, {5.5, false, Alinhamento::centro}, x + kPadding,
                                         y + kPadding + kLadoQr + 4, largura - 2 * kPadding);
        return kPadding + kLadoQr + 4 + alturaTexto + kPadding;
    }

    cairo_t* _cr;
    CacheDeTextos& _textos;
    cairo_surface_t* _logo;
    // 0 means no limit. This and the flag below start as renderizarPdf's first pass needs them: no
    // limit, drawing off.
    int _limiteLinhas = 0;
    bool _desenhar = false;
};

}  // namespace

class Recursos {
  public:
    explicit Recursos(const ArquivosRecursos& arquivos)
        : mapa(criarMapaDeFontes(arquivos)),
          logo(carregarLogo(arquivos.logo, arquivos.logoJp2, kCinzaClaro)),
          textos(mapa.get()) {}

    // Declared before `textos`, whose constructor needs the map: members are built in the order of
    // declaration, whatever the initialiser list says, and destroyed in reverse.
    GObjectPtr<PangoFontMap> mapa;
    SuperficiePtr logo;
    CacheDeTextos textos;
};

// Throws when a font or the logo cannot be loaded. Keeping the object between documents also saves
// the shaping of the fixed texts.
std::shared_ptr<Recursos> carregarRecursos(const ArquivosRecursos& arquivos) {
    return std::make_shared<Recursos>(arquivos);
}

// Builds a binary PPM: a text header with the size and the maximum 255, then three bytes for each
// pixel. These are the decoded PNG's pixels over the grey, the reference that the JPEG 2000
// embedded by carregarLogo must match.
std::string logoSobreOFundoPpm(const std::filesystem::path& png) {
    const SuperficiePtr logo = logoSobreOFundo(png, kCinzaClaro);
    const int largura = cairo_image_surface_get_width(logo.get());
    const int altura = cairo_image_surface_get_height(logo.get());
    const int passo = cairo_image_surface_get_stride(logo.get());
    const unsigned char* dados = cairo_image_surface_get_data(logo.get());
    std::string ppm = "P6\n" + std::to_string(largura) + " " + std::to_string(altura) + "\n255\n";
    for (int y = 0; y < altura; ++y) {
        const auto* pixels =
            reinterpret_cast<const std::uint32_t*>(dados + static_cast<std::ptrdiff_t>(y) * passo);
        for (int x = 0; x < largura; ++x) {
            // An RGB24 pixel is a native 32-bit integer with red in bits 16 to 23, so shifting
            // gives the same bytes on any byte order: 0x00F44336 yields F4, 43, 36.
            ppm += static_cast<char>((pixels[x] >> 16) & 0xFF);
            ppm += static_cast<char>((pixels[x] >> 8) & 0xFF);
            ppm += static_cast<char>(pixels[x] & 0xFF);
        }
    }
    return ppm;
}

namespace {

// Large translucent red letters along the page's diagonal, drawn last so no block hides them.
void desenharMarcaDagua(cairo_t* cr, CacheDeTextos& textos, const std::string& texto) {
    constexpr double kTamanho = 96;
    // The width -1 in the key stands for a layout with no width set, so the text does not wrap. It
    // is kept as fixed: a run of pages with the same mark shapes it once.
    PangoLayout* layout = textos.layout({texto, kTamanho, true, Alinhamento::centro, -1, 0}, true, [&] {
        GObjectPtr<PangoLayout> novo(pango_layout_new(textos.contexto()));
        pango_layout_set_font_description(novo.get(), textos.fonte(kTamanho, true));
        pango_layout_set_text(novo.get(), texto.c_str(), static_cast<int>(texto.size()));
        return novo;
    });
    int largura = 0;
    int altura = 0;
    pango_layout_get_size(layout, &largura, &altura);
    cairo_save(cr);
    // The origin moves to the page's centre and turns by -atan2(841.89, 595.28), about -54.7
    // degrees; with cairo's y axis pointing down, a negative angle makes the text climb from
    // bottom left to top right. Starting half its width and height before the origin centres it.
    cairo_translate(cr, kLarguraPagina / 2, kAlturaPagina / 2);
    cairo_rotate(cr, -std::atan2(kAlturaPagina, kLarguraPagina));
    cairo_move_to(cr, -static_cast<double>(largura) / PANGO_SCALE / 2,
                  -static_cast<double>(altura) / PANGO_SCALE / 2);
    cairo_set_source_rgba(cr, kVermelho.r, kVermelho.g, kVermelho.b, 0.35);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

}  // namespace

std::string renderizarPdf(const std::vector<Bloco>& blocos, Recursos& recursos, const std::string& titulo,
                          const std::string& marcaDagua) {
    cairo_surface_t* logo = recursos.logo.get();

    // Room for a whole page up front: cairo writes the PDF in many small pieces.
    std::string pdf;
    pdf.reserve(64 * 1024);
    // `pdf` is declared before the surface so that it outlives it: if the render throws,
    // destroying the surface may still write into the string.
    SuperficiePtr superficie(
        cairo_pdf_surface_create_for_stream(acrescentar, &pdf, kLarguraPagina, kAlturaPagina));
    cairo_pdf_surface_set_metadata(superficie.get(), CAIRO_PDF_METADATA_TITLE, titulo.c_str());
    cairo_pdf_surface_set_metadata(superficie.get(), CAIRO_PDF_METADATA_CREATOR, "Quenora");
    CairoPtr cr(cairo_create(superficie.get()));

    recursos.textos.iniciar(cr.get());

    // Content starts inside the frame's line: 5.5 + 0.8 = 6.3 from the edge, which leaves 582.68
    // by 829.29 points.
    const double x = kMargem + kMoldura;
    const double y = kMargem + kMoldura;
    const double largura = kLarguraPagina - 2 * (kMargem + kMoldura);
    const double disponivel = kAlturaMoldura - 2 * kMoldura;

    Pintor pintor(cr.get(), recursos.textos, logo);
    const auto alturaTotal = [&](int limite) {
        pintor.limitarLinhas(limite);
        double total = 0;
        for (const auto& b : blocos) {
            total += pintor.bloco(b, x, y, largura, 0);
        }
        return total;
    };

    // Long texts get the largest line limit with which everything fits the one page.
    int limite = 0;
    double ocupado = alturaTotal(0);
    if (ocupado > disponivel) {
        // Binary search between 1, accepted untested, and 1000, taken as too many: the first try
        // is 500, and about ten passes settle it. The passes reuse the uncut layouts from the
        // cache. If one line for each limited text is still too much, `limite` stays 1 and
        // `ocupado` stays above `disponivel`, which turns on the clip below.
        int cabe = 1;
        int naoCabe = 1000;
        while (naoCabe - cabe > 1) {
            const int meio = (cabe + naoCabe) / 2;
            (alturaTotal(meio) <= disponivel ? cabe : naoCabe) = meio;
        }
        limite = cabe;
        // The last pass tried may have been one that did not fit, so the height is measured again
        // for the limit chosen.
        ocupado = alturaTotal(limite);
    }

    pintor.limitarLinhas(limite);
    pintor.desenhar(true);
    cairo_save(cr.get());
    // A page whose blocks fit draws without a clip: cairo would repeat the clip path around
    // every drawing operation of the PDF. What the frame cannot hold is clipped.
    if (ocupado > disponivel) {
        cairo_rectangle(cr.get(), x, y, largura, disponivel);
        cairo_clip(cr.get());
    }
    double cy = y;
    for (const auto& b : blocos) {
        // The leftover height goes to the spacer: with 700 of 829.29 points used it gets 129.29.
        // Each spacer would get that whole amount, so the page fits only with one of them at most.
        cy += pintor.bloco(b, x, cy, largura, std::max(0.0, disponivel - ocupado));
    }
    // Drops the clip, which would otherwise hide the frame's line, since that lies outside it.
    cairo_restore(cr.get());

    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    // A stroke is centred on its path, so the path runs at 5.5 + 0.4 = 5.9 and the 0.8 line covers
    // 5.5 to 6.3, ending where the content begins.
    cairo_set_line_width(cr.get(), kMoldura);
    cairo_rectangle(cr.get(), kMargem + kMoldura / 2, kMargem + kMoldura / 2,
                    kLarguraPagina - 2 * kMargem - kMoldura, kAlturaMoldura - kMoldura);
    cairo_stroke(cr.get());

    if (!marcaDagua.empty()) {
        desenharMarcaDagua(cr.get(), recursos.textos, marcaDagua);
    }

    // After the last drawing, because it frees layouts that the blocks used.
    recursos.textos.terminar();
    cairo_show_page(cr.get());
    // The order matters: the context's status is read before the context is released, and
    // finishing the surface writes the rest of the PDF, so the surface's status is final and `pdf`
    // complete only after that call. The context's error is the one reported when both failed.
    const cairo_status_t status = cairo_status(cr.get());
    cr.reset();
    cairo_surface_finish(superficie.get());
    const cairo_status_t statusSuperficie = cairo_surface_status(superficie.get());
    if (status != CAIRO_STATUS_SUCCESS || statusSuperficie != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(
            std::string("Falha ao escrever o PDF do DANFSe: ") +
            cairo_status_to_string(status != CAIRO_STATUS_SUCCESS ? status : statusSuperficie));
    }
    return pdf;
}

}  // namespace quenora::danfse
