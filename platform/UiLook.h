#pragma once
// What both programs look like on Linux: one shipped UI font whose metrics fit the fixed window
// sizes, and Qt's own Russian texts for the standard dialogs. Called by main() and by the test
// fixtures right after the application object exists, so tests see what users see.
#include <QString>

namespace dalicfg::platform {

// The family every window uses.
QString uiFontFamily();

// Sets the application font (and maps the designers' face names to it) and installs Qt's Russian
// translations. Returns false when the translations could not be loaded.
bool applyUiLook();

}  // namespace dalicfg::platform
