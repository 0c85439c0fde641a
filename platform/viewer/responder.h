// The dialogs' test responder: tests answer the control's questions
// (passwords, menus, links to open) through it instead of real dialogs.
#pragma once
#include <QString>

namespace viewer {

// The responder that tests set (null in normal use).
using Responder = int (*)(const char*, const char*, char*, int);
extern Responder g_testResponder;

// Asks the test responder, if there is one: true when it answered (accepted
// says how), false when the real dialog must run.
bool AskResponder(const char* dialog, const QString& text, bool& accepted, QString& answer);

}  // namespace viewer
