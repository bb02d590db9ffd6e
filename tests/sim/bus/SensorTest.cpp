// The multi-sensor's two channels and their vocabulary.
#include "BusBench.h"

#include <gtest/gtest.h>

namespace dalicfg::testing {
namespace {
}  // namespace
}  // namespace dalicfg::testing
