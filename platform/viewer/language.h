// The control's interface texts: English by default, replaced by the texts
// of a language file (lang_zh_cn.xml beside the control, say).
//
// File format: <language><text id="Key">text</text>...</language>, UTF-8.
#pragma once
#include <QHash>
#include <QString>

namespace viewer {

class Language {
 public:
  Language();
  // Relative names are looked up beside the control library. False when
  // the file is missing or not a language file; the texts then stay.
  bool Load(const QString& fileName);
  QString Text(const char* key) const;
  QString FileName() const { return file_; }

 private:
  QHash<QString, QString> texts_;
  QString file_;
};

// The folder the control library was loaded from.
QString ControlFolder();

}  // namespace viewer
