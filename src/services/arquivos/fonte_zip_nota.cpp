/*
 * Deflates files on worker threads and hands the results to libzip in list order, while the
 * archive goes to disk through a buffered source. A worker claims the next file, reads and
 * deflates it whole, and leaves the entry in a ring of slots; FonteXmlNota takes it with
 * CompressaoParalela::retirar when libzip asks for its sizes, and passes the bytes on as they are.
 * One mutex guards the slots and counters both sides share. Entries must be taken from index 0
 * upwards without gaps. A file's failure travels inside its entry and becomes a libzip error when
 * its turn comes.
 */
#include "services/arquivos/fonte_zip_nota_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace quenora::exportacao_zip {

namespace fs = std::filesystem;

namespace {

// At most this much is handed to zlib per call (its counters are 32-bit).
constexpr std::size_t kBlocoZlib = std::size_t{1} << 30;
// Caps what trabalhadoresPadrao suggests; the constructor itself is bounded by the window instead.
constexpr unsigned kMaximoDeTrabalhadores = 4;
// The zip's bytes reach the file in blocks of about this size.
constexpr std::size_t kBlocoDeEscrita = std::size_t{1} << 20;

// A raw Deflate stream (no zlib header: a zip entry carries the bare data), reused file after file.
class Deflador {
  public:
    // A failed deflateInit2 is remembered in `_ok`, not thrown: each file this worker gets then
    // ends as ZIP_ER_ZLIB, and the destructor does not end a stream that was never set up.
    explicit Deflador(int nivel) {
        _ok = deflateInit2(&_z, nivel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflador() {
        if (_ok) {
            deflateEnd(&_z);
        }
    }
    // A copy would end the same zlib stream twice.
    Deflador(const Deflador&) = delete;
    Deflador& operator=(const Deflador&) = delete;

    // The whole of `entrada` deflated; false when zlib failed.
    bool comprimir(const std::vector<unsigned char>& entrada, std::vector<unsigned char>& saida) {
        // The reset keeps zlib's memory and settings but forgets the previous file, so one stream
        // serves all the files of a worker.
        if (!_ok || deflateReset(&_z) != Z_OK) {
            return false;
        }
        saida.resize(deflateBound(&_z, static_cast<uLong>(entrada.size())));
        _z.next_in = const_cast<unsigned char*>(entrada.data());  // zlib's API is not const
        std::size_t restante = entrada.size();
        std::size_t escritos = 0;
        for (;;) {
            // 2.5 GiB of input goes in as blocks of 1, 1 and 0.5 GiB, with Z_FINISH on the last
            // alone. Empty input is a last block of 0 bytes, which still yields a complete stream.
            // zlib advances `next_in` itself, so it is set once.
            const std::size_t bloco = std::min(restante, kBlocoZlib);
            _z.avail_in = static_cast<uInt>(bloco);
            const bool ultimo = bloco == restante;
            // The last block loops until Z_STREAM_END, because output can be pending after the
            // input is used up. An earlier block loops until its input is consumed; what zlib
            // holds back comes out in later calls.
            do {
                if (escritos == saida.size()) {
                    saida.resize(saida.size() + saida.size() / 2 + 64);
                }
                _z.next_out = saida.data() + escritos;
                _z.avail_out = static_cast<uInt>(std::min(saida.size() - escritos, kBlocoZlib));
                const uInt livre = _z.avail_out;
                const int codigo = deflate(&_z, ultimo ? Z_FINISH : Z_NO_FLUSH);
                escritos += livre - _z.avail_out;
                if (codigo == Z_STREAM_END) {
                    saida.resize(escritos);
                    return true;
                }
                // Z_BUF_ERROR means no progress was possible with the room given; the next round
                // offers more, so it is not fatal.
                if (codigo != Z_OK && codigo != Z_BUF_ERROR) {
                    return false;
                }
            } while (_z.avail_in > 0 || ultimo);
            restante -= bloco;
        }
    }

  private:
    z_stream _z{};
    bool _ok = false;
};

// Closes a descriptor when the read is over.
class Descritor {
  public:
    // Takes ownership of `fd`; a negative one, from a failed open, is kept but not closed.
    explicit Descritor(int fd) : _fd(fd) {}
    ~Descritor() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    int fd() const { return _fd; }

  private:
    int _fd;
};

// An entry without data that carries the reason. It goes through the window like a good one, so
// the writer meets the error at that file's turn.
EntradaComprimida falha(int erroZip, int erroSistema) {
    EntradaComprimida entrada;
    entrada.erroZip = erroZip;
    entrada.erroSistema = erroSistema;
    return entrada;
}

// The whole file and its modification time; false with errno set when it could not be read.
bool lerTudo(int fd, std::vector<unsigned char>& conteudo, time_t& modificadoEm) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    modificadoEm = info.st_mtime;
    // The extra byte leaves room for the read that returns 0: a file of 1000 bytes gets 1001, is
    // read in full, and end of file is seen without doubling the buffer.
    conteudo.resize(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1);
    std::size_t lidos = 0;
    for (;;) {
        if (lidos == conteudo.size()) {
            conteudo.resize(conteudo.size() * 2);  // the file grew since it was examined
        }
        const ssize_t n = ::read(fd, conteudo.data() + lidos, conteudo.size() - lidos);
        if (n == 0) {
            conteudo.resize(lidos);
            return true;
        }
        if (n < 0) {
            // A signal arrived before any byte was read; nothing is lost by asking again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        lidos += static_cast<std::size_t>(n);
    }
}

EntradaComprimida comprimirArquivo(const fs::path& arquivo, Deflador& deflador) {
    const Descritor descritor(::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC));
    if (descritor.fd() < 0) {
        return falha(ZIP_ER_OPEN, errno);
    }
    std::vector<unsigned char> conteudo;
    EntradaComprimida entrada;
    // On failure `errno` is copied into the entry before `descritor` closes the file, which could
    // change it.
    if (!lerTudo(descritor.fd(), conteudo, entrada.modificadoEm)) {
        return falha(ZIP_ER_READ, errno);
    }
    // Size and CRC describe the bytes actually read, before compression, not the size fstat gave:
    // they match the deflated data even if the file grew meanwhile.
    entrada.tamanho = conteudo.size();
    entrada.crc =
        static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), conteudo.data(), conteudo.size()));
    if (!deflador.comprimir(conteudo, entrada.dados)) {
        return falha(ZIP_ER_ZLIB, 0);
    }
    return entrada;
}

}  // namespace

// `_informado` starts at -1, so a first call with 0 is reported too; equal or smaller counts are
// dropped.
void Andamento::avancar(std::int64_t concluidas) {
    // libzip may reopen a source: the progress never goes back.
    if (_observador != nullptr && concluidas > _informado) {
        _informado = concluidas;
        _observador->progresso(concluidas, _total);
    }
}

CompressaoParalela::CompressaoParalela(std::vector<fs::path> arquivos, int nivel, std::size_t janela,
                                       unsigned trabalhadores)
    : _arquivos(std::move(arquivos)), _fila(std::max<std::size_t>(janela, 1)) {
    // More workers than slots would only wait: with a window of 2, a request for 4 starts 2. The
    // window is at least 1, which keeps the clamp's bounds in order, and an empty list starts
    // none.
    const auto quantos = std::clamp<std::size_t>(trabalhadores, 1, _fila.size());
    try {
        for (std::size_t i = 0; i < quantos && i < _arquivos.size(); ++i) {
            _trabalhadores.emplace_back([this, nivel] { trabalhar(nivel); });
        }
    } catch (...) {
        {
            // Without the flag, a worker already waiting on `_vaga` would never return and the
            // join during unwinding would hang.
            const std::lock_guard trava(_trava);
            _parar = true;
        }
        _vaga.notify_all();
        throw;  // the workers started are joined as the vector goes
    }
}

CompressaoParalela::~CompressaoParalela() {
    {
        // Set under the lock so that a worker between checking its condition and going to sleep
        // cannot miss the wake-up. A worker busy with a file finishes it before it sees the flag.
        const std::lock_guard trava(_trava);
        _parar = true;
    }
    _vaga.notify_all();
    _trabalhadores.clear();  // joins
}

unsigned CompressaoParalela::trabalhadoresPadrao() {
    // The core count may be unknown (0) and then gives 1 worker; 2 cores give 1 and 8 give 4.
    const unsigned nucleos = std::thread::hardware_concurrency();
    return std::clamp(nucleos > 1 ? nucleos - 1 : 1u, 1u, kMaximoDeTrabalhadores);
}

std::size_t CompressaoParalela::maximoEmMemoria() const {
    const std::lock_guard trava(_trava);
    return _maximo;
}

void CompressaoParalela::trabalhar(int nivel) {
    Deflador deflador(nivel);
    for (;;) {
        std::size_t indice = 0;
        {
            std::unique_lock trava(_trava);
            // A file may be claimed only when its slot is free. With a window of 4 and nothing
            // taken, files 0 to 3 are claimed; file 4 shares slot 0 and waits until entry 0 is
            // taken.
            _vaga.wait(trava, [this] {
                return _parar || _proxima >= _arquivos.size() || _proxima < _retiradas + _fila.size();
            });
            if (_parar || _proxima >= _arquivos.size()) {
                return;
            }
            indice = _proxima++;
            _maximo = std::max(_maximo, _proxima - _retiradas);
        }
        // No lock is held while reading and deflating, so workers run in parallel and the writer
        // can take finished entries. Files may finish out of order; the slot number restores their
        // place.
        EntradaComprimida entrada = comprimirArquivo(_arquivos[indice], deflador);
        {
            const std::lock_guard trava(_trava);
            _fila[indice % _fila.size()] = std::move(entrada);
        }
        _pronta.notify_all();
    }
}

EntradaComprimida CompressaoParalela::retirar(std::size_t indice) {
    std::unique_lock trava(_trava);
    if (indice != _retiradas || indice >= _arquivos.size()) {
        return falha(ZIP_ER_INTERNAL, 0);  // out of order: the slot may hold another file
    }
    auto& vaga = _fila[indice % _fila.size()];
    // Waits for this slot alone: a later file finishing first wakes the writer, which goes back to
    // sleep.
    _pronta.wait(trava, [&] { return vaga.has_value(); });
    EntradaComprimida entrada = std::move(*vaga);
    // The slot must be empty before the count moves on, since the count is what lets a worker
    // claim the file that reuses it.
    vaga.reset();
    ++_retiradas;
    trava.unlock();
    _vaga.notify_all();
    return entrada;
}

DestinoZip::DestinoZip(const fs::path& arquivo) {
    // An existing file at this path is emptied; a new one is readable and writable by its owner
    // only.
    _fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (_fd < 0) {
        throw fs::filesystem_error("open", arquivo, std::error_code(errno, std::generic_category()));
    }
    zip_error_init(&_erro);
    // The buffer is written out once it reaches 1 MiB, after the write that got it there; the
    // spare quarter spares a reallocation for writes of up to 256 KiB.
    _buffer.reserve(kBlocoDeEscrita + kBlocoDeEscrita / 4);
}

DestinoZip::~DestinoZip() {
    zip_error_fini(&_erro);
    ::close(_fd);
}

zip_source_t* DestinoZip::criarFonte(zip_error_t* erro) {
    return zip_source_function_create(&DestinoZip::despachar, this, erro);
}

// libzip's C callback: `estado` is the object given to zip_source_function_create.
zip_int64_t DestinoZip::despachar(void* estado, void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando) {
    return static_cast<DestinoZip*>(estado)->tratar(dados, tamanho, comando);
}

zip_int64_t DestinoZip::tratar(void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando) {
    switch (comando) {
        case ZIP_SOURCE_SUPPORTS:
            // libzip opens an archive for writing only over a source that reports the seekable and
            // writable commands, so the reading ones are listed although they end in the default
            // branch.
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_BEGIN_WRITE,
                ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        // ZIP_ER_READ with ENOENT is how libzip recognises an archive that does not exist yet, as
        // opposed to one it failed to examine.
        case ZIP_SOURCE_STAT:
            // A new archive: nothing to read from it.
            zip_error_set(&_erro, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            _buffer.clear();
            _inicio = _posicao = _tamanho = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            return escrever(dados, tamanho);
        // Moves the position without touching the file. An offset from the end counts from
        // `_tamanho`, which includes bytes still in the buffer.
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t nova =
                zip_source_seek_compute_offset(_posicao, _tamanho, dados, tamanho, &_erro);
            if (nova < 0) {
                return -1;
            }
            _posicao = static_cast<zip_uint64_t>(nova);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(_posicao);
        // The buffered tail must reach the file before its length is fixed. A failed flush has
        // stored its own error already, so errno is used only when none is set.
        case ZIP_SOURCE_COMMIT_WRITE:
            if (!descarregar() || ::ftruncate(_fd, static_cast<off_t>(_tamanho)) != 0) {
                if (zip_error_code_zip(&_erro) == ZIP_ER_OK) {
                    zip_error_set(&_erro, ZIP_ER_WRITE, errno);
                }
                return -1;
            }
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            return 0;  // the export removes its temporary file itself
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&_erro, dados, tamanho);
        case ZIP_SOURCE_FREE:
            return 0;  // the object belongs to the export, not to the source
        default:
            zip_error_set(&_erro, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

zip_int64_t DestinoZip::escrever(const void* dados, zip_uint64_t tamanho) {
    // Outside the buffered range (a seek back past a block already written): a new range starts here.
    if (_posicao < _inicio || _posicao > _inicio + _buffer.size()) {
        if (!descarregar()) {
            return -1;
        }
        // The flush left `_inicio` after the old range; it has to follow the seek, or the bytes
        // would land at the wrong offset.
        _inicio = _posicao;
    }
    // With 500 bytes buffered from offset 0, a seek back to 100 and a write of 40 overwrite bytes
    // 100 to 139 in memory: the buffer stays at 500 and the position becomes 140.
    const std::size_t deslocamento = _posicao - _inicio;
    if (deslocamento + tamanho > _buffer.size()) {
        _buffer.resize(deslocamento + tamanho);
    }
    std::memcpy(_buffer.data() + deslocamento, dados, tamanho);
    _posicao += tamanho;
    _tamanho = std::max(_tamanho, _posicao);
    // A full buffer is kept while the position is inside it, so a header rewrite and the seek
    // forward again still land in memory.
    if (_buffer.size() >= kBlocoDeEscrita && _posicao == _inicio + _buffer.size()) {
        if (!descarregar()) {
            return -1;
        }
        _inicio = _posicao;
    }
    return static_cast<zip_int64_t>(tamanho);
}

// Writes the buffered range to the file; the buffer is empty afterwards.
bool DestinoZip::descarregar() {
    std::size_t escritos = 0;
    while (escritos < _buffer.size()) {
        // Each write gives its own offset, so the descriptor's position does not matter, and a
        // partial write continues where it stopped.
        const ssize_t n = ::pwrite(_fd, _buffer.data() + escritos, _buffer.size() - escritos,
                                   static_cast<off_t>(_inicio + escritos));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            zip_error_set(&_erro, ZIP_ER_WRITE, errno);
            return false;
        }
        escritos += static_cast<std::size_t>(n);
    }
    _inicio += _buffer.size();
    _buffer.clear();
    return true;
}

FonteXmlNota::FonteXmlNota(CompressaoParalela& compressao, std::size_t indice, std::int64_t posicao,
                           Andamento& andamento)
    : _compressao(compressao), _indice(indice), _posicao(posicao), _andamento(andamento) {
    zip_error_init(&_erro);
}

FonteXmlNota::~FonteXmlNota() {
    zip_error_fini(&_erro);
}

zip_source_t* FonteXmlNota::criarFonte(zip_error_t* erro) {
    return zip_source_function_create(&FonteXmlNota::despachar, this, erro);
}

zip_int64_t FonteXmlNota::despachar(void* estado, void* dados, zip_uint64_t tamanho,
                                    zip_source_cmd_t comando) {
    return static_cast<FonteXmlNota*>(estado)->tratar(dados, tamanho, comando);
}

zip_int64_t FonteXmlNota::tratar(void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando) {
    switch (comando) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        case ZIP_SOURCE_STAT:
            return estatistica(dados, tamanho);
        case ZIP_SOURCE_OPEN:
            return abrir();
        case ZIP_SOURCE_READ:
            return ler(dados, tamanho);
        case ZIP_SOURCE_CLOSE:
            // Swapping with an empty vector frees the memory, which clear() would keep; otherwise
            // each written note would hold its data until the export ends.
            if (_entrada) {
                std::vector<unsigned char>().swap(_entrada->dados);  // only the sizes and the CRC stay
            }
            // With 10 notes, closing the one at position 10 reports 9; the 10 is left to
            // Andamento::concluir.
            _andamento.notaConcluida(_posicao);
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&_erro, dados, tamanho);
        case ZIP_SOURCE_FREE:
            return 0;  // the object belongs to the export, not to the source
        default:
            zip_error_set(&_erro, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// The data is already deflated, so libzip copies it as it is. libzip asks for the sizes right
// before writing the entry, in the archive's order: the entry is taken then.
zip_int64_t FonteXmlNota::estatistica(void* dados, zip_uint64_t tamanho) {
    auto* estatistica = ZIP_SOURCE_GET_ARGS(zip_stat_t, dados, tamanho, &_erro);
    if (estatistica == nullptr || !retirar()) {
        return -1;
    }
    zip_stat_init(estatistica);
    // The size before compression; the compressed size is not declared in `valid`.
    estatistica->size = _entrada->tamanho;
    estatistica->mtime = _entrada->modificadoEm;
    estatistica->comp_method = ZIP_CM_DEFLATE;
    estatistica->crc = _entrada->crc;
    estatistica->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    return sizeof(zip_stat_t);
}

// The compression hands over each index once, so the entry is kept here and later calls reuse it.
// A failed entry gives the same error each time.
bool FonteXmlNota::retirar() {
    if (!_entrada) {
        _entrada = _compressao.retirar(_indice);
    }
    if (_entrada->erroZip != ZIP_ER_OK) {
        zip_error_set(&_erro, _entrada->erroZip, _entrada->erroSistema);
        return false;
    }
    return true;
}

zip_int64_t FonteXmlNota::abrir() {
    // Checked before `retirar`, so a cancelled export does not wait here for a file still being
    // deflated.
    if (_andamento.cancelado()) {
        zip_error_set(&_erro, ZIP_ER_CANCELLED, 0);
        return -1;
    }
    if (_aberta) {
        zip_error_set(&_erro, ZIP_ER_INTERNAL, 0);  // the data was handed over once already
        return -1;
    }
    _aberta = true;
    _lidos = 0;
    return retirar() ? 0 : -1;
}

zip_int64_t FonteXmlNota::ler(void* dados, zip_uint64_t tamanho) {
    if (_andamento.cancelado()) {
        zip_error_set(&_erro, ZIP_ER_CANCELLED, 0);
        return -1;
    }
    const auto& dadosDaEntrada = _entrada->dados;
    // Returns 0 at the end of the data, which libzip reads as end of file: 20000 bytes in reads of
    // 8192 give 8192, 8192, 3616 and 0.
    const std::size_t n = std::min<std::size_t>(tamanho, dadosDaEntrada.size() - _lidos);
    std::memcpy(dados, dadosDaEntrada.data() + _lidos, n);
    _lidos += n;
    return static_cast<zip_int64_t>(n);
}

}  // namespace quenora::exportacao_zip
