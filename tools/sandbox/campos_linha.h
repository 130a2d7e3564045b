#pragma once

#include <libxml/tree.h>

namespace quenora::sandbox {

// The layout's single-line text fields (xLgr, nro, xCpl, xBairro, email, xInfComp, xMotivo)
// admit only U+0020–U+00FF with no blank at either end, as the national API's schema pattern
// "[!-ÿ]{1}[ -ÿ]{0,n}[!-ÿ]{1}|[!-ÿ]{1}" says. ErroLayout (E1235) naming the element and the
// first offending character otherwise. Written apart from the client's rule on purpose.
void conferirCamposDeLinha(const xmlNode* raiz);

}  // namespace quenora::sandbox
