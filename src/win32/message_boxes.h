// The program's message boxes: MessageBoxW, captioned with the application
// title, modal to the window.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The title the platform gives a program that sets none: the program file's
// name without directory and without everything from its first full stop on,
// every character after the first in lower case (LISTING.EXE gives Listing).
std::wstring ApplicationTitle(std::wstring_view programPath);
std::wstring ApplicationTitle();  // of the running program

// Information: one "OK" button, no icon.
void InformBox(HWND owner, std::string_view utf8);
// Confirmation: "はい" (the default) and "いいえ", no icon; true only for "はい".
bool ConfirmBox(HWND owner, std::string_view utf8);
// An error that escaped a handler: the error icon and one "OK" button.
void ErrorBox(HWND owner, std::string_view utf8);
