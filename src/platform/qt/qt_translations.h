#pragma once
// The programs speak Korean whatever the session's locale, so Qt's own texts
// (the buttons and labels of stock dialogs, context menus of text fields)
// are loaded in Korean too instead of Qt's English.

class QCoreApplication;

namespace brimvale {

// Installs Qt's Korean catalogue (qtbase_ko from Qt's translations folder)
// on app; false when it is not installed (Debian: qt6-translations-l10n),
// and then Qt's texts stay English.
bool installQtTranslations(QCoreApplication& app);

}  // namespace brimvale
