#pragma once
// "Файл" -> "Отчёт о сети…": the commissioning report of the network the program holds (on a
// bus, or the working backup in editor mode), written by the same code as kestrane-cli's.
namespace dalicfg::ui {

class AppState;

// The save dialog, then the report in the format of the chosen file's extension. Returns
// whether a file was written.
bool SaveNetworkReport(AppState& app);

}  // namespace dalicfg::ui
