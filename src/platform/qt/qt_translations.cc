/*
 * Loads Qt's Korean qtbase catalogue from Qt's translations path into a translator owned by app
 * and installs it.
 */
#include "platform/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace brimvale {

bool installQtTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ko"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // A failed load frees the translator instead of leaving it on app.
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace brimvale
