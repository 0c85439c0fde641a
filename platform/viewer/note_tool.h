// "Note Tool": a click opens an editor; its text becomes a note whose icon
// sits where the click was.
#pragma once
#include "annotation_tool.h"

namespace viewer {

class NoteTool : public AnnotationTool {
 public:
  NoteTool(ToolHost& host, QString name);

 protected:
  void EndDraw(PageView& view, Drag drag) override;
};

}  // namespace viewer
