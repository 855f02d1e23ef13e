// The pictures of the main window's speed buttons, drawn at run time.
#pragma once

#include <QIcon>

namespace zep::app {

enum class ToolIcon { Reset, Flash, Register, MemDump, Log, Hardware, Tile, Quit };

QIcon MakeToolIcon(ToolIcon kind);

}  // namespace zep::app
