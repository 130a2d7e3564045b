#pragma once

#include <gtest/gtest.h>

#include <string_view>

namespace quenora::teste {

// Whether a DPS or a cancellation request follows the national layout's schema kept beside the
// sandbox (the one it refuses documents with). A document as built, before signing, is checked with
// an empty signature in the place the signer appends it; the failure carries the validator's message.
::testing::AssertionResult segueOLeiaute(std::string_view xml);

}  // namespace quenora::teste
