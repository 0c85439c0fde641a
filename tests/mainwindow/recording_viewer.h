// A stand-in viewer control for the main window's tests: it serves the
// viewer's class identifier, records every dispatch call, keeps the values
// of the properties the program reads, and raises events on request.
#pragma once
#include <string>
#include <vector>

#define RV_API extern "C" __attribute__((visibility("default")))

struct RecordedCall {
  int dispId;
  int kind;
  std::string args;  // "T:text|b:-1|I:5", UTF-8
};

RV_API const std::vector<RecordedCall>* RecordingViewer_Calls();
RV_API void RecordingViewer_Clear();
// Values of properties and of GetPageText (UTF-8 texts).
RV_API void RecordingViewer_SetRotation(int quarterTurns);
RV_API void RecordingViewer_SetCurrentPage(int page);
RV_API void RecordingViewer_SetPageText(const char* text);
// Raises an event with one integer or text argument (nullptr: integer).
RV_API void RecordingViewer_RaiseInt(int eventId, int value);
RV_API void RecordingViewer_RaiseText(int eventId, const char* text);
// How many controls were destroyed (released by their host).
RV_API int RecordingViewer_DestroyCount();
// Raises an event with `words` 32-bit integer arguments, all 0.
RV_API void RecordingViewer_RaiseWords(int eventId, int words);
// Raises event 21 with a by-reference logical set; returns what the sink left.
RV_API int RecordingViewer_RaiseByRefFlag();
