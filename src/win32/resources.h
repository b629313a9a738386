// Resource identifiers shared by the resource script and the code.
#pragma once

#define kProgramIconId 1  // the program file's icon: the first icon in the file
#define kWindowIconId 2   // the window's and the taskbar button's icon
