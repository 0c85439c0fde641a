// The viewer control's class identifier, for creating it through the
// ActiveX host, and its test entry points.
#pragma once

#define MORVANE_CORE_CLASS_ID "{6D3F2A91-4C8B-4E57-B0A2-7F1E9C5D3B64}"
#define MORVANE_CORE_FILE_NAME "MorvaneCore.ocx"

#ifdef __cplusplus
extern "C" {
#endif

// Test entry points, looked up with dlsym in the loaded control library.
//
// Answers the control's modal dialogs instead of showing them. dialog is
// one of "password", "info", "print", "contextmenu", "annotationmenu",
// "color", "about", "message"; text is the dialog's content (UTF-8; for
// "contextmenu" the captions, one per line; for "annotationmenu" the style
// menu's choices as "Menu/Item", one per line). Return 1 to accept,
// writing the answer (a password, the PDF file to print into, the chosen
// item number from 1, a colour as #rrggbb) into answer; 0 to cancel. NULL
// shows the real dialogs again.
typedef int (*MorvaneCoreResponder)(const char* dialog, const char* text, char* answer, int answerSize);
typedef void (*MorvaneCoreSetResponderFn)(MorvaneCoreResponder responder);

// Renders what the control in the host window shows and waits until every
// visible tile is there. Returns the number of tiles drawn, -1 on timeout.
typedef int (*MorvaneCoreWaitRenderedFn)(void* hostWindow, int timeoutMs);

// The control's page view (a QAbstractScrollArea*) inside a host window,
// for sending it mouse and wheel input.
typedef void* (*MorvaneCorePageViewFn)(void* hostWindow);

// Where a point of a page (counted from 0; points of the page as MuPDF lays
// it out, y down) is in the page view's viewport. 0 without such a page.
typedef int (*MorvaneCorePageToViewportFn)(void* hostWindow, int page, double x, double y, double* vx, double* vy);

// The labels of the measurements on the pages on screen, one per line
// (UTF-8); returns the length of the whole text.
typedef int (*MorvaneCoreMeasureLabelsFn)(void* hostWindow, char* buffer, int size);

// Bounds of documents fetched by address from now on: the most bytes, and
// each phase's time (resolving, connecting, sending, the longest silence
// while receiving; their sum is the whole download's deadline). 0, 0 goes
// back to the defaults.
typedef void (*MorvaneCoreSetDownloadLimitsFn)(unsigned long long maxBytes, long phaseMs);

#ifdef __cplusplus
}
#endif
