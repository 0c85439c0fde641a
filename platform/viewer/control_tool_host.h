// The control's side of the tools' interface.
#pragma once

namespace viewer {

class ToolHost;
class ViewerControl;

// What the control hands its tools: an object owned by the control (a
// child, deleted with it).
ToolHost* MakeToolHost(ViewerControl& control);

}  // namespace viewer
