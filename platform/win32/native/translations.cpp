// Qt's own texts in the programs' language.
//
// The programs speak Chinese whatever the desktop's language, so the parts
// of the window kit that Qt draws itself (file, print and font dialogs, the
// buttons of message boxes and prompts) take Qt's Chinese translations. This
// library is loaded by the programs and by every library that makes windows,
// so each application object gets them as it is made.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

void LoadQtTranslations() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  // qt_zh_CN brings the catalogs of the installed modules (qtbase first).
  if (translator->load(QLocale(QLocale::Chinese, QLocale::China), "qt", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;  // no translations installed: Qt's English texts stay
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(LoadQtTranslations)
