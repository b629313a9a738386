// The caption of the Windows program's message boxes: the program file's
// name as the platform turns it into the application title.
#include "win32/message_boxes.h"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationTitle, ProgramFileNameWithoutDirectoryAndExtension) {
    const struct {
        std::wstring_view path, title;
    } cases[] = {
        {L"C:\\Program Files\\Listoria\\listoria.exe", L"listoria"},  // the first letter keeps its case
        {L"D:\\LISTING.EXE", L"Listing"},                             // every later one is lowered
        {L"listoria.v2.exe", L"listoria"},                            // up to the first full stop
        {L"C:/tools/ListoriaTool.exe", L"Listoriatool"},
        {L"\\\\server\\share\\出品ツール.exe", L"出品ツール"},
        {L"noextension", L"noextension"},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplicationTitle(c.path), c.title);
    EXPECT_EQ(ApplicationTitle(), L"message_boxes_test");
}

}  // namespace
