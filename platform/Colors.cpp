/*
 * Converts colours by moving bytes: 0x000080 becomes red 128; alpha is dropped on the way back.
 */
#include "platform/Colors.h"

namespace dalicfg::platform {

QColor fromTColor(int tcolor)
{
    return QColor(tcolor & 0xFF, (tcolor >> 8) & 0xFF, (tcolor >> 16) & 0xFF);
}

int toTColor(const QColor& c)
{
    return (c.blue() << 16) | (c.green() << 8) | c.red();
}

}  // namespace dalicfg::platform
