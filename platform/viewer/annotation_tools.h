// The annotation tools by name, and what the view offers on annotations in
// any tool: their text as a tool tip, their style menu.
#pragma once
#include <QPoint>
#include <QString>
#include <memory>

#include "viewer_tool.h"

namespace viewer {

class ToolHost;

// The tool of an annotation tool name ("Highlight Tool", "Typewriter",
// "Note Tool", "Pencil Tool", "Rubber Tool", ...), or null.
std::unique_ptr<ViewerTool> MakeAnnotationTool(const QString& name, ToolHost& host);

// Resting the mouse on an annotation with text (a note, free text) shows
// its text as a tool tip.
void ShowAnnotationTips(PageView& view);

// A right click on an annotation: its style menu (colour, line width,
// opacity, fill, font size, delete). False when no annotation is there.
bool ShowAnnotationMenu(ToolHost& host, PageView& view, QPoint viewportPoint);

}  // namespace viewer
