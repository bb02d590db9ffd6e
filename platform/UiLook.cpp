#include "platform/UiLook.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace dalicfg::platform {

// PT Sans (Debian fonts-paratype): drawn for Cyrillic first, and narrow enough that the captions
// fit the fixed window layouts, which the usual Linux fallback face (DejaVu Sans) overruns.
QString uiFontFamily() { return QStringLiteral("PT Sans"); }

bool applyUiLook()
{
    const QString family = uiFontFamily();
    // Faces the layouts were drawn with; absent on Linux, where they would fall back to a far
    // wider face.
    for (const char* face : {"Century Gothic", "Tahoma", "MS Sans Serif", "Segoe UI"})
        QFont::insertSubstitution(QString::fromLatin1(face), family);
    QFont f(family);
    f.setPointSize(9);
    QGuiApplication::setFont(f);

    // Qt's own texts (standard buttons, the file dialog) in the interface's language.
    static QTranslator qtbase;
    if (!qtbase.isEmpty())
        return true;
    if (!qtbase.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(&qtbase);
    return true;
}

}  // namespace dalicfg::platform
