#include "ui/run_handler.h"

#include <exception>
#include <string>

namespace listoria::ui {

void RunHandler(Form& form, const std::function<void()>& handler) noexcept {
    std::string text;
    try {
        handler();
        return;
    } catch (const std::exception& error) {
        try {
            text = error.what();
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        form.ShowError(text.empty() ? kUnknownError : std::string_view(text));
    } catch (...) {
        // Not even the box could be shown: the window still goes on.
    }
}

}  // namespace listoria::ui
