// Loading, validating and dumping the bus section; the monitor's text of forward frames.
#include "BusBench.h"

#include <gtest/gtest.h>

namespace dalicfg::testing {
namespace {
}  // namespace
}  // namespace dalicfg::testing
