// Where the UI resources come from (resourceMode and the embedded archive)
// and the dialog pattern every modal dialog follows.
#pragma once
#include "core/text.h"
#include "platform/xcgui/xcgui_import.h"

// The UI resource archive embedded in the program (every entry encrypted
// with the archive password).
const void* ResourceArchiveData();
int ResourceArchiveLength();

// Loads a layout by name from the resource source of resourceMode.
HXCGUI LoadLayoutByMode(const GbkText& name, HXCGUI parent);
// Loads an item template (type 1) by name from the resource source.
HTEMP LoadTemplateByMode(const GbkText& name);

// The dialog pattern: load the layout, let `prepare` look its elements up
// and register handlers, then adjust the layout and run the modal loop.
// Returns the modal result, or 0 when the layout did not load.
int RunDialog(const GbkText& layoutName, HXCGUI parent, void (*prepare)(HWINDOW dialog, void* context),
              void* context, bool autoClose = false, bool escClose = false);
