#include "platform/qt/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>

namespace brimvale {
namespace {

QStringList buttonTexts(QWidget& dialog) {
  QStringList texts;
  for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>())
    for (QAbstractButton* b : box->buttons()) texts << b->text();
  return texts;
}

// The colour picker the settings open: Korean OK and Cancel beside the
// Korean texts of the program, once Qt's catalogue is loaded.
TEST(QtTranslations, StockDialogsSpeakKorean) {
  QColorDialog english;
  english.setOptions(QColorDialog::DontUseNativeDialog);
  ASSERT_TRUE(buttonTexts(english).contains("&OK") || buttonTexts(english).contains("OK"))
      << buttonTexts(english).join(',').toStdString();

  ASSERT_TRUE(installQtTranslations(*QCoreApplication::instance()))
      << "qt6-translations-l10n is missing";
  QColorDialog korean;
  korean.setOptions(QColorDialog::DontUseNativeDialog);
  const QStringList texts = buttonTexts(korean);
  EXPECT_TRUE(texts.contains("확인")) << texts.join(',').toStdString();
  EXPECT_TRUE(texts.contains("취소")) << texts.join(',').toStdString();

  // The rest of the test run keeps Qt's English.
  for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
}

}  // namespace
}  // namespace brimvale
