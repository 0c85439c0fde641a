#include "mainwindow/ui_resources.h"

#include "core/program_state.h"

extern "C" const char ui_archive_begin[];
extern "C" const char ui_archive_end[];

namespace {

ByteSet Wide(const GbkText& text) { return AnsiToUtf16(text); }

}  // namespace

const void* ResourceArchiveData() { return ui_archive_begin; }
int ResourceArchiveLength() { return static_cast<int>(ui_archive_end - ui_archive_begin); }

HXCGUI LoadLayoutByMode(const GbkText& name, HXCGUI parent) {
  if (g_state->resourceMode == 0) return XC_LoadLayout(WideText(Wide(name)), parent);
  if (g_state->resourceMode == 1)
    return XC_LoadLayoutZipMem(ResourceArchiveData(), ResourceArchiveLength(), WideText(Wide(name)),
                               WideText(Wide(g_state->resourcePassword)), parent);
  return 0;
}

HTEMP LoadTemplateByMode(const GbkText& name) {
  if (g_state->resourceMode == 0) return XTemp_Load(XC_TEMPLATE_TREE, WideText(Wide(name)));
  if (g_state->resourceMode == 1)
    return XTemp_LoadZipMem(XC_TEMPLATE_TREE, ResourceArchiveData(), ResourceArchiveLength(), WideText(Wide(name)),
                            WideText(Wide(g_state->resourcePassword)));
  return 0;
}

int RunDialog(const GbkText& layoutName, HXCGUI parent, void (*prepare)(HWINDOW, void*), void* context,
              bool autoClose, bool escClose) {
  HWINDOW dialog = LoadLayoutByMode(layoutName, parent);
  if (!dialog) return 0;
  if (prepare) prepare(dialog, context);
  if (autoClose) XModalWnd_EnableAutoClose(dialog, TRUE);
  if (escClose) XModalWnd_EnableEscClose(dialog, TRUE);
  XWnd_AdjustLayout(dialog);
  return XModalWnd_DoModal(dialog);
}
