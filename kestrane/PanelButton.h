#pragma once
// The panel widgets live in the library both programs share; the configurator's windows keep
// including them by this name.
#include "widgets/PanelButton.h"
