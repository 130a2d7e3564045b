#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// Diagnostic trace of the services. Lines begin with the writing class in brackets
// ("[SefinService] emitir: POST ..."). Written to stderr in debug builds only; a release
// build writes nothing anywhere. Never throws.
class AppLogger {
  public:
#ifdef NDEBUG
    static constexpr bool kConsoleDeDesenvolvimento = false;
#else
    static constexpr bool kConsoleDeDesenvolvimento = true;
#endif

    // The console default: QUENORA_DIAGNOSTICO=1 or 0 when set (the CLI's --verbose sets it),
    // otherwise the build's.
    static bool consolePadrao() noexcept;

    explicit AppLogger(bool console = consolePadrao()) noexcept : _console(console) {}
    virtual ~AppLogger() = default;

    virtual void info(std::string_view message) noexcept;
    virtual void error(std::string_view message, const std::exception* erro = nullptr,
                       std::optional<std::string> stackTrace = std::nullopt) noexcept;

    void error(std::string_view message, const std::exception& erro) noexcept {
        error(message, &erro);
    }

  protected:
    // The single output point; subclasses (tests) capture lines here.
    virtual void escrever(std::string_view linha) noexcept;

    static std::string linhaDeErro(std::string_view message, const std::exception* erro);

  private:
    bool _console;
};

}  // namespace quenora
