#pragma once
// The shared folder both programs keep their files in: <XDG data home>/Kestrane/.
#include <QString>

namespace dalicfg::platform {

// The folder path with a trailing slash (it need not exist).
QString dataFolderPath();
// True when the folder exists; otherwise creates it when the data home exists and reports
// whether that worked; false when the data home itself is missing.
bool EnsureDataFolder();

}  // namespace dalicfg::platform
