/*
 * Gives the colour constants as inline variables, so that each is one object throughout the
 * program, however many sources include the header.
 */
#pragma once
#include <QColor>

namespace dalicfg::mirovel::colors {
inline const QColor Silver(0xC0, 0xC0, 0xC0);
inline const QColor Gray(0x80, 0x80, 0x80);
inline const QColor Maroon(0x80, 0x00, 0x00);
inline const QColor Connected(0xA2, 0xCE, 0x09);
inline const QColor Orange(0xFF, 0xB6, 0x24);
inline const QColor PausedRed(0xC6, 0x18, 0x00);
inline const QColor OddRow(0xEC, 0xF5, 0xFF);
inline const QColor FormGrey(0xF0, 0xF0, 0xF0);
}  // namespace dalicfg::mirovel::colors
