#pragma once

// Private to the export: the notes' files deflated on worker threads ahead of the writer, and the
// libzip sources that hand that data to the archive raw while reporting the export's progress.

#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "services/arquivos/observador_exportacao.h"

namespace quenora::exportacao_zip {

// The progress of one zip: the notes done so far, reported only when it grows, and the
// observer's cancellation. Without an observer it does nothing. Used on the writing thread only.
class Andamento {
  public:
    Andamento(ObservadorExportacao* observador, std::int64_t total)
        : _observador(observador), _total(total) {}

    bool cancelado() const { return _observador != nullptr && _observador->cancelado(); }
    void avancar(std::int64_t concluidas);
    // A note's entry is written: the total waits for the zip to take its name.
    void notaConcluida(std::int64_t posicao) { avancar(posicao < _total ? posicao : _total - 1); }
    void concluir() { avancar(_total); }

  private:
    ObservadorExportacao* _observador;
    std::int64_t _total;
    std::int64_t _informado = -1;
};

// One file as a zip entry needs it: raw Deflate data with the CRC-32 and the size of what was
// read, or the libzip error (and errno) that kept it from being read.
struct EntradaComprimida {
    std::vector<unsigned char> dados;
    std::uint32_t crc = 0;
    std::uint64_t tamanho = 0;
    time_t modificadoEm = 0;
    int erroZip = ZIP_ER_OK;
    int erroSistema = 0;
};

// Reads and deflates files on worker threads, in the order given, at most `janela` files ahead of
// the writer that takes them: memory holds at most `janela` entries whatever the number of files.
// Entries are taken in order, each once; the destructor stops and joins the workers.
class CompressaoParalela {
  public:
    CompressaoParalela(std::vector<std::filesystem::path> arquivos, int nivel, std::size_t janela,
                       unsigned trabalhadores);
    ~CompressaoParalela();
    CompressaoParalela(const CompressaoParalela&) = delete;
    CompressaoParalela& operator=(const CompressaoParalela&) = delete;

    // Blocks until the file at `indice` is deflated, then hands its entry over.
    EntradaComprimida retirar(std::size_t indice);

    std::size_t janela() const { return _fila.size(); }
    // The most entries read or being read and not yet taken at any moment.
    std::size_t maximoEmMemoria() const;

    // Workers for this machine: the writer keeps a core.
    static unsigned trabalhadoresPadrao();

  private:
    void trabalhar(int nivel);

    std::vector<std::filesystem::path> _arquivos;
    mutable std::mutex _trava;
    std::condition_variable _pronta;                      // an entry was deflated
    std::condition_variable _vaga;                        // an entry was taken, or the workers must stop
    std::vector<std::optional<EntradaComprimida>> _fila;  // entry i in slot i % janela
    std::size_t _proxima = 0;                             // the next file a worker takes
    std::size_t _retiradas = 0;                           // entries the writer took
    std::size_t _maximo = 0;
    bool _parar = false;
    std::vector<std::jthread> _trabalhadores;
};

// The zip being written, as a libzip source over a file: writes gather in memory and reach the file
// in large blocks, so libzip's rewrite of each entry's header once its data is in (a seek back and
// forth) lands in the buffer instead of costing system calls for every note.
class DestinoZip {
  public:
    // Writes `arquivo` from its start. Throws std::filesystem::filesystem_error when it cannot be opened.
    explicit DestinoZip(const std::filesystem::path& arquivo);
    ~DestinoZip();
    DestinoZip(const DestinoZip&) = delete;
    DestinoZip& operator=(const DestinoZip&) = delete;

    // A new libzip source over this object, which must outlive it (the source does not own it).
    zip_source_t* criarFonte(zip_error_t* erro);

  private:
    static zip_int64_t despachar(void* estado, void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando);
    zip_int64_t tratar(void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando);
    zip_int64_t escrever(const void* dados, zip_uint64_t tamanho);
    bool descarregar();

    int _fd = -1;
    std::vector<char> _buffer;  // the file's bytes from _inicio on, not yet written
    zip_uint64_t _inicio = 0;
    zip_uint64_t _posicao = 0;
    zip_uint64_t _tamanho = 0;
    zip_error_t _erro;
};

// A note's file as a zip source of pre-deflated data. The entry is taken from the compression
// when libzip first asks about the source (just before writing it) and its data released when it
// closes it; reads stop with ZIP_ER_CANCELLED
// once the observer cancels, and closing advances the progress to the note's position in the
// selection (1-based).
class FonteXmlNota {
  public:
    FonteXmlNota(CompressaoParalela& compressao, std::size_t indice, std::int64_t posicao,
                 Andamento& andamento);
    ~FonteXmlNota();
    FonteXmlNota(const FonteXmlNota&) = delete;
    FonteXmlNota& operator=(const FonteXmlNota&) = delete;

    // A new libzip source over this object, which must outlive it (the source does not own it).
    zip_source_t* criarFonte(zip_error_t* erro);

  private:
    static zip_int64_t despachar(void* estado, void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando);
    zip_int64_t tratar(void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando);
    zip_int64_t estatistica(void* dados, zip_uint64_t tamanho);
    bool retirar();
    zip_int64_t abrir();
    zip_int64_t ler(void* dados, zip_uint64_t tamanho);

    CompressaoParalela& _compressao;
    std::size_t _indice;
    std::int64_t _posicao;
    Andamento& _andamento;
    std::optional<EntradaComprimida> _entrada;  // once taken; its data goes when the source closes
    std::size_t _lidos = 0;
    bool _aberta = false;
    zip_error_t _erro;
};

}  // namespace quenora::exportacao_zip
