#pragma once
// TColor integers are 0x00BBGGRR; named VCL colours map to fixed RGB values.
#include <QColor>

namespace dalicfg::platform {

QColor fromTColor(int tcolor);
int toTColor(const QColor& c);

namespace tcolor {
inline constexpr int clMaroon = 0x000080;
inline constexpr int clSilver = 0xC0C0C0;
inline constexpr int clGray = 0x808080;
inline constexpr int clMedGray = 0xA4A0A0;
inline constexpr int clMoneyGreen = 0xC0DCC0;
inline constexpr int clGrayText = 0x6D6D6D;
inline constexpr int clWindowFrame = 0x646464;
inline constexpr int clWhite = 0xFFFFFF;
inline constexpr int clBlack = 0x000000;
inline constexpr int LinkGreen = 0x09CEA2;   // connected indicators, transmit blink
inline constexpr int EditedPink = 14540287;  // an edited, unsaved field
}  // namespace tcolor

}  // namespace dalicfg::platform
