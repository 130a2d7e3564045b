#pragma once

namespace quenora {

// A screen's or the shell's controller: the registry runs onInit when it creates or stores
// the instance and onClose when it disposes of it.
class Controlador {
  public:
    virtual ~Controlador() = default;
    virtual void onInit() {}
    virtual void onClose() {}
};

}  // namespace quenora
