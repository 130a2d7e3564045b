#pragma once

namespace quenora::runner::windows {

// COM initialised as apartment-threaded for the lifetime of the object (the UI thread's).
class ComApartamento {
  public:
    ComApartamento();
    ~ComApartamento();
    ComApartamento(const ComApartamento&) = delete;
    ComApartamento& operator=(const ComApartamento&) = delete;

    bool inicializado() const { return _inicializado; }

  private:
    bool _inicializado = false;
};

}  // namespace quenora::runner::windows
