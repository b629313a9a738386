// The window's modal message boxes, behind an interface so that tests can
// answer them and see what was shown.
#pragma once

#include <QString>

class Prompter {
public:
    virtual ~Prompter() = default;
    // An information box with one "OK" button; returns when it is closed.
    virtual void Inform(const QString& text) = 0;
    // A confirmation box; true only when the user chose "はい(&Y)".
    virtual bool Confirm(const QString& text) = 0;
    // An error box (error icon, one "OK" button) for an error that escaped a handler.
    virtual void ShowError(const QString& text) = 0;
};

// Real message boxes: centred on the screen, captioned with the application
// title; only the error box has an icon.
class MessageBoxPrompter : public Prompter {
public:
    void Inform(const QString& text) override;
    bool Confirm(const QString& text) override;
    void ShowError(const QString& text) override;
};

// The caption of every message box: the program file's name without its
// directory and without everything from its first full stop on, every
// character after the first in lower case ("LISTING.EXE" gives "Listing").
QString ApplicationTitle(const QString& program_path);
// The title for the running program.
QString ApplicationTitle();
