// The one catch around every event handler: what reaches the error box, and
// that the form keeps its state and goes on.
#include "ui/run_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "fake_form.h"

namespace listoria::ui {
namespace {

using testutil::Error;
using testutil::FakeForm;
using testutil::Info;
using Shown = std::vector<std::string>;

TEST(RunHandler, HandlerThatReturnsShowsNothing) {
    FakeForm form;
    int runs = 0;
    RunHandler(form, [&] {
        ++runs;
        form.Inform("done");
    });
    EXPECT_EQ(runs, 1);
    // The one entry is the handler's own message; RunHandler adds nothing after a normal return.
    EXPECT_EQ(form.shown, Shown{Info("done")});
}

TEST(RunHandler, EscapedErrorIsShownWithItsTextAndTheFormKeepsItsState) {
    // Lambdas without captures convert to the plain function pointer in raise. The system_error
    // and bad_alloc texts are taken from what() because their wording differs between standard
    // libraries. The thrown int has no what() at all, and an empty one would give a blank box, so
    // both expect kUnknownError.
    const struct {
        const char* what;
        void (*raise)();
        std::string text;
    } errors[] = {
        {"runtime_error", [] { throw std::runtime_error("書けません"); }, "書けません"},
        {"system_error",
         [] { throw std::system_error(std::make_error_code(std::errc::permission_denied), "list"); },
         std::system_error(std::make_error_code(std::errc::permission_denied), "list").what()},
        {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        {"not a std::exception", [] { throw 42; }, std::string(kUnknownError)},
        {"empty what()", [] { throw std::runtime_error(""); }, std::string(kUnknownError)},
    };
    for (const auto& error : errors) {
        SCOPED_TRACE(error.what);
        FakeForm form;
        form.preset_name = "入力中";
        // The listing is changed before the throw, so the checks below show that work done up to
        // the error is kept, not rolled back.
        RunHandler(form, [&] {
            form.listing.SetText(ValueIndex("con1"), "途中まで");
            error.raise();
        });
        EXPECT_EQ(form.shown, Shown{Error(error.text)});
        EXPECT_EQ(form.preset_name, "入力中");
        EXPECT_EQ(form.listing.Text("con1"), "途中まで");
        // The next handler runs as usual.
        RunHandler(form, [&] { form.Inform("次"); });
        EXPECT_EQ(form.shown, (Shown{Error(error.text), Info("次")}));
    }
}

TEST(RunHandler, ErrorBoxThatFailsIsSwallowedToo) {
    // Overrides the error box so that reporting the first exception throws a second one from
    // within the error handling.
    struct NoBoxes : FakeForm {
        int attempts = 0;
        void ShowError(std::string_view) override {
            ++attempts;
            throw std::runtime_error("no display");
        }
    } form;
    RunHandler(form, [] { throw std::runtime_error("first"); });  // would end the program if it escaped
    // Exactly one attempt: the box was tried for the first error, and its own failure did not lead
    // to another try.
    EXPECT_EQ(form.attempts, 1);
}

}  // namespace
}  // namespace listoria::ui
