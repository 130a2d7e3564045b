#pragma once

// Private to the export: libzip sources that read the notes' files while the archive is
// written and report the export's progress to its observer.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "services/arquivos/observador_exportacao.h"

namespace quenora::exportacao_zip {

// The progress of one zip: the notes done so far, reported only when it grows, and the
// observer's cancellation. Without an observer it does nothing.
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

// A note's XML file as a zip source. The file is opened and read only when libzip writes its
// entry; reads stop with ZIP_ER_CANCELLED once the observer cancels, and closing the file
// advances the progress to the note's position in the selection (1-based).
class FonteXmlNota {
  public:
    // Throws std::filesystem::filesystem_error when the file cannot be examined.
    FonteXmlNota(std::filesystem::path arquivo, std::int64_t posicao, Andamento& andamento);
    ~FonteXmlNota();
    FonteXmlNota(const FonteXmlNota&) = delete;
    FonteXmlNota& operator=(const FonteXmlNota&) = delete;

    // A new libzip source over this object, which must outlive it (the source does not own it).
    zip_source_t* criarFonte(zip_error_t* erro);

  private:
    static zip_int64_t despachar(void* estado, void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando);
    zip_int64_t tratar(void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando);
    zip_int64_t abrir();
    zip_int64_t ler(void* dados, zip_uint64_t tamanho);
    void fechar();

    std::filesystem::path _arquivo;
    std::int64_t _posicao;
    Andamento& _andamento;
    zip_uint64_t _tamanho = 0;
    time_t _modificadoEm = 0;
    int _fd = -1;
    zip_error_t _erro;
};

}  // namespace quenora::exportacao_zip
