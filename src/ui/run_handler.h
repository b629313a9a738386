// The one catch around every event handler of the window, for both front
// ends: an error that escapes a handler is shown in the error box and the
// window goes on, keeping everything the user typed.
#pragma once

#include <functional>
#include <string_view>

#include "ui/form.h"

namespace listoria::ui {

// Shown for an error that carries no text of its own.
inline constexpr std::string_view kUnknownError = "予期しないエラーが発生しました";

// Runs the handler. An exception escaping it is shown with form.ShowError,
// with the exception's own text (what()) when it has one; nothing escapes.
void RunHandler(Form& form, const std::function<void()>& handler) noexcept;

}  // namespace listoria::ui
