#pragma once
// The shared folder both programs keep their files in: <XDG data home>/Kestrane/.
#include <QString>

namespace dalicfg::platform {

// The folder path with a trailing slash (it need not exist).
QString dataFolderPath();
// True when the folder exists and files can be written in it, creating it with its parents
// when missing (a fresh account has no data home yet).
bool EnsureDataFolder();
// "" when EnsureDataFolder() holds, otherwise why the folder cannot be used, in Russian.
QString DataFolderProblem();
// The message the programs show for an unusable data folder, naming it and the reason.
QString DataFolderMessage();

}  // namespace dalicfg::platform
