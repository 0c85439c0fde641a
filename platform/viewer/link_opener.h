// Following a link of a document to something outside it. Documents are
// untrusted: web and mail addresses open as they are; any other target is
// opened only after the user has seen it in full and agreed, and never when
// it is a program or a desktop entry.
#pragma once
#include <QString>

class QWidget;

namespace viewer {

class Language;

// Whether a local file would run rather than show: executables, scripts,
// desktop entries.
bool IsProgramFile(const QString& path);

void FollowExternalLink(QWidget* parent, const Language& language, const QString& uri,
                        const QString& documentFolder);

}  // namespace viewer
