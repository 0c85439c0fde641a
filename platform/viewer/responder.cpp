/*
 * Passes a dialog's question to the test responder, when one is set.
 */
#include "responder.h"

namespace viewer {

Responder g_testResponder = nullptr;

bool AskResponder(const char* dialog, const QString& text, bool& accepted, QString& answer) {
  if (!g_testResponder) return false;
  char buffer[4096] = {0};
  // The size passed excludes one byte, so the zeroed buffer always stays terminated.
  accepted = g_testResponder(dialog, text.toUtf8().constData(), buffer, sizeof buffer - 1) != 0;
  answer = QString::fromUtf8(buffer);
  return true;
}

}  // namespace viewer
